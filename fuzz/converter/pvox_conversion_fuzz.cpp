// Any valid UTF-8 text converts into a document that parses, or is refused
// with the converter's own exception; a GEDCOM date of any text gives a body
// that parses as the inside of a date block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "converter/pvox_genealogy_service.h"
#include "pelvox/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!base::isValidUtf8(text)) return 0;
  const auto today = [] { return CalendarDate{.year = 2024, .month = 3, .day = 3}; };
  try {
    const PvoxConversionResult result = PvoxGenealogyService::convertGedcom(text, false, "fuzz.ged", {.today = today});
    pelvox::parse(result.text);
  } catch (const PvoxConversionException&) {
  }
  if (const auto body = PvoxGenealogyService::dateBlockBody(text, 5)) pelvox::parse("date { " + *body + " }\n");
  return 0;
}
