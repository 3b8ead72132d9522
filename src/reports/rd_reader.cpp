/*
 * Turns a loosely typed document tree into typed answers: fields, lengths in points, resolved
 * formats, list markers and plain text. The typed accessors look through annotation layers and
 * give null, nothing or an empty list for a value of the wrong kind, so lookups can be chained
 * without checks in between. RdDocument picks one body map out of a report and builds tables from
 * it on request. rdResolve takes the parent's finished format as input, so a tree is resolved from
 * the root downward. rdPlainText uses no formats: it walks the same content and needs only the
 * numbering table.
 */
#include "reports/rd_reader.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "base/numbers.h"
#include "base/text.h"

namespace rd_reader {

namespace {

using pelvox::as;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Blocks nested deeper than the format itself allows are not walked.
constexpr int kMaxBlockDepth = static_cast<int>(pelvox::kMaxDepth);

std::int64_t saturate(const pelvox::Integer& value) {
  if (value > kInt64Max) return kInt64Max;
  if (value < kInt64Min) return kInt64Min;
  return value.convert_to<std::int64_t>();
}

// Zero is answered first because msb is defined only for a positive number.
double toDouble(const pelvox::Integer& value) {
  if (value.is_zero()) return 0.0;
  // Past 2^1024 a double cannot hold the magnitude.
  if (boost::multiprecision::msb(boost::multiprecision::abs(value)) >= 1024) {
    return value.sign() < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return value.convert_to<double>();
}

// 10 to the power of a (saturated) exponent, formed by repeated multiplication
// that stops as soon as the power is infinite.
double powerOfTen(std::int64_t exponent) {
  // Adding 1 before negating keeps the smallest 64-bit exponent in range, since its plain negation
  // would overflow. For -3 this gives 2 + 1 = 3.
  const std::uint64_t magnitude =
      exponent < 0 ? static_cast<std::uint64_t>(-(exponent + 1)) + 1 : static_cast<std::uint64_t>(exponent);
  double power = 1.0;
  // The power becomes infinite at 10^309, so even a saturated exponent costs about 309 rounds. A
  // negative exponent then gives 1 / infinity, which is 0.
  for (std::uint64_t i = 0; i < magnitude && !std::isinf(power); ++i) power *= 10.0;
  return exponent < 0 ? 1.0 / power : power;
}

std::string stripPrefix(std::string name, std::string_view prefix) {
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  return name;
}

// Keeps only the entries whose value is a map, stored without their annotations. The first map
// under a name wins, and an entry of another kind does not block a later map of the same name.
RdTable mapTable(const ValuePtr& value) {
  RdTable table;
  if (const MapPtr map = rdAsMap(value)) {
    for (const auto& entry : map->entries()) {
      if (MapPtr inner = rdAsMap(entry.value); inner && !table.contains(entry.key.text())) {
        table.insertOrAssign(entry.key.text(), inner);
      }
    }
  }
  return table;
}

// A later entry replaces an earlier one of the same name. rdResolve relies on this to lay styles
// over inherited properties, so the order of its calls decides which value survives.
void addEntries(RdTable& properties, const MapPtr& map) {
  if (!map) return;
  for (const auto& entry : map->entries()) properties.insertOrAssign(entry.key.text(), entry.value);
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string alpha(std::int64_t n) {
  std::string letters;
  while (n > 0) {
    // Stepping down first makes the digits run from 1 to 26 instead of 0 to 25. For 28: 27 % 26 =
    // 1 gives B and 27 / 26 = 1 remains, then 0 gives A, and the reversed letters read AB. A
    // number below 1 never enters the loop and gives an empty text.
    --n;
    letters.push_back(static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return {letters.rbegin(), letters.rend()};
}

std::string roman(std::int64_t n) {
  if (n > kRomanLimit) return base::formatInt(n);
  // The order matters: values fall, and each subtractive pair stands before the smaller numeral it
  // would otherwise be spelled with. 1994 takes M, CM, XC and IV; without the 900 entry it would
  // begin MDCCCC.
  static constexpr std::array<std::pair<std::int64_t, const char*>, 13> kPairs{{{1000, "M"},
                                                                               {900, "CM"},
                                                                               {500, "D"},
                                                                               {400, "CD"},
                                                                               {100, "C"},
                                                                               {90, "XC"},
                                                                               {50, "L"},
                                                                               {40, "XL"},
                                                                               {10, "X"},
                                                                               {9, "IX"},
                                                                               {5, "V"},
                                                                               {4, "IV"},
                                                                               {1, "I"}}};
  std::string text;
  for (const auto& [value, letters] : kPairs) {
    while (n >= value) {
      text += letters;
      n -= value;
    }
  }
  return text;
}

std::optional<std::string> schemeName(const ValuePtr& value) { return detail::schemeName(value); }

// Bare text items and run maps may be mixed in one sequence. An item of an unknown kind adds
// nothing, and only links recurse, so the depth counts links inside links and starts again at 0
// for each block.
std::string runsText(const ValuePtr& runs, int depth) {
  std::string text;
  if (depth > kMaxBlockDepth) return text;
  for (const ValuePtr& item : rdAsSeq(runs)) {
    const ValuePtr run = rdUnwrap(item);
    if (const auto* plain = as<pelvox::UText>(run)) {
      text += plain->text();
      continue;
    }
    const MapPtr map = rdAsMap(run);
    if (!map) continue;
    const auto kind = rdSymbolName(rdGet(map, "kind"));
    if (!kind) continue;
    if (*kind == "text" || *kind == "marker") {
      text += rdAsText(rdGet(map, "text")).value_or("");
    } else if (*kind == "link") {
      text += runsText(rdGet(map, "content"), depth + 1);
    } else if (*kind == "break") {
      text += '\n';
    } else if (*kind == "tab") {
      text += '\t';
    }
  }
  return text;
}

// The texts of a list item: a block with content gives its runs' text; any
// other block is searched through its children.
void collect(const ValuePtr& children, std::vector<std::string>& texts, int depth) {
  if (depth > kMaxBlockDepth) return;
  for (const ValuePtr& child : rdAsSeq(children)) {
    const MapPtr block = rdAsMap(child);
    if (!block) continue;
    // The presence of content decides, not its length: a block with empty content still adds an
    // empty text, and its children are not searched.
    if (const ValuePtr content = rdGet(block, "content")) {
      texts.push_back(runsText(content, 0));
    } else {
      collect(rdGet(block, "children"), texts, depth + 1);
    }
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Collects the output lines in document order while it descends. The lines pile up in one shared
// list, so an instance serves a single document: walk once from the top, then call text.
class PlainTextWalk {
 public:
  explicit PlainTextWalk(const RdDocument& document) : numbering_(document.numbering()) {}

  void walk(const std::vector<ValuePtr>& blocks, int depth) {
    if (depth > kMaxBlockDepth) return;
    for (const ValuePtr& item : blocks) {
      const MapPtr block = rdAsMap(item);
      if (!block) continue;
      const std::string kind = rdSymbolName(rdGet(block, "block")).value_or("");
      if (kind == "section") {
        // The section's name becomes a line before its children are walked, which keeps the
        // heading above its text.
        lines_.push_back(runsText(rdGet(block, "name"), 0));
        walk(rdAsSeq(rdGet(block, "children")), depth + 1);
      } else if (kind == "paragraph" || kind == "caption" || kind == "term") {
        lines_.push_back(runsText(rdGet(block, "content"), 0));
      } else if (kind == "list") {
        list(block);
      } else if (kind == "table") {
        table(block);
      } else if (kind == "group" || kind == "quotation" || kind == "list-item" || kind == "definition") {
        walk(rdAsSeq(rdGet(block, "children")), depth + 1);
      } else if (kind == "separator") {
        // A separator shows as an empty line, so two line breaks stand between its neighbours.
        lines_.emplace_back();
      }
    }
  }

  std::string text() const { return join(lines_, "\n"); }

 private:
  void list(const MapPtr& block) {
    // Stays null when the list names no scheme or one the table lacks; rdListMarker then counts in
    // decimal from 1.
    ValuePtr scheme;
    if (const auto name = schemeName(rdGet(block, "numbering"))) {
      if (const ValuePtr* found = numbering_.find(*name)) scheme = *found;
    }
    const std::vector<ValuePtr> items = rdAsSeq(rdGet(block, "children"));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const MapPtr item = rdAsMap(items[i]);
      // The marker is taken from the position in the sequence, so a skipped entry still uses up
      // its number: with a non-map in the middle of three, the lines are marked 1. and 3.
      if (!item) continue;
      std::vector<std::string> texts;
      collect(rdGet(item, "children"), texts, 0);
      // Under style `none` the marker is empty and the joined line would start with a space, which
      // the trim is there to remove.
      lines_.push_back(
          base::trim(rdListMarker(scheme, static_cast<std::int64_t>(i)) + " " + join(texts, " ")));
    }
  }

  void table(const MapPtr& block) {
    for (const ValuePtr& child : rdAsSeq(rdGet(block, "children"))) {
      const MapPtr row = rdAsMap(child);
      if (!row) continue;
      if (rdSymbolName(rdGet(row, "block")) == "caption") {
        lines_.push_back(runsText(rdGet(row, "content"), 0));
        continue;
      }
      std::vector<std::string> cells;
      // A cell that is not a map, or has no children, still adds an empty text, so later cells
      // keep their column between the bars.
      for (const ValuePtr& cellValue : rdAsSeq(rdGet(row, "children"))) {
        std::vector<std::string> texts;
        for (const ValuePtr& inner : rdAsSeq(rdGet(cellValue, "children"))) {
          if (const MapPtr innerBlock = rdAsMap(inner)) texts.push_back(runsText(rdGet(innerBlock, "content"), 0));
        }
        cells.push_back(join(texts, " "));
      }
      lines_.push_back(join(cells, " | "));
    }
  }

  RdTable numbering_;
  std::vector<std::string> lines_;
};

// A property that is not named here stays with its own block, because RdFormat::inherited drops
// it. The array size is written out and has to change together with the list.
constexpr std::array<std::string_view, 24> kInherited{
    "family",      "size",          "weight",        "stretch",    "axes",         "slant",
    "case",        "decoration",    "tracking",      "word-spacing", "features",   "colour",
    "hyphenation", "emphasis-mark", "ruby-position", "align",      "line-height",  "tabs",
    "widows",      "orphans",       "cell-align",    "line-numbers", "note-placement", "writing-mode"};

}  // namespace

ValuePtr rdUnwrap(const ValuePtr& value) {
  ValuePtr current = value;
  while (const auto* annotated = as<pelvox::UAnnotated>(current)) current = annotated->value();
  return current;
}

namespace {
// `rdUnwrap` without taking a reference: the readers below only look.
const pelvox::UValue* bare(const ValuePtr& value) {
  // The pointer is borrowed: it is valid only while the caller's value keeps the tree alive, so it
  // must not be stored or returned further.
  const pelvox::UValue* current = value.get();
  while (const auto* annotated = as<pelvox::UAnnotated>(current)) current = annotated->value().get();
  return current;
}
}  // namespace

MapPtr rdAsMap(const ValuePtr& value) {
  ValuePtr stripped = rdUnwrap(value);
  if (!as<pelvox::UMap>(stripped)) return nullptr;
  // The kind was checked just above, which makes the unchecked cast valid. Moving the unwrapped
  // reference hands it over to the result.
  return pelvox::static_pointer_cast<const pelvox::UMap>(std::move(stripped));
}

// The list is returned by value, so callers can loop directly over the result of a call.
std::vector<ValuePtr> rdAsSeq(const ValuePtr& value) {
  const pelvox::UValue* stripped = bare(value);
  if (const auto* seq = as<pelvox::USeq>(stripped)) return seq->items();
  return {};
}

std::optional<std::string> rdAsText(const ValuePtr& value) {
  if (const auto* text = as<pelvox::UText>(bare(value))) return text->text();
  return std::nullopt;
}

std::optional<std::string> rdSymbolName(const ValuePtr& value) {
  if (const auto* symbol = as<pelvox::USymbol>(bare(value))) return symbol->name();
  return std::nullopt;
}

std::optional<std::string> rdReferenceName(const ValuePtr& value) {
  if (const auto* reference = as<pelvox::UReference>(bare(value))) return reference->name();
  return std::nullopt;
}

std::optional<double> rdAsDouble(const ValuePtr& value) {
  const pelvox::UValue* stripped = bare(value);
  if (const auto* integer = as<pelvox::UInt>(stripped)) return toDouble(integer->value());
  if (const auto* floating = as<pelvox::UFloat>(stripped)) return floating->value();
  if (const auto* decimal = as<pelvox::UDecimal>(stripped)) {
    // A mantissa of 125 with exponent -2 gives 125 * 0.01 = 1.25. The two factors are limited
    // separately, so an infinite one can meet a 0 and give NaN, which rdAsInt has to handle.
    return toDouble(decimal->mantissa()) * powerOfTen(saturate(decimal->exponent()));
  }
  return std::nullopt;
}

std::optional<std::int64_t> rdAsInt(const ValuePtr& value) {
  const ValuePtr stripped = rdUnwrap(value);
  // An integer skips the detour through double, so values above 2^53 keep every digit.
  if (const auto* integer = as<pelvox::UInt>(stripped)) return saturate(integer->value());
  const auto* decimal = as<pelvox::UDecimal>(stripped);
  if (!decimal) return std::nullopt;
  const double number = *rdAsDouble(stripped);
  // NaN comes from infinity times 0: a zero mantissa with a huge exponent, or a huge mantissa with
  // a very negative one. The first case is truly 0, which is why the sign has three outcomes.
  if (std::isnan(number)) {
    const int sign = decimal->mantissa().sign();
    return sign > 0 ? kInt64Max : sign < 0 ? kInt64Min : 0;
  }
  // 2.5 becomes 3 and -2.5 becomes -3. The range checks must come before the cast, because
  // converting an out-of-range double to an integer is undefined.
  const double rounded = std::round(number);
  // 2^63 is the first double past the 64-bit range.
  if (rounded >= 9223372036854775808.0) return kInt64Max;
  // The comparison is strict because -2^63 itself fits in 64 bits, while +2^63 above does not.
  if (rounded < -9223372036854775808.0) return kInt64Min;
  return static_cast<std::int64_t>(rounded);
}

// The value comes back with its annotations still on, which rdPoints needs to find the unit and
// rdIdentifierOf to find the identifier.
ValuePtr rdGet(const MapPtr& map, std::string_view key) {
  if (!map) return nullptr;
  for (const auto& entry : map->entries()) {
    if (entry.key.text() == key) return entry.value;
  }
  return nullptr;
}

// Anything but a map gives null, so a nested lookup such as locale and then direction needs no
// check at the middle step.
ValuePtr rdGet(const ValuePtr& map, std::string_view key) { return rdGet(rdAsMap(map), key); }

// Keeps the first entry of a name, in agreement with rdGet; addEntries keeps the last.
RdTable rdFields(const MapPtr& map) {
  RdTable fields;
  if (!map) return fields;
  for (const auto& entry : map->entries()) {
    if (!fields.contains(entry.key.text())) fields.insertOrAssign(entry.key.text(), entry.value);
  }
  return fields;
}

std::optional<std::string> rdIdentifierOf(const ValuePtr& value) {
  const auto* annotated = as<pelvox::UAnnotated>(value);
  while (annotated) {
    for (const auto& annotation : annotated->annotations()) {
      if (annotation.isIdentifier()) return annotation.name();
    }
    annotated = as<pelvox::UAnnotated>(annotated->value());
  }
  return std::nullopt;
}

// Identifier annotations are passed over, so a length may carry an identifier and a unit in the
// same layer.
std::optional<std::string> rdUnitOf(const ValuePtr& value) {
  if (const auto* annotated = as<pelvox::UAnnotated>(value)) {
    for (const auto& annotation : annotated->annotations()) {
      if (!annotation.isIdentifier()) return annotation.name();
    }
  }
  return std::nullopt;
}

// An inch is 72 points or 25.4 mm, so 25.4 mm gives 72, and 16 px gives 12. A missing or unknown
// unit leaves the number as points.
std::optional<double> rdPoints(const ValuePtr& value, double em) {
  const auto number = rdAsDouble(value);
  if (!number) return std::nullopt;
  const std::string unit = rdUnitOf(value).value_or("pt");
  if (unit == "mm") return *number * 72.0 / 25.4;
  if (unit == "cm") return *number * 720.0 / 25.4;
  if (unit == "in") return *number * 72.0;
  if (unit == "px") return *number * 0.75;
  if (unit == "em") return *number * em;
  return *number;
}

namespace {

// One of the 24 property names that pass from a block to what it holds.
bool isInherited(std::string_view name) {
  for (std::string_view inherited : kInherited) {
    if (inherited == name) return true;
  }
  return false;
}

}  // namespace

// ---- RdFormat ----

ValuePtr RdFormat::get(std::string_view name) const {
  const ValuePtr* value = properties_.find(name);
  return value ? *value : nullptr;
}

std::optional<std::string> RdFormat::text(std::string_view name) const { return rdAsText(get(name)); }

std::optional<std::string> RdFormat::symbol(std::string_view name) const { return rdSymbolName(get(name)); }

std::optional<std::int64_t> RdFormat::integer(std::string_view name) const { return rdAsInt(get(name)); }

// An em size is read against the fixed 10.5 and not against the parent's size: 2 em gives 21 at
// any depth. Reading it against size() would recurse without end.
double RdFormat::size() const { return rdPoints(get("size"), 10.5).value_or(10.5); }

std::optional<double> RdFormat::length(std::string_view name) const { return rdPoints(get(name), size()); }

RdFormat RdFormat::inherited() const {
  RdTable kept;
  for (const auto& [name, value] : properties_) {
    if (isInherited(name)) kept.insertOrAssign(name, value);
  }
  return RdFormat(std::move(kept));
}

// ---- RdDocument ----

RdDocument RdDocument::of(const ValuePtr& report) {
  if (const MapPtr top = rdAsMap(report)) {
    for (const auto& entry : top->entries()) {
      if (MapPtr body = rdAsMap(entry.value)) return RdDocument(std::move(body));
    }
  }
  throw std::invalid_argument("not a document: no block at the top");
}

std::vector<ValuePtr> RdDocument::content() const { return rdAsSeq(rdGet(body_, "content")); }

MapPtr RdDocument::defaults() const { return rdAsMap(rdGet(body_, "defaults")); }

RdFormat RdDocument::root() const {
  RdTable properties;
  addEntries(properties, defaults());
  return RdFormat(std::move(properties));
}

RdTable RdDocument::styles() const { return mapTable(rdGet(body_, "styles")); }

RdTable RdDocument::numbering() const { return mapTable(rdGet(body_, "numbering")); }

RdTable RdDocument::pages() const { return mapTable(rdGet(body_, "pages")); }

std::string RdDocument::title() const { return rdAsText(rdGet(body_, "title")).value_or(""); }

std::optional<std::string> RdDocument::language() const {
  return rdAsText(rdGet(rdGet(body_, "locale"), "language"));
}

bool RdDocument::rightToLeft() const {
  return rdSymbolName(rdGet(rdGet(body_, "locale"), "direction")) == "rtl";
}

MapPtr RdDocument::masterFor(bool first) const {
  ValuePtr remembered;
  // Page order matters: the first `first` master returns at once, while each `all` master replaces
  // the one before it. When `first` is false, `first` masters are passed over.
  for (const auto& [name, master] : pages()) {
    const auto appliesTo = rdSymbolName(rdGet(master, "applies-to"));
    if (!appliesTo) continue;
    if (first && *appliesTo == "first") return rdAsMap(master);
    if (*appliesTo == "all") remembered = master;
  }
  return rdAsMap(remembered);
}

// ---- Resolution ----

RdFormat rdResolve(const ValuePtr& node, const RdFormat& parent, const RdTable& styles) {
  // This has to be a copy, since the table belongs to a temporary format that is gone after this
  // statement.
  RdTable properties = parent.inherited().properties();
  // The style chain from the node's style down to its deepest base; each name
  // is visited once, so a cycle stops at its first repeated name.
  std::vector<MapPtr> chain;
  std::unordered_set<std::string> seen;
  std::optional<std::string> name = rdReferenceName(rdGet(node, "style"));
  while (name) {
    std::string bare = stripPrefix(std::move(*name), "styles.");
    if (!seen.insert(bare).second) break;
    const ValuePtr* style = styles.find(bare);
    // An unknown style ends the chain without an error, and the styles gathered so far still
    // apply.
    if (!style) break;
    MapPtr styleMap = rdAsMap(*style);
    if (!styleMap) break;
    // The base's name has to be read before the map is moved into the chain on the next step.
    name = rdReferenceName(rdGet(styleMap, "based-on"));
    chain.push_back(std::move(styleMap));
  }
  // The chain was gathered from the node's style toward its base, so it is applied backwards and
  // the nearer style overrides. With size 10 in the base, 12 in the style and 14 in the node's own
  // format, the result is 14.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) addEntries(properties, rdAsMap(rdGet(*it, "properties")));
  addEntries(properties, rdAsMap(rdGet(node, "format")));
  return RdFormat(std::move(properties));
}

// ---- Counters ----

std::string rdCounter(const std::optional<std::string>& style, std::int64_t n) {
  const std::string name = style.value_or("decimal");
  if (name == "lower-roman") return asciiLower(roman(n));
  if (name == "upper-roman") return roman(n);
  if (name == "lower-alpha") return asciiLower(alpha(n));
  if (name == "upper-alpha") return alpha(n);
  if (name == "none") return "";
  return base::formatInt(n);
}

std::string rdListMarker(const ValuePtr& scheme, std::int64_t index) {
  const std::optional<std::string> style = rdSymbolName(rdGet(scheme, "style"));
  const std::int64_t start = rdAsInt(rdGet(scheme, "start")).value_or(1);
  std::int64_t number = 0;
  // A start value may already be saturated, so adding the index can overflow. The two then share a
  // sign, and the sign of the index tells which limit was passed.
  if (__builtin_add_overflow(start, index, &number)) number = index > 0 ? kInt64Max : kInt64Min;
  std::string counter = rdCounter(style, number);
  // An empty counter gets no full stop, so `none`, or a letter or roman style below 1, leaves no
  // marker at all.
  if (counter.empty()) return counter;
  return counter + ".";
}

// ---- Plain text ----

std::string rdPlainText(const RdDocument& document) {
  PlainTextWalk walk(document);
  walk.walk(document.content(), 0);
  return walk.text();
}

std::string rdRunsText(const ValuePtr& runs) { return runsText(runs, 0); }

namespace detail {

std::optional<std::string> schemeName(const ValuePtr& value) {
  auto name = rdReferenceName(value);
  if (!name) return std::nullopt;
  // The prefix is optional: a reference to `numbering.steps` and one to `steps` name the same
  // scheme.
  return stripPrefix(std::move(*name), "numbering.");
}

}  // namespace detail
}  // namespace rd_reader
