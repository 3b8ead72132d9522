#include "base/unicode.h"

#include <cstdint>

#include <unicode/uchar.h>

namespace base {

namespace {
inline bool inCategories(char32_t cp, std::uint32_t mask) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & mask) != 0;
}
}  // namespace

bool isLetter(char32_t cp) { return inCategories(cp, U_GC_L_MASK); }
bool isNumber(char32_t cp) { return inCategories(cp, U_GC_N_MASK); }
bool isMark(char32_t cp) { return inCategories(cp, U_GC_M_MASK); }

bool isWhiteSpace(char32_t cp) {
  // The white space below U+0080, without asking the property tables: tab,
  // line feed, vertical tab, form feed, carriage return and space.
  if (cp < 0x80) return (cp >= 9 && cp <= 13) || cp == ' ';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

bool isEcmaWhiteSpace(char32_t cp) {
  if (cp < 0x80) return (cp >= 9 && cp <= 13) || cp == ' ';
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return true;
  return u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

}  // namespace base
