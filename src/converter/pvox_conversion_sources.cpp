// Sources, records and citations: the source registry and the record entry
// of every person, family and multimedia record. Source entries and the
// record entries themselves are not written yet; a registered source keeps
// its key so that citations resolve to it.
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

std::string Conv::sourceKey(std::string_view pointer) {
  if (const std::string* known = sourceKeys.find(pointer)) return *known;
  std::string given = sectionKeys["sources"].give(key(pointer));
  sourceKeys.insertOrAssign(std::string(pointer), given);
  sourceOrder.emplace_back(pointer);
  return given;
}

void Conv::record(std::string& /*out*/, std::string_view /*key*/, const Node& /*entry*/) {}

}  // namespace pvox_genealogy_service
