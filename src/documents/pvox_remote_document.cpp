#include "documents/pvox_remote_document.h"

#include "pelvox/format.h"
#include "pelvox/patch.h"
#include "pelvox/sha256.h"

namespace pvox_remote_document {

std::string patchTextBetween(const pelvox::ValuePtr& from, const pelvox::ValuePtr& to) {
  return pelvox::formatDocument(pelvox::diffValues(from, to).toDocument());
}

std::string digestHex(const pelvox::ValuePtr& value) { return hexOf(pelvox::valueDigest(value)); }

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

}  // namespace pvox_remote_document
