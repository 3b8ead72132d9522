// Any bytes give a document (the reader never fails), and the document is
// written without failing. Reading that text and writing it again gives the
// second text, which is a fixed point: reading and writing it gives it back
// byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gedcom/gedcom_service.h"

namespace {

CalendarDate today() { return CalendarDate{.year = 2024, .month = 3, .day = 3}; }

[[noreturn]] void broken(const char* law, const std::string& second, const std::string& third) {
  std::fprintf(stderr, "%s\n--- second text ---\n%s\n--- third text ---\n%s\n", law, second.c_str(), third.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const GedcomDocument doc = GedcomService::parse(text, std::nullopt);
  const std::string once = GedcomService::serialize(doc, {}, today);
  const std::string twice = GedcomService::serialize(GedcomService::parse(once, std::nullopt), {}, today);
  const std::string thrice = GedcomService::serialize(GedcomService::parse(twice, std::nullopt), {}, today);
  if (twice != thrice) broken("the second text is not a fixed point of reading and writing", twice, thrice);
  return 0;
}
