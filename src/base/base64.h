#pragma once
// Standard Base64 (RFC 4648 alphabet) decoding under two sets of rules.
#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class Base64Rules {
  // Whole groups of four characters; "=" only as the last one or two
  // characters of the text; nothing but the alphabet otherwise.
  strict,
  // "=", CR, LF and space are skipped wherever they stand; bits left over
  // after the last whole byte are dropped; any other character fails.
  lenient,
};

// The bytes the text encodes, or nothing when it breaks the rules.
std::optional<std::string> decodeBase64(std::string_view text, Base64Rules rules);

}  // namespace base
