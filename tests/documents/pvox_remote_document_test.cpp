#include "documents/pvox_remote_document.h"

#include <gtest/gtest.h>

#include "pelvox/parser.h"
#include "pelvox/patch.h"

namespace {

using pelvox::ValuePtr;

ValuePtr body(std::string_view text) { return pelvox::parse(text).body; }

TEST(PvoxRemoteDocumentTest, HexOfWritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(pvox_remote_document::hexOf(std::string("\x00\x0f\xff", 3)), "000fff");
  EXPECT_EQ(pvox_remote_document::hexOf(""), "");
}

TEST(PvoxRemoteDocumentTest, DigestHexFollowsTheValueNotItsLayout) {
  const std::string a = pvox_remote_document::digestHex(body("t { a 1, b \"x\" }"));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a, pvox_remote_document::digestHex(body("t {\n  b \"x\"\n  a 1\n}")));
  EXPECT_NE(a, pvox_remote_document::digestHex(body("t { a 2, b \"x\" }")));
}

TEST(PvoxRemoteDocumentTest, PatchTextHoldsOnlyTheChangedPathAndReadsBackAsAPatch) {
  const ValuePtr from = body("t { keep { deep \"unchanged text\" }, name \"Anna\" }");
  const ValuePtr to = body("t { keep { deep \"unchanged text\" }, name \"Anne\" }");
  const std::string text = pvox_remote_document::patchTextBetween(from, to);
  EXPECT_NE(text.find("Anne"), std::string::npos) << text;
  EXPECT_EQ(text.find("unchanged text"), std::string::npos) << text;
  EXPECT_NE(text.find("patch/tamber/v0"), std::string::npos) << text;
  EXPECT_NO_THROW(pelvox::parse(text));
}

}  // namespace
