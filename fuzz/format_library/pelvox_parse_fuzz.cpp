// Any text either parses or fails with a PelvoxException; nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelvox/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto doc = pelvox::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)doc;
  } catch (const pelvox::PelvoxException&) {
  }
  return 0;
}
