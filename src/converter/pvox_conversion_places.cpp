// Places: one entry per distinct PLAC text, keyed by the key rule and kept
// in order of first use. A place whose PLAC FORM fits its text is split at
// its commas into a chain of typed places up to the country; any other place
// is one :unlocated entry. Coordinates, other-language names, identifiers,
// notes and the unmapped lines of the PLAC are gathered on the entry.
#include <algorithm>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

// Place levels of a PLAC FORM and the place type each gives.
constexpr std::pair<std::string_view, std::string_view> kLevels[] = {
    {"country", "country"},      {"nation", "country"},       {"state", "county"},
    {"province", "county"},      {"county", "county"},        {"shire", "county"},
    {"territory", "county"},     {"department", "county"},    {"region", "region"},
    {"district", "district"},    {"township", "district"},    {"hundred", "district"},
    {"ward", "district"},        {"canton", "district"},      {"registration district", "district"},
    {"parish", "parish"},        {"city", "settlement"},      {"town", "settlement"},
    {"village", "settlement"},   {"hamlet", "settlement"},    {"settlement", "settlement"},
    {"locality", "settlement"},  {"suburb", "settlement"},    {"municipality", "settlement"},
    {"commune", "settlement"},   {"borough", "settlement"},   {"address", "dwelling"},
    {"street", "dwelling"},      {"house", "dwelling"},       {"farm", "dwelling"},
    {"dwelling", "dwelling"},    {"building", "dwelling"},    {"cemetery", "cemetery"},
};

// Compares the whole level word in lower case but does not trim it, so callers pass parts that
// splitCommas has already trimmed: "Shire" gives "county", "shire " gives nothing. An empty result
// means the word is not in the table. The view returned points into kLevels, not into `word`, so
// it may outlive the argument.
std::string_view levelType(std::string_view word) {
  if (word.empty()) return {};
  const std::string lower = base::toLowerFull(word);
  for (const auto& [level, type] : kLevels) {
    if (level == lower) return type;
  }
  return {};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII only: a byte of a multi-byte letter counts as a break between words, so a word can be
// taken to begin right after an accented letter.
bool isWordChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `at` begins with `word`, ignoring ASCII case.
bool startsAt(std::string_view text, std::size_t at, std::string_view word) {
  // `at` must not be past the end of `text`: the subtraction is unsigned and would wrap. `word`
  // must be given in lower case, since only the characters of `text` are folded.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lowerAscii(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Empty parts are kept, because splitPlaceOnce pairs the parts of a text with the levels of a form
// by position. "Leeds,,England" gives three parts, the second empty, and an empty text gives one
// empty part, so the result always has one part more than the text has commas.
std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    parts.push_back(base::trim(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Reads one GEDCOM latitude or longitude: an optional leading letter in either case, then a plain
// decimal. With 'N' and 'S', "S33.8650" gives the value "-33.8650" and the precision "0.0001",
// while "33.8650" without a letter is read as positive. The digits stay text throughout, so
// nothing is rounded and trailing zeros survive.
std::optional<Coordinate> coordinate(std::string_view text, char positive, char negative) {
  std::string_view rest = base::trimView(text);
  if (rest.empty()) return std::nullopt;
  std::string sign;
  const char first = static_cast<char>(rest.front() >= 'a' && rest.front() <= 'z' ? rest.front() - 'a' + 'A'
                                                                                   : rest.front());
  if (first == positive) {
    rest.remove_prefix(1);
  } else if (first == negative) {
    rest.remove_prefix(1);
    sign = "-";
  }
  // Plain decimals only: digits with an optional fraction, or a bare
  // fraction. Signs, exponents and a trailing point are not read, so that
  // what is written out is always a number the document reads back.
  const std::size_t dot = rest.find('.');
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  // all_of is true for an empty range, so these two tests let a missing whole part or fraction
  // through; the next check but one decides which of those is allowed.
  const bool wholeOk = std::all_of(whole.begin(), whole.end(), isDigit);
  const bool fractionOk = std::all_of(fraction.begin(), fraction.end(), isDigit);
  if (!wholeOk || !fractionOk) return std::nullopt;
  // Without a point there must be whole digits, so a lone "N" is refused. With a point there must
  // be fraction digits, so "12." is refused while ".5" passes.
  if (dot == std::string_view::npos ? whole.empty() : fraction.empty()) return std::nullopt;
  Coordinate out;
  const std::size_t n = fraction.size();
  // The precision is one unit of the last written digit: no fraction gives "1", one digit gives
  // "0.1", three digits give "0.001". It counts trailing zeros, so "51.500" claims more than
  // "51.5".
  out.precision = n == 0 ? "1" : "0." + std::string(n - 1, '0') + "1";
  // Leading zeros are dropped as text: "007.5" becomes "7.5" and "000" becomes "0". "0.5" is cut
  // down to ".5" on the way, which is why a zero is put back before a bare point below.
  std::string_view digits = rest;
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  std::string value = digits.empty() ? std::string("0") : std::string(digits);
  if (value.front() == '.') value.insert(value.begin(), '0');
  out.value = sign + value;
  return out;
}

// Looks for a word that begins with one of the listed terms, so longer words such as "Churchyard"
// count too. This is a guess from the name alone; formality() records it as such in the reason it
// returns.
bool religiousPlace(std::string_view text) {
  constexpr std::string_view kWords[] = {"church", "chapel", "cathedral", "minster", "saint",   "parish",
                                         "temple", "mosque", "synagogue", "meeting house", "abbey", "priory"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A match may start only where a word starts, so "Upchurch" does not match "church".
    if (!isWordChar(text[i]) || (i > 0 && isWordChar(text[i - 1]))) continue;
    for (const std::string_view word : kWords) {
      if (startsAt(text, i, word)) return true;
    }
    // "st" is too short to accept as a mere beginning, so it needs an optional point and then
    // white space: "St. Mary" and "St Mary" match, "Stoke" does not.
    if (startsAt(text, i, "st")) {
      std::size_t at = i + 2;
      if (at < text.size() && text[at] == '.') ++at;
      if (at < text.size() && isSpace(text[at])) return true;
    }
  }
  return false;
}

// Gives the entry for a key, making an empty one on first use. The second lookup is there so that
// the caller receives the stored entry and can fill it in place, not the temporary that was
// inserted.
PlaceInfo& Conv::info(std::string_view placeKey) {
  if (PlaceInfo* known = placeInfo.findMutable(placeKey)) return *known;
  placeInfo.insertOrAssign(std::string(placeKey), PlaceInfo{});
  return *placeInfo.findMutable(placeKey);
}

namespace {
// One place entry is shared by every record that names the place, so the same note would otherwise
// pile up. Texts are compared whole and keep the order in which they were first added.
void addOnce(std::vector<std::string>& notes, std::string text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}
}  // namespace

// Finds or makes the place for the PLAC of `node` and returns its key, or "" when there is no PLAC
// or its text is blank. What hangs under the PLAC is then gathered on the entry of that key, which
// for a split place is the most specific level and not the ones above it.
std::string Conv::placeAt(const Node& node) {
  const Node* plac = node.first("PLAC");
  if (!plac || base::trimView(plac->value).empty()) return {};
  std::string form = base::trim(plac->val("FORM"));
  // The PLAC's own FORM goes before the converter's general placeForm; a blank FORM counts as
  // none.
  if (form.empty()) form = placeForm;
  std::string placeKey;
  if (!form.empty()) placeKey = splitPlace(plac->value, form);
  // Reached both when there is no form at all and when splitPlace refuses the text, so a non-blank
  // PLAC still gets an entry, only without a type.
  if (placeKey.empty()) placeKey = place(plac->value);

  if (const Node* formLine = plac->first("FORM")) {
    handledTags.insertOrAssign(std::string(formLine->tag), true);
    addOnce(info(placeKey).notes, marker("FORM", form));
  }
  // The first readable MAP of a place stands: once the shared entry has coordinates, a MAP met
  // later does not replace them.
  if (const Node* map = plac->first("MAP"); map && info(placeKey).coordinates.empty()) {
    handledTags.insertOrAssign("MAP", true);
    handledTags.insertOrAssign("LATI", true);
    handledTags.insertOrAssign("LONG", true);
    const std::optional<Coordinate> latitude = coordinate(map->val("LATI"), 'N', 'S');
    const std::optional<Coordinate> longitude = coordinate(map->val("LONG"), 'E', 'W');
    if (latitude && longitude) {
      const std::string& precision =
          longitude->precision.size() > latitude->precision.size() ? longitude->precision : latitude->precision;
      info(placeKey).coordinates = "latitude " + latitude->value + ", longitude " + longitude->value + ", datum " +
                                   q("WGS84") + ", precision " + precision;
      count("coordinates");
    } else {
      // One unreadable half is enough to give up both: no lone latitude is written, and the whole
      // MAP is kept as note lines instead.
      std::vector<std::string> lines = subtree(*map, "MAP");
      PlaceInfo& details = info(placeKey);
      details.notes.insert(details.notes.end(), std::make_move_iterator(lines.begin()),
                           std::make_move_iterator(lines.end()));
    }
  }
  // Each name is stored as finished document text, already quoted, because placeBlock only joins
  // these strings with commas. Identifiers below are stored the same way.
  for (const Node* tran : plac->all({"TRAN"})) {
    handledTags.insertOrAssign("TRAN", true);
    std::string name = "{ name " + q(tran->value);
    const std::string language = base::trim(tran->val("LANG"));
    if (!language.empty()) name += ", language " + q(language);
    name += " }";
    info(placeKey).names.push_back(std::move(name));
  }
  for (const Node* exid : plac->all({"EXID"})) {
    handledTags.insertOrAssign("EXID", true);
    const std::string type = base::trim(exid->val("TYPE"));
    // The TYPE becomes part of the scheme: a TYPE of "geo" gives "EXID geo", and without a TYPE
    // the scheme is plain "EXID".
    const std::string scheme = type.empty() ? std::string("EXID") : "EXID " + type;
    info(placeKey).identifiers.push_back("{ scheme " + q(scheme) + ", value " + q(exid->value) + " }");
  }
  if (std::string notes = notesOf(*plac); !notes.empty()) addOnce(info(placeKey).notes, std::move(notes));
  for (std::string& line : markersOf(*plac, {"LANG"})) addOnce(info(placeKey).notes, std::move(line));
  return placeKey;
}

// Returns the key for a place text, making the entry's key on first use. Texts are the same place
// only if they match exactly after trimming. Use the returned key and do not call key() on the
// text again, because the key that counts is the one give() hands back.
std::string Conv::place(std::string_view text) {
  std::string trimmed = base::trim(text);
  if (trimmed.empty()) return {};
  if (const std::string* known = placeKeys.find(trimmed)) return *known;
  std::string wanted = key(trimmed);
  if (wanted.empty()) {
    // Used when the key rule yields nothing from the text. The number is the place's position in
    // placeOrder counted from one, so with four places known the next such text asks for
    // "place-5".
    wanted = "place-" + base::formatInt(static_cast<std::int64_t>(placeOrder.size()) + 1);
    count("unnameable-place");
  }
  std::string given = sectionKeys["places"].give(std::move(wanted));
  // The text must be recorded here before the next line moves it into placeOrder.
  placeKeys.insertOrAssign(trimmed, given);
  placeOrder.push_back(std::move(trimmed));
  return given;
}

std::string Conv::splitPlace(std::string_view text, std::string_view form) {
  // A text split by a form once is split the same again: its levels' keys
  // and details are already given.
  std::string& memoKey = splitScratch;
  // The length of the form goes in front so that form and text cannot run together ambiguously:
  // form "a" with text "bc" gives "1:abc", form "ab" with text "c" gives "2:abc".
  memoKey = std::to_string(form.size());
  memoKey += ':';
  memoKey += form;
  memoKey += text;
  if (const std::string* known = splitPlaces.find(memoKey)) {
    // Counted on a repeat as well, so the counter gives the number of uses of a form and not of
    // distinct places.
    count("places-typed-by-a-form");
    return *known;
  }
  std::string split = splitPlaceOnce(text, form);
  // Only successful splits are remembered. A refused text goes through splitPlaceOnce each time
  // and is counted under its reason each time. memoKey still refers to the shared scratch string
  // here, so nothing called by splitPlaceOnce may write to splitScratch.
  if (!split.empty()) splitPlaces.insertOrAssign(memoKey, split);
  return split;
}

// Makes one entry per filled level, from the country down, and returns the key of the most
// specific. "Leeds, Yorkshire, England" under "City, County, Country" gives "England", then
// "Yorkshire, England" within it, then the full text within that. The three refusals all come
// before the first call to place(), so a refused text leaves no half-built chain behind.
std::string Conv::splitPlaceOnce(std::string_view text, std::string_view form) {
  const std::vector<std::string> parts = splitCommas(text);
  const std::vector<std::string> levels = splitCommas(form);
  if (parts.size() != levels.size()) {
    count("place-forms-that-do-not-fit-the-string");
    return {};
  }
  std::vector<std::string_view> types;
  for (const std::string& level : levels) {
    const std::string_view type = levelType(level);
    if (type.empty()) {
      count("place-forms-with-a-level-not-known");
      return {};
    }
    types.push_back(type);
  }
  // The number of parts stands for "none found"; otherwise `top` becomes the last part with any
  // text. "Leeds, Yorkshire," has an empty country part, so its top is the county Yorkshire and
  // the split is refused.
  std::size_t top = parts.size();
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (!parts[i].empty()) {
      top = i;
      break;
    }
  }
  if (top == parts.size() || types[top] != "country") {
    count("place-forms-with-no-country-at-the-top");
    return {};
  }
  std::string above;
  // Runs from the last part to the first. The test compares before it decrements, so the unsigned
  // index ends the loop at zero instead of wrapping.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i].empty()) continue;
    const bool mostSpecific =
        std::all_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i), [](const std::string& part) {
          return part.empty();
        });
    std::string levelText;
    if (mostSpecific) {
      // The most specific level is keyed by the text as recorded, not by the rejoined parts, so it
      // is the same entry that place() finds for this text elsewhere. Empty parts and odd spacing
      // are thus kept in it.
      levelText = base::trim(text);
    } else {
      // A higher level is named by itself and the filled parts after it, joined in one fixed way,
      // so "Leeds,Yorkshire,England" and "York, Yorkshire, England" share the entry "Yorkshire,
      // England".
      for (std::size_t j = i; j < parts.size(); ++j) {
        if (parts[j].empty()) continue;
        if (!levelText.empty()) levelText += ", ";
        levelText += parts[j];
      }
    }
    std::string levelKey = place(levelText);
    PlaceInfo& details = info(levelKey);
    // The first split to reach an entry fixes its name, type and parent; a later one only passes
    // through it. An entry made earlier without a type is filled in here.
    if (details.type.empty()) {
      details.name = parts[i];
      details.type = std::string(types[i]);
      details.within = above;
    }
    // The next, more specific level names this one as its parent. After the loop it is the key of
    // the most specific level.
    above = std::move(levelKey);
  }
  count("places-typed-by-a-form");
  return above;
}

void Conv::placeBlock(std::string& out, std::string_view text, std::string_view placeKey) {
  const PlaceInfo& details = info(placeKey);
  const std::string indent = "      ";
  out += "    " + keyText(placeKey) + " {\n";
  // Only splitPlaceOnce sets a type, so an empty one means that no form fitted and the whole text
  // has to serve as the name.
  const bool typed = !details.type.empty();
  if (typed) {
    out += indent + "name " + q(details.name) + "\n";
    out += indent + "type " + symbolText(details.type) + "\n";
    // Empty for the country, which is the top of the chain.
    if (!details.within.empty()) {
      out += indent + "within [ | place purpose, | -> @place/" + details.within + " :civil ]\n";
    }
  } else {
    out += indent + "name " + q(text) + "\n";
    out += indent + "type :unlocated\n";
  }
  if (!details.names.empty()) {
    out += indent + "names [ ";
    for (std::size_t i = 0; i < details.names.size(); ++i) {
      if (i) out += ", ";
      out += details.names[i];
    }
    out += " ]\n";
  }
  if (!details.coordinates.empty()) out += indent + "coordinates { " + details.coordinates + " }\n";
  if (!details.identifiers.empty()) {
    out += indent + "identifiers [ ";
    for (std::size_t i = 0; i < details.identifiers.size(); ++i) {
      if (i) out += ", ";
      out += details.identifiers[i];
    }
    out += " ]\n";
  }
  out += indent + "as-recorded [ " + q(text) + " ]\n";
  // The sentence on the hierarchy is put before the gathered notes, and only for a place that a
  // form did type.
  std::vector<std::string> first;
  if (typed) first.emplace_back("The hierarchy is the file's own PLAC FORM, read level by level from the country down.");
  const std::string note = joinNotes({first, details.notes});
  if (!note.empty()) out += indent + "note " + q(note) + "\n";
  out += "    }\n";
}

}  // namespace pvox_genealogy_service
