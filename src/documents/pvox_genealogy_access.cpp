// The tolerant value accessors, date reading and media projection shared by
// the genealogy document load, write and export support.
#include "documents/pvox_genealogy_access.h"

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "base/numbers.h"
#include "models/picture_size.h"

namespace pvox_genealogy_reader::detail {

namespace {

namespace mp = boost::multiprecision;
using pelvox::Integer;

// Indexed by month number minus one, so a month must be checked to lie in 1 to 12 before the
// lookup: month 3 reads kMonths[2], "MAR".
constexpr std::array<std::string_view, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// substr stops at the end of a shorter text, so "med" against "media/" compares unequal instead of
// reading past the end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The integer clamped to the signed 64-bit range.
std::int64_t clamped(const Integer& value) {
  // The limits are held as big integers so that the comparison happens before any narrowing; the
  // conversion at the end then cannot overflow.
  static const Integer kMax(std::numeric_limits<std::int64_t>::max());
  static const Integer kMin(std::numeric_limits<std::int64_t>::min());
  if (value > kMax) return std::numeric_limits<std::int64_t>::max();
  if (value < kMin) return std::numeric_limits<std::int64_t>::min();
  return value.convert_to<std::int64_t>();
}

// Values within 64 bits take the ordinary integer formatter, and larger ones the big integer's own
// text, so no digit is lost either way.
std::string decimalText(const Integer& value) {
  static const Integer kMax(std::numeric_limits<std::int64_t>::max());
  static const Integer kMin(std::numeric_limits<std::int64_t>::min());
  if (value >= kMin && value <= kMax) return base::formatInt(value.convert_to<std::int64_t>());
  return value.str();
}

// The non-zero integer as the nearest double; infinity past the largest one.
double nearestDouble(const Integer& value) {
  // msb gives the index of the highest set bit, so adding one gives the bit length: 5 is binary
  // 101, index 2, three bits. It has no answer for zero, which is why decimalValue and fractionOf
  // deal with zero before they call this.
  const auto bits = static_cast<std::uint64_t>(mp::msb(mp::abs(value))) + 1;
  // A double holds 53 significant bits, so an integer this short converts without rounding and
  // also fits the 64-bit step in between.
  if (bits <= 53) return static_cast<double>(value.convert_to<std::int64_t>());
  // 2^1024 needs 1025 bits and lies past the largest finite double. From there on the sign alone
  // decides the result, and no long decimal text has to be built.
  if (bits > 1024) {
    return value < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return base::parseDouble(value.str()).value_or(0.0);  // at most 309 digits: correctly rounded
}

// 10^k as the nearest double (exact up to 10^22), 0 <= k <= 308.
double powerOfTen(std::size_t k) {
  // Built once, on first use. Each power is parsed from its own text, such as "1e22", so it is
  // rounded once and carries no error over from repeated multiplication. The 309 slots cover
  // exponents 0 to 308, and the lookup below does no range check of its own.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> powers{};
    for (std::size_t i = 0; i < powers.size(); ++i) {
      powers[i] = base::parseDouble("1e" + base::formatUInt(i)).value_or(0.0);
    }
    return powers;
  }();
  return table[k];
}

// mantissa × 10^exponent: the mantissa as a double, multiplied or divided by
// the power of ten. A mantissa too long for a double keeps only its leading
// digits and a power beyond a double's range is applied in steps, so that
// neither turns into infinity on its own and the two never meet as
// infinity / infinity.
double decimalValue(const Integer& mantissa, const Integer& exponent) {
  // Zero has to leave here: the bit length below is undefined for it, and zero times an infinite
  // power would give NaN.
  if (mantissa == 0) return 0.0;
  Integer m = mantissa;
  Integer e = exponent;
  const auto bits = static_cast<std::uint64_t>(mp::msb(mp::abs(m))) + 1;
  // One bit is worth about 0.30103 decimal digits, and 133 bits are about 40 digits. A 300-bit
  // mantissa has about 91 digits; (300 - 133) * 0.30102999 is 50.27, so 50 are dropped and about
  // 41 remain.
  if (bits > 200) {
    // Drop digits so that about 40 remain, far more than a double holds.
    const auto drop = static_cast<unsigned>(static_cast<double>(bits - 133) * 0.30102999);
    // The division cuts towards zero, and raising the exponent by the same count keeps the
    // magnitude: 10^50 taken off the mantissa comes back as 50 in the exponent.
    m /= mp::pow(Integer(10), drop);
    e += drop;
  }
  // The mantissa now has at most 200 bits and is not zero, so md is finite and at least 1 in
  // magnitude. The limits below rely on both.
  const double md = nearestDouble(m);
  const double infinity = std::numeric_limits<double>::infinity();
  // With md at least 1 in magnitude, an exponent above 400 is certain to overflow. With md below
  // about 1.6e60, an exponent under -800 is certain to vanish, even past the smallest subnormal
  // near 4.9e-324. The sign is kept in both cases, and the exponent left over is small enough for
  // the 64-bit conversion.
  if (e > 400) return md < 0 ? -infinity : infinity;
  if (e < -800) return md < 0 ? -0.0 : 0.0;
  auto k = e.convert_to<std::int64_t>();
  if (k >= 0) {
    // From 10^309 on, the power itself is no longer finite, and since md is at least 1 in
    // magnitude the product is infinite too.
    return k <= 308 ? md * powerOfTen(static_cast<std::size_t>(k)) : md * infinity;
  }
  // Negative exponents divide by a positive power, because 10^-k has no exact double while 10^k
  // does up to 10^22. Mantissa 15 with exponent -1 becomes 15 / 10, rounded once, giving 1.5.
  double value = md;
  std::int64_t rest = -k;
  // Takes the power in steps the table can hold. For exponent -700, rest goes 700, 392, 84: two
  // divisions by 10^308 and a last one by 10^84.
  while (rest > 308) {
    value /= powerOfTen(308);
    rest -= 308;
  }
  return value / powerOfTen(static_cast<std::size_t>(rest));
}

// The GEDCOM FORM of a media type by the twelve rows of the export table: the
// extension `exportPath` names for a picture of that type, or nothing when
// the type is not in the table.
std::optional<std::string> tableExtension(const std::string& mediaType) {
  // Asks exportPath itself rather than keeping a second copy of the table. The probe has the fixed
  // key "k", so what follows "media/k." in the answer is the extension.
  const GedcomMedia probe(GedcomMedia::Fields{.key = std::string("k"), .mediaType = mediaType});
  const std::string path = probe.exportPath();
  constexpr std::string_view kPrefix = "media/k.";
  if (!startsWith(path, kPrefix)) return std::nullopt;
  std::string extension = path.substr(kPrefix.size());
  // "bin" is taken as the sign that the type has no row, so the caller gets nothing instead of a
  // meaningless FORM.
  if (extension == "bin") return std::nullopt;
  return extension;
}

// A view of the bytes owned by the byte-string value, holding the value.
SharedBytes sharedBytesOf(const ValuePtr& value) {
  const auto* bytes = pelvox::as<pelvox::UBytes>(value);
  if (bytes == nullptr) return nullptr;
  // The deleter frees nothing. Its captured copy of the value is what keeps the bytes alive until
  // the last SharedBytes is gone, so the bytes are shared and not copied.
  return SharedBytes(&bytes->bytes(), [held = value](const pelvox::Bytes*) {});
}

}  // namespace

// ---- Value access -------------------------------------------------------

ValuePtr bare(const ValuePtr& value) {
  // Walks by pointer to the stored reference of each layer, so just one new reference is taken, at
  // the return.
  const ValuePtr* current = &value;
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(*current)) current = &annotated->value();
  return *current;
}

namespace {

// `bare` and `get` without taking a reference to each value passed through:
// the readers below need only to look at the value they reach.
const pelvox::UValue* bareValue(const pelvox::UValue* value) {
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value)) value = annotated->value().get();
  // The result is borrowed: it stays valid while the value that was passed in is alive.
  return value;
}

// Points at the entry's value as it is stored, annotations included, so that get can hand it on
// unchanged and bareEntry can strip it. The pointer lives as long as the block. A value that is
// not a block and a block without the key both give null.
const ValuePtr* entryOf(const ValuePtr& value, std::string_view key) {
  const auto* block = pelvox::as<pelvox::UMap>(bareValue(value.get()));
  if (block == nullptr) return nullptr;
  const auto position = block->indexOf(key);
  return position ? &block->entries()[*position].value : nullptr;
}

// `bare(get(value, key))`, looked at.
const pelvox::UValue* bareEntry(const ValuePtr& value, std::string_view key) {
  const ValuePtr* entry = entryOf(value, key);
  return entry != nullptr ? bareValue(entry->get()) : nullptr;
}

}  // namespace

// Takes its own reference to the stored value, so the result may outlive the container it came
// from.
ValuePtr get(const ValuePtr& value, std::string_view key) {
  const ValuePtr* entry = entryOf(value, key);
  return entry != nullptr ? *entry : nullptr;
}

MapPtr map(const ValuePtr& value) {
  ValuePtr stripped = bare(value);
  // The kind must be checked first, because the static cast below does no check of its own.
  if (pelvox::as<pelvox::UMap>(stripped) == nullptr) return nullptr;
  return pelvox::static_pointer_cast<const pelvox::UMap>(std::move(stripped));
}

std::vector<ValuePtr> list(const ValuePtr& value, std::string_view key) {
  const pelvox::UValue* entry = bareEntry(value, key);
  // The vector returned holds its own references to the items, unlike the view from itemsOf. An
  // absent entry, another kind and an empty sequence all look the same to the caller.
  if (const auto* sequence = pelvox::as<pelvox::USeq>(entry)) return sequence->items();
  return {};
}

std::optional<std::string> text(const ValuePtr& value, std::string_view key) {
  const pelvox::UValue* entry = bareEntry(value, key);
  if (const auto* t = pelvox::as<pelvox::UText>(entry)) return t->text();
  return std::nullopt;
}

std::optional<std::string> symbol(const ValuePtr& value, std::string_view key) {
  const pelvox::UValue* entry = bareEntry(value, key);
  if (const auto* s = pelvox::as<pelvox::USymbol>(entry)) return s->name();
  return std::nullopt;
}

std::optional<std::string> ref(const ValuePtr& value, std::string_view key, std::string_view kind) {
  const pelvox::UValue* entry = bareEntry(value, key);
  const auto* reference = pelvox::as<pelvox::UReference>(entry);
  if (reference == nullptr) return std::nullopt;
  const std::string& name = reference->name();
  // The size test comes first so that the index of the slash is in range. For kind "person",
  // "person/ann" gives "ann", while "persona/ann" fails because the character after "person" is
  // "a" and not "/". No leading "@" is dropped here, unlike in mediaKey.
  if (name.size() < kind.size() + 1 || !startsWith(name, kind) || name[kind.size()] != '/') return std::nullopt;
  return name.substr(kind.size() + 1);
}

std::optional<pelvox::ListView<ValuePtr>> itemsOf(const ValuePtr& value, std::string_view key) {
  const auto* sequence = pelvox::as<pelvox::USeq>(bareEntry(value, key));
  // An entry that is no sequence gives nothing, while an empty sequence gives an empty view, so a
  // caller can tell the two apart; countOf gives 0 for both.
  if (sequence == nullptr) return std::nullopt;
  return sequence->items();
}

std::size_t countOf(const ValuePtr& value, std::string_view key) {
  const auto* sequence = pelvox::as<pelvox::USeq>(bareEntry(value, key));
  return sequence != nullptr ? sequence->size() : 0;
}

const std::string* symbolOf(const ValuePtr& value, std::string_view key) {
  const auto* s = pelvox::as<pelvox::USymbol>(bareEntry(value, key));
  return s != nullptr ? &s->name() : nullptr;
}

std::optional<std::string_view> refOf(const ValuePtr& value, std::string_view key, std::string_view kind) {
  const auto* reference = pelvox::as<pelvox::UReference>(bareEntry(value, key));
  if (reference == nullptr) return std::nullopt;
  const std::string_view name = reference->name();
  // The same test as in ref, so both accept the same names; only the result differs, being a view
  // into the reference's own name.
  if (name.size() < kind.size() + 1 || !startsWith(name, kind) || name[kind.size()] != '/') return std::nullopt;
  return name.substr(kind.size() + 1);
}

// ---- Dates --------------------------------------------------------------

std::optional<std::string> scalar(const ValuePtr& block, std::string_view key) {
  // A year may be stored as the integer 1850 or as the text "1850"; both come out as the same
  // text.
  const pelvox::UValue* entry = bareEntry(block, key);
  if (const auto* t = pelvox::as<pelvox::UText>(entry)) return t->text();
  if (const auto* stamp = pelvox::as<pelvox::UTimestamp>(entry)) return stamp->text();
  if (const auto* number = pelvox::as<pelvox::UInt>(entry)) return decimalText(number->value());
  return std::nullopt;
}

// "1850-03-07" splits into 1850, 03 and 07 and becomes "7 MAR 1850"; "1850-03" becomes "MAR 1850"
// and "1850" stays "1850". The reading stops at the first part that makes no sense and keeps what
// came before it.
std::string gedValue(std::string_view text) {
  // The text split at each "-": only the first three parts are read, and how many there are.
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    const std::string_view part =
        dash == std::string_view::npos ? text.substr(start) : text.substr(start, dash - start);
    // Parts after the third are counted but not stored, so the index stays within the array and a
    // text such as "1850-03-07-x" reads by its first three parts.
    if (count < parts.size()) parts[count] = part;
    ++count;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  const auto year = base::parseInt64(parts[0]);
  // Without a number in front this is not an ISO-like date, so free wording such as "spring 1850"
  // goes through untouched.
  if (!year) return std::string(text);
  std::string yearText = base::formatInt(*year);
  if (count == 1) return yearText;
  const auto month = base::parseInt64(parts[1]);
  // A month that is no number or is out of range drops the day as well: "1850-13-07" becomes
  // "1850". The test also keeps the kMonths index within 0 to 11.
  if (!month || *month < 1 || *month > 12) return yearText;
  const std::string_view monthName = kMonths[static_cast<std::size_t>(*month - 1)];
  std::string result;
  if (count >= 3) {
    // A day that is no number is left out, and the month and year remain: "1850-03-xx" becomes
    // "MAR 1850".
    if (const auto day = base::parseInt64(parts[2])) {
      result = base::formatInt(*day);
      result += ' ';
    }
  }
  result += monthName;
  result += ' ';
  result += yearText;
  return result;
}

namespace {

// The first entry of the block with this key, stripped, looked at; null when absent.
const pelvox::UValue* bareAt(const pelvox::UMap& block, std::string_view key) {
  const auto position = block.indexOf(key);
  return position ? bareValue(block.entryAt(*position).value.get()) : nullptr;
}

// `gedValue` of the stripped entry as `scalar` reads it, or nothing.
std::optional<std::string> gedScalar(const pelvox::UMap& block, std::string_view key) {
  // Accepts the same three kinds as scalar and must stay in step with it. It converts straight
  // from the stored text, without the copy scalar would make.
  const pelvox::UValue* entry = bareAt(block, key);
  if (const auto* t = pelvox::as<pelvox::UText>(entry)) return gedValue(t->text());
  if (const auto* stamp = pelvox::as<pelvox::UTimestamp>(entry)) return gedValue(stamp->text());
  if (const auto* number = pelvox::as<pelvox::UInt>(entry)) return gedValue(decimalText(number->value()));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> dateString(const ValuePtr& date) {
  const auto* block = pelvox::as<pelvox::UMap>(bareValue(date.get()));
  if (block == nullptr) return std::nullopt;
  // A non-empty wording of the record wins over everything else in the block, whatever its form
  // says; an empty one counts as absent.
  if (const auto* asWritten = pelvox::as<pelvox::UText>(bareAt(*block, "as-written"));
      asWritten != nullptr && !asWritten->text().empty()) {
    return asWritten->text();
  }
  const auto* formSymbol = pelvox::as<pelvox::USymbol>(bareAt(*block, "form"));
  // Null when the form is missing or not a symbol. Then no comparison below matches, and the date
  // comes out as its plain value, as it does for a form not listed here.
  const std::string* form = formSymbol != nullptr ? &formSymbol->name() : nullptr;
  const auto formIs = [form](std::string_view name) { return form != nullptr && *form == name; };
  if (formIs("between")) {
    const auto earliest = gedScalar(*block, "earliest");
    const auto latest = gedScalar(*block, "latest");
    // Half a range gives nothing and does not fall back to "value". With earliest 1850 and latest
    // 1852-03 the result is "BET 1850 AND MAR 1852".
    if (!earliest || !latest) return std::nullopt;
    return "BET " + *earliest + " AND " + *latest;
  }
  // Applies to the forms that hold a single date: form "about" with value 1850-03-07 gives "ABT 7
  // MAR 1850".
  auto value = gedScalar(*block, "value");
  if (!value) return std::nullopt;
  if (formIs("about")) return "ABT " + *value;
  if (formIs("before")) return "BEF " + *value;
  if (formIs("after")) return "AFT " + *value;
  return value;
}

std::optional<std::int64_t> withinYears(const ValuePtr& date) {
  const auto* block = pelvox::as<pelvox::UMap>(bareValue(date.get()));
  if (block == nullptr) return std::nullopt;
  const auto position = block->indexOf("within");
  if (!position) return std::nullopt;
  const pelvox::UValue* within = block->entryAt(*position).value.get();
  if (within == nullptr) return std::nullopt;
  const pelvox::UValue* stripped = bareValue(within);
  // The tolerance is stored either as a bare integer or as a block with an integer under "years";
  // both shapes are read, and anything else gives nothing.
  if (const auto* number = pelvox::as<pelvox::UInt>(stripped)) return clamped(number->value());
  if (const auto* inner = pelvox::as<pelvox::UMap>(stripped)) {
    if (const auto* years = pelvox::as<pelvox::UInt>(bareAt(*inner, "years"))) return clamped(years->value());
  }
  return std::nullopt;
}

std::int64_t highest(const std::vector<std::string>& ids) {
  std::int64_t best = 0;
  for (const std::string& id : ids) {
    // Four characters is the shortest id with a digit in it, "@I1@".
    if (id.size() < 4 || !startsWith(id, "@I") || id.back() != '@') continue;
    // Leaves out the two characters in front and the one behind: "@I27@" has size 5, so 2
    // characters are taken from index 2, "27".
    const std::string_view digits = std::string_view(id).substr(2, id.size() - 3);
    bool allDigits = true;
    // Digits are checked before parsing so that a signed text such as "@I-5@" is no candidate.
    for (const char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    if (!allDigits) continue;
    const std::int64_t number = base::parseInt64(digits).value_or(0);
    if (number > best) best = number;
  }
  return best;
}

std::vector<std::string> eventOwners(const ValuePtr& event) {
  const std::vector<ValuePtr> participants = list(event, "participants");
  // A first pass has to settle whether there is a subject at all, because that decides how the
  // participants before it are treated too. A subject that is no person still counts: if it is the
  // only one, the event has no owners.
  bool hasSubject = false;
  for (const ValuePtr& item : participants) hasSubject = hasSubject || symbol(item, "role") == "subject";
  std::vector<std::string> owners;
  for (const ValuePtr& item : participants) {
    if (hasSubject && symbol(item, "role") != "subject") continue;
    // ref accepts the kind "person" alone, so a participant that names a persona is passed over.
    if (auto key = ref(item, "who", "person")) owners.push_back(std::move(*key));
  }
  return owners;
}

// ---- Media --------------------------------------------------------------

std::optional<std::string> mediaKey(const ValuePtr& value) {
  // Takes the reference itself, not a block and a key as ref does. "@media/p1" and "media/p1" both
  // give "p1".
  const auto* reference = pelvox::as<pelvox::UReference>(bare(value));
  if (reference == nullptr) return std::nullopt;
  std::string_view name = reference->name();
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  if (!startsWith(name, "media/")) return std::nullopt;
  return std::string(name.substr(6));
}

base::OrderedMap<std::string, ValuePtr> framesByKey(const std::vector<ValuePtr>& rows) {
  base::OrderedMap<std::string, ValuePtr> frames;
  for (const ValuePtr& row : rows) {
    // The row is kept whole and as stored, so cropOf and framed can read their own entries from it
    // later.
    if (auto key = mediaKey(get(row, "of"))) frames.insertOrAssign(std::move(*key), row);
  }
  return frames;
}

GedcomMedia projectMedia(std::string_view key, const ValuePtr& entry) {
  GedcomMedia::Fields fields;
  fields.file = text(entry, "file").value_or(std::string());
  const auto mediaType = text(entry, "media-type");
  // The form as recorded wins. Otherwise it is the part of the media type after the slash, so
  // "image/jpeg" gives "jpeg", and a type without a slash gives no form. objeLines chooses its
  // FORM differently, by tableExtension.
  if (auto asRecorded = text(entry, "as-recorded")) {
    fields.form = std::move(asRecorded);
  } else if (mediaType) {
    const std::size_t slash = mediaType->find('/');
    if (slash != std::string::npos) fields.form = mediaType->substr(slash + 1);
  }
  fields.title = text(entry, "title");
  fields.key = std::string(key);
  fields.mediaType = mediaType;
  if (const auto* digest = pelvox::as<pelvox::UHash>(bare(get(entry, "digest")))) {
    fields.digest = digest->algorithm() + ":" + hex(digest->digest());
  }
  // Shares the bytes with the document's value; stays null when the entry carries none.
  fields.bytes = sharedBytesOf(bare(get(entry, "bytes")));
  return GedcomMedia(std::move(fields));
}

std::string hex(std::string_view bytes) { return base::toHex(bytes); }

MediaSection::MediaSection(MapPtr section) : map_(std::move(section)) {
  // Without a section both members stay empty, and the lookups below answer null.
  if (!map_) return;
  for (const pelvox::MapEntry& entry : map_->entries()) {
    const auto of = mediaKey(get(entry.value, "rendition-of"));
    // Entries are met in section order, so the first rendition with bytes is kept. One without
    // bytes is not recorded, which leaves the place open for a later one. The map is keyed by the
    // original picture, not by the rendition.
    if (!of || previews_.contains(*of)) continue;
    if (SharedBytes bytes = sharedBytesOf(bare(get(entry.value, "bytes")))) {
      previews_.emplace(*of, std::move(bytes));
    }
  }
}

ValuePtr MediaSection::entry(std::string_view key) const { return map_ ? map_->get(key) : nullptr; }

SharedBytes MediaSection::previewOf(std::string_view key) const {
  const auto it = previews_.find(std::string(key));
  return it == previews_.end() ? nullptr : it->second;
}

GedcomMedia withRendition(const GedcomMedia& picture, const MapPtr& mediaSection) {
  // Scans the whole section for this one picture; callers with many pictures build one
  // MediaSection and use the other overload.
  return withRendition(picture, MediaSection(mediaSection));
}

GedcomMedia withRendition(const GedcomMedia& picture, const MediaSection& mediaSection) {
  // The preview is looked up by the picture's key, so a picture without one comes back as it was.
  if (!picture.key()) return picture;
  SharedBytes preview = mediaSection.previewOf(*picture.key());
  if (!preview) return picture;
  return picture.withPreview(std::move(preview));
}

std::optional<MediaCrop> cropOf(const ValuePtr& row) {
  const MapPtr crop = map(get(row, "crop"));
  if (!crop) return std::nullopt;
  const MediaCrop::Fields fields{
      .left = fractionOf(crop->get("left")).value_or(0.0),
      .top = fractionOf(crop->get("top")).value_or(0.0),
      .right = fractionOf(crop->get("right")).value_or(0.0),
      .bottom = fractionOf(crop->get("bottom")).value_or(0.0),
  };
  // A missing or non-numeric inset has been read as 0 above, so a left inset of 0.1 alone makes a
  // crop, while four zeros make none.
  if (!(fields.left > 0 || fields.top > 0 || fields.right > 0 || fields.bottom > 0)) return std::nullopt;
  return MediaCrop(fields);
}

std::optional<double> fractionOf(const ValuePtr& value) {
  const ValuePtr stripped = bare(value);
  if (const auto* number = pelvox::as<pelvox::UInt>(stripped)) {
    // Zero is answered here because nearestDouble needs a non-zero value. For decimals, mantissa
    // 125 with exponent -3 gives 125 / 1000, 0.125.
    return number->value() == 0 ? 0.0 : nearestDouble(number->value());
  }
  if (const auto* decimal = pelvox::as<pelvox::UDecimal>(stripped)) {
    return decimalValue(decimal->mantissa(), decimal->exponent());
  }
  return std::nullopt;
}

bool isTrue(const ValuePtr& value) {
  const auto* boolean = pelvox::as<pelvox::UBool>(bare(value));
  return boolean != nullptr && boolean->value();
}

GedcomMedia framed(const GedcomMedia& picture, const ValuePtr& row) {
  if (!row) return picture;
  // Starts from a copy of the picture's fields, then sets the five that belong to the framing
  // outright. A row without a title or crop therefore clears what the picture had there.
  GedcomMedia::Fields fields = picture.fields();
  fields.crop = cropOf(row);
  // A pixel crop taken over from the picture would stand beside the row's own fractional one, so
  // it is cleared.
  fields.pixelCrop = std::nullopt;
  fields.primary = isTrue(get(row, "primary"));
  fields.linkTitle = text(row, "title");
  fields.linkNote = text(row, "note");
  return GedcomMedia(std::move(fields));
}

std::vector<GedcomMedia> personMedia(const ValuePtr& person, const MapPtr& mediaSection) {
  return personMedia(person, MediaSection(mediaSection));
}

std::vector<GedcomMedia> personMedia(const ValuePtr& person, const MediaSection& mediaSection) {
  std::vector<GedcomMedia> pictures;
  const std::vector<ValuePtr> references = list(person, "media");
  if (references.empty()) return pictures;
  const auto frames = framesByKey(list(person, "framing"));
  // Follows the order of the person's references and keeps repeats. A reference that names no
  // media key or no entry is skipped.
  for (const ValuePtr& reference : references) {
    const auto key = mediaKey(reference);
    if (!key) continue;
    const ValuePtr entry = mediaSection.entry(*key);
    if (!entry) continue;
    const ValuePtr* row = frames.find(*key);
    // The order matters: projectMedia sets the key that withRendition looks the preview up by, and
    // framed then works on a copy of that picture. Without a row, framed changes nothing.
    pictures.push_back(framed(withRendition(projectMedia(*key, entry), mediaSection), row ? *row : nullptr));
  }
  return pictures;
}

std::vector<std::string> objeLines(int level, pelvox::ListView<ValuePtr> mediaRefs, const MapPtr& mediaSection,
                                   const std::vector<ValuePtr>& framingRows) {
  std::vector<std::string> lines;
  if (mediaRefs.empty() || !mediaSection) return lines;
  const auto frames = framesByKey(framingRows);
  // The record line stands at `level` and its details one deeper: level 1 gives "1 OBJE", then "2
  // FILE ...", "2 FORM ...", "2 TITL ..." and "2 _PRIM Y".
  const std::string here = base::formatInt(level);
  const std::string next = base::formatInt(static_cast<std::int64_t>(level) + 1);
  for (const ValuePtr& reference : mediaRefs) {
    const auto key = mediaKey(reference);
    if (!key) continue;
    const ValuePtr entry = mediaSection->get(*key);
    if (!entry) continue;
    const GedcomMedia picture = projectMedia(*key, entry);
    lines.push_back(here + " OBJE");
    lines.push_back(next + " FILE " + picture.exportPath());
    std::optional<std::string> form = text(entry, "as-recorded");
    if (!form) {
      // Without a recorded form, the extension that goes with the media type is used; a type
      // outside the table writes no FORM line.
      if (const auto mediaType = text(entry, "media-type")) form = tableExtension(*mediaType);
    }
    if (form) lines.push_back(next + " FORM " + *form);
    if (const auto title = text(entry, "title"); title && !title->empty()) lines.push_back(next + " TITL " + *title);
    const ValuePtr* row = frames.find(*key);
    // Crop and primary come from the framing row, so a picture without one ends here with its
    // plain lines.
    if (row == nullptr) continue;
    if (const auto crop = cropOf(*row)) {
      const SharedBytes& bytes = picture.bytes();
      // The row's insets are fractions, and turning them into pixels needs the picture's size,
      // which is read from its own bytes. Without bytes or a readable size the crop lines are left
      // out and the rest of the record stays.
      const auto size = picture_size::pictureSizeOf(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt);
      if (size) {
        if (const auto pixels = PixelCrop::of(*crop, size->width, size->height)) {
          for (std::string& line : pixels->lines(level + 1)) lines.push_back(std::move(line));
        }
      }
    }
    if (isTrue(get(*row, "primary"))) lines.push_back(next + " _PRIM Y");
  }
  return lines;
}

}  // namespace pvox_genealogy_reader::detail
