// Any bytes give a document, and writing it and reading it back never fails;
// the written text reads back into a text that stays the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gedcom/gedcom_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto today = [] { return CalendarDate{.year = 2024, .month = 3, .day = 3}; };
  const GedcomDocument doc = GedcomService::parse(text, std::nullopt);
  const std::string once = GedcomService::serialize(doc, {}, today);
  const std::string twice = GedcomService::serialize(GedcomService::parse(once, std::nullopt), {}, today);
  const std::string thrice = GedcomService::serialize(GedcomService::parse(twice, std::nullopt), {}, today);
  if (twice != thrice) std::abort();
  return 0;
}
