#pragma once
// The code tables of a union's formality and of a parent-child link's basis,
// and the key of a parent-child pair. A family stores the codes as texts; a
// code outside the tables is kept but has no label.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct UnionFormality {
  std::string_view code;
  std::string_view label;

  // The known formalities, in the order the person form offers them.
  static std::span<const UnionFormality> all();
  // The entry whose code equals `code` exactly; nothing for any other text.
  static std::optional<UnionFormality> of(std::string_view code);
};

struct ParentageBasis {
  std::string_view code;
  std::string_view label;
  // One-sentence definition shown beside the label.
  std::string_view meaning;

  static std::span<const ParentageBasis> all();
  static std::optional<ParentageBasis> of(std::string_view code);
};

namespace parentage {

// The basis a parent-child pair has when its family stores none.
inline constexpr std::string_view kPresumedBirth = "presumed-birth";

// The parent id, "|" and the child id, such as "@I1@|@I4@".
std::string parentageKey(std::string_view parentId, std::string_view childId);

}  // namespace parentage
