#include <gtest/gtest.h>

#include <string>

#include "base/text_decoding.h"

namespace {

TEST(TextDecoding, ReadsUtf8ElseLatin1AndSkipsOneByteOrderMark) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      // Invalid UTF-8: every byte is one Latin-1 character.
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xFF\xFE" "a", "\xC3\xBF\xC3\xBE" "a"},
      // One byte-order mark is skipped, a second one stays.
      {"\xEF\xBB\xBF" "0 HEAD", "0 HEAD"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},
      // A mark before bytes that are not UTF-8 is skipped too.
      {"\xEF\xBB\xBF" "\xE9", "\xC3\xA9"},
      // A surrogate encoded in UTF-8 is not well-formed.
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(base::decodeText(c.bytes), c.text);
  }
}

}  // namespace
