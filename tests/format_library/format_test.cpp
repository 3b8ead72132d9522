// The canonical text formatter: layout rules at their boundaries, scalar
// texts, comments, tables and depth.
#include "format_test_support.h"

namespace {

using namespace pelvox;
using namespace format_test;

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
  static constexpr struct {
    const char* key;
    const char* written;
  } kKeys[] = {
      {"name", "name"},       {"given-name", "given-name"}, {"a/b", "a/b"},         {"\u00e9", "\u00e9"},
      {"+5", "+5"},           {".5", ".5"},                 {"-", "-"},             {"-info", "-info"},
      {"2024", "\"2024\""},   {"1901-03-04", "\"1901-03-04\""}, {"12:30", "\"12:30\""}, {"-5", "\"-5\""},
      {"--x", "\"--x\""},     {"true", "\"true\""},         {"-inf", "\"-inf\""},   {"a b", "\"a b\""},
      {"a:b", "\"a:b\""},     {"", "\"\""},                 {"x\ty", "\"x\\ty\""},  {"\u0663x", "\u0663x"},
  };
  for (const auto& c : kKeys) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(formatValue(block({{c.key, integer(1)}})), "{ " + std::string(c.written) + " 1 }");
    EXPECT_TRUE(sameValue(roundTrip(block({{c.key, integer(1)}})), block({{c.key, integer(1)}})));
  }
}

// Each scalar is written as expected and reads back as the same value. The
// tables hold only numbers and literals (or plain functions), which keeps
// their code small.
void expectScalar(const ValuePtr& value, const char* written) {
  SCOPED_TRACE(written);
  EXPECT_EQ(formatValue(value), written);
  EXPECT_TRUE(sameValue(roundTrip(value), value));
}

TEST(Format, ScalarTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* written;
  } floats[] = {
      {1.0, "1.0f"},
      {0.1, "0.1f"},
      {-0.0, "-0.0f"},
      {0.0, "0.0f"},
      {1e21, "1e+21f"},
      {1e20, "100000000000000000000.0f"},
      {1.5e-7, "1.5e-7f"},
      {0.000001, "0.000001f"},
      {100.0, "100.0f"},
      {-2.5, "-2.5f"},
      {5e-324, "5e-324f"},
      {1.7976931348623157e308, "1.7976931348623157e+308f"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : floats) expectScalar(mk<UFloat>(c.value), c.written);
  static constexpr struct {
    const char* exponent;
    const char* mantissa;
    const char* written;
  } kDecimals[] = {
      {"-2", "150", "1.50"},
      {"-2", "-150", "-1.50"},
      {"0", "15", "15e0"},
      {"2", "15", "1.5e3"},
      {"5", "1", "1e5"},
      {"-3", "5", "0.005"},
      {"-6", "5", "0.000005"},
      {"-7", "5", "5e-7"},
      {"-10", "15", "1.5e-9"},
      {"-1", "0", "0.0"},
      {"-100000000000000000000000000", "7", "7e-100000000000000000000000000"},
  };
  for (const auto& c : kDecimals) expectScalar(mk<UDecimal>(Integer(c.exponent), Integer(c.mantissa)), c.written);
  static constexpr struct {
    ValuePtr (*make)();
    const char* written;
  } kOthers[] = {
      {[] { return ValuePtr(mk<UInt>(Integer("-123456789012345678901234567890"))); }, "-123456789012345678901234567890"},
      {[] { return integer(0); }, "0"},
      {[] { return ValuePtr(mk<UBool>(true)); }, "true"},
      {[] { return ValuePtr(mk<UNull>()); }, "null"},
      {[] { return ValuePtr(mk<UBytes>(Bytes("\x01\xab", 2))); }, "~hex:01ab"},
      {[] { return ValuePtr(mk<UBytes>(Bytes())); }, "~hex:"},
      {[] { return ValuePtr(mk<UHash>("sha256", Bytes("\xde\xad", 2))); }, "#sha256:dead"},
      {[] { return ValuePtr(mk<UTimestamp>("2024-13-45T10:20")); }, "2024-13-45T10:20"},
      {[] { return ValuePtr(mk<UReference>("p1")); }, "-> @p1"},
      {[] { return ValuePtr(mk<UIdentifier>("p1")); }, "@p1"},
      {[] { return symbol("female"); }, ":female"},
      {[] { return symbol("5"); }, ":5"},
      {[] { return symbol("2024-01-01"); }, ":2024-01-01"},
      {[] { return symbol("true"); }, ":\"true\""},
      {[] { return symbol("a b"); }, ":\"a b\""},
      {[] { return symbol(""); }, ":\"\""},
      {[] { return ValuePtr(mk<UExtension>("e", integer(5))); }, "!e 5"},
      {[] {
         return ValuePtr(
             mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("w"), IdentifierAnnotation("i")}, integer(5)));
       },
       "w @i 5"},
  };
  for (const auto& c : kOthers) expectScalar(c.make(), c.written);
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

// A document whose output buffer is large enough to be faulted in ahead of
// the writer (8 MiB and more) is written exactly as a small one would be,
// and its text holds no memory beyond what it needs.
TEST(Format, ALargeDocumentIsWrittenAsASmallOneIs) {
  const std::string line(80, 'x');
  std::vector<MapEntry> entries;
  std::string expected = "%pelvox 1\n\n";
  for (int i = 0; i < 150000; ++i) {
    std::string key = std::string("k").append(std::to_string(1000000 + i));
    expected += key + " \"" + line + "\"\n";
    entries.emplace_back(std::move(key), text(line));
  }
  std::string written = formatDocument(PelvoxDocument{PelvoxHeader{1, std::nullopt}, block(std::move(entries))});
  EXPECT_GT(written.size(), 12u << 20);
  EXPECT_TRUE(written == expected);
  // The room left past the text takes what is written into it, and the text
  // stays as it was.
  const std::size_t size = written.size();
  const std::size_t room = written.capacity() - size;
  written.append(room, 'y');
  EXPECT_EQ(written.capacity(), size + room);
  EXPECT_TRUE(std::string_view(written).substr(0, size) == expected);
  EXPECT_EQ(written.find_first_not_of('y', size), std::string::npos);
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


}  // namespace
