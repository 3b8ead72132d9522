#pragma once
// Unicode character properties (from ICU).
namespace base {

// General category letter (L*), number (N*) or mark (M*).
bool isLetter(char32_t cp);
bool isNumber(char32_t cp);
bool isMark(char32_t cp);
inline bool isLetterNumberOrMark(char32_t cp) { return isLetter(cp) || isNumber(cp) || isMark(cp); }

// The Unicode White_Space property.
bool isWhiteSpace(char32_t cp);

// The class `\s` of ECMAScript regular expressions: tab, line feed, vertical
// tab, form feed, carriage return, space, every space separator (Zs), U+2028,
// U+2029 and U+FEFF.
bool isEcmaWhiteSpace(char32_t cp);

}  // namespace base
