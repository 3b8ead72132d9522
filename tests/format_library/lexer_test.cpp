// The lexer: token kinds, payloads, positions and every failure message.
#include <gtest/gtest.h>

#include "failure_case.h"

#include <deque>
#include <string>
#include <vector>

#include "lexer.h"
#include "pelvox/parser.h"

namespace {

using pelvox::PelvoxException;
using pelvox::internal::Lexer;
using pelvox::internal::Token;
using pelvox::internal::TokenType;

// Tokens view their source text, so the texts lexed here are kept alive.
std::vector<Token> lexAll(const std::string& text) {
  // Short strings keep their characters inside the std::string object, so a container that moves
  // its elements would leave earlier tokens pointing at dead memory. A deque's push_back never
  // moves the elements already there. Nothing is ever removed, so tokens from one call stay usable
  // after later calls.
  static std::deque<std::string> kept;
  kept.push_back(text);
  Lexer lexer(kept.back());
  return lexer.lex();
}

// "word:abc@1:1" style description of the tokens (eof included).
std::string describe(const std::string& text) {
  // No kept copy is needed here: each token is turned into text while the argument is still alive,
  // and only the built string leaves the function.
  Lexer lexer(text);
  std::string out;
  for (const auto& t : lexer.lex()) {
    if (!out.empty()) out += " ";
    // The prefix is 11 characters long, so "_TokenType.word" becomes "word". substr throws if a
    // name is shorter than that.
    out += pelvox::internal::tokenTypeName(t.type).substr(11);  // drop "_TokenType."
    // An empty payload leaves out the colon too, so a bare "--" is described as "comment@3:1". A
    // header shows no payload either, which is why its version and label are tested separately.
    if (!t.text().empty()) out += ":" + std::string(t.text());
    out += "@" + std::to_string(t.line) + ":" + std::to_string(t.column);
  }
  return out;
}

// Plain character pointers let the whole table be constexpr. They also mean that an input ends at
// its first NUL byte. The second member must equal the output of describe exactly, eof included.
struct LexCase {
  const char* input;
  const char* tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LexCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LexCase& c, std::ostream* os) { *os << "input \"" << c.input << "\", tokens " << c.tokens; }

class LexTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTokens, GivesTokens) {
  const auto& c = GetParam();
  EXPECT_EQ(describe(c.input), c.tokens) << "input: " << c.input;
}

// Names a case by the token kinds it expects.
std::string lexCaseName(const ::testing::TestParamInfo<LexCase>& info) {
  // "word:a@1:1 eof@1:2" gives "word eof ". Different cases can give the same kinds, as " a  b "
  // and "a \t b" do, while GoogleTest needs unique names; hence the index is handed on as well.
  std::string kinds;
  std::size_t pos = 0;
  const std::string tokens = info.param.tokens;
  while (pos < tokens.size()) {
    // For the last piece find returns npos, which min turns into the string's length; pos then
    // passes the end and the loop stops. A payload with a space is split as well: "symbol:a
    // b@1:20" adds "symbol" and "b", which matters only for the name.
    const std::size_t end = std::min(tokens.find(' ', pos), tokens.size());
    const std::string one = tokens.substr(pos, end - pos);
    kinds += one.substr(0, one.find_first_of(":@")) + " ";
    pos = end + 1;
  }
  return pelvox_test::readableName(kinds, info.index);
}

// Columns count code points from 1, quotes included: in the emoji case the tab is column 1, the
// string covers 2 to 4, the blank is 5 and x is 6. A leading byte order mark takes no column. Its
// literal is split before "a" because the hex escape would otherwise swallow that letter. Commas
// and line feeds both give a separator, and a line break inside a string moves later tokens to the
// next line.
constexpr LexCase kLexCases[] = {
    {"", "eof@1:1"}, {"\xEF\xBB\xBF", "eof@1:1"},
    {"\xEF\xBB\xBF" "a", "word:a@1:1 eof@1:2"},
    {"a,b\nc", "word:a@1:1 separator@1:2 word:b@1:3 separator@1:4 word:c@2:1 eof@2:2"},
    {"{}[]|", "leftBrace@1:1 rightBrace@1:2 leftBracket@1:3 rightBracket@1:4 pipe@1:5 eof@1:6"},
    // A carriage return is skipped and counts one column.
    {"a\r\nb", "word:a@1:1 separator@1:3 word:b@2:1 eof@2:2"},
    // Tabs and characters outside the BMP count one column each.
    {"\t\"\U0001F600\" x", "string:\U0001F600@1:2 word:x@1:6 eof@1:7"},
    {"true false null nan inf -inf",
            "trueLiteral@1:1 falseLiteral@1:6 nullLiteral@1:12 nan@1:17 inf@1:21 negativeInf@1:25 eof@1:29"},
    {"-inf]", "word:-inf@1:1 rightBracket@1:5 eof@1:6"},
    {"-info", "word:-info@1:1 eof@1:6"},
    {"-inf,x", "negativeInf@1:1 separator@1:5 word:x@1:6 eof@1:7"},
    {"-5", "number:-5@1:1 eof@1:3"},
    {"- +5 .5 a/b.c-d", "word:-@1:1 word:+5@1:3 word:.5@1:6 word:a/b.c-d@1:9 eof@1:16"},
    {"5f 1e5 -0.0 1.5E-3f", "number:5f@1:1 number:1e5@1:4 number:-0.0@1:8 number:1.5E-3f@1:13 eof@1:20"},
    {"2024 2024-05 2024-05-06 2024-05-06T10:20",
            "number:2024@1:1 timestamp:2024-05@1:6 timestamp:2024-05-06@1:14 timestamp:2024-05-06T10:20@1:25 eof@1:41"},
    {"2024-05-06 10:20:30.25+02:00", "timestamp:2024-05-06 10:20:30.25+02:00@1:1 eof@1:29"},
    {"10:20]", "timestamp:10:20@1:1 rightBracket@1:6 eof@1:7"},
    {"2024-05-06T10:20:30Z|", "timestamp:2024-05-06T10:20:30Z@1:1 pipe@1:21 eof@1:22"},
    // A date followed by a space and something that is no time stays a date.
    {"2024-05-06 10", "timestamp:2024-05-06@1:1 number:10@1:12 eof@1:14"},
    {"1999-13-45", "timestamp:1999-13-45@1:1 eof@1:11"},
    {":female :5 :\"true\" :\"a b\"",
            "symbol:female@1:1 symbol:5@1:9 symbol:true@1:12 symbol:a b@1:20 eof@1:26"},
    {"@p1 !ext ^u16:2x3", "identifier:p1@1:1 extension:ext@1:5 array:u16:2x3@1:10 eof@1:18"},
    {"->\t @x -> @y", "reference:x@1:1 reference:y@1:8 eof@1:13"},
    {"---x\n-- a b \n--", "comment:-x@1:1 separator@1:5 comment:a b@2:1 separator@2:8 comment@3:1 eof@3:3"},
    {"\"a\nb\" c", "string:a\nb@1:1 word:c@2:4 eof@2:5"},
    {"\"\\n\\t\\r\\\"\\\\\"", "string:\n\t\r\"\\@1:1 eof@1:13"},
    {"\u00E9t\u00E9", "word:\u00E9t\u00E9@1:1 eof@1:4"},
    // Runs of sixteen bytes and more, ended by ASCII or continued by a letter
    // of more than one byte.
    {"abcdefghijklmnopqrstu,x", "word:abcdefghijklmnopqrstu@1:1 separator@1:22 word:x@1:23 eof@1:24"},
    {"abcdefghijklmnopq\u00E9rstuvwxyz0123456789 x",
            "word:abcdefghijklmnopq\u00E9rstuvwxyz0123456789@1:1 word:x@1:39 eof@1:40"},
    {"\"abcdefghijklmnopq\\\"r\u00E9\nstuvwxyz0123456789\" x",
            "string:abcdefghijklmnopq\"r\u00E9\nstuvwxyz0123456789@1:1 word:x@2:21 eof@2:22"},
    // Lone spaces and runs of blanks between tokens.
    {" a  b ", "word:a@1:2 word:b@1:5 eof@1:7"},
    {"a \t b", "word:a@1:1 word:b@1:5 eof@1:6"},
    // Sigil names with letters of more than one byte or of sixteen bytes and more.
    {":\u00E9t\u00E9 @a\u00E9 -> @abcdefghijklmnopqrstuvwxyz",
            "symbol:\u00E9t\u00E9@1:1 identifier:a\u00E9@1:6 reference:abcdefghijklmnopqrstuvwxyz@1:10 eof@1:40"},
    {"%pelvox 2 family\nx", "header@1:1 separator@1:17 word:x@2:1 eof@2:2"},
    {"  \t%pelvox 0x10", "header@1:4 eof@1:16"},
};

// GoogleTest pairs tests with cases at start-up, so the LexTokens test defined further down runs
// over this table too.
INSTANTIATE_TEST_SUITE_P(Lexer, LexTokens, ::testing::ValuesIn(kLexCases), lexCaseName);

// The tokens before the end, as `describe` gives them.
std::string describeBeforeEnd(const std::string& text) {
  // The end token is cut off because added blanks move it: an empty text ends at 1:1, but with 32
  // blanks at 1:33. Searching from the back keeps a payload that happens to contain "eof@" whole.
  const std::string all = describe(text);
  return all.substr(0, all.rfind("eof@"));
}

// Most tokens are read sixteen bytes at a time, which needs sixteen bytes of
// text left; nearer the end of the text they are read byte by byte. With
// blanks after it, every case is read the first way and gives the same tokens.
TEST_P(LexTokens, GivesTheSameTokensFarFromTheEnd) {
  // With 32 blanks appended, even a read that starts at the input's last byte has sixteen bytes
  // ahead of it. The blanks come after the text, so the earlier positions must not change.
  const std::string text = GetParam().input;
  EXPECT_EQ(describeBeforeEnd(text + std::string(32, ' ')), describeBeforeEnd(text)) << "input: " << text;
}

TEST(Lexer, PayloadsOfHeaderHashAndBytes) {
  {
    Lexer lexer("%pelvox 2 family");
    lexer.lex();
    // An ASSERT, because the next lines dereference the optional; a missing header ends the test
    // here.
    ASSERT_TRUE(lexer.parsedHeader().has_value());
    EXPECT_EQ(lexer.parsedHeader()->version, 2);
    EXPECT_EQ(lexer.parsedHeader()->label, "family");
  }
  {
    // A plus sign before the version is accepted, and an absent label is an empty optional, not an
    // empty string.
    Lexer lexer("%pelvox +7");
    lexer.lex();
    EXPECT_EQ(lexer.parsedHeader()->version, 7);
    EXPECT_FALSE(lexer.parsedHeader()->label.has_value());
  }
  auto hash = lexAll("#sha256:00ff10");
  EXPECT_EQ(hash[0].type, TokenType::hash);
  EXPECT_EQ(hash[0].text(), "sha256");
  // The length is given because the digest starts with a NUL byte; without it the expected string
  // would be empty.
  EXPECT_EQ(hash[0].bytes(), std::string("\x00\xff\x10", 3));

  // Empty data is valid for both encodings, unlike a hash, which fails without a digest.
  // Hexadecimal digits may be of either case, and one or two padding signs shorten the last group
  // to two bytes or one.
  const std::vector<std::pair<std::string, std::string>> bytes = {
      {"~hex:", ""}, {"~b64:", ""}, {"~hex:DEADbeef", "\xde\xad\xbe\xef"},
      {"~b64:TWFu", "Man"}, {"~b64:TWE=", "Ma"}, {"~b64:TQ==", "M"}, {"~b64:+/+/", "\xfb\xff\xbf"}};
  for (const auto& [input, expected] : bytes) {
    auto tokens = lexAll(input);
    EXPECT_EQ(tokens[0].type, TokenType::bytes) << input;
    EXPECT_EQ(tokens[0].bytes(), expected) << input;
  }
}

using pelvox_test::FailCase;

// Three tests share each row, so a new row must fail in the lexer itself, with the same message
// and position through the parser and with blanks appended.
class LexFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(LexFailures, FailsAtPosition) {
  pelvox_test::expectFailure(GetParam(), [](const std::string& text) { lexAll(text); });
}

// The parser reports every lexer failure as the lexer does.
TEST_P(LexFailures, ParseReportsTheSameFailure) {
  pelvox_test::expectFailure(GetParam(), [](const std::string& text) { pelvox::parse(text); });
}

// The same failure when the text goes on in blanks (read sixteen bytes at a
// time), unless it ends in an escape's backslash, which would take the blank.
TEST_P(LexFailures, FailsAtPositionFarFromTheEnd) {
  const std::string input = GetParam().input;
  // For the row that ends inside a string, an added blank would turn an unterminated escape into
  // an unknown one. A lone backslash has no quote before it, is a reserved sigil, and is still
  // tested. The check for empty comes first because back() on an empty string is undefined.
  if (!input.empty() && input.back() == '\\' && input.find('"') != std::string::npos) {
    GTEST_SKIP() << "a blank after it would be the escaped character";
  }
  pelvox_test::expectFailure(GetParam(), [](const std::string& text) { lexAll(text + std::string(32, ' ')); });
}

// Each row gives input, message, line and column. The position is usually the start of the token,
// so an unterminated string is reported at its opening quote, even behind a sigil: 1:4 for the
// quote after "x :". A bad escape is reported at its backslash instead. The header version
// 9223372036854775808 is one more than a signed 64-bit integer can hold.
constexpr FailCase kLexFailures[] = {
    {"a =", "unexpected character \"=\"", 1, 3},
    {"\u20AC", "unexpected character \"\u20AC\"", 1, 1},
    {"x \u00A0", "unexpected character \"\u00A0\"", 1, 3},
    {"\x0B", "unexpected character \"\\u000b\"", 1, 1},
    {"a &", "reserved sigil \"&\"", 1, 3},
    {"$", "reserved sigil \"$\"", 1, 1},
    {"*", "reserved sigil \"*\"", 1, 1},
    {"?", "reserved sigil \"?\"", 1, 1},
    {"\\", "reserved sigil \"\\\"", 1, 1},
    {"x :true", "\":true\" is a symbol named \"true\", not the literal \u2014 write true", 1, 3},
    {":-inf", "\":-inf\" is a symbol named \"-inf\", not the literal \u2014 write -inf", 1, 1},
    {"@ x", "@ must be followed by a name", 1, 1},
    {": x", ": must be followed by a name", 1, 1},
    {"!", "! must be followed by a name", 1, 1},
    {"#", "# must be followed by a name", 1, 1},
    {"~", "~ must be followed by a name", 1, 1},
    {"^", "^ must be followed by a name", 1, 1},
    {"x -> @", "@ must be followed by a name", 1, 3},
    {"->x", "reference must be written -> @name", 1, 1},
    {"a ->\n@x", "reference must be written -> @name", 1, 3},
    {"#sha256", "hash must be written #algorithm:hex", 1, 1},
    {"#:00", "hash must be written #algorithm:hex", 1, 1},
    {"#sha256:", "hash must carry a digest after the colon", 1, 1},
    {"#sha256:abc", "hash digest must contain an even number of hexadecimal digits", 1, 1},
    {"#sha256:zz", "hash digest must contain an even number of hexadecimal digits", 1, 1},
    {"~hexab", "bytes must be written ~hex:data or ~b64:data", 1, 1},
    {"~hex:abc", "hex bytes need an even number of hexadecimal digits", 1, 1},
    {"~hex:zz", "hex bytes need an even number of hexadecimal digits", 1, 1},
    {"~b64:abc", "invalid base64 byte string: standard alphabet, padded with = to a multiple of four", 1, 1},
    {"~b64:a===", "invalid base64 byte string: standard alphabet, padded with = to a multiple of four", 1, 1},
    {"~b64:ab=c", "invalid base64 byte string: standard alphabet, padded with = to a multiple of four", 1, 1},
    {"~b32:AA", "unknown byte encoding \"b32\"; use hex or b64", 1, 1},
    {"x \"abc", "unterminated string", 1, 3},
    {"\"abc\\", "unterminated string escape", 1, 1},
    {"x \"a\\u0041\"", "unknown string escape \\u", 1, 5},
    {"\"a\nb\\q\"", "unknown string escape \\q", 2, 2},
    {"x :\"ab", "unterminated string", 1, 4},
    {"\n%pelvox 2 family", "the %pelvox header is only valid at the start of a document", 2, 1},
    {"x %pelvox 1", "the %pelvox header is only valid at the start of a document", 1, 3},
    {"%pelvo 1", "expected %pelvox header", 1, 1},
    {"%pelvox -1", "header needs a non-negative integer version", 1, 1},
    {"%pelvox", "header needs a non-negative integer version", 1, 1},
    {"%pelvox 9223372036854775808", "header needs a non-negative integer version", 1, 1},
    {"%pelvox 1.5", "header needs a non-negative integer version", 1, 1},
    {"%pelvox 1 a b", "header accepts at most one label", 1, 1},
    {"%pelvox 1 a -- note", "header accepts at most one label", 1, 1},
    {"x 01", "\"01\" is not a valid number or word", 1, 3},
    {"1.", "\"1.\" is not a valid number or word", 1, 1},
    {"1_000", "\"1_000\" is not a valid number or word", 1, 1},
    {"3abc", "\"3abc\" is not a valid number or word", 1, 1},
    {"1:30", "\"1:30\" is not a valid number or word", 1, 1},
    {"12:30:45:00", "\"12:30:45:00\" is not a valid number or word", 1, 1},
    {"-5x", "\"-5x\" is not a valid number or word", 1, 1},
    {"1e", "\"1e\" is not a valid number or word", 1, 1},
    {"1ff", "\"1ff\" is not a valid number or word", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Lexer, LexFailures, ::testing::ValuesIn(kLexFailures),
                         pelvox_test::FailCaseName());

TEST(Lexer, LongTimestampFractionIsOneToken) {
  const std::string ts = "2024-05-06T10:20:30." + std::string(200, '1') + "Z";
  // The argument is a temporary that dies with this statement; the tokens stay readable below
  // because lexAll keeps its own copy.
  auto tokens = lexAll(ts + " x");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].type, TokenType::timestamp);
  EXPECT_EQ(tokens[0].text(), ts);
  // The timestamp has 20 + 200 + 1 = 221 characters, so the blank is column 222 and x is column
  // 223.
  EXPECT_EQ(tokens[1].column, ts.size() + 2);
}

TEST(Lexer, CharacterClasses) {
  using pelvox::internal::isBoundary;
  using pelvox::internal::isWordRune;
  for (char32_t c : {U'a', U'Z', U'0', U'_', U'-', U'.', U'/', U'+', U'\u00E9', U'\u0663', U'\u0301'}) {
    // The cast prints the code point as a number, since C++20 deletes the stream operator for
    // char32_t on narrow streams.
    EXPECT_TRUE(isWordRune(c)) << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {U':', U'=', U'\u20AC', U' ', U'@'}) EXPECT_FALSE(isWordRune(c));
  // A boundary is not the same as a skipped blank: U+00A0 is one, yet the failure table rejects it
  // where a token should start.
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U',', U'\u00A0', U'\u2028', U'\uFEFF', U'\u3000'}) {
    EXPECT_TRUE(isBoundary(c)) << static_cast<std::uint32_t>(c);
  }
  // This agrees with the token table, where "-inf]" gives a word but "-inf,x" gives negativeInf.
  EXPECT_FALSE(isBoundary(U']'));
}

}  // namespace
