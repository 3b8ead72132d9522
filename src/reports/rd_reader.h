#pragma once
// The read side of the rich-document vocabulary: tolerant accessors that turn
// any value into a typed result or nothing, the `RdDocument` view of a body,
// resolved formats (`RdFormat`, `rd_reader::rdResolve`), list counters and the
// plain-text rendering. Everything is pure; only `RdDocument::of` fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "pelvox/model.h"

namespace rd_reader {

using pelvox::ValuePtr;
using MapPtr = pelvox::Ref<const pelvox::UMap>;
// Name-to-value table in entry order (the first entry of a name wins).
using RdTable = base::OrderedMap<std::string, ValuePtr>;

// The value with every annotation layer removed; null stays null.
ValuePtr rdUnwrap(const ValuePtr& value);
MapPtr rdAsMap(const ValuePtr& value);
// The items of a sequence; empty for anything else.
std::vector<ValuePtr> rdAsSeq(const ValuePtr& value);
std::optional<std::string> rdAsText(const ValuePtr& value);
std::optional<std::string> rdSymbolName(const ValuePtr& value);
std::optional<std::string> rdReferenceName(const ValuePtr& value);
// An integer, float or decimal as a double. Integers beyond the double range
// give an infinity; a decimal whose power of ten overflows gives an infinity
// or 0 before the product is taken.
std::optional<double> rdAsDouble(const ValuePtr& value);
// An integer saturated to 64 bits; a decimal through `rdAsDouble`, rounded
// half away from zero and saturated (a decimal that gives NaN saturates by the
// sign of its mantissa). A float gives nothing.
std::optional<std::int64_t> rdAsInt(const ValuePtr& value);
// The value of the first entry with this key, or null.
ValuePtr rdGet(const MapPtr& map, std::string_view key);
ValuePtr rdGet(const ValuePtr& map, std::string_view key);
RdTable rdFields(const MapPtr& map);
// The first identifier annotation, looking through layers that carry none.
std::optional<std::string> rdIdentifierOf(const ValuePtr& value);
// The first symbol annotation of the outermost layer only.
std::optional<std::string> rdUnitOf(const ValuePtr& value);
// A length in points; `em` is the font size an em length is read against.
std::optional<double> rdPoints(const ValuePtr& value, double em = 10.5);

// A resolved set of formatting properties, in the order first added.
class RdFormat {
 public:
  RdFormat() = default;
  explicit RdFormat(RdTable properties) : properties_(std::move(properties)) {}

  const RdTable& properties() const { return properties_; }
  ValuePtr get(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;
  std::optional<std::string> symbol(std::string_view name) const;
  std::optional<std::int64_t> integer(std::string_view name) const;
  // The font size in points, an em size read against 10.5; 10.5 when absent.
  double size() const;
  // A length property in points, an em length read against `size()`.
  std::optional<double> length(std::string_view name) const;
  // Only the inherited properties, in their order.
  RdFormat inherited() const;

 private:
  RdTable properties_;
};

// A view over one document body.
class RdDocument {
 public:
  // The first entry of the report map whose stripped value is a map. Throws
  // std::invalid_argument "not a document: no block at the top" when there is
  // none (or the value is no map).
  static RdDocument of(const ValuePtr& report);

  const MapPtr& body() const { return body_; }
  std::vector<ValuePtr> content() const;
  MapPtr defaults() const;
  // Every entry of `defaults`.
  RdFormat root() const;
  RdTable styles() const;
  RdTable numbering() const;
  RdTable pages() const;
  std::string title() const;
  std::optional<std::string> language() const;
  bool rightToLeft() const;
  // The first page: the first `first` master, else the last `all` master;
  // other pages: the last `all` master. Null when there is none.
  MapPtr masterFor(bool first) const;

 private:
  explicit RdDocument(MapPtr body) : body_(std::move(body)) {}
  MapPtr body_;
};

// The format of a block or run: the parent's inherited properties, then the
// chain of its style (deepest base first, each style once), then its `format`.
RdFormat rdResolve(const ValuePtr& node, const RdFormat& parent, const RdTable& styles);

// Roman numerals above this are written in decimal digits, so that a marker
// never grows beyond a few thousand letters.
inline constexpr std::int64_t kRomanLimit = 1'000'000;

// The marker of the list item at `index` (from 0) under a numbering scheme
// (null: decimal from 1): the counter and ".", or "" for an empty counter.
std::string rdListMarker(const ValuePtr& scheme, std::int64_t index);
// The counter text of n in a marker style (decimal when absent or unknown):
// roman numerals (no upper limit up to kRomanLimit), bijective base-26 letters
// (1 A, 26 Z, 27 AA), "" for `none` and for letters or numerals below 1.
std::string rdCounter(const std::optional<std::string>& style, std::int64_t n);

// The whole document as lines of plain text joined by "\n".
std::string rdPlainText(const RdDocument& document);
// The plain text of a run sequence.
std::string rdRunsText(const ValuePtr& runs);

namespace detail {
// The scheme a list's `numbering` reference names, without a leading
// "numbering."; nothing when the value is no reference.
std::optional<std::string> schemeName(const ValuePtr& value);
}  // namespace detail

}  // namespace rd_reader
