// The canonical text formatter: layout rules at their boundaries, scalar
// texts, comments, tables, depth, and the round-trip laws with the parser.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/typedarray.h"

namespace {

using namespace pelvox;

ValuePtr text(std::string s) { return mk<UText>(std::move(s)); }
ValuePtr integer(std::int64_t v) { return mk<UInt>(v); }
ValuePtr symbol(std::string s) { return mk<USymbol>(std::move(s)); }
ValuePtr seq(std::vector<ValuePtr> items) { return mk<USeq>(std::move(items)); }
ValuePtr block(std::vector<MapEntry> entries, bool ordered = true) {
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, ordered);
}
std::string body(std::vector<MapEntry> entries, bool ordered = true) {
  return formatDocument(PelvoxDocument{std::nullopt, block(std::move(entries), ordered)});
}

// Structural equality as the canonical encoding sees it: comments, entry
// order, `ordered`, table columns and headers do not count; kinds and exact
// content (float bits, decimal exponent and mantissa) do. Used beside the
// encoder's bytes so that a failure shows which piece differs.
bool sameValue(const ValuePtr& a, const ValuePtr& b) {
  if (!a || !b || a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case ValueKind::map: {
      const auto &x = *as<UMap>(a), &y = *as<UMap>(b);
      if (x.size() != y.size()) return false;
      for (const auto& entry : x.entries()) {
        const auto other = y.get(entry.key.asText());
        if (!other || !sameValue(entry.value, other)) return false;
      }
      return true;
    }
    case ValueKind::seq: {
      const auto &x = *as<USeq>(a), &y = *as<USeq>(b);
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!sameValue(x.items()[i], y.items()[i])) return false;
      }
      return true;
    }
    case ValueKind::text: return as<UText>(a)->text() == as<UText>(b)->text();
    case ValueKind::integer: return as<UInt>(a)->value() == as<UInt>(b)->value();
    case ValueKind::floating: {
      const double x = as<UFloat>(a)->value(), y = as<UFloat>(b)->value();
      return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    }
    case ValueKind::decimal:
      return as<UDecimal>(a)->exponent() == as<UDecimal>(b)->exponent() &&
             as<UDecimal>(a)->mantissa() == as<UDecimal>(b)->mantissa();
    case ValueKind::boolean: return as<UBool>(a)->value() == as<UBool>(b)->value();
    case ValueKind::null: return true;
    case ValueKind::bytes: return as<UBytes>(a)->bytes() == as<UBytes>(b)->bytes();
    case ValueKind::symbol: return as<USymbol>(a)->name() == as<USymbol>(b)->name();
    case ValueKind::identifier: return as<UIdentifier>(a)->name() == as<UIdentifier>(b)->name();
    case ValueKind::reference: return as<UReference>(a)->name() == as<UReference>(b)->name();
    case ValueKind::hash:
      return as<UHash>(a)->algorithm() == as<UHash>(b)->algorithm() && as<UHash>(a)->digest() == as<UHash>(b)->digest();
    case ValueKind::timestamp: return as<UTimestamp>(a)->text() == as<UTimestamp>(b)->text();
    case ValueKind::tagged:
      return as<UTagged>(a)->tag() == as<UTagged>(b)->tag() && sameValue(as<UTagged>(a)->value(), as<UTagged>(b)->value());
    case ValueKind::extension:
      return as<UExtension>(a)->name() == as<UExtension>(b)->name() &&
             sameValue(as<UExtension>(a)->value(), as<UExtension>(b)->value());
    case ValueKind::annotated: {
      const auto &x = *as<UAnnotated>(a), &y = *as<UAnnotated>(b);
      if (x.annotations().size() != y.annotations().size()) return false;
      for (std::size_t i = 0; i < x.annotations().size(); ++i) {
        if (x.annotations()[i].kind() != y.annotations()[i].kind() ||
            x.annotations()[i].name() != y.annotations()[i].name()) {
          return false;
        }
      }
      return sameValue(x.value(), y.value());
    }
  }
  return false;
}

// format(parse(text)), the canonical form of a text.
std::string canonical(const std::string& source) { return formatDocument(parse(source)); }

// The value of entry x after writing and reading back.
ValuePtr roundTrip(const ValuePtr& v) {
  const std::string written = body({{"x", v}});
  const auto doc = parse(written);
  return as<UMap>(doc.body)->get("x");
}

TEST(Format, ExampleDocumentByteForByte) {
  const ValuePtr names =
      seq({block({{"given", text("Ann")}, {"surname", text("Smith")}, {"role", symbol("birth")}}),
           block({{"given", text("Annie")}, {"surname", text("Smith-Jones")}, {"role", symbol("married")}})});
  const ValuePtr p1 = mk<UAnnotated>(
      std::vector<Annotation>{SymbolAnnotation("person"), IdentifierAnnotation("p1")},
      block({{"sex", symbol("female")},
             {"name", text("Ann Smith")},
             {"born", mk<UTimestamp>("1901-03-04")},
             {"note", text("first line\nsecond line")},
             {"names", names}},
            false));
  const auto root = mk<UMap>(
      std::vector<MapEntry>{{"title", text("A small tree"), {"written by hand", ""}},
                            {"persons", block({{"p1", p1}})},
                            {"tags", seq({symbol("new"), symbol("family")})}},
      std::vector<std::string>{"end"}, true);
  const std::string expected =
      "%pelvox 0 family\n"
      "\n"
      "-- written by hand\n"
      "--\n"
      "title   \"A small tree\"\n"
      "persons {\n"
      "  p1 person @p1 {\n"
      "    born  1901-03-04\n"
      "    name  \"Ann Smith\"\n"
      "    sex   :female\n"
      "    names [\n"
      "      | given   surname       role\n"
      "      | \"Ann\"   \"Smith\"       :birth\n"
      "      | \"Annie\" \"Smith-Jones\" :married\n"
      "    ]\n"
      "    note  \"first line\n"
      "second line\"\n"
      "  }\n"
      "}\n"
      "tags    [ :new, :family ]\n"
      "-- end\n";
  EXPECT_EQ(formatDocument(PelvoxDocument{PelvoxHeader{0, "family"}, root}), expected);
  EXPECT_EQ(canonical(expected), expected);
}

TEST(Format, EmptyDocumentsAndHeaders) {
  EXPECT_EQ(formatDocument(PelvoxDocument{std::nullopt, block({})}), "\n");
  EXPECT_EQ(formatDocument(PelvoxDocument{PelvoxHeader{3, std::nullopt}, block({})}), "%pelvox 3\n\n");
  EXPECT_EQ(formatDocument(PelvoxDocument{PelvoxHeader{7, "x"}, block({{"a", integer(1)}})}), "%pelvox 7 x\n\na 1\n");
  // A body of another kind is written as a value.
  EXPECT_EQ(formatDocument(PelvoxDocument{std::nullopt, seq({integer(1)})}), "[ 1 ]\n");
  EXPECT_EQ(formatValue(block({})), "{}");
  EXPECT_EQ(formatValue(seq({})), "[]");
}

TEST(Format, OneLineBudgetIs56CodePoints) {
  // "{ a " + text + " }": a text of n code points makes a form of n + 8.
  const std::string at56 = std::string(48, 'x');
  const std::string at57 = std::string(49, 'x');
  EXPECT_EQ(formatValue(block({{"a", text(at56)}})), "{ a \"" + at56 + "\" }");
  EXPECT_EQ(formatValue(block({{"a", text(at57)}})), "{\n  a \"" + at57 + "\"\n}");
  // Widths count code points, not bytes: 48 e-acutes still fit.
  std::string accents;
  for (int i = 0; i < 48; ++i) accents += "\u00e9";
  EXPECT_EQ(formatValue(block({{"a", text(accents)}})), "{ a \"" + accents + "\" }");
  // The budget measures the form alone: a key or indent in front does not count.
  EXPECT_EQ(body({{"some-long-key", block({{"a", text(at56)}})}}), "some-long-key { a \"" + at56 + "\" }\n");
  // Scalars have no budget: a long text stays on one line.
  const std::string longText(300, 'y');
  EXPECT_EQ(body({{"a", text(longText)}}), "a \"" + longText + "\"\n");
  // Sequences: "[ " items ", " " ]".
  std::vector<ValuePtr> items;
  for (int i = 0; i < 18; ++i) items.push_back(integer(1));
  EXPECT_EQ(formatValue(seq(items)).size(), 56u);  // 4 + 18 digits + 17 separators of 2
  items.push_back(integer(3));
  EXPECT_NE(formatValue(seq(items)).find('\n'), std::string::npos);
}

TEST(Format, KeyColumnUpTo16) {
  const std::string k16(16, 'k'), k17(17, 'k');
  const ValuePtr big = text("line\nbreak");  // keeps the block from fitting on one line
  EXPECT_EQ(body({{"abc", integer(1)}, {k16, big}}), "abc" + std::string(14, ' ') + "1\n" + k16 + " \"line\nbreak\"\n");
  EXPECT_EQ(body({{"abc", integer(1)}, {k17, big}}), "abc 1\n" + k17 + " \"line\nbreak\"\n");
  // A quoted key is measured with its quotes.
  EXPECT_EQ(body({{"a b", integer(1)}, {"c", integer(2)}}), "\"a b\" 1\nc     2\n");
}

TEST(Format, UnorderedBlocksPutOneLineValuesFirstEachGroupByKey) {
  const ValuePtr longBlock = block({{"k", text(std::string(60, 'z'))}});
  EXPECT_EQ(body({{"b", integer(2)}, {"a", longBlock}, {"c", integer(3)}}, false),
            "b 2\nc 3\na {\n  k \"" + std::string(60, 'z') + "\"\n}\n");
  // In one-line form every entry is sorted by key.
  EXPECT_EQ(formatValue(block({{"b", integer(2)}, {"a", integer(1)}, {"C", integer(3)}}, false)), "{ C 3, a 1, b 2 }");
  // Code point order, not UTF-16 order: U+FF21 sorts before U+1F600.
  EXPECT_EQ(formatValue(block({{"\U0001F600", integer(1)}, {"\uFF21", integer(2)}}, false)),
            "{ \uFF21 2, \"\U0001F600\" 1 }");
  // Ordered blocks keep their stored order.
  EXPECT_EQ(formatValue(block({{"b", integer(2)}, {"a", integer(1)}})), "{ b 2, a 1 }");
}

TEST(Format, TablesOnlyWhenEveryConditionHolds) {
  const auto row = [](ValuePtr x, ValuePtr y) { return block({{"x", std::move(x)}, {"y", std::move(y)}}); };
  const auto wide = [](int i) { return text(std::string(20, static_cast<char>('a' + i))); };
  // Two blocks with keys x and y: a table (the form is too wide for one line).
  EXPECT_EQ(formatValue(seq({row(wide(0), integer(1)), row(wide(1), integer(22))})),
            "[\n  | x                      y\n  | \"aaaaaaaaaaaaaaaaaaaa\" 1\n  | \"bbbbbbbbbbbbbbbbbbbb\" 22\n]");
  // One block: no table.
  EXPECT_EQ(formatValue(seq({row(wide(0), wide(1))})),
            "[\n  { x \"aaaaaaaaaaaaaaaaaaaa\", y \"bbbbbbbbbbbbbbbbbbbb\" }\n]");
  // Blocks of one key: no table.
  EXPECT_EQ(formatValue(seq({block({{"x", wide(0)}}), block({{"x", wide(1)}}), block({{"x", wide(2)}})})),
            "[\n  { x \"aaaaaaaaaaaaaaaaaaaa\" }\n  { x \"bbbbbbbbbbbbbbbbbbbb\" }\n  { x \"cccccccccccccccccccc\" }\n]");
  // A comment on an item: no table; the comment stands before the item.
  const auto commented = mk<USeq>(std::vector<ValuePtr>{row(wide(0), integer(1)), row(wide(1), integer(2))}, std::nullopt,
                                  std::vector<std::vector<std::string>>{{}, {"second"}});
  EXPECT_EQ(formatValue(commented),
            "[\n  { x \"aaaaaaaaaaaaaaaaaaaa\", y 1 }\n  -- second\n  { x \"bbbbbbbbbbbbbbbbbbbb\", y 2 }\n]");
  // Identifiers in the first column would read back as annotations: no table.
  const auto id = [](const char* n) { return mk<UIdentifier>(n); };
  EXPECT_EQ(formatValue(seq({row(id("a"), wide(0)), row(id("b"), wide(1))})),
            "[\n  { x @a, y \"aaaaaaaaaaaaaaaaaaaa\" }\n  { x @b, y \"bbbbbbbbbbbbbbbbbbbb\" }\n]");
  // …also behind annotations and extensions.
  const ValuePtr hidden = mk<UExtension>("e", mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("w")}, id("a")));
  EXPECT_EQ(formatValue(seq({row(hidden, wide(0)), row(integer(1), wide(1))})).find('|'), std::string::npos);
  // In the last column they are fine.
  EXPECT_EQ(formatValue(seq({row(wide(0), id("a")), row(wide(1), id("b"))})),
            "[\n  | x                      y\n  | \"aaaaaaaaaaaaaaaaaaaa\" @a\n  | \"bbbbbbbbbbbbbbbbbbbb\" @b\n]");
  // A block with another key set, an annotated item, a cell without a one-line
  // form, or a block with a comment: no table.
  const std::vector<ValuePtr> breakers = {
      block({{"x", wide(1)}, {"z", integer(2)}}),
      block({{"x", wide(1)}, {"y", integer(2)}, {"z", integer(3)}}),
      mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("w")}, row(wide(1), integer(2))),
      row(wide(1), text("a\nb")),
      mk<UMap>(std::vector<MapEntry>{{"x", wide(1), {"c"}}, {"y", integer(2)}}),
  };
  for (const auto& breaker : breakers) {
    EXPECT_EQ(formatValue(seq({row(wide(0), integer(1)), breaker})).find('|'), std::string::npos);
  }
  // Unordered first block: columns sorted; cells of later rows follow the columns.
  EXPECT_EQ(formatValue(seq({block({{"y", integer(1)}, {"x", wide(0)}}, false), row(wide(1), integer(2))})),
            "[\n  | x                      y\n  | \"aaaaaaaaaaaaaaaaaaaa\" 1\n  | \"bbbbbbbbbbbbbbbbbbbb\" 2\n]");
  // Table columns from the parser give the order; quoted keys in the header.
  EXPECT_EQ(canonical("t [\n  | \"the y\" x\n  | 1 \"aaaaaaaaaaaaaaaaaaaaaaaa\"\n  | 2 \"bbbbbbbbbbbbbbbbbbbbbbbb\"\n]\n"),
            "t [\n"
            "  | \"the y\" x\n"
            "  | 1       \"aaaaaaaaaaaaaaaaaaaaaaaa\"\n"
            "  | 2       \"bbbbbbbbbbbbbbbbbbbbbbbb\"\n"
            "]\n");
}

TEST(Format, SequenceWithColumnsAndNoItems) {
  const auto withColumns = mk<USeq>(std::vector<ValuePtr>{}, std::vector<std::string>{"a", "b c"});
  EXPECT_EQ(formatValue(withColumns), "[\n  | a \"b c\"\n]");
  EXPECT_EQ(body({{"t", withColumns}}), "t [\n  | a \"b c\"\n]\n");
  EXPECT_EQ(canonical("t [\n  | a \"b c\"\n]\n"), "t [\n  | a \"b c\"\n]\n");
  EXPECT_EQ(formatValue(seq({})), "[]");
}

TEST(Format, TextsAndKeysAreQuotedWithTheirEscapes) {
  EXPECT_EQ(formatValue(text("a\tb\"c\\d\re")), "\"a\\tb\\\"c\\\\d\\re\"");
  // A line feed is a real line break inside the quotes; such an entry sorts
  // with the entries that have no one-line form.
  EXPECT_EQ(body({{"b", text("x\ny")}, {"a", text("z")}, {"c", integer(1)}}, false), "a \"z\"\nc 1\nb \"x\ny\"\n");
  struct Case {
    std::string key, written;
  };
  const std::vector<Case> keys = {
      {"name", "name"},       {"given-name", "given-name"}, {"a/b", "a/b"},         {"\u00e9", "\u00e9"},
      {"+5", "+5"},           {".5", ".5"},                 {"-", "-"},             {"-info", "-info"},
      {"2024", "\"2024\""},   {"1901-03-04", "\"1901-03-04\""}, {"12:30", "\"12:30\""}, {"-5", "\"-5\""},
      {"--x", "\"--x\""},     {"true", "\"true\""},         {"-inf", "\"-inf\""},   {"a b", "\"a b\""},
      {"a:b", "\"a:b\""},     {"", "\"\""},                 {"x\ty", "\"x\\ty\""},  {"\u0663x", "\u0663x"},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(formatValue(block({{c.key, integer(1)}})), "{ " + c.written + " 1 }");
    EXPECT_TRUE(sameValue(roundTrip(block({{c.key, integer(1)}})), block({{c.key, integer(1)}})));
  }
}

TEST(Format, ScalarTexts) {
  struct Case {
    ValuePtr value;
    std::string written;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {mk<UFloat>(1.0), "1.0f"},
      {mk<UFloat>(0.1), "0.1f"},
      {mk<UFloat>(-0.0), "-0.0f"},
      {mk<UFloat>(0.0), "0.0f"},
      {mk<UFloat>(1e21), "1e+21f"},
      {mk<UFloat>(1e20), "100000000000000000000.0f"},
      {mk<UFloat>(1.5e-7), "1.5e-7f"},
      {mk<UFloat>(0.000001), "0.000001f"},
      {mk<UFloat>(100.0), "100.0f"},
      {mk<UFloat>(-2.5), "-2.5f"},
      {mk<UFloat>(5e-324), "5e-324f"},
      {mk<UFloat>(1.7976931348623157e308), "1.7976931348623157e+308f"},
      {mk<UFloat>(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {mk<UFloat>(inf), "inf"},
      {mk<UFloat>(-inf), "-inf"},
      {mk<UDecimal>(-2, 150), "1.50"},
      {mk<UDecimal>(-2, -150), "-1.50"},
      {mk<UDecimal>(0, 15), "15e0"},
      {mk<UDecimal>(2, 15), "1.5e3"},
      {mk<UDecimal>(5, 1), "1e5"},
      {mk<UDecimal>(-3, 5), "0.005"},
      {mk<UDecimal>(-6, 5), "0.000005"},
      {mk<UDecimal>(-7, 5), "5e-7"},
      {mk<UDecimal>(-10, 15), "1.5e-9"},
      {mk<UDecimal>(-1, 0), "0.0"},
      {mk<UDecimal>(Integer("-100000000000000000000000000"), Integer(7)), "7e-100000000000000000000000000"},
      {mk<UInt>(Integer("-123456789012345678901234567890")), "-123456789012345678901234567890"},
      {integer(0), "0"},
      {mk<UBool>(true), "true"},
      {mk<UNull>(), "null"},
      {mk<UBytes>(Bytes("\x01\xab", 2)), "~hex:01ab"},
      {mk<UBytes>(Bytes()), "~hex:"},
      {mk<UHash>("sha256", Bytes("\xde\xad", 2)), "#sha256:dead"},
      {mk<UTimestamp>("2024-13-45T10:20"), "2024-13-45T10:20"},
      {mk<UReference>("p1"), "-> @p1"},
      {mk<UIdentifier>("p1"), "@p1"},
      {symbol("female"), ":female"},
      {symbol("5"), ":5"},
      {symbol("2024-01-01"), ":2024-01-01"},
      {symbol("true"), ":\"true\""},
      {symbol("a b"), ":\"a b\""},
      {symbol(""), ":\"\""},
      {mk<UExtension>("e", integer(5)), "!e 5"},
      {mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("w"), IdentifierAnnotation("i")}, integer(5)), "w @i 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(formatValue(c.value), c.written);
    EXPECT_TRUE(sameValue(roundTrip(c.value), c.value));
  }
}

TEST(Format, UnknownTagsAreWrittenAsTheCborTagExtension) {
  const ValuePtr tagged = mk<UTagged>(1000, integer(5));
  EXPECT_EQ(formatValue(tagged), "!cbor/tag [ 1000, 5 ]");
  const ValuePtr back = roundTrip(tagged);
  EXPECT_EQ(back->kind(), ValueKind::extension);
  EXPECT_TRUE(sameValue(back, mk<UExtension>("cbor/tag", seq({integer(1000), integer(5)}))));
  // It never has a one-line form of its own: its entry sorts last and its
  // sequence is written as a block.
  EXPECT_EQ(body({{"a", tagged}, {"b", integer(1)}}, false), "b 1\na !cbor/tag [ 1000, 5 ]\n");
  EXPECT_EQ(formatValue(seq({tagged})), "[\n  !cbor/tag [ 1000, 5 ]\n]");
  // Wide content is laid out as a block at the right indent; a huge tag number is kept.
  const ValuePtr nested = mk<UTagged>(Integer("18446744073709551616"), block({{"k", text(std::string(60, 'q'))}}));
  EXPECT_EQ(body({{"m", block({{"t", nested}})}}),
            "m {\n  t !cbor/tag [\n    18446744073709551616\n    {\n      k \"" + std::string(60, 'q') +
                "\"\n    }\n  ]\n}\n");
}

TEST(Format, CommentsAreWrittenOnLinesOfTheirOwn) {
  const auto items = mk<USeq>(std::vector<ValuePtr>{integer(1), integer(2)}, std::nullopt,
                              std::vector<std::vector<std::string>>{{"first", ""}});
  const auto inner = mk<UMap>(std::vector<MapEntry>{{"k", integer(1), {"about k"}}}, std::vector<std::string>{"tail"});
  const auto onlyTrailing = mk<UMap>(std::vector<MapEntry>{}, std::vector<std::string>{"nothing here"});
  EXPECT_EQ(body({{"s", items}, {"m", inner}, {"e", onlyTrailing}}),
            "s [\n  -- first\n  --\n  1\n  2\n]\n"
            "m {\n  -- about k\n  k 1\n  -- tail\n}\n"
            "e {\n  -- nothing here\n}\n");
  const std::string source = "-- lead\na 1 -- same line\nb [\n  1 -- one\n  2\n  -- after the last\n]\nc 3\n";
  const std::string once = canonical(source);
  EXPECT_EQ(once, "-- lead\n-- same line\na 1\nb [\n  -- one\n  1\n  2\n]\n-- after the last\nc 3\n");
  EXPECT_EQ(canonical(once), once);
}

TEST(Format, TypedArraysInsideDocuments) {
  EXPECT_EQ(canonical("v ^u8 [1, 2, 3]\nw ^f64 [1.5, 1e21]\n"), "v ^u8 [ 1, 2, 3 ]\nw ^f64 [ 1.5, 1e+21 ]\n");
  // An unordered block sorts a wide typed array with the entries that have no one-line form.
  const auto doc = parse("a ^u8 [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]\nb 1\n");
  const auto* map = as<UMap>(doc.body);
  const auto unordered = block(map->entries(), false);
  EXPECT_EQ(formatDocument(PelvoxDocument{std::nullopt, unordered}),
            "b 1\na ^u8 [\n  1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n  11, 12, 13, 14, 15, 16, 17, 18, 19, 20\n]\n");
}

TEST(Format, DepthLimit) {
  const auto nested = [](int levels) {
    ValuePtr v = integer(1);
    for (int i = 1; i < levels; ++i) v = seq({v});
    return v;
  };
  EXPECT_NO_THROW(formatValue(nested(1024)));
  try {
    formatValue(nested(1025));
    FAIL();
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.toString(), "1:1: value nested deeper than 1024");
  }
  // As a document body: the body counts as level 1.
  EXPECT_NO_THROW(formatDocument(PelvoxDocument{std::nullopt, block({{"x", nested(1023)}})}));
  EXPECT_THROW(formatDocument(PelvoxDocument{std::nullopt, block({{"x", nested(1024)}})}), PelvoxException);
  // The content of a tag other than a typed array's is written out as a
  // sequence, so it counts here too: deep nesting inside tags is refused
  // rather than followed without bound.
  ValuePtr tagged = integer(1);
  for (int i = 0; i < 5000; ++i) tagged = mk<UTagged>(1000, tagged);
  EXPECT_EQ(valueDepth(tagged), 1);
  try {
    formatValue(tagged);
    FAIL();
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), "value nested deeper than 1024");
  }
  // Within the limit it is written and reads back within the parser's limit.
  ValuePtr shallow = integer(1);
  for (int i = 0; i < 300; ++i) shallow = mk<UTagged>(1000, shallow);
  EXPECT_NO_THROW(parse(body({{"x", shallow}})));
}

TEST(Format, LongValuesAreNotWrittenInlineJustToBeDropped) {
  // A huge sequence inside a block: the block is written as a block, each
  // item once; the output stays proportional to the value.
  std::vector<ValuePtr> items;
  for (int i = 0; i < 200000; ++i) items.push_back(integer(i));
  const std::string written = body({{"big", seq(std::move(items))}, {"t", text(std::string(1 << 20, 'a'))}});
  EXPECT_LT(written.size(), 4u << 20);
  EXPECT_EQ(written.substr(0, 16), "big [\n  0\n  1\n  ");
}

// Texts that exercise most of the layout; format∘parse must be idempotent on each.
const std::vector<std::string> kFixtures = {
    "",
    "%pelvox 1 label\n",
    "a 1, b 2.50, c -0.0f, d 1e5, e 15e0, f nan, g -inf, h true, i null\n",
    "s :\"a b\", t :x, r -> @p1, i @p1, h #sha256:00ff, y ~b64:AAEC, ts 2024-05-06 10:20:30.25+02:00, tod 10:20\n",
    "person @p1 {\n  name \"Ann\"\n  born person @b 1901\n}\n",
    "x !ext { a 1 }\ny !other [ 1, 2 ]\n",
    "names [\n  | given surname\n  | \"A\" \"B\"\n  | \"C\" \"D\"\n]\n",
    "rows [\n  | x id\n  | 1 @a\n  | 2 @b\n]\n",
    "rows [\n  | x y -- header comment\n  | 1 2 -- first row\n  | 3 4\n]\n",
    "deep { a { b { c { d { e { f { g { h { i { j { k { l { m 1 } } } } } } } } } } } } }\n",
    "long \"" + std::string(80, 'w') + "\"\nshort [ \"" + std::string(48, 'v') + "\" ]\n",
    "multi \"one\ntwo\"\nlist [ \"a\nb\", 2 ]\n",
    "-- only a comment\n",
    "a {\n  -- inside\n}\nb [\n  -- dangling\n]\n",
    "arr ^i32:2x3 [1, -2, 3, null, 5, 6]\nf ^f16 [0.1, 65504, 70000, 1e-8]\n",
    "\"quoted key\" 1\n\"2024\" 2\n\u00e9t\u00e9 3\n\"a\\tb\" \"x\\\\y\\\"z\"\n",
    "mixed [\n  { a 1, b 2 }\n  { a 3, b 4 }\n  { a \"" + std::string(50, 'm') + "\", b 5 }\n]\n",
    "empty-table [\n  | a b\n]\nempty []\nempty-block {}\n",
    "w1 w2 @id [ 1 ]\n",
};

TEST(Format, FormatOfParseIsIdempotent) {
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    const std::string once = canonical(fixture);
    EXPECT_EQ(canonical(once), once);
    // And the value survives.
    const auto a = parse(fixture), b = parse(once);
    EXPECT_TRUE(sameValue(a.body, b.body));
  }
}

TEST(Format, ParseOfFormatGivesBackTheValue) {
  const ValuePtr leaf = block({{"z", mk<UDecimal>(-3, 1234)}, {"y", mk<UFloat>(-0.0)}, {"x", text("a\"b\n")}}, false);
  const ValuePtr typed = buildTypedArray(*typedArrayKindByName("f32"), std::vector<std::uint64_t>{2, 2},
                                         packTypedArrayElement(*typedArrayKindByName("f32"), "1.5") + Bytes(4, '\0') +
                                             packTypedArrayElement(*typedArrayKindByName("f32"), "nan") +
                                             packTypedArrayElement(*typedArrayKindByName("f32"), "-inf"),
                                         4, {1});
  std::vector<ValuePtr> rows;
  for (int i = 0; i < 5; ++i) {
    rows.push_back(block({{"id", mk<UReference>("p" + std::to_string(i))}, {"n", integer(i)}, {"leaf", leaf}}, false));
  }
  const ValuePtr value = block(
      {
          {"rows", seq(rows)},
          {"typed", typed},
          {"ann", mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("me")}, block({{"k", leaf}}))},
          {"ext", mk<UExtension>("x/y", seq({leaf, leaf, symbol("true"), mk<UIdentifier>("id")}))},
          {"big", mk<UInt>(Integer("123456789012345678901234567890123456789"))},
          {"nested", seq({seq({seq({}), block({})}), mk<USeq>(std::vector<ValuePtr>{}, std::vector<std::string>{"a", "b"})})},
      },
      false);
  EXPECT_TRUE(sameValue(roundTrip(value), value));
  EXPECT_EQ(encode(roundTrip(value)), encode(value));
  const std::string once = body({{"x", value}});
  EXPECT_EQ(canonical(once), once);
}

// Random value trees that keep the text-form invariants: names are runs of
// word characters, annotation names plain words, timestamps of the lexer's
// shapes, digests non-empty, comments without surrounding white space.
class RandomValues {
 public:
  explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

  ValuePtr value(int depth) {
    const int choice = pick(depth <= 0 ? 12 : 19);
    switch (choice) {
      case 0: return text(randomText());
      case 1: return mk<UInt>(pick(4) == 0 ? Integer("-98765432109876543210987654321") : Integer(pick(2000) - 1000));
      case 2: return mk<UFloat>(randomDouble());
      case 3: return mk<UDecimal>(Integer(pick(30) - 15), Integer(pick(100000) - 50000));
      case 4: return mk<UBool>(pick(2) == 0);
      case 5: return mk<UNull>();
      case 6: return mk<UBytes>(randomBytes(pick(4)));
      case 7: return symbol(pick(3) == 0 ? randomText() : name());
      case 8: return mk<UIdentifier>(name());
      case 9: return mk<UReference>(name());
      case 10: return mk<UHash>(name(), randomBytes(1 + pick(8)));
      case 11: {
        static const char* const kStamps[] = {"2024-05", "2024-05-06", "2024-05-06T10:20", "2024-05-06 10:20:30.25+02:00",
                                              "10:20", "23:59:59.5", "1901-13-45"};
        return mk<UTimestamp>(kStamps[pick(7)]);
      }
      case 12:
      case 13: return randomMap(depth);
      case 14:
      case 15: return randomSeq(depth);
      case 16: {
        ValuePtr inner = value(depth - 1);
        if (inner->kind() == ValueKind::annotated) return inner;  // annotations on annotations merge when read
        std::vector<Annotation> annotations;
        for (int i = 0, n = 1 + pick(2); i < n; ++i) {
          if (pick(2) == 0) {
            annotations.push_back(SymbolAnnotation(word()));
          } else {
            annotations.push_back(IdentifierAnnotation(name()));
          }
        }
        return mk<UAnnotated>(std::move(annotations), inner);
      }
      case 17: return mk<UExtension>(name(), value(depth - 1));
      default: return typedArray();
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string name() {
    static const char* const kNames[] = {"a", "p1", "given-name", "x/y", "v.2", "\u00e9t\u00e9", "_", "9", "a+b"};
    return kNames[pick(9)];
  }
  std::string word() {
    static const char* const kWords[] = {"person", "years", "w", "kind-of", "\u00e9"};
    return kWords[pick(5)];
  }
  std::string randomText() {
    static const char* const kPieces[] = {"a", " ", "\n", "\t", "\r", "\"", "\\", "\u00e9", "\U0001F600", "--", "-> @x",
                                          "2024", "true", ":", "{", "]", "|", ","};
    std::string out;
    for (int i = 0, n = pick(6); i < n; ++i) out += kPieces[pick(18)];
    return out;
  }
  std::string comment() {
    static const char* const kComments[] = {"", "note", "a -- b", "\u00e9 \u00e8", "{ [ |"};
    return kComments[pick(5)];
  }
  Bytes randomBytes(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(pick(256)));
    return out;
  }
  double randomDouble() {
    static const double kValues[] = {0.0, -0.0, 1.0, 0.1, 1e21, 1.5e-7, 100.0, 123.456, -2.5e-300,
                                     5e-324, std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 1e20, 0.000001};
    return pick(3) == 0 ? std::ldexp(static_cast<double>(rng_()), pick(200) - 100) : kValues[pick(14)];
  }

  ValuePtr randomMap(int depth) {
    static const char* const kKeys[] = {"a", "b", "given-name", "a b", "2024", "true", "\u00e9", "", "key-of-seventeen1",
                                        "-5", "x\ty", "zz"};
    std::vector<MapEntry> entries;
    std::vector<std::string> used;
    for (int i = 0, n = pick(5); i < n; ++i) {
      std::string key = kKeys[pick(12)];
      if (std::find(used.begin(), used.end(), key) != used.end()) continue;
      used.push_back(key);
      std::vector<std::string> comments;
      if (pick(5) == 0) comments.push_back(comment());
      entries.emplace_back(key, value(depth - 1), std::move(comments));
    }
    std::vector<std::string> trailing;
    if (pick(6) == 0) trailing.push_back(comment());
    return mk<UMap>(std::move(entries), std::move(trailing), pick(2) == 0);
  }

  ValuePtr randomSeq(int depth) {
    std::vector<ValuePtr> items;
    std::vector<std::vector<std::string>> comments;
    const int n = pick(5);
    const bool rows = pick(3) == 0;
    for (int i = 0; i < n; ++i) {
      if (rows) {
        // Blocks with the same keys, so that tables arise.
        items.push_back(mk<UMap>(std::vector<MapEntry>{{"id", value(0)}, {"n", value(depth - 1)}}, std::vector<std::string>{},
                                 pick(2) == 0));
      } else {
        items.push_back(value(depth - 1));
      }
      comments.push_back(pick(6) == 0 ? std::vector<std::string>{comment()} : std::vector<std::string>{});
    }
    std::optional<std::vector<std::string>> columns;
    if (rows && pick(2) == 0) columns = std::vector<std::string>{"n", "id"};
    return mk<USeq>(std::move(items), std::move(columns), std::move(comments));
  }

  ValuePtr typedArray() {
    const auto& kinds = typedArrayKinds();
    const TypedArrayKind kind = kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))];
    const std::size_t count = static_cast<std::size_t>(pick(14));
    Bytes bytes;
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < count; ++i) {
      if (pick(5) == 0) {
        missing.push_back(i);
        bytes.append(kind.size, '\0');
      } else if (kind.isFloat) {
        // The float's text without its "f" marker ("nan" and "inf" have none).
        std::string element = formatValue(mk<UFloat>(randomDouble()));
        if (element != "inf" && element != "-inf" && element != "nan") element.pop_back();
        bytes += packTypedArrayElement(kind, element);
      } else {
        bytes += randomBytes(static_cast<int>(kind.size));
      }
    }
    std::optional<std::vector<std::uint64_t>> shape;
    if (count == 12 && pick(2) == 0) shape = std::vector<std::uint64_t>{3, 4};
    return buildTypedArray(kind, shape, std::move(bytes), count, missing);
  }

  std::mt19937 rng_;
};

TEST(Format, RandomValuesReadBackEqualAndCanonicalTextIsStable) {
  RandomValues random(7);
  for (int i = 0; i < 2000; ++i) {
    SCOPED_TRACE(i);
    const ValuePtr v = random.value(6);
    const std::string once = body({{"x", v}});
    const auto doc = parse(once);
    const ValuePtr back = as<UMap>(doc.body)->get("x");
    EXPECT_TRUE(sameValue(back, v)) << once;
    EXPECT_EQ(encode(back), encode(v)) << once;
    // Text read back is in canonical form: writing it again changes nothing
    // more. (The first writing may differ from the second where code chose
    // table columns that the text cannot carry.)
    const std::string twice = formatDocument(doc);
    EXPECT_EQ(canonical(twice), twice);
  }
}

}  // namespace
