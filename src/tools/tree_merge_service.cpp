// Tree merge matching: normalisation of both trees, pairing of people,
// settling of small differences, and the conflicts that remain.
#include "tools/tree_merge_service.h"

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "tools/tree_merge_text.h"

namespace {

using tree_merge_text::trimmed;

// ASCII only: a byte of a multi-byte UTF-8 character fails every range, so an accented letter ends
// a word here.
bool isAsciiWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The cast matters where `char` is signed: without it a byte of 0x80 or more would compare as
// negative and pass for ASCII.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Pure ASCII text is mapped byte by byte; anything else goes whole through the Unicode mapping.
std::string upper(std::string_view text) {
  if (!isAscii(text)) return base::toUpperFull(text);
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

std::string lower(std::string_view text) {
  if (!isAscii(text)) return base::toLowerFull(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The sizes are compared first, so indexing `b` with positions of `a` stays in range. Letters
// outside ASCII must match byte for byte.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// Every run of (ECMAScript) white space as one blank.
std::string collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = base::decodeUtf8(text, pos);
    if (base::isEcmaWhiteSpace(cp)) {
      if (!inSpace) out.push_back(' ');
      inSpace = true;
    } else {
      // Copies the original bytes of the character instead of encoding `cp` again, so text other
      // than white space passes through unchanged.
      out.append(text.substr(start, pos - start));
      inSpace = false;
    }
  }
  return out;
}

// The number an ordinal day such as "1st", "22ND" or "31th" stands for.
std::optional<std::string_view> ordinalDay(std::string_view word) {
  // Two letters of suffix plus one or two digits, so only three or four characters qualify. The
  // returned view points into the caller's text and must not outlive it.
  if (word.size() < 3 || word.size() > 4) return std::nullopt;
  const std::string_view digits = word.substr(0, word.size() - 2);
  const std::string_view suffix = word.substr(word.size() - 2);
  // One digit must be 1 to 9; two digits must make 10 to 29, 30 or 31. "32ND" and "05TH" are
  // therefore no ordinal days and stay as written.
  const bool number = digits.size() == 1 ? digits[0] >= '1' && digits[0] <= '9'
                                         : (digits[0] == '1' || digits[0] == '2') ? digits[1] >= '0' && digits[1] <= '9'
                                         : digits[0] == '3' && (digits[1] == '0' || digits[1] == '1');
  if (!number) return std::nullopt;
  // The suffix need not suit the number, so "22th" gives "22" just as "22nd" does.
  for (const std::string_view ending : {"ST", "ND", "RD", "TH"}) {
    if (equalsIgnoringAsciiCase(suffix, ending)) return digits;
  }
  return std::nullopt;
}

// MAY is absent because its full name is already the three-letter form; SEPT is listed as a second
// long spelling of SEP.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMonthNames = {{
    {"JANUARY", "JAN"},
    {"FEBRUARY", "FEB"},
    {"MARCH", "MAR"},
    {"APRIL", "APR"},
    {"JUNE", "JUN"},
    {"JULY", "JUL"},
    {"AUGUST", "AUG"},
    {"SEPTEMBER", "SEP"},
    {"SEPT", "SEP"},
    {"OCTOBER", "OCT"},
    {"NOVEMBER", "NOV"},
    {"DECEMBER", "DEC"},
}};

// Ordinal days and full month names rewritten. Both rules match whole words
// of ASCII word characters, so each word is looked at once.
std::string rewriteWords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Anything that is not a word character is copied byte by byte, which also carries multi-byte
    // characters over intact.
    if (!isAsciiWord(text[pos])) {
      out.push_back(text[pos++]);
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && isAsciiWord(text[pos])) ++pos;
    const std::string_view word = text.substr(start, pos - start);
    if (const auto day = ordinalDay(word)) {
      out.append(*day);
      continue;
    }
    std::string_view replacement = word;
    for (const auto& [name, abbreviation] : kMonthNames) {
      if (equalsIgnoringAsciiCase(word, name)) {
        replacement = abbreviation;
        break;
      }
    }
    out.append(replacement);
  }
  return out;
}

// The steps build on each other: punctuation and words first, then case, then the leading zero,
// which is only looked for at the very start of the text. With all three options on, " 05 March,
// 1850" becomes "5 MAR 1850".
std::string normalizeDate(std::string date, const NormalizationOptions& options) {
  if (options.nonStandardDates()) {
    // Commas and semicolons turn into blanks before the collapse, so the ", " in "March 5, 1850"
    // leaves one blank and not two.
    for (char& c : date) {
      if (c == ',' || c == ';') c = ' ';
    }
    date = rewriteWords(trimmed(collapseSpace(date)));
  }
  if (options.dateCapitalization()) date = upper(date);
  // Drops one zero before a digit 1 to 9, and only when the number ends there: "05/03/1850"
  // becomes "5/03/1850", while "0512" keeps its zero because a word character follows the second
  // digit.
  if (options.dateLeadingZeros() && date.size() >= 2 && date[0] == '0' && date[1] >= '1' && date[1] <= '9' &&
      (date.size() == 2 || !isAsciiWord(date[2]))) {
    date.erase(0, 1);
  }
  return date;
}

// Splits at commas, cleans each part and joins what is left: "Leeds,, West  Yorkshire ," becomes
// "Leeds, West Yorkshire". A place of nothing but commas and blanks becomes an empty string.
std::string normalizePlacePunctuation(std::string_view place) {
  std::string out;
  std::size_t start = 0;
  // `<=` lets the part after the last comma be handled even when it is empty. The final part sets
  // `comma` to the size, so `start` moves past it and the loop ends.
  while (start <= place.size()) {
    std::size_t comma = place.find(',', start);
    if (comma == std::string_view::npos) comma = place.size();
    const std::string part = collapseSpace(base::trimView(place.substr(start, comma - start)));
    if (!part.empty()) {
      if (!out.empty()) out += ", ";
      out += part;
    }
    start = comma + 1;
  }
  return out;
}

std::string normalizePlace(std::string place, const NormalizationOptions& options) {
  if (options.placePunctuation()) place = normalizePlacePunctuation(place);
  if (options.placeNamesPascalCase()) place = tree_merge_text::toPascalCase(place);
  return place;
}

// The event with its date and place normalised; extra lines and tolerance kept.
std::optional<GedcomEvent> normalizeEvent(const std::optional<GedcomEvent>& event, const NormalizationOptions& options) {
  // An absent event stays absent, and below an absent date or place stays absent too; normalising
  // never creates a field.
  if (!event) return event;
  GedcomEvent::Fields fields = event->fields();
  if (fields.date) fields.date = normalizeDate(std::move(*fields.date), options);
  if (fields.place) fields.place = normalizePlace(std::move(*fields.place), options);
  return GedcomEvent(std::move(fields));
}

// Compares date and place only, which is enough to spot a change because `normalizeEvent` touches
// nothing else. Two absent events are equal; an absent one and a present one are not.
bool sameEvent(const std::optional<GedcomEvent>& a, const std::optional<GedcomEvent>& b) {
  if (!a || !b) return !a && !b;
  return a->date() == b->date() && a->place() == b->place();
}

// Every person's birth and death and every family's marriage normalised;
// records that do not change are shared.
GedcomDocument normalizeDocument(const GedcomDocument& document, const NormalizationOptions& options) {
  GedcomDocument::IndividualMap individuals;
  individuals.reserve(document.individuals().size());
  for (const auto& [id, person] : document.individuals()) {
    std::optional<GedcomEvent> birth = normalizeEvent(person.birth(), options);
    std::optional<GedcomEvent> death = normalizeEvent(person.death(), options);
    if (sameEvent(birth, person.birth()) && sameEvent(death, person.death())) {
      individuals.insertOrAssign(id, person);
      continue;
    }
    // Starts from all the fields of the person and replaces only the two events, so the other data
    // of the record survives.
    GedcomIndividual::Fields fields = person.fields();
    fields.birth = std::move(birth);
    fields.death = std::move(death);
    individuals.insertOrAssign(id, GedcomIndividual(std::move(fields)));
  }
  GedcomDocument::FamilyMap families;
  families.reserve(document.families().size());
  for (const auto& [id, family] : document.families()) {
    std::optional<GedcomEvent> marriage = normalizeEvent(family.marriage(), options);
    if (sameEvent(marriage, family.marriage())) {
      families.insertOrAssign(id, family);
      continue;
    }
    GedcomFamily::Fields fields = family.fields();
    fields.marriage = std::move(marriage);
    families.insertOrAssign(id, GedcomFamily(std::move(fields)));
  }
  return GedcomDocument(GedcomDocument::Fields{
      .filename = document.filename(),
      .individuals = std::move(individuals),
      .families = std::move(families),
      .nextIndiNum = document.nextIndiNum(),
      .nextFamNum = document.nextFamNum(),
      .headerLines = document.headerLines(),
      .passthroughRecords = document.passthroughRecords(),
  });
}

// ---- Settling a pair ----

std::string eventDate(const std::optional<GedcomEvent>& event) {
  return event && event->date() ? trimmed(*event->date()) : std::string();
}

std::string eventPlace(const std::optional<GedcomEvent>& event) {
  return event && event->place() ? trimmed(*event->place()) : std::string();
}

GedcomEvent withDate(const GedcomEvent& event, std::string date) { return event.copyWith(std::move(date)); }

// Selects one of the two events of a person, so that the settling loops are written once for both.
enum class Which { birth, death };

const std::optional<GedcomEvent>& eventOf(const GedcomIndividual& person, Which which) {
  return which == Which::birth ? person.birth() : person.death();
}

// Builds a new person from a copy of the fields; the one passed in is left alone, and callers
// assign the result back.
GedcomIndividual withEvent(const GedcomIndividual& person, Which which, GedcomEvent event) {
  GedcomIndividual::Fields fields = person.fields();
  (which == Which::birth ? fields.birth : fields.death) = std::move(event);
  return GedcomIndividual(std::move(fields));
}

// Of two dates where one contains the other (ignoring case), the longer one on both.
void settleSpecificDates(GedcomIndividual& open, GedcomIndividual& incoming) {
  for (const Which which : {Which::birth, Which::death}) {
    const std::string a = eventDate(eventOf(open, which));
    const std::string b = eventDate(eventOf(incoming, which));
    if (a.empty() || b.empty() || a == b) continue;
    const std::string lowerA = lower(a);
    const std::string lowerB = lower(b);
    // Dates that differ only in case also land here, since each contains the other; the open side
    // then takes the incoming spelling.
    if (lowerB.find(lowerA) != std::string::npos) {
      open = withEvent(open, which, withDate(*eventOf(open, which), b));
    } else if (lowerA.find(lowerB) != std::string::npos) {
      incoming = withEvent(incoming, which, withDate(*eventOf(incoming, which), a));
    }
  }
}

// Names that differ only in case settle to the open name's capitalised
// spelling when one side already has it.
void settleNameCasing(GedcomIndividual& open, GedcomIndividual& incoming) {
  for (const bool given : {true, false}) {
    const std::string a = trimmed(given ? open.givenName() : open.surname());
    const std::string b = trimmed(given ? incoming.givenName() : incoming.surname());
    // Only a pure difference in case goes on. A gap on either side is not filled here, and really
    // different names remain a conflict.
    if (a.empty() || b.empty() || a == b || lower(a) != lower(b)) continue;
    const std::string capitalised = tree_merge_text::toPascalCase(a);
    // The capitalised form is never introduced if neither side has it. If it is "Smith", then
    // "SMITH" and "Smith" settle to "Smith", while "SMITH" and "smith" stay a conflict. The open
    // spelling is tested first.
    const std::string* winner = capitalised == a ? &a : capitalised == b ? &b : nullptr;
    if (winner == nullptr) continue;
    // `winner` points at the local copies `a` and `b`, so it stays valid while both people are
    // replaced.
    for (GedcomIndividual* person : {&open, &incoming}) {
      GedcomIndividual::Fields fields = person->fields();
      (given ? fields.givenName : fields.surname) = *winner;
      *person = GedcomIndividual(std::move(fields));
    }
  }
}

// `first` and `second` are the day and the month in an order the text does not reveal; both lie in
// 1 to 31, and `sameDay` tries both readings.
struct NumericDate {
  std::int64_t first;
  std::int64_t second;
  std::int64_t year;
};

// The month word settles which number is which: `day` is 1 to 31 and `month` 1 to 12. The length
// of the month is not checked.
struct AlphaDate {
  std::int64_t day;
  std::int64_t month;
  std::int64_t year;
};

// Digits only, apart from surrounding white space: a sign, a letter or an inner blank gives no
// number.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  text = base::trimView(text);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return base::parseInt64(text);
}

// "05/03/1850" gives 5, 3 and 1850; "1850-03-05" gives 3, 5 and 1850. The separators "/", "-" and
// "." may be mixed, and blanks around a number are allowed.
std::optional<NumericDate> parseNumericDate(std::string_view date) {
  const std::string_view text = base::trimView(date);
  if (text.empty()) return std::nullopt;
  // Any ASCII letter rules the date out, so a text can never parse both here and in
  // `parseAlphaDate`.
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return std::nullopt;
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed as well. Doubled or trailing
  // separators yield empty pieces, which fail the count or the number test below.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '-' || text[i] == '.') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 3) return std::nullopt;
  std::array<std::int64_t, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = wholeNumber(pieces[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  // The first piece of exactly four characters is the year; without one the last piece is, so
  // "5/3/50" has the year 50.
  std::size_t yearAt = 2;
  for (std::size_t i = 0; i < 3; ++i) {
    if (base::trimView(pieces[i]).size() == 4) {
      yearAt = i;
      break;
    }
  }
  // A year in the middle leaves no usable reading of the other two numbers.
  if (yearAt == 1) return std::nullopt;
  const std::int64_t a = yearAt == 0 ? numbers[1] : numbers[0];
  const std::int64_t b = yearAt == 0 ? numbers[2] : numbers[1];
  if (a < 1 || a > 31 || b < 1 || b > 31) return std::nullopt;
  return NumericDate{a, b, numbers[yearAt]};
}

// Knows the full names as well as the short ones, because with `nonStandardDates` off the dates
// arrive here with their month names unchanged.
std::optional<std::int64_t> monthNumber(std::string_view word) {
  static constexpr std::pair<std::string_view, std::int64_t> kMonths[] = {
      {"JAN", 1},  {"JANUARY", 1},  {"FEB", 2},      {"FEBRUARY", 2}, {"MAR", 3},     {"MARCH", 3},
      {"APR", 4},  {"APRIL", 4},    {"MAY", 5},      {"JUN", 6},      {"JUNE", 6},    {"JUL", 7},
      {"JULY", 7}, {"AUG", 8},      {"AUGUST", 8},   {"SEP", 9},      {"SEPT", 9},    {"SEPTEMBER", 9},
      {"OCT", 10}, {"OCTOBER", 10}, {"NOV", 11},     {"NOVEMBER", 11}, {"DEC", 12},   {"DECEMBER", 12},
  };
  for (const auto& [name, number] : kMonths) {
    if (equalsIgnoringAsciiCase(word, name)) return number;
  }
  return std::nullopt;
}

bool isSpaceOrHyphen(char32_t cp) { return cp == U'-' || base::isEcmaWhiteSpace(cp); }

// "12 MAR 1850", "12-March-1850": day (one or two digits), a month word of
// three or more ASCII letters, a year of two to four digits.
std::optional<AlphaDate> parseAlphaDate(std::string_view date) {
  const std::string_view text = base::trimView(date);
  std::size_t pos = 0;
  // Reads the entire run of digits before checking its length, so "123 MAR 1850" fails instead of
  // being read as day 12.
  const auto digits = [&](std::size_t least, std::size_t most) -> std::optional<std::string_view> {
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos - start < least || pos - start > most) return std::nullopt;
    return text.substr(start, pos - start);
  };
  const auto separator = [&] {
    std::size_t count = 0;
    while (pos < text.size()) {
      // Decodes with a copy of `pos`, so the first character that is no separator is left for the
      // next part to read.
      std::size_t next = pos;
      if (!isSpaceOrHyphen(base::decodeUtf8(text, next))) break;
      pos = next;
      ++count;
    }
    return count > 0;
  };
  const auto day = digits(1, 2);
  if (!day || !separator()) return std::nullopt;
  const std::size_t wordStart = pos;
  while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) ++pos;
  const std::string_view word = text.substr(wordStart, pos - wordStart);
  if (word.size() < 3 || !separator()) return std::nullopt;
  const auto year = digits(2, 4);
  if (!year || pos != text.size()) return std::nullopt;
  const auto month = monthNumber(word);
  // The dereference relies on `digits` having returned one or two digits, which always make a
  // number; the year below has at most four.
  const std::int64_t dayNumber = *base::parseInt64(*day);
  if (!month || dayNumber < 1 || dayNumber > 31) return std::nullopt;
  return AlphaDate{dayNumber, *month, *base::parseInt64(*year)};
}

// Accepts day first and month first alike: "03/12/1850" is the same day as "12 MAR 1850" and also
// as "3 DEC 1850". Years are compared as numbers, so 50 does not match 1850.
bool sameDay(const NumericDate& numeric, const AlphaDate& alpha) {
  if (numeric.year != alpha.year) return false;
  return (numeric.first == alpha.day && numeric.second == alpha.month) ||
         (numeric.first == alpha.month && numeric.second == alpha.day);
}

// A numeric date and an alphabetic date of the same day settle to the alphabetic one.
void settleNumericDates(GedcomIndividual& open, GedcomIndividual& incoming) {
  for (const Which which : {Which::birth, Which::death}) {
    const std::string a = eventDate(eventOf(open, which));
    const std::string b = eventDate(eventOf(incoming, which));
    const auto numericA = parseNumericDate(a);
    const auto numericB = parseNumericDate(b);
    const auto alphaA = parseAlphaDate(a);
    const auto alphaB = parseAlphaDate(b);
    const std::string* result = nullptr;
    if (numericA && alphaB && sameDay(*numericA, *alphaB)) {
      result = &b;
    } else if (numericB && alphaA && sameDay(*numericB, *alphaA)) {
      result = &a;
    }
    if (result == nullptr) continue;
    const std::string date = *result;
    open = withEvent(open, which, withDate(*eventOf(open, which), date));
    incoming = withEvent(incoming, which, withDate(*eventOf(incoming, which), date));
  }
}

// ---- Conflicts ----

struct FieldSpec {
  std::string_view key;
  std::string_view label;
  std::string (*value)(const GedcomIndividual&);
};

std::string optionalText(const std::optional<std::string>& text) { return text ? trimmed(*text) : std::string(); }

// This one table drives both `conflictsOf` and `twinKey`, so a field added here joins both the
// conflicts and the twin test. Its order is the order of a pair's conflicts, and `defaultSide`
// compares against these key strings.
constexpr FieldSpec kFields[] = {
    {"givenName", "Given name", [](const GedcomIndividual& p) { return trimmed(p.givenName()); }},
    {"surname", "Surname", [](const GedcomIndividual& p) { return trimmed(p.surname()); }},
    {"sex", "Sex", [](const GedcomIndividual& p) { return optionalText(p.sex()); }},
    {"birthDate", "Birth date", [](const GedcomIndividual& p) { return eventDate(p.birth()); }},
    {"birthPlace", "Birth place", [](const GedcomIndividual& p) { return eventPlace(p.birth()); }},
    {"deathDate", "Death date", [](const GedcomIndividual& p) { return eventDate(p.death()); }},
    {"deathPlace", "Death place", [](const GedcomIndividual& p) { return eventPlace(p.death()); }},
    {"notes", "Notes", [](const GedcomIndividual& p) { return optionalText(p.notes()); }},
};

std::vector<MergeFieldConflict> conflictsOf(const GedcomIndividual& open, const GedcomIndividual& incoming) {
  std::vector<MergeFieldConflict> conflicts;
  for (const auto& field : kFields) {
    std::string a = field.value(open);
    std::string b = field.value(incoming);
    // A value missing on one side is a gap and not a conflict. This test is also what keeps the
    // values of a conflict non-empty and unequal.
    if (a.empty() || b.empty() || a == b) continue;
    conflicts.emplace_back(std::string(field.key), std::string(field.label), std::move(a), std::move(b));
  }
  return conflicts;
}

// ---- Matching ----

// What matching needs of an open person, worked out once.
struct Candidate {
  std::size_t position;
  std::optional<int> birthYear;
  std::optional<std::string> sex;
  std::string birthPlace;
};

// Canonical names, each distinct text folded once per comparison.
class CanonicalNames {
 public:
  // The reference stays valid while more names are added, because an `unordered_map` does not move
  // its elements when it grows. `compare` depends on this when it holds two results at once.
  const std::string& of(const std::string& name) {
    auto it = cache_.find(name);
    if (it == cache_.end()) it = cache_.emplace(name, tree_merge_text::canonicalName(name)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string> cache_;
};

// The eight compared fields of a person, as `conflictsOf` reads them, joined:
// two people with the same key are identical twins, and a pair of them has
// no conflict and nothing to fill in.
std::string twinKey(const GedcomIndividual& person) {
  std::string key;
  for (const auto& field : kFields) {
    key += field.value(person);
    // The separator follows every value, empty ones too, so that a text in one field cannot yield
    // the same key as that text in the next field.
    key.push_back('\x1f');
  }
  return key;
}

// True when a person's record says who they are by a name or a date; a
// record without either is the twin only of the record of the same id.
bool saysWho(const GedcomIndividual& person) {
  return !trimmed(person.givenName()).empty() || !trimmed(person.surname()).empty() ||
         !eventDate(person.birth()).empty() || !eventDate(person.death()).empty();
}

// The separator keeps "mary ann" + "lee" apart from "mary" + "ann lee".
std::string nameKey(const std::string& given, const std::string& surname) {
  std::string key;
  key.reserve(given.size() + surname.size() + 1);
  key += given;
  key.push_back('\x1f');
  key += surname;
  return key;
}

}  // namespace

// `value_or` keeps the old flag only where the argument is absent; an explicit false does switch a
// flag off.
NormalizationOptions NormalizationOptions::copyWith(CopyOptions o) const {
  Fields f = f_;
  f.dateCapitalization = o.dateCapitalization.value_or(f.dateCapitalization);
  f.dateLeadingZeros = o.dateLeadingZeros.value_or(f.dateLeadingZeros);
  f.placeNamesPascalCase = o.placeNamesPascalCase.value_or(f.placeNamesPascalCase);
  f.placePunctuation = o.placePunctuation.value_or(f.placePunctuation);
  f.namesPascalCase = o.namesPascalCase.value_or(f.namesPascalCase);
  f.nonStandardDates = o.nonStandardDates.value_or(f.nonStandardDates);
  f.autoAcceptNumericDates = o.autoAcceptNumericDates.value_or(f.autoAcceptNumericDates);
  f.autoAcceptSpecificDates = o.autoAcceptSpecificDates.value_or(f.autoAcceptSpecificDates);
  return NormalizationOptions(f);
}

MergeFieldConflict::MergeFieldConflict(std::string field, std::string label, std::string currentValue,
                                       std::string incomingValue)
    : field_(std::move(field)),
      label_(std::move(label)),
      currentValue_(std::move(currentValue)),
      incomingValue_(std::move(incomingValue)) {}

// For "1850" against "12 MAR 1850" the incoming side is preselected. Texts equal but for case stay
// with the open side, as do names and sex whatever they contain.
MergeSide MergeFieldConflict::defaultSide() const {
  if (field_ != "birthDate" && field_ != "deathDate" && field_ != "birthPlace" && field_ != "deathPlace" &&
      field_ != "notes") {
    return MergeSide::left;
  }
  const std::string current = lower(trimmed(currentValue_));
  const std::string incoming = lower(trimmed(incomingValue_));
  return incoming != current && incoming.find(current) != std::string::npos ? MergeSide::right : MergeSide::left;
}

// Normalises both trees, indexes the open people, then goes through the incoming people once: find
// a partner, settle the pair, record what still differs. Matching therefore sees normalised
// values, but never the results of settling.
TreeMergePlan TreeMergeService::compare(const GedcomDocument& current, const GedcomDocument& incoming,
                                        const NormalizationOptions& options) {
  const GedcomDocument openWorking = normalizeDocument(current, options);
  const GedcomDocument incomingWorking = normalizeDocument(incoming, options);
  // These are working copies that take the settled people. `openWorking` and `incomingWorking`
  // remain intact, as their families and other records are needed for the plan at the end.
  GedcomDocument::IndividualMap openPeople = openWorking.individuals();
  GedcomDocument::IndividualMap incomingPeople = incomingWorking.individuals();

  // Only people whose canonical names agree can score above 0, so the open
  // people are indexed by their canonical names, in document order; an open
  // person without a canonical given name or surname never matches by name.
  // Every open person is also indexed by the fields compared, so that a
  // person whose identical twin is in the open tree is paired with it, named
  // or not: a tree merged with itself gives only exact matches.
  CanonicalNames canonical;
  std::unordered_map<std::string, std::vector<Candidate>> byName;
  std::unordered_map<std::string, std::vector<std::size_t>> byFields;
  for (std::size_t i = 0; i < openPeople.size(); ++i) {
    const GedcomIndividual& person = openPeople.entryAt(i).second;
    // Must come before the test for names below, or unnamed people would never be found as twins.
    byFields[twinKey(person)].push_back(i);
    const std::string& given = canonical.of(person.givenName());
    const std::string& surname = canonical.of(person.surname());
    if (given.empty() || surname.empty()) continue;
    byName[nameKey(given, surname)].push_back(
        Candidate{i, person.birthYear(), person.sex(), eventPlace(person.birth())});
  }

  // Indexed by position among the open people. A position set here is passed over by both
  // searches, so no open person is given to two incoming ones.
  std::vector<bool> matched(openPeople.size(), false);
  // The first unmatched open twin of an incoming person, the one of the
  // same id first; a twin of a record that says nothing must have its id.
  const auto twinOf = [&](const GedcomIndividual& person, const std::string& id) -> std::optional<std::size_t> {
    const auto found = byFields.find(twinKey(person));
    if (found == byFields.end()) return std::nullopt;
    std::optional<std::size_t> first;
    for (const std::size_t position : found->second) {
      if (matched[position]) continue;
      if (openPeople.entryAt(position).first == id) return position;
      if (!first) first = position;
    }
    return saysWho(person) ? first : std::nullopt;
  };
  // The open person of the highest score by name, birth year, sex and
  // birth place; the first of equal scores.
  const auto bestByName = [&](const GedcomIndividual& person) -> std::optional<std::size_t> {
    const auto found = byName.find(nameKey(canonical.of(person.givenName()), canonical.of(person.surname())));
    if (found == byName.end()) return std::nullopt;
    const std::optional<int> year = person.birthYear();
    const std::string place = eventPlace(person.birth());
    const Candidate* best = nullptr;
    int bestScore = 0;
    for (const Candidate& candidate : found->second) {
      if (matched[candidate.position]) continue;
      int score = 70;
      if (candidate.birthYear && year) {
        // Two known but different years rule the candidate out, however well the rest agrees. If
        // either year is unknown the candidate stays at 70, and even with sex and place it reaches
        // only 80, below any match of years.
        if (*candidate.birthYear != *year) continue;
        score = 90;
      }
      if (candidate.sex && person.sex() && *candidate.sex == *person.sex()) score += 5;
      if (!place.empty() && candidate.birthPlace == place) score += 5;
      // Strictly greater, so the earliest candidate in document order wins a tie.
      if (score > bestScore) {
        bestScore = score;
        best = &candidate;
      }
    }
    if (best == nullptr || bestScore < 70) return std::nullopt;
    return best->position;
  };
  base::OrderedMap<std::string, std::string> matchedIds;
  std::vector<MergePersonMatch> toReview;
  std::int64_t exact = 0;
  for (std::size_t j = 0; j < incomingPeople.size(); ++j) {
    const GedcomIndividual& person = incomingPeople.entryAt(j).second;
    const std::string incomingId = incomingPeople.entryAt(j).first;
    // The twin search goes first, so that an identical record is preferred to one that merely
    // scores well. A pairing is never undone; people visited later choose among those left.
    std::optional<std::size_t> chosen = twinOf(person, incomingId);
    if (!chosen) chosen = bestByName(person);
    if (!chosen) continue;
    matched[*chosen] = true;
    const std::string openId = openPeople.entryAt(*chosen).first;
    matchedIds.insertOrAssign(incomingId, openId);

    // Settling works on copies of both people, which are then written back to the two maps. The
    // documents of the plan thus hold the same values as the entries in `toReview`.
    GedcomIndividual open = openPeople.entryAt(*chosen).second;
    GedcomIndividual other = person;
    // Each step works on the result of the one before, and all must run before `conflictsOf`, or
    // differences already settled would be listed for review.
    if (options.autoAcceptSpecificDates()) settleSpecificDates(open, other);
    if (options.namesPascalCase()) settleNameCasing(open, other);
    if (options.autoAcceptNumericDates()) settleNumericDates(open, other);
    *openPeople.findMutable(openId) = open;
    *incomingPeople.findMutable(incomingId) = other;

    std::vector<MergeFieldConflict> conflicts = conflictsOf(open, other);
    if (conflicts.empty()) {
      // "Exact" means that no conflict is left after settling, not that the records were equal:
      // "5/3/1850" against "5 MAR 1850" counts here once settled, and so does a pair where one
      // side has gaps.
      ++exact;
    } else {
      toReview.push_back(MergePersonMatch{std::move(open), std::move(other), std::move(conflicts)});
    }
  }

  // Only the map of people is replaced; families, counters, header lines and passthrough records
  // come from the normalised document.
  const auto rebuilt = [](const GedcomDocument& working, GedcomDocument::IndividualMap people) {
    return GedcomDocument(GedcomDocument::Fields{
        .filename = working.filename(),
        .individuals = std::move(people),
        .families = working.families(),
        .nextIndiNum = working.nextIndiNum(),
        .nextFamNum = working.nextFamNum(),
        .headerLines = working.headerLines(),
        .passthroughRecords = working.passthroughRecords(),
    });
  };
  // Taken before the plan is built, because `matchedIds` is moved into it ahead of the line that
  // computes `newPeopleCount`. With 10 incoming people and 7 pairs that count is 3.
  const auto matchedCount = static_cast<std::int64_t>(matchedIds.size());
  return TreeMergePlan{
      .currentDocument = rebuilt(openWorking, std::move(openPeople)),
      .incomingDocument = rebuilt(incomingWorking, std::move(incomingPeople)),
      .matchedIds = std::move(matchedIds),
      .toReview = std::move(toReview),
      .exactMatchCount = exact,
      .newPeopleCount = static_cast<std::int64_t>(incomingWorking.individuals().size()) - matchedCount,
      .normalizationOptions = options,
  };
}
