// Relations: unions, parent sets and parent links of every FAM record, and
// the associations of every INDI record. Not written yet.
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

void Conv::familyRelations(std::string& /*out*/, std::string_view /*familyKey*/, const Node& /*family*/,
                           const TextMap<const Node*>& /*persons*/, DateCtx& /*context*/) {}

void Conv::personAssociations(std::string& /*out*/, std::string_view /*personKey*/, const Node& /*individual*/) {}

}  // namespace pvox_genealogy_service
