// Media and framing: the media entries of multimedia records and of objects
// written in place. Not written yet: a multimedia record gives no entry.
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

std::vector<std::string> Conv::recordMedia(std::string_view xref) {
  if (const std::vector<std::string>* known = mediaKeysOfRecord.find(xref)) return *known;
  return {};
}

}  // namespace pvox_genealogy_service
