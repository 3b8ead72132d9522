/*
 * Formats 16 bytes as UUID text and supplies those bytes from the random device, or replays a
 * preset list followed by a counter.
 */
#include "base/uuid.h"

#include "base/numbers.h"

namespace base {

std::string uuidV4FromBytes(const unsigned char (&bytes)[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char b[16];
  for (int i = 0; i < 16; ++i) b[i] = bytes[i];
  // The high nibble becomes 4, the version; below, the top two bits become 10, the variant, so
  // 0xFF turns into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

std::string RandomUuidSource::nextUuid() {
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const unsigned int word = device_();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  return uuidV4FromBytes(bytes);
}

std::string FixedUuidSource::nextUuid() {
  if (next_ < uuids_.size()) return uuids_[next_++];
  // Counting first makes the numbering start at 1: with two given texts, the third call computes 3
  // - 2.
  ++next_;
  return "00000000-0000-4000-8000-" + formatIntPadded(static_cast<std::int64_t>(next_ - uuids_.size()), 12);
}

UuidSource& systemUuidSource() {
  thread_local RandomUuidSource source;
  return source;
}

}  // namespace base
