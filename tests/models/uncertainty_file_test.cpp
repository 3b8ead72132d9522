// Reading an uncertainty file from its bytes: what is accepted, what each
// refusal says, and inputs built to break the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/uncertainty_file.h"

namespace {

// Turns the outcome of a read into a value: the message if the reader refused, nullopt if it
// accepted. Only UncertaintyFileError counts as a refusal. Any other exception type passes through
// and fails the calling test, so a parser error that leaks out of the reader is noticed.
std::optional<std::string> refusal(const std::string& bytes) {
  try {
    (void)uncertainty_file::read(bytes);
  } catch (const UncertaintyFileError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

TEST(UncertaintyFile, AcceptsAndRefuses) {
  struct Case {
    const char* name;
    std::string bytes;
    // None: accepted; else the start of the refusal.
    std::optional<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"good", R"({"schema":"tarnic.uncertainties","items":[{"type":"parentage","score":0.8}]})", std::nullopt},
      {"schema with a suffix", R"({"schema":"tarnic.uncertainties/v2","items":[]})", std::nullopt},
      {"no schema", R"({"items":[]})", "This file is not a Tarnic uncertainties file. Choose "},
      {"another schema", R"({"schema":"other"})", "This file is not a Tarnic uncertainties file. Choose "},
      {"a list at the top", R"([{"schema":"tarnic.uncertainties"}])",
       "This file is not an uncertainties file: it holds a JSON array where"},
      {"malformed UTF-8 is refused, not replaced", "{\"schema\":\"tarnic.uncertainties\",\"x\":\"\xff\"}",
       "This file is not an uncertainties file: it is not UTF-8 text."},
      {"a lone continuation byte outside strings", "\x80{}", "This file is not an uncertainties file: it is not UTF-8"},
      {"not JSON", "schema: tarnic", "This file is not an uncertainties file: it stops being JSON at line 1, column 1."},
      {"no bytes at all", "", "This file is not an uncertainties file: it "},
      {"a value of the wrong kind", R"({"schema":"tarnic.uncertainties","items":[{"summary":[1]}]})",
       "This file is not an uncertainties file: \"summary\" is not a text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = refusal(c.bytes);
    // Every refusal says what to do, and none shows a parser's or class's name.
    if (got) {
      EXPECT_NE(got->find("Choose the uncertainties file"), std::string::npos) << *got;
      EXPECT_EQ(got->find("Exception"), std::string::npos) << *got;
      EXPECT_EQ(got->find("json."), std::string::npos) << *got;
    }
    if (!c.refused) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      // Fatal, because the next line dereferences the optional. It also ends the whole test, so
      // the cases after a wrongly accepted one are not run.
      ASSERT_TRUE(got.has_value());
      // Only the start is compared, cut to the length of the expected text. The rest of a message
      // may quote the input or change its wording without breaking the case.
      EXPECT_EQ(got->substr(0, c.refused->size()), *c.refused);
    }
  }
}

TEST(UncertaintyFile, DeepNestingIsRefusedWithoutBuildingIt) {
  // The 100,000 open brackets are all properly closed, so depth is the only thing wrong with this
  // input. A reader that recursed once per level could run out of stack here instead of refusing.
  const std::string deep = R"({"schema":"tarnic.uncertainties","items":[{"subject":{"x":)" +
                           std::string(100000, '[') + std::string(100000, ']') + "}}]}";
  const std::optional<std::string> got = refusal(deep);
  ASSERT_TRUE(got.has_value());
  // 68 is the length of the expected sentence with its trailing space, so the two numbers and
  // texts must change together.
  EXPECT_EQ(got->substr(0, 68), "This file is not an uncertainties file: its values nest too deeply. ");
  // Nesting within the bound reads.
  const std::string shallow = R"({"schema":"tarnic.uncertainties","items":[{"subject":{"x":)" +
                              std::string(200, '[') + std::string(200, ']') + "}}]}";
  // The 200 arrays stand inside four outer levels (document, items, item, subject), so a depth of
  // 204 has to be accepted.
  EXPECT_EQ(refusal(shallow), std::nullopt);
}

// A refusal quotes at most 80 characters of the file, whatever part of it
// the reader quotes; a file over the ceiling is refused before parsing.
TEST(UncertaintyFile, RefusalsQuoteLittleAndLargeFilesAreRefused) {
  // Two million characters stay well under the 32 MB ceiling, so these cases get past the size
  // check and reach the code that quotes the input.
  const std::string longText(2'000'000, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::string start;
  };
  const std::vector<Case> cases = {
      {"a long schema", R"({"schema":")" + longText + R"("})",
       "This file is not a Tarnic uncertainties file. "},
      {"a long token the parser stops at", R"({"schema":")" + longText, "This file is not an uncertainties file: "},
      {"a long count key", R"({"schema":"tarnic.uncertainties","counts":{"byType":{")" + longText + R"(":"a"}}})",
       "This file is not an uncertainties file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = refusal(c.bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->substr(0, c.start.size()), c.start);
    // The bound leaves room for the fixed sentences around a short excerpt. A message that quoted
    // the whole value would be over two million bytes long.
    EXPECT_LT(got->size(), 400u) << *got;
  }
  // A cut never splits a character: 79 ASCII letters and then "é".
  EXPECT_EQ(uncertainty_file::excerpt(std::string(79, 'a') + "\u00e9\u00e9"), std::string(79, 'a') + "\u00e9\u2026");
  // Text within the limit comes back unchanged, without the ellipsis that marks a cut.
  EXPECT_EQ(uncertainty_file::excerpt("short"), "short");

  std::string large = R"({"schema":"tarnic.uncertainties","x":")";
  // One byte over the ceiling. The padding leaves the string and the object unclosed, so a reader
  // that parsed first would complain about the JSON and not about the size.
  large.resize(uncertainty_file::kMaxBytes + 1, ' ');
  // If the file were accepted, value_or gives an empty text and the comparison fails without
  // touching an empty optional.
  EXPECT_EQ(refusal(large).value_or("").substr(0, 70),
            "This file is larger than 32 MB, too large to be an uncertainties file.");
}

TEST(UncertaintyFile, PercentRoundsHalvesAwayAndSaturates) {
  struct Case {
    double score;
    std::int64_t percent;
  };
  // 0.005 becomes 0.5 percent and rounds up to 1, and 0.6999 becomes 69.99 and rounds to 70. NaN
  // gives 0. Scores too large for an integer stop at 9e15 in either direction, which lies below
  // 2^53 and is therefore exact as a double.
  for (const Case& c : std::vector<Case>{{0.78, 78},
                                         {0.7799, 78},
                                         {0.70, 70},
                                         {0.6999, 70},
                                         {0.005, 1},
                                         {0, 0},
                                         {std::numeric_limits<double>::quiet_NaN(), 0},
                                         {1e308, 9000000000000000},
                                         {std::numeric_limits<double>::infinity(), 9000000000000000},
                                         {-1e308, -9000000000000000}}) {
    EXPECT_EQ(uncertainty_file::percent(c.score), c.percent) << c.score;
  }
  // The reader accepts a score far outside 0 to 1, so percent has to cope with such a value from a
  // real document too.
  const UncertaintyDoc doc = uncertainty_file::read(R"({"schema":"tarnic.uncertainties","items":[{"score":1e308}]})");
  EXPECT_EQ(uncertainty_file::percent(doc.items()[0].score()), 9000000000000000);
}

}  // namespace
