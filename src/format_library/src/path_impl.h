#pragma once
// Parsed paths and the position rules that lookups, patches, diff and merge
// share. Library-internal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "pelvox/model.h"

namespace pelvox::internal {

// One step of a parsed path.
struct Segment {
  enum class Kind : std::uint8_t { key, index, identity };
  Kind kind = Kind::key;
  std::string text;          // the key text, or the identifier (without "@")
  std::int64_t position = 0;  // the item position of an index segment

  static Segment key(std::string text) { return {Kind::key, std::move(text), 0}; }
  static Segment index(std::int64_t position) { return {Kind::index, {}, position}; }
  static Segment identity(std::string name) { return {Kind::identity, std::move(name), 0}; }
  bool operator==(const Segment& other) const = default;
};

// Nearly every path a patch names is a few segments long: they stay in place,
// so parsing one allocates nothing beyond its long texts.
using Segments = boost::container::small_vector<Segment, 3>;

// Parses path text; the empty text is the root (no segments). Throws
// PatchException "invalid path: <path>".
Segments parsePath(std::string_view path);
// The same into `segments` (its room is reused).
void parsePath(std::string_view path, Segments& segments);

// One lookup step: the value at `segment` inside `value`, looking through the
// annotations of `value`. The result refers into `value`.
const ValuePtr& get(const ValuePtr& value, const Segment& segment);

// The item position that `segment` names in `sequence`. With `insert` the
// position may equal the item count (an insertion point); an identity cannot
// name an insertion point.
std::size_t index(const USeq& sequence, const Segment& segment, bool insert = false);

// The segments with every identity of a sequence item replaced by its current
// position. The last segment is resolved against its container but not
// entered, so a key or position that does not exist yet is kept as it is.
Segments resolvePath(const ValuePtr& value, const Segments& segments);

// The positions of the items of `sequence` that carry an identifier
// annotation named `name`, on any of their annotation layers (each item
// once). Stops after the second match.
std::vector<std::size_t> itemsCarrying(const USeq& sequence, std::string_view name);

// Canonical path text: the prefix extended by one key (always quoted), one
// position or one identity.
std::string keyPath(std::string_view prefix, std::string_view key);
std::string indexPath(std::string_view prefix, std::size_t position);
std::string identityPath(std::string_view prefix, std::string_view name);

// The value with all its annotation layers looked through.
inline const UValue* unannotated(const UValue* value) {
  while (const auto* annotated = as<UAnnotated>(value)) value = annotated->value().get();
  return value;
}
inline const ValuePtr& unannotated(const ValuePtr& value) {
  const ValuePtr* current = &value;
  while (const auto* annotated = as<UAnnotated>(*current)) current = &annotated->value();
  return *current;
}

}  // namespace pelvox::internal
