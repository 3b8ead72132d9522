#pragma once
// Applying patch operations. Library-internal.
#include <cstdint>
#include <vector>

#include "path_impl.h"
#include "pelvox/patch.h"

namespace pelvox::internal {

enum class EditKind : std::uint8_t { set, add, drop };

// One set, add or drop along a parsed path: builds new containers along the
// path and shares everything else. The empty path replaces the whole value.
ValuePtr edit(const ValuePtr& value, const Segments& segments, EditKind kind, const ValuePtr& newValue);

class MemberMap;

// Validates (unless `validated` says that was done) and applies the
// operations in order; throws on the first failure. `members`, when given,
// is `identified(value)` of an identified sequence: lookups by identity in
// it then use that map rather than indexing the items' names again.
ValuePtr applyOperations(const ValuePtr& value, const std::vector<PatchOperation>& operations,
                         bool validated = false, const MemberMap* members = nullptr);

class PatchAccess {
 public:
  static void validate(const PatchOperation& operation) { operation.validate(); }
};

}  // namespace pelvox::internal
