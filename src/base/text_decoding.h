#pragma once
// Decoding the bytes of a text file: strict UTF-8, else Latin-1.
#include <string>
#include <string_view>

namespace base {

// The text of a file's bytes as UTF-8. One leading UTF-8 byte-order mark
// (EF BB BF) is skipped; the rest is taken as it is when it is well-formed
// UTF-8, and otherwise read as Latin-1, every byte one character.
std::string decodeText(std::string_view bytes);

}  // namespace base
