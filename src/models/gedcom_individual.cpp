/*
 * Turns a person's Fields into shared, immutable data and works out names, years, a lifespan and
 * the GEDCOM NAME text from it. Construction ends in the private constructor, which spreads the
 * fields over Data and, when something uncommon is present, a separate Rest. The getters hide that
 * split, with shared empty objects standing in for the absent parts. An edit runs the other way:
 * copyWith takes a full copy through fields(), changes it and builds a new person, which thereby
 * loses the mark of being unchanged since it was read.
 */
#include "models/gedcom_individual.h"

#include <string_view>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A character of `\w` in an ASCII regular expression.
bool isWordChar(char c) {
  return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The first run of exactly four ASCII digits with a word boundary on both
// sides ("\b(\d{4})\b"), as a number. Bytes of non-ASCII characters are never
// word characters, so the scan works on the UTF-8 bytes directly.
std::optional<int> yearOf(std::string_view text) {
  // Adding 4 to i, rather than taking 4 from the size, keeps the unsigned arithmetic from wrapping
  // on texts shorter than four bytes. "12 MAR 1850" gives 1850; "18501" gives nothing, since each
  // group of four in it touches a fifth digit.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (i > 0 && isWordChar(text[i - 1])) continue;
    if (!isAsciiDigit(text[i]) || !isAsciiDigit(text[i + 1]) || !isAsciiDigit(text[i + 2]) ||
        !isAsciiDigit(text[i + 3])) {
      continue;
    }
    if (i + 4 < text.size() && isWordChar(text[i + 4])) continue;
    return (text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
  }
  return std::nullopt;
}

std::optional<int> eventYear(const std::optional<GedcomEvent>& event) {
  // An absent event, an absent date and an empty date all come out as no year, so callers need not
  // tell them apart.
  if (!event || !event->date() || event->date()->empty()) return std::nullopt;
  return yearOf(*event->date());
}

// The first character (code point) of a text, upper-cased with the full
// mapping; never half of a surrogate pair.
std::string firstCharacterUpper(std::string_view text) {
  // The decoder moves `end` past the first code point, so the substring holds whole UTF-8
  // sequences. initials() calls this with non-empty names only.
  std::size_t end = 0;
  base::decodeUtf8(text, end);
  return base::toUpperFull(text.substr(0, end));
}

// Codes of the sex values a person holds without text of its own; any other
// value is held in the person's Rest.
constexpr std::uint8_t kOtherSex = 4;

// The codes 0 to 3 are also indexes into the table in sex(), so both must keep the same order. The
// match is exact: "m" gets kOtherSex and is kept as written.
std::uint8_t sexCode(const std::optional<std::string>& sex) {
  if (!sex) return 0;
  if (*sex == "M") return 1;
  if (*sex == "F") return 2;
  if (*sex == "U") return 3;
  return kOtherSex;
}

// A present but empty value still replaces the field; only an absent one keeps it. The value is
// moved out, so `given` must not be read afterwards.
template <typename T>
void keepOrTake(T& field, std::optional<T>& given) {
  if (given) field = std::move(*given);
}

}  // namespace

GedcomIndividual::GedcomIndividual() : GedcomIndividual(Fields{}) {}

GedcomIndividual::GedcomIndividual(Fields f) : GedcomIndividual(std::move(f), false) {}

GedcomIndividual::GedcomIndividual(Fields f, bool asRead) {
  // The data is built in place, each field moved once.
  auto data = std::make_unique<Data>();
  // The code has to be taken before f.sex is moved into Rest below.
  data->sex = sexCode(f.sex);
  data->id = std::move(f.id);
  data->givenName = std::move(f.givenName);
  data->surname = std::move(f.surname);
  data->birth = std::move(f.birth);
  // A null pointer stands for no death, which death() turns into noEvent().
  if (f.death) data->death = std::make_unique<const std::optional<GedcomEvent>>(std::move(f.death));
  data->spouseFamilyIds = std::move(f.spouseFamilyIds);
  data->childFamilyIds = std::move(f.childFamilyIds);
  data->changeDate = std::move(f.changeDate);
  data->nameValue = std::move(f.nameValue);
  const bool otherSex = data->sex == kOtherSex;
  // Each field of Rest has to be tested here. One left out would be dropped without notice for a
  // person who has nothing else in Rest.
  if (otherSex || f.notes || !f.changeNotes.empty() || !f.media.empty() || !f.nameExtraLines.empty() ||
      !f.extraLines.empty() || !f.noteLines.empty() || !f.givenNameLines.empty() || !f.surnameLines.empty() ||
      !f.changeDateLines.empty()) {
    auto rest = std::make_unique<Rest>();
    // The common values stay out of Rest, because sex() answers them from the code alone.
    if (otherSex) rest->sex = std::move(f.sex);
    rest->notes = std::move(f.notes);
    rest->changeNotes = std::move(f.changeNotes);
    rest->media = std::move(f.media);
    rest->nameExtraLines = std::move(f.nameExtraLines);
    rest->extraLines = std::move(f.extraLines);
    rest->noteLines = std::move(f.noteLines);
    rest->givenNameLines = std::move(f.givenNameLines);
    rest->surnameLines = std::move(f.surnameLines);
    rest->changeDateLines = std::move(f.changeDateLines);
    data->rest = std::move(rest);
  }
  // This must come before the source is moved away on the next line. A person without source text
  // is never marked as read, as there would be no text to give back.
  data->asRead = asRead && !f.source.empty();
  data->source = std::move(f.source);
  d_ = base::CountedRef<Data>(std::move(data));
}

GedcomIndividual GedcomIndividual::asRead(Fields fields) { return GedcomIndividual(std::move(fields), true); }

// One empty object serves all persons without a Rest, so the getters can return references in
// either case. Being a function-local static, it is built on first use, also when threads race for
// it.
const GedcomIndividual::Rest& GedcomIndividual::noRest() {
  static const Rest empty;
  return empty;
}

const std::optional<GedcomEvent>& GedcomIndividual::noEvent() {
  static const std::optional<GedcomEvent> none;
  return none;
}

const std::optional<std::string>& GedcomIndividual::sex() const {
  static const std::optional<std::string> common[] = {std::nullopt, "M", "F", "U"};
  const std::uint8_t code = d_->sex;
  // The code kOtherSex implies that a Rest exists, since the constructor creates one for it. Code
  // 2, for example, gives "F" from the table.
  return code == kOtherSex ? rest().sex : common[code];
}

// The asRead mark is not part of the result, so a person rebuilt from these fields counts as
// changed even when no field differs.
GedcomIndividual::Fields GedcomIndividual::fields() const {
  const Data& d = *d_;
  const Rest& r = rest();
  return Fields{.id = d.id,
                .givenName = d.givenName,
                .surname = d.surname,
                .sex = sex(),
                .birth = d.birth,
                .death = death(),
                .spouseFamilyIds = d.spouseFamilyIds,
                .childFamilyIds = d.childFamilyIds,
                .notes = r.notes,
                .changeDate = d.changeDate,
                .changeNotes = r.changeNotes,
                .media = r.media,
                .nameValue = d.nameValue,
                .nameExtraLines = r.nameExtraLines,
                .extraLines = r.extraLines,
                .noteLines = r.noteLines,
                .givenNameLines = r.givenNameLines,
                .surnameLines = r.surnameLines,
                .changeDateLines = r.changeDateLines,
                .source = d.source};
}

// The options are taken by value so that their contents can be moved into the new person. The
// carried lines and the source pass through as they are.
GedcomIndividual GedcomIndividual::copyWith(CopyOptions o) const {
  Fields f = fields();
  keepOrTake(f.id, o.id);
  keepOrTake(f.givenName, o.givenName);
  keepOrTake(f.surname, o.surname);
  if (!o.sex.isKeep()) f.sex = o.sex.applyTo(f.sex);
  if (!o.birth.isKeep()) f.birth = o.birth.applyTo(f.birth);
  if (!o.death.isKeep()) f.death = o.death.applyTo(f.death);
  keepOrTake(f.spouseFamilyIds, o.spouseFamilyIds);
  keepOrTake(f.childFamilyIds, o.childFamilyIds);
  if (!o.notes.isKeep()) f.notes = o.notes.applyTo(f.notes);
  // Absent means keep, so a change date can be replaced here but not removed.
  if (o.changeDate) f.changeDate = std::move(o.changeDate);
  keepOrTake(f.changeNotes, o.changeNotes);
  keepOrTake(f.media, o.media);
  keepOrTake(f.extraLines, o.extraLines);
  // Without the flag the stored NAME value stays, even when the given name or surname was replaced
  // above.
  if (o.clearNameValue) f.nameValue.reset();
  return GedcomIndividual(std::move(f));
}

std::string GedcomIndividual::fullName() const {
  const std::string& given = d_->givenName;
  const std::string& surname = d_->surname;
  if (given.empty() && surname.empty()) return "[Unknown]";
  if (given.empty()) return surname;
  if (surname.empty()) return given;
  return given + " " + surname;
}

std::string GedcomIndividual::sortName() const {
  const std::string& given = d_->givenName;
  const std::string& surname = d_->surname;
  if (!surname.empty() && !given.empty()) return base::toUpperFull(surname) + ", " + given;
  if (!surname.empty()) return base::toUpperFull(surname);
  // The surname is empty here, so a person with neither name sorts as the empty text.
  return given;
}

std::string GedcomIndividual::initials() const {
  const std::string& given = d_->givenName;
  const std::string& surname = d_->surname;
  if (given.empty() && surname.empty()) return "?";
  std::string out;
  if (!given.empty()) out += firstCharacterUpper(given);
  if (!surname.empty()) out += firstCharacterUpper(surname);
  return out;
}

std::optional<int> GedcomIndividual::birthYear() const { return eventYear(d_->birth); }
std::optional<int> GedcomIndividual::deathYear() const { return eventYear(death()); }

bool GedcomIndividual::isDeceased() const {
  const std::optional<GedcomEvent>& event = death();
  if (!event) return false;
  // GEDCOM 5.5.1: a date or a place asserts the death, and without either a
  // "Y" on the event's line does; an empty death line, or one with only a
  // source or note under it, does not.
  return !event->isEmpty() || (event->lineValue() && base::trimView(*event->lineValue()) == "Y");
}

std::string GedcomIndividual::lifespan() const {
  const auto by = birthYear();
  const auto dy = deathYear();
  if (!by && !dy) return isDeceased() ? "d. (date unknown)" : "";
  // The line above has ruled out that both years are missing, so dy holds a value here.
  if (!by) return "d. " + base::formatInt(*dy);
  if (dy) return base::formatInt(*by) + " \u2013 " + base::formatInt(*dy);
  // A death without a readable year leaves no trace here: born 1900 with only a place of death
  // gives "b. 1900".
  return "b. " + base::formatInt(*by);
}

std::string GedcomIndividual::gedcomName() const {
  const std::string& given = d_->givenName;
  const std::string& surname = d_->surname;
  if (!given.empty()) return given + " /" + surname + "/";
  if (!surname.empty()) return "/" + surname + "/";
  return "/Unknown/";
}

// Cuts the stored value at its first two slashes and swaps only the changed stretches. "Anna
// /Berg/ Jr" with the surname "Holm" splits into "Anna ", "/Berg/" and " Jr" and becomes "Anna
// /Holm/ Jr".
std::optional<std::string> GedcomIndividual::nameValueFor(std::string_view givenName, std::string_view surname) const {
  if (!d_->nameValue) return std::nullopt;
  const std::string& value = *d_->nameValue;
  const bool givenChanged = givenName != d_->givenName;
  const bool surnameChanged = surname != d_->surname;
  if (!givenChanged && !surnameChanged) return value;
  // A slash inside a name would move the first two slashes, which mark off the surname when the
  // value is read again.
  if (givenName.find('/') != std::string_view::npos || surname.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  // The blanks at the ends of a stretch stay around what replaces it.
  const auto replaced = [](std::string_view stretch, std::string_view with) {
    const std::string_view inner = base::trimView(stretch);
    if (inner.empty()) return std::string(stretch) + std::string(with);
    // The pointer difference works because trimView returns a view into `stretch` itself. For "
    // Anna " the lead is 2, so "Eva" gives "  Eva ".
    const std::size_t lead = static_cast<std::size_t>(inner.data() - stretch.data());
    return std::string(stretch.substr(0, lead)) + std::string(with) +
           std::string(stretch.substr(lead + inner.size()));
  };
  const std::size_t open = value.find('/');
  const std::size_t close = open == std::string::npos ? std::string::npos : value.find('/', open + 1);
  // Covers a value with no slash and one with a single slash. The whole value is then taken as the
  // given name.
  if (close == std::string::npos) {
    if (surnameChanged) return std::nullopt;
    return replaced(value, givenName);
  }
  const std::string_view before = std::string_view(value).substr(0, open);
  const std::string_view after = std::string_view(value).substr(close + 1);
  std::string part = value.substr(open, close - open + 1);
  // Blanks inside the slashes are not kept: "/ Berg /" becomes "/Holm/".
  if (surnameChanged) part = "/" + std::string(surname) + "/";
  std::string head(before);
  std::string tail(after);
  if (givenChanged) {
    // Recognises the surname-first form, such as "/Berg/ Anna". The comparison with the stored
    // given name keeps a suffix, as in "/Berg/ Jr", from being taken for a given name.
    const bool givenAfter =
        base::trimView(before).empty() && !base::trimView(after).empty() && base::trimView(after) == d_->givenName;
    if (givenAfter) {
      tail = givenName.empty() ? std::string() : replaced(after, givenName);
    } else if (givenName.empty()) {
      // The blanks go with the name, so "Anna /Berg/" becomes "/Berg/".
      head.clear();
    } else {
      head = replaced(before, givenName);
      // A given name put where there was none needs a blank before the surname.
      if (base::trimView(before).empty() && !base::trimView(head).empty() && head.back() != ' ') head += ' ';
    }
  }
  return head + part + tail;
}
