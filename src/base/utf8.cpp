/*
 * Converts between UTF-8 bytes and code points, and measures, orders and cuts UTF-8 text by the
 * UTF-16 units it would take. The reading functions walk the text by a byte position that
 * decodeUtf8 moves forward, and most step over ASCII without calling it. A failed decode gives
 * U+FFFD and moves one byte, so these walks end on malformed input too; only isValidUtf8 tells
 * such a failure from a U+FFFD really present in the text.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = utf8SequenceLength(b0);
  if (len == 1 || pos + len > n) {
    ++pos;
    return kReplacementCharacter;
  }
  char32_t cp;
  // Bounds for the second byte only. Narrowing them by lead byte rejects overlong forms,
  // surrogates and values above U+10FFFF early, so the assembled value needs no range check: E0 80
  // 80 fails here instead of decoding to U+0000.
  unsigned char lo = 0x80, hi = 0xBF;
  if (len == 2) {
    cp = b0 & 0x1F;
  } else if (len == 3) {
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else {
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = s[pos + i];
    const unsigned char low = i == 1 ? lo : 0x80;
    const unsigned char high = i == 1 ? hi : 0xBF;
    if (b < low || b > high) {
      // Steps over the lead alone, not the bytes already accepted, so that each is tried again as
      // a start: E2 82 41 gives U+FFFD twice and then "A".
      ++pos;
      return kReplacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 through 0x82 to U+20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encodeUtf8(char32_t cp) {
  std::string out;
  appendUtf8(out, cp);
  return out;
}

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII, the bulk of most files, thirty-two bytes at a time and
    // then eight.
    while (text.size() - pos >= 32) {
      std::uint64_t words[4];
      std::memcpy(words, text.data() + pos, sizeof words);
      // The mask picks the top bit of every byte, which is clear only in ASCII, so the machine's
      // byte order doesn't matter. On a hit pos stays put and the finer steps below find the exact
      // byte.
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
      pos += 32;
    }
    while (text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos += 8;
    }
    // The block loops may have used up the text, and text[pos] must not be read then.
    if (pos >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = decodeUtf8(text, pos);
    // U+FFFD written out takes three bytes; a one-byte step means an error.
    if (cp == kReplacementCharacter && pos - start != 3) return false;
  }
  return true;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      decodeUtf8(text, pos);
    }
    ++count;
  }
  return count;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0, pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      ++units;
    } else {
      units += decodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
    }
  }
  return units;
}

namespace {
// UTF-16 order differs from code-point order only between U+E000..U+FFFF and
// the supplementary planes: surrogates sort below U+E000.
inline std::uint32_t utf16SortKey(char32_t cp) {
  // U+1F600 gets 0xD83D and so sorts before U+FF5E. decodeUtf8 never returns a surrogate, so two
  // different code points share a key only when both are supplementary.
  if (cp >= 0x10000) return 0xD800 + ((cp - 0x10000) >> 10);  // lead surrogate
  return cp;
}
}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb) return ca < cb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    const char32_t x = decodeUtf8(a, i);
    const char32_t y = decodeUtf8(b, j);
    if (x == y) continue;
    const auto kx = utf16SortKey(x), ky = utf16SortKey(y);
    if (kx != ky) return kx < ky ? -1 : 1;
    // Same lead surrogate: the trail surrogates order as the code points do.
    return x < y ? -1 : 1;
  }
  // One text is a prefix of the other as decoded, and the longer sorts last.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string cutUtf16(std::string_view text, std::size_t units) {
  std::size_t used = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t cp = decodeUtf8(text, next);
    const std::size_t width = cp >= 0x10000 ? 2 : 1;
    // pos moves only once the whole code point fits: "a" followed by U+1F600, cut to 2 units,
    // gives "a". Malformed bytes count one unit each and are copied unchanged.
    if (used + width > units) break;
    used += width;
    pos = next;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace base
