#pragma once
// UTF-8 decoding and encoding, code-point iteration, and the UTF-16 measures
// (length, order, cuts) that some texts are defined in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point that starts at byte `pos` of `text` and advances `pos`
// past it. A malformed or truncated sequence yields U+FFFD and advances by one
// byte, so decoding always makes progress. `pos` must be below text.size().
char32_t decodeUtf8(std::string_view text, std::size_t& pos);

// The number of bytes of the sequence that starts with `lead` (1 for a byte
// that cannot start a sequence).
inline std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void appendUtf8(std::string& out, char32_t cp);
std::string encodeUtf8(char32_t cp);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(std::string_view text);

// Number of code points.
std::size_t codePointCount(std::string_view text);

// Number of UTF-16 code units the text needs.
std::size_t utf16Length(std::string_view text);

// Three-way comparison by UTF-16 code units: negative, zero or positive.
int compareUtf16(std::string_view a, std::string_view b);
inline bool lessUtf16(std::string_view a, std::string_view b) { return compareUtf16(a, b) < 0; }

// The longest prefix of at most `units` UTF-16 code units that does not split a
// surrogate pair.
std::string cutUtf16(std::string_view text, std::size_t units);

// Forward iteration over the code points of a UTF-8 text.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { load(); }
    char32_t operator*() const { return cp_; }
    iterator& operator++() {
      pos_ = next_;
      load();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return pos_ == other.pos_; }
    // Byte offset of the current code point.
    std::size_t offset() const { return pos_; }

   private:
    void load() {
      if (pos_ < text_.size()) {
        next_ = pos_;
        cp_ = decodeUtf8(text_, next_);
      }
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    char32_t cp_ = 0;
  };

  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace base
