#pragma once
// Text helpers shared by every layer: trimming, full case mapping, quoting.
#include <string>
#include <string_view>

namespace base {

// True for the characters `trim` removes: Unicode White_Space and U+FEFF.
bool isTrimmable(char32_t cp);

// Removes leading and trailing Unicode white space (and U+FEFF).
std::string_view trimView(std::string_view text);
std::string trim(std::string_view text);

// Full, locale-independent case mapping (ICU root locale): "ß" upper-cases to "SS".
std::string toUpperFull(std::string_view text);
std::string toLowerFull(std::string_view text);

// The text as a JSON string (RFC 8259): in double quotes, with `"` and `\`
// escaped and control characters written as \b \f \n \r \t or \u00XX.
std::string jsonQuote(std::string_view text);

}  // namespace base
