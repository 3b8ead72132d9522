// Events and attributes of persons and families, and the tag census. The
// event writers are not written yet; the census counts every line's tag.
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

void Conv::census(const std::vector<const Node*>& roots) {
  std::vector<const Node*> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    const Node* line = pending.back();
    pending.pop_back();
    if (std::int64_t* n = tagCensus.findMutable(line->tag)) {
      ++*n;
    } else {
      tagCensus.insertOrAssign(line->tag, 1);
    }
    pending.insert(pending.end(), line->children.rbegin(), line->children.rend());
  }
}

void Conv::personEvents(std::string& /*out*/, std::string_view /*personKey*/, const Node& /*individual*/,
                        DateCtx& /*context*/) {}

void Conv::familyEvents(std::string& /*out*/, std::string_view /*familyKey*/, const Node& /*family*/,
                        DateCtx& /*context*/) {}

}  // namespace pvox_genealogy_service
