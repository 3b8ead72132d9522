// Personas, persons and names: one persona and one person per INDI record.
// Not written yet: the sections stay empty.
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

void Conv::persona(std::string& /*out*/, std::string_view /*key*/, const Node& /*individual*/) {}

void Conv::person(std::string& /*out*/, std::string_view /*key*/, const Node& /*individual*/) {}

}  // namespace pvox_genealogy_service
