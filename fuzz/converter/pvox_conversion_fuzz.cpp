// Any file's bytes, decoded as the application decodes a GEDCOM file, convert
// into a document that parses and opens as a genealogy document, or are
// refused with the converter's own exception; a GEDCOM date of any text gives
// a body that parses as the inside of a date block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "documents/pvox_genealogy_reader.h"
#include "pelvox/parser.h"

namespace {

[[noreturn]] void broken(const char* law, const std::string& detail, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n--- text ---\n%s\n", law, detail.c_str(), text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = base::decodeText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto today = [] { return CalendarDate{.year = 2024, .month = 3, .day = 3}; };
  PvoxConversionResult result;
  try {
    result = PvoxGenealogyService::convertGedcom(text, false, "fuzz.ged", {.today = today});
  } catch (const PvoxConversionException&) {
    return 0;
  } catch (const pelvox::PelvoxException& e) {
    broken("the converter built a text that does not parse", e.what(), text);
  }
  try {
    pelvox::parse(result.text);
  } catch (const pelvox::PelvoxException& e) {
    broken("the converter's output does not parse", e.what(), result.text);
  }
  try {
    PvoxGenealogyReader::load(result.text, "fuzz.pvox");
  } catch (const std::exception& e) {
    broken("the converter's output does not open as a genealogy document", e.what(), result.text);
  }
  if (const auto body = PvoxGenealogyService::dateBlockBody(text, 5)) {
    try {
      pelvox::parse("date { " + *body + " }\n");
    } catch (const pelvox::PelvoxException& e) {
      broken("a date block body does not parse", e.what(), *body);
    }
  }
  return 0;
}
