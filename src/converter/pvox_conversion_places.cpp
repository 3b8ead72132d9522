// Places: one entry per distinct PLAC text, keyed by the key rule and kept
// in order of first use. The registry is complete; the entry's details
// (typing by a PLAC FORM, coordinates, names, identifiers) are written by
// `placeBlock` as the places writer grows.
#include "base/text.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {

std::string Conv::placeAt(const Node& node) {
  const Node* plac = node.first("PLAC");
  if (!plac || base::trimView(plac->value).empty()) return {};
  return place(plac->value);
}

std::string Conv::place(std::string_view text) {
  std::string trimmed = base::trim(text);
  if (const std::string* known = placeKeys.find(trimmed)) return *known;
  std::string given = sectionKeys["places"].give(key(trimmed));
  placeKeys.insertOrAssign(trimmed, given);
  placeOrder.push_back(std::move(trimmed));
  return given;
}

void Conv::placeBlock(std::string& out, std::string_view text, std::string_view placeKey) {
  out += "    " + keyText(placeKey) + " {\n";
  out += "      name " + q(text) + "\n";
  out += "      type :unlocated\n";
  out += "    }\n";
}

}  // namespace pvox_genealogy_service
