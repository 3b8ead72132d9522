/*
 * Finds the byte ranges of right-to-left text inside a sentence by one walk over its code points,
 * using ICU's direction classes. Digits, spaces and punctuation count as neither direction, so
 * they join a stretch when more right-to-left text follows.
 */
#include "reports/text_isolates.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace text_isolates {

bool rightToLeft(char32_t cp) {
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE: return true;
    default: return false;
  }
}

namespace {

bool leftToRight(char32_t cp) {
  switch (u_charDirection(static_cast<UChar32>(cp))) {
    case U_LEFT_TO_RIGHT:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_LEFT_TO_RIGHT_ISOLATE: return true;
    default: return false;
  }
}

// Marks and invisible characters have no strong direction of their own, yet must stay with the
// letter before them.
bool mark(char32_t cp) {
  const auto category = U_GET_GC_MASK(static_cast<UChar32>(cp));
  return (category & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_MC_MASK)) != 0 ||
         u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> rightToLeftStretches(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (!rightToLeft(base::decodeUtf8(text, pos))) continue;
    // `end` moves up just when a character belongs. In two Hebrew words followed by " (1900)", the
    // space between the words is taken in, while the bracketed year stays outside.
    std::size_t end = pos;
    bool joining = true;
    for (std::size_t at = pos; at < text.size();) {
      const char32_t cp = base::decodeUtf8(text, at);
      if (leftToRight(cp)) break;
      if (rightToLeft(cp) || (joining && mark(cp))) {
        end = at;
        joining = true;
      } else {
        joining = false;
      }
    }
    out.emplace_back(start, end);
    pos = end;
  }
  return out;
}

}  // namespace text_isolates
