#pragma once
// The picture every converter benchmark serves for every path: the header of
// a 400 x 300 PNG, enough to be measured.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bench_picture {

inline std::string pngHeader() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (const std::uint32_t n : {400u, 300u}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  bytes += std::string("\x08\x02\0\0\0", 5);
  return bytes;
}

inline std::optional<std::string> readPicture(std::string_view /*path*/) {
  static const std::string header = pngHeader();
  return header;
}

}  // namespace bench_picture
