/*
 * Checks which texts base64 decoding takes under its strict and its lenient rules, and that both
 * restore every byte value. A table pairs each text with the result expected under either rule.
 * The round trip then builds its input with a small encoder written out in the test, so the
 * decoder is not checked against code of its own library.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using base::Base64Rules;
using base::decodeBase64;

// An empty optional means the text is refused, which differs from an empty string: "T===" holds
// only 6 bits, less than a byte, so the lenient rules accept it and give no bytes.
struct Case {
  const char* text;
  std::optional<std::string> strict;
  std::optional<std::string> lenient;
};

TEST(Base64Test, EachRuleKeepsItsStrictness) {
  // In "TQ==TWFu" the lenient rules skip the pads and join six letters into 36 bits: four bytes,
  // with the last 4 bits dropped.
  const Case cases[] = {
      {"", std::string(), std::string()},
      {"TWFu", std::string("Man"), std::string("Man")},
      {"TWE=", std::string("Ma"), std::string("Ma")},
      {"TQ==", std::string("M"), std::string("M")},
      {"/+8=", std::string("\xff\xef"), std::string("\xff\xef")},
      // Unpadded: only the lenient rules take it, dropping the spare bits.
      {"TWE", std::nullopt, std::string("Ma")},
      {"TQ", std::nullopt, std::string("M")},
      // Padding inside the text (the lenient rules read on through it), or
      // three pads.
      {"TQ==TWFu", std::nullopt, std::string("M\x04\xd6\x16")},
      {"T===", std::nullopt, std::string()},
      // Line breaks and blanks.
      {"TW\r\nFu", std::nullopt, std::string("Man")},
      {"TW Fu", std::nullopt, std::string("Man")},
      // Outside the alphabet, the URL-safe one included.
      {"TW-u", std::nullopt, std::nullopt},
      {"TW_u", std::nullopt, std::nullopt},
      {"TW\tu", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeBase64(c.text, Base64Rules::strict), c.strict) << c.text;
    EXPECT_EQ(decodeBase64(c.text, Base64Rules::lenient), c.lenient) << c.text;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The casts keep bytes from 128 up from being sign-extended over their neighbours. 256 is 85 *
    // 3 + 1, so the last group holds 0xff alone and ends the text with "/w==".
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    text += alphabet[(n >> 18) & 63];
    text += alphabet[(n >> 12) & 63];
    text += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  EXPECT_EQ(decodeBase64(text, Base64Rules::strict), bytes);
  EXPECT_EQ(decodeBase64(text, Base64Rules::lenient), bytes);
}

}  // namespace
