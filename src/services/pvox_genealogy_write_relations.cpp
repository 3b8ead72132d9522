// The relations pass of the genealogy document write.
#include "services/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {

ValuePtr editRelations(WriteState&, const MapPtr& body) { return get(body, "relations"); }

MapPtr editUnion(const WriteState&, const MapPtr& unionBlock, const GedcomFamily&, const std::string&) {
  return unionBlock;
}

ValuePtr newRelation(WriteState&, KeyValues entries) { return block(std::move(entries)); }

}  // namespace pvox_genealogy_reader::detail
