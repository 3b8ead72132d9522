// Any bytes decode, under every character set a GEDCOM header may name, into
// well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_decoding.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!base::isValidUtf8(base::decodeText(bytes))) std::abort();
  for (const char* charset : {"ANSEL", "IBMPC", "ANSI"}) {
    const std::string declared = "0 HEAD\n1 CHAR " + std::string(charset) + "\n" + std::string(bytes);
    if (!base::isValidUtf8(base::decodeText(declared))) std::abort();
  }
  if (!base::isValidUtf8(base::decodeUtf16(bytes, true))) std::abort();
  return 0;
}
