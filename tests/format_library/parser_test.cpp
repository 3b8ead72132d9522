// The parser: documents, values, comments, tables, depth and every message.
#include <gtest/gtest.h>

#include "failure_case.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "pelvox/parser.h"

namespace {

using namespace pelvox;

// The returned handle keeps the map alive after `doc`, which is local, is gone. A body of another
// kind records a failure but does not stop the test, and the null handle is still returned, so
// callers that dereference the result need text whose body is a map.
pelvox::Ref<const UMap> body(const std::string& text) {
  auto doc = parse(text);
  auto map = pelvox::dynamic_pointer_cast<const UMap>(doc.body);
  EXPECT_NE(map, nullptr);
  return map;
}

// The map is a temporary that ends with this expression, so the value is returned as a handle that
// owns it. A key that is absent gives a null handle. The default key is why most one-value texts
// below begin with "x ".
ValuePtr valueOf(const std::string& text, const std::string& key = "x") { return body(text)->get(key); }

// Integers are compared as decimal text because some cases have more digits than a 64-bit integer
// holds. A value of another kind, or a null handle, gives the placeholder, so the comparison fails
// with a readable message instead of dereferencing null.
std::string integerText(const ValuePtr& v) {
  const auto* i = as<UInt>(v);
  return i ? i->value().str() : "<not an integer>";
}

// A byte order mark, blank lines and even a lone comma count as nothing read. Each text must still
// give a real, empty map rather than a null body, so callers can use `doc.body` without a special
// case.
TEST(Parser, EmptyTextsGiveAnEmptyOrderedBody) {
  for (const std::string text : {"", "\xEF\xBB\xBF", "\n\n", " \t\r\n,"}) {
    auto doc = parse(text);
    EXPECT_FALSE(doc.header.has_value());
    const auto* map = as<UMap>(doc.body);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 0u);
    EXPECT_TRUE(map->ordered());
    EXPECT_TRUE(map->trailingComments().empty());
  }
}

// The label is optional and may be a bare word, as "family" is here. The header is kept apart from
// the body, which is why the first text gives one entry and not two.
TEST(Parser, Header) {
  auto doc = parse("%pelvox 2 family\na 1");
  ASSERT_TRUE(doc.header.has_value());
  EXPECT_EQ(doc.header->version, 2);
  EXPECT_EQ(doc.header->label, "family");
  EXPECT_EQ(as<UMap>(doc.body)->size(), 1u);
  auto bare = parse("%pelvox 0");
  EXPECT_EQ(bare.header->version, 0);
  EXPECT_FALSE(bare.header->label.has_value());
}

TEST(Parser, PairsOnOneLineNeedACommaBetween) {
  auto map = body("a 1, b 2");
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->entries()[0].key.asText(), "a");
  EXPECT_EQ(map->entries()[1].key.asText(), "b");
  EXPECT_EQ(integerText(map->get("b")), "2");
}

TEST(Parser, NumberValues) {
  struct Case {
    const char* text;
    ValueKind kind;
    const char* mantissaOrValue;
    const char* exponent;
  };
  // The mantissa holds the digits as written, without the point, and the exponent drops by one for
  // each digit after the point. "1.5e-3" gives 15 and -3 - 1 = -4; "-1.25E+10" gives -125 and 10 -
  // 2 = 8. Trailing zeros stay, so "1.50" is 150 with -2 and not 15 with -1. A point or an
  // exponent makes the number a decimal even when its value is whole, as in "1e5".
  const Case cases[] = {
      {"10", ValueKind::integer, "10", ""},
      {"-0", ValueKind::integer, "0", ""},
      {"123456789012345678901234567890", ValueKind::integer, "123456789012345678901234567890", ""},
      {"0.10", ValueKind::decimal, "10", "-2"},
      {"1e-2", ValueKind::decimal, "1", "-2"},
      {"1.50", ValueKind::decimal, "150", "-2"},
      {"1e5", ValueKind::decimal, "1", "5"},
      {"1.5e-3", ValueKind::decimal, "15", "-4"},
      {"-0.0", ValueKind::decimal, "0", "-1"},
      {"-1.25E+10", ValueKind::decimal, "-125", "8"},
      {"1e99999999999999999999", ValueKind::decimal, "1", "99999999999999999999"},
      // Leading zeros in long digit runs are decimal, never octal.
      {"1e0000000000000000000000000000009", ValueKind::decimal, "1", "9"},
      {"1e0000000000000000000000000000089", ValueKind::decimal, "1", "89"},
      {"0.00999999999999999999999999999999", ValueKind::decimal, "999999999999999999999999999999", "-32"},
      {"-123456789012345678901234567890.5", ValueKind::decimal, "-1234567890123456789012345678905", "-1"},
  };
  for (const auto& c : cases) {
    auto v = valueOf(std::string("x ") + c.text);
    ASSERT_EQ(v->kind(), c.kind) << c.text;
    // For integers the `exponent` column is unused and left empty. The kind was asserted just
    // above, so the cast in the other branch cannot give null.
    if (c.kind == ValueKind::integer) {
      EXPECT_EQ(integerText(v), c.mantissaOrValue) << c.text;
    } else {
      const auto* d = as<UDecimal>(v);
      EXPECT_EQ(d->mantissa().str(), c.mantissaOrValue) << c.text;
      EXPECT_EQ(d->exponent().str(), c.exponent) << c.text;
    }
  }
}

// The trailing f selects a binary float where the same digits without it would be a decimal.
// Magnitudes out of range are not errors: they become an infinity or zero.
TEST(Parser, FloatValues) {
  auto f = [](const std::string& t) {
    const ValuePtr v = valueOf("x " + t);
    return as<UFloat>(v)->value();
  };
  EXPECT_EQ(f("2.5f"), 2.5);
  EXPECT_EQ(f("-0.0f"), 0.0);
  // -0.0 and 0.0 compare equal, so the comparison above would also pass if the sign were lost; the
  // sign bit has to be looked at separately.
  EXPECT_TRUE(std::signbit(f("-0.0f")));
  EXPECT_EQ(f("1e400f"), INFINITY);
  EXPECT_EQ(f("-1e400f"), -INFINITY);
  EXPECT_EQ(f("1e-400f"), 0.0);
  EXPECT_EQ(f("5f"), 5.0);
  // NaN is unequal to everything, itself included, so `EXPECT_EQ` could not be used here.
  EXPECT_TRUE(std::isnan(f("nan")));
  EXPECT_EQ(f("inf"), INFINITY);
  EXPECT_EQ(f("-inf"), -INFINITY);
}

TEST(Parser, ScalarKinds) {
  auto map = body(
      "t \"hi\"\nts 2024-05-06\ns :female\ni @p1\nr -> @p1\nh #sha256:00ff\nb ~b64:TWFu\n"
      "e !ext 5\nyes true\nno false\nn null\nq :\"a b\"");
  EXPECT_EQ(as<UText>(map->get("t"))->text(), "hi");
  EXPECT_EQ(as<UTimestamp>(map->get("ts"))->text(), "2024-05-06");
  EXPECT_EQ(as<USymbol>(map->get("s"))->name(), "female");
  EXPECT_EQ(as<UIdentifier>(map->get("i"))->name(), "p1");
  EXPECT_EQ(as<UReference>(map->get("r"))->name(), "p1");
  EXPECT_EQ(as<UHash>(map->get("h"))->algorithm(), "sha256");
  // The length is passed because the digest begins with a zero byte; built from the literal alone,
  // the expected string would end there and be empty.
  EXPECT_EQ(as<UHash>(map->get("h"))->digest(), std::string("\x00\xff", 2));
  EXPECT_EQ(as<UBytes>(map->get("b"))->bytes(), "Man");
  const auto* ext = as<UExtension>(map->get("e"));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->name(), "ext");
  EXPECT_EQ(integerText(ext->value()), "5");
  EXPECT_TRUE(as<UBool>(map->get("yes"))->value());
  EXPECT_FALSE(as<UBool>(map->get("no"))->value());
  EXPECT_NE(as<UNull>(map->get("n")), nullptr);
  // Quoting lets a symbol's name hold a space. The quotes are not part of the name.
  EXPECT_EQ(as<USymbol>(map->get("q"))->name(), "a b");
}

// Words and @names standing before a value annotate it, in the order written. What comes last on
// the line is the value: in "num @a 5" the identifier is an annotation, while in "id @p1" nothing
// follows it, so it is the value itself. A bare word cannot take that role, which is why "many"
// ends in ":x"; `kParseFailures` has the refusal for "key word".
TEST(Parser, Annotations) {
  auto map = body("person person @p1 {}\nid @p1\nnum @a 5\nmany a b @c :x");
  const auto* person = as<UAnnotated>(map->get("person"));
  ASSERT_NE(person, nullptr);
  ASSERT_EQ(person->annotations().size(), 2u);
  EXPECT_EQ(person->annotations()[0].kind(), Annotation::Kind::symbol);
  EXPECT_EQ(person->annotations()[0].name(), "person");
  EXPECT_EQ(person->annotations()[1].kind(), Annotation::Kind::identifier);
  EXPECT_EQ(person->annotations()[1].name(), "p1");
  EXPECT_EQ(as<UMap>(person->value())->size(), 0u);

  EXPECT_EQ(as<UIdentifier>(map->get("id"))->name(), "p1");

  const auto* num = as<UAnnotated>(map->get("num"));
  ASSERT_NE(num, nullptr);
  EXPECT_TRUE(num->annotations()[0].isIdentifier());
  EXPECT_EQ(integerText(num->value()), "5");

  const auto* many = as<UAnnotated>(map->get("many"));
  ASSERT_EQ(many->annotations().size(), 3u);
  EXPECT_EQ(as<USymbol>(many->value())->name(), "x");
}

// Extra commas add no empty items, so "[1,,2,]" has two and "[ , ]" none. A newline separates
// items as well as a comma does.
TEST(Parser, Sequences) {
  auto map = body("a [1,,2,]\nb []\nc [ , ]\nd [\n  1\n  [2, 3]\n]");
  const auto* a = as<USeq>(map->get("a"));
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ(integerText(a->items()[1]), "2");
  EXPECT_FALSE(a->columns().has_value());
  // Without any comment the list is empty, rather than holding one empty element per item. Once
  // one item has a comment, earlier items get empty elements so that positions match, as the table
  // test shows.
  EXPECT_TRUE(a->comments().empty());
  EXPECT_EQ(as<USeq>(map->get("b"))->size(), 0u);
  EXPECT_EQ(as<USeq>(map->get("c"))->size(), 0u);
  const auto* d = as<USeq>(map->get("d"));
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ(as<USeq>(d->items()[1])->size(), 2u);
}

// A table is a sequence whose columns are recorded and whose rows become unordered maps keyed by
// column name. A header without rows is accepted and keeps its columns. The comment ending a row's
// line belongs to that row; compare `CommentsBetweenTableRowsStayPending`.
TEST(Parser, Tables) {
  auto map = body("t [\n  | given surname\n  | \"Ann\" \"Smith\"\n  | \"Bo\" \"Lee\" -- second\n]\nempty [| a \"b c\"]");
  const auto* t = as<USeq>(map->get("t"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ(t->columns(), (std::vector<std::string>{"given", "surname"}));
  const auto* row = as<UMap>(t->items()[1]);
  EXPECT_FALSE(row->ordered());
  EXPECT_EQ(as<UText>(row->get("surname"))->text(), "Lee");
  ASSERT_EQ(t->comments().size(), 2u);
  EXPECT_TRUE(t->comments()[0].empty());
  EXPECT_EQ(t->comments()[1], std::vector<std::string>{"second"});

  const auto* empty = as<USeq>(map->get("empty"));
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->columns(), (std::vector<std::string>{"a", "b c"}));

  // An identifier in the last cell is the value itself.
  const ValuePtr lastValue = valueOf("x [\n| a b\n| 1 @p1\n]");
  // `as` gives a plain pointer, so the named handle above has to stay in scope for as long as
  // `last` is used.
  const auto* last = as<USeq>(lastValue);
  EXPECT_EQ(as<UIdentifier>(as<UMap>(last->items()[0])->get("b"))->name(), "p1");
}

TEST(Parser, CommentsLandWhereTheyBelong) {
  const std::string text =
      "-- leading\n"
      "--\n"
      "a 1 -- same line\n"
      "b [\n"
      "  -- before item\n"
      "  1 -- after item\n"
      "  2\n"
      "  -- after last item\n"
      "]\n"
      "c {\n"
      "  d 1\n"
      "  -- inner trailing\n"
      "}\n"
      "-- trailing\n";
  auto map = body(text);
  // Lines before an entry and the one ending its line are joined in reading order. The bare "--"
  // counts as an empty line and is not dropped.
  EXPECT_EQ(map->entries()[0].comments(), (std::vector<std::string>{"leading", "", "same line"}));
  const auto* b = as<USeq>(map->get("b"));
  ASSERT_EQ(b->comments().size(), 2u);
  EXPECT_EQ(b->comments()[0], (std::vector<std::string>{"before item", "after item"}));
  EXPECT_TRUE(b->comments()[1].empty());
  // The comment after the sequence's last item goes to the next entry.
  EXPECT_EQ(map->entries()[2].comments(), std::vector<std::string>{"after last item"});
  EXPECT_EQ(as<UMap>(map->get("c"))->trailingComments(), std::vector<std::string>{"inner trailing"});
  EXPECT_EQ(map->trailingComments(), std::vector<std::string>{"trailing"});
  EXPECT_TRUE(map->hasComments());
  EXPECT_TRUE(b->hasComments());
}

// Unlike a comment on a row's own line, one standing alone inside a table is attached to no row.
// Both are held back until the next entry outside the table is read, here "next", and arrive there
// in order.
TEST(Parser, CommentsBetweenTableRowsStayPending) {
  auto map = body("t [\n  -- before header\n  | a b\n  -- between\n  | 1 2\n]\nnext 1");
  EXPECT_EQ(map->entries()[1].comments(), (std::vector<std::string>{"before header", "between"}));
}

// The value of x is level 1, so `inner` stands at level `levels` + 1. With 1023 brackets a scalar
// is at level 1024, the deepest allowed; with 1024 it is one too deep.
std::string nested(int levels, const std::string& inner) {
  return "x " + std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(Parser, NestingLimit) {
  EXPECT_NO_THROW(parse(nested(1023, "1")));
  try {
    parse(nested(1024, "1"));
    FAIL();
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), "nesting deeper than 1024");
    EXPECT_EQ(e.line(), 1);
    // "x " takes columns 1 and 2 and the brackets columns 3 to 1026, so the number is at 1027. The
    // innermost bracket is still within the limit; the failure comes with the value inside it.
    EXPECT_EQ(e.column(), 3 + 1024);  // at the number
  }
  // Annotations add no level; an extension's value does.
  EXPECT_NO_THROW(parse(nested(1023, "a b @c 1")));
  // The extension itself sits at level 1024 and is allowed, but the value it wraps would be at
  // 1025.
  EXPECT_THROW(parse(nested(1023, "!e 1")), PelvoxException);
  // Far deeper input fails cleanly too.
  EXPECT_THROW(parse(nested(200000, "1")), PelvoxException);
}

using pelvox_test::FailCase;

class ParseFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(ParseFailures, FailsAtPosition) {
  pelvox_test::expectFailure(GetParam(), [](const std::string& text) { parse(text); });
}

// The check that builds no values refuses every such text with the same failure.
TEST_P(ParseFailures, CheckFailsAtTheSamePosition) {
  // `checkParses` has to give the same message and position as `parse`, so both tests draw on the
  // one table and a row added there covers both.
  pelvox_test::expectFailure(GetParam(), [](const std::string& text) { checkParses(text); });
}

// Each row gives the text, the message, then the line and column, counted from 1. The position is
// that of the token that could not be accepted: in "a 1 b 2" it is b, at column 5. When something
// is missing, it is where the text or line ends, so "x [1, 2" fails at column 8, just past the 2.
// A repeated key is reported where it is repeated, not where it first stood.
constexpr FailCase kParseFailures[] = {
    {"a 1 b 2", "expected a newline or comma after the key-value pair", 1, 5},
    {"a 1\nb 2\na 3", "duplicate key \"a\"", 3, 1},
    {"x { \"k\" 1\n k 2 }", "duplicate key \"k\"", 2, 2},
    // A key already read in another block, repeated in this one.
    {"x { a 1 }\ny { b 1, a 2, a 3 }", "duplicate key \"a\"", 2, 15},
    // Repeating a key first written after comment lines, or before one.
    {"-- note\na 1\na 2", "duplicate key \"a\"", 3, 1},
    {"a 1 -- note\nb 2\na 3", "duplicate key \"a\"", 3, 1},
    // Repeated as the last key a block checks by a scan, and as the first it
    // checks through its table.
    {"a 1\nb 1\nc 1\nd 1\ne 1\nf 1\ng 1\na 2", "duplicate key \"a\"", 8, 1},
    {"a 1\nb 1\nc 1\nd 1\ne 1\nf 1\ng 1\nh 1\nb 2", "duplicate key \"b\"", 9, 1},
    // Repeated there, before a token the lexer refuses: the lexer's failure
    // is the one reported.
    {"a 1\nb 1\nc 1\nd 1\ne 1\nf 1\ng 1\nh 1\ni 1\na &", "reserved sigil \"&\"", 10, 3},
    {"5 1", "expected a map key (bare word or string)", 1, 1},
    {"true 1", "expected a map key (bare word or string)", 1, 1},
    {"2024-01-01 1", "expected a map key (bare word or string)", 1, 1},
    {"}", "expected a map key (bare word or string)", 1, 1},
    {"x", "expected a value", 1, 2},
    {"x\ny 1", "expected a value", 1, 2},
    {"x |", "expected a value", 1, 3},
    {"x :s :t", "expected a newline or comma after the key-value pair", 1, 6},
    {"key word", "annotation \"word\" has no value \u2014 did you mean \":word\"?", 1, 9},
    {"key a\n", "annotation \"a\" has no value \u2014 did you mean \":a\"?", 1, 6},
    {"x {\n a 1\n", "expected '}'", 3, 1},
    {"x {", "expected '}'", 1, 4},
    {"x !ext", "extension !ext needs a value", 1, 3},
    {"x !ext\n", "extension !ext needs a value", 1, 3},
    {"x [1, 2", "expected a newline or comma between sequence values", 1, 8},
    {"x [1\n", "unterminated sequence; expected ']'", 2, 1},
    {"x [1 2]", "expected a newline or comma between sequence values", 1, 6},
    {"x [| a 5]", "table headers must be bare or quoted keys", 1, 8},
    {"x [| a b a\n]", "duplicate table key \"a\"", 1, 10},
    {"x [|\n| 1]", "table header needs at least one column", 1, 5},
    {"x [| a\n 1]", "expected '|' at the start of a table row", 2, 2},
    {"x [| a\n", "expected '|' at the start of a table row", 2, 1},
    {"x [| a b\n| 1\n]", "table row has fewer than 2 cells", 2, 4},
    {"x [| a b\n| @p1 2\n]", "table row has fewer than 2 cells", 2, 8},
    {"x [| a\n| 1 2\n]", "table row has more than 1 cells", 2, 5},
    {"x [| a\n| 1", "table row has more than 1 cells", 2, 4},
    {"x [| a b\n| }\n]", "table row has fewer than 2 cells", 2, 3},
    // Keys whose text the lexer resolved from escapes, repeated while the
    // block is scanned and once it is indexed, around a nested block.
    {"\"a\\tb\" 1\nx { \"a\\tb\" 1 }\n\"a\\tb\" 2", "duplicate key \"a\tb\"", 3, 1},
    {"\"k\\n1\" 1\n\"k\\n2\" 1\nx { a 1, b 2, c 3, d 4, e 5, f 6, g 7, h 8, i 9 }\n\"k\\n3\" 1\n\"k\\n4\" 1\n"
     "\"k\\n5\" 1\n\"k\\n6\" 1\n\"k\\n7\" 1\n\"k\\n8\" 1\n\"k\\n2\" 2",
     "duplicate key \"k\n2\"", 10, 1},
    // A key of a closed inner block is not a key of the outer one, nor of
    // a later inner block; a repeat in the outer block still counts.
    {"x { a 1 }\ny { a 1, a 2 }", "duplicate key \"a\"", 2, 10},
    {"a { a 1, b { a 1 } }\nb 1\na 2", "duplicate key \"a\"", 3, 1},
    {"x [| a b\n| 1 { a 1, a 2 }\n]", "duplicate key \"a\"", 2, 12},
    // A lexer failure later in the text wins over an earlier parser failure.
    {"a 1 b 2\nc =", "unexpected character \"=\"", 2, 3},
    // The first lexer failure ends reading: nothing after it is looked at.
    {"a \"\\u0041\"", "unknown string escape \\u", 1, 4},
    {"p \"C:\\Users\"", "unknown string escape \\U", 1, 6},
    {"a \"abc\\", "unterminated string escape", 1, 3},
    {"a 01\nb &", "\"01\" is not a valid number or word", 1, 3},
    {"a #sha256:abc\nb &", "hash digest must contain an even number of hexadecimal digits", 1, 3},
    {"a #sha256\nb &", "hash must be written #algorithm:hex", 1, 3},
    {"a ~hex:zz\nb &", "hex bytes need an even number of hexadecimal digits", 1, 3},
    {"a ~b64:abc\nb &", "invalid base64 byte string: standard alphabet, padded with = to a multiple of four", 1, 3},
    {"a :true\nb &", "\":true\" is a symbol named \"true\", not the literal \u2014 write true", 1, 3},
    {"a @ x\nb &", "@ must be followed by a name", 1, 3},
    {"a -> x\nb &", "reference must be written -> @name", 1, 3},
    {"a [1, 2 \"x\\q\" ]\nb &", "unknown string escape \\q", 1, 11},
};

INSTANTIATE_TEST_SUITE_P(Parser, ParseFailures, ::testing::ValuesIn(kParseFailures),
                         pelvox_test::FailCaseName());

// The same text read as each kind of named scalar, many times over: every
// value keeps its own kind and text, whatever was read before it.
TEST(Parser, RepeatedScalarsKeepTheirKindsAndTexts) {
  // Two texts that differ only in the 65th character. Each is written twice further down, so a
  // mix-up between them, or a text cut at 64 characters, would show.
  const std::string longest(64, 'x'), past = longest + "y";
  std::string text;
  // The second round writes the same 600 texts again under new keys. The round number goes into
  // the key because a repeated key would be refused. For i = 5 the first round writes t0_n5 "n5",
  // s0_n5 :n5, i0_n5 @n5 and r0_n5 -> @n5: one text as four kinds.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600; ++i) {
      const std::string n = std::string("n").append(std::to_string(i)), row = std::to_string(round) + "_" + n;
      text += "t" + row + " \"" + n + "\", s" + row + " :" + n + ", i" + row + " @" + n + ", r" + row + " -> @" + n + "\n";
    }
  }
  text += "a \"" + longest + "\"\nb \"" + longest + "\"\nc \"" + past + "\"\nd \"" + past + "\"\n";
  // The escaped strings must compare by their resolved text, a"c. The last three entries set a
  // timestamp against a quoted symbol spelled exactly the same.
  text += "e \"a\\\"c\"\nf \"a\\\"c\"\ng 2024-05-06\nh 2024-05-06\nj :\"2024-05-06\"\n";
  const auto map = body(text);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 600; i += 7) {
      const std::string n = "n" + std::to_string(i), row = std::to_string(round) + "_" + n;
      ASSERT_NE(as<UText>(map->get("t" + row)), nullptr) << row;
      EXPECT_EQ(as<UText>(map->get("t" + row))->text(), n);
      ASSERT_NE(as<USymbol>(map->get("s" + row)), nullptr) << row;
      EXPECT_EQ(as<USymbol>(map->get("s" + row))->name(), n);
      ASSERT_NE(as<UIdentifier>(map->get("i" + row)), nullptr) << row;
      EXPECT_EQ(as<UIdentifier>(map->get("i" + row))->name(), n);
      ASSERT_NE(as<UReference>(map->get("r" + row)), nullptr) << row;
      EXPECT_EQ(as<UReference>(map->get("r" + row))->name(), n);
    }
  }
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"a", longest}, {"b", longest}, {"c", past}, {"d", past}, {"e", "a\"c"}, {"f", "a\"c"}};
  for (const auto& [key, expected] : texts) {
    ASSERT_NE(as<UText>(map->get(key)), nullptr) << key;
    EXPECT_EQ(as<UText>(map->get(key))->text(), expected) << key;
  }
  EXPECT_EQ(as<UTimestamp>(map->get("g"))->text(), "2024-05-06");
  EXPECT_EQ(as<UTimestamp>(map->get("h"))->text(), "2024-05-06");
  EXPECT_EQ(as<USymbol>(map->get("j"))->name(), "2024-05-06");
}

// Long runs of all-different values, then values that repeat, then
// different ones again: every value keeps its own kind and text, however the
// reading of each kind was tuned by what came before. The blocks keyed by ids
// hold blocks whose keys repeat.
TEST(Parser, ValuesAfterLongRunsOfDifferentValuesKeepTheirTexts) {
  std::string text = "items [\n";
  const auto item = [](int i) {
    const std::string n = std::to_string(i % 5);
    // The middle stretch, rows 40000 to 59999, cycles through five texts; the rows on both sides
    // are all different. The checks below repeat this condition to work out what to expect, so the
    // two must change together.
    if (i >= 40000 && i < 60000) return "\"same" + n + "\", :same" + n + ", -> @same" + n;
    return "\"v" + std::to_string(i) + "\", :s" + std::to_string(i) + ", -> @r" + std::to_string(i);
  };
  for (int i = 0; i < 70000; ++i) text += "  [" + item(i) + "]\n";
  text += "]\nids {\n";
  for (int i = 0; i < 3000; ++i) {
    text += "  id" + std::to_string(i) + " { given \"g" + std::to_string(i % 7) + "\", n " + std::to_string(i) + " }\n";
  }
  text += "}\n";
  const auto map = body(text);
  const auto* items = as<USeq>(map->get("items"));
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 70000u);
  // Sampling keeps the test quick. 97 is not a multiple of 5, so the sampled rows of the middle
  // stretch still reach all five repeated texts; the step of 13 does the same for the seven
  // "given" texts below.
  for (int i = 0; i < 70000; i += 97) {
    const auto* row = as<USeq>(items->items()[static_cast<std::size_t>(i)]);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->size(), 3u);
    const bool repeated = i >= 40000 && i < 60000;
    const std::string n = std::to_string(i % 5);
    EXPECT_EQ(as<UText>(row->items()[0])->text(), repeated ? "same" + n : "v" + std::to_string(i)) << i;
    EXPECT_EQ(as<USymbol>(row->items()[1])->name(), repeated ? "same" + n : "s" + std::to_string(i)) << i;
    EXPECT_EQ(as<UReference>(row->items()[2])->name(), repeated ? "same" + n : "r" + std::to_string(i)) << i;
  }
  const auto* ids = as<UMap>(map->get("ids"));
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->size(), 3000u);
  for (int i = 0; i < 3000; i += 13) {
    const auto* entry = as<UMap>(ids->get("id" + std::to_string(i)));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(entry->entries()[0].key.asText(), "given");
    EXPECT_EQ(as<UText>(entry->get("given"))->text(), "g" + std::to_string(i % 7));
    EXPECT_EQ(integerText(entry->get("n")), std::to_string(i));
  }
}

// `checkParses` on a text `parse` accepts returns, and on one it refuses
// throws the same failure.
void expectCheckAgrees(const std::string& text) {
  // The exception is copied out because it ends with its handler, and the second half needs it for
  // comparison.
  std::optional<PelvoxException> refused;
  try {
    parse(text);
  } catch (const PelvoxException& e) {
    refused = e;
  }
  try {
    checkParses(text);
    EXPECT_FALSE(refused) << "the check accepts what parse refuses: " << refused->toString();
  } catch (const PelvoxException& e) {
    // This must be an assertion that returns: the next line dereferences `refused`, which is empty
    // if `parse` accepted the text. `toString` includes line and column, so position is compared
    // along with the message.
    ASSERT_TRUE(refused) << "the check refuses what parse accepts: " << e.toString();
    EXPECT_EQ(e.toString(), refused->toString());
  }
}

TEST(CheckParses, AcceptsWhatParseAccepts) {
  // Texts chosen to cover the forms of value, with comments and nesting. Keys such as "a" recur
  // only in different blocks, which is allowed, and the last text has more keys than a block
  // checks by scanning.
  const std::vector<std::string> texts = {
      "",
      "\n\n-- only a comment\n",
      "%pelvox 1\n",
      "%pelvox 1 \"label\"\na 1",
      "a 1, b -2.5e3, c 1.5f, d nan, e inf, f -inf, g true, h false, i null",
      "s \"t\\\"x\", y :sym, z @id, r -> @rec, t 2024-01-31, h #sha256:00ff, b ~hex:0a0b",
      "x { a 1 }\ny { a 1 }\na { a { a 1 } }",
      "a [1, [2, [3]], { k 1 }, []]",
      "x date @p1 \"1900\"\ny a b c 1\nz !ext @q :v",
      "t [| a \"b c\"\n| 1 2 -- row\n-- between\n| { a 1 } [| a\n| 1\n]\n]",
      "a 1 -- after\n-- before\nb [\n  1 -- one\n  2\n] -- end\n",
      "v ^u8 [1, 2, null]\nw ^f32:2x2 [1, nan, inf, -inf]",
      "\"a\\tb\" 1\n\"a\\nb\" 2\nx { \"a\\tb\" 1 }\nc 1, d 1, e 1, f 1, g 1, h 1, i 1, j 1",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_NO_THROW(parse(text));
    EXPECT_NO_THROW(checkParses(text));
  }
}

TEST(CheckParses, DepthAndLargeBlocksAgreeWithParse) {
  // These only have to agree, whether accepted or refused, so cases on both sides of the nesting
  // limit can share one list.
  for (const auto& text : {nested(1023, "1"), nested(1024, "1"), nested(1023, "a b @c 1"), nested(1023, "!e 1"),
                           nested(1023, "^u8 [1]"), nested(200000, "1")}) {
    SCOPED_TRACE(text.substr(0, 8));
    expectCheckAgrees(text);
  }
  std::string block;
  for (int i = 0; i < 50000; ++i) block += std::string("k").append(std::to_string(i)) + " " + std::to_string(i) + "\n";
  expectCheckAgrees(block);
  expectCheckAgrees(block + "k777 1\n");
  // Accepted, unlike the text before it: the first k777 belongs to the closed inner block, and the
  // outer block holds just x and k777.
  expectCheckAgrees("x {\n" + block + "}\nk777 1\n");
}

TEST(Parser, LargeBlockParsesWithUniqueKeys) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += std::string("k").append(std::to_string(i)) + " " + std::to_string(i) + "\n";
  auto map = body(text);
  ASSERT_EQ(map->size(), 50000u);
  EXPECT_EQ(integerText(map->get("k49999")), "49999");
  // Keys are written in counting order, so a key's number is also its position.
  EXPECT_EQ(map->indexOf("k123"), 123u);
  EXPECT_FALSE(map->hasDuplicateKeys());
  try {
    parse(text + "k777 1\n");
    FAIL();
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), "duplicate key \"k777\"");
    EXPECT_EQ(e.line(), 50001);
  }
}

}  // namespace
