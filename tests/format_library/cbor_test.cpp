// Canonical CBOR encoding: fixed byte vectors, key order, float widths,
// integers beyond 64 bits, errors and nesting limits.
#include "cbor_test_support.h"

namespace {

using namespace cbor_test;

// One row of a table test. The hex may hold blanks between its digits, since expectCases
// normalises it, and the name is used only to say which row failed.
struct Case {
  const char* name;
  ValuePtr value;
  const char* hex;
};

// The expected text goes through compact, so both sides have been written by base::toHex and the
// spacing of the table cannot cause a mismatch. A row that differs does not stop the loop, but an
// exception from the encoder ends the whole test.
void expectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(hexOf(c.value), compact(c.hex)) << c.name;
}

// In a head byte the top three bits give the kind of item and the low five its argument, or the
// width of the argument that follows. So da opens a tag with a four-byte number, and 00 01 11 d4
// is tag 70100. Decimal 1.50 is c4 (tag 4) over 82 (a pair): 21 is the exponent -2, stored as
// -1-(-2) = 1, and 18 96 is the mantissa 150. A mantissa of 2^64 no longer fits an integer head
// and becomes a tagged byte string inside the same pair.
TEST(CborEncode, Scalars) {
  expectCases({
      {"null", mk<UNull>(), "f6"},
      {"true", mk<UBool>(true), "f5"},
      {"false", mk<UBool>(false), "f4"},
      {"empty text", text(""), "60"},
      {"empty sequence", seq({}), "80"},
      {"empty map", map({}), "a0"},
      {"text é", text("é"), "62 c3 a9"},
      {"empty bytes", mk<UBytes>(""), "40"},
      {"bytes", mk<UBytes>(bytesOf("01020304")), "44 01 02 03 04"},
      {"symbol", mk<USymbol>("x"), "da 00 01 11 d4 61 78"},
      {"identifier", mk<UIdentifier>("p1"), "da 00 01 11 d6 62 70 31"},
      {"reference", mk<UReference>("p1"), "da 00 01 11 d7 62 70 31"},
      {"timestamp", mk<UTimestamp>("2024-05"), "da 00 01 11 da 67 32 30 32 34 2d 30 35"},
      {"hash", mk<UHash>("sha256", bytesOf("0102")), "da 00 01 11 d8 82 66 73 68 61 32 35 36 42 01 02"},
      {"extension", mk<UExtension>("ext", mk<UInt>(1)), "da 00 01 11 d9 82 63 65 78 74 01"},
      {"decimal 1.50", mk<UDecimal>(-2, 150), "c4 82 21 18 96"},
      {"decimal 1.5", mk<UDecimal>(-1, 15), "c4 82 20 0f"},
      {"decimal with big mantissa", mk<UDecimal>(Integer(0), Integer("18446744073709551616")),
       "c4 82 00 c2 49 01 00 00 00 00 00 00 00 00"},
  });
}

// Equal numeric value must not merge kinds: integer 1 is 01, float 1.0 is f9 3c 00 and the decimal
// is tag 4 over [0, 1]. The sign of zero counts as well, f9 00 00 against f9 80 00, so treating
// two floats as the same because == holds would be wrong here.
TEST(CborEncode, DistinctKindsOfTheSameNumberDiffer) {
  EXPECT_NE(hexOf(mk<UInt>(1)), hexOf(mk<UFloat>(1.0)));
  EXPECT_NE(hexOf(mk<UInt>(1)), hexOf(mk<UDecimal>(0, 1)));
  EXPECT_NE(hexOf(mk<UFloat>(1.0)), hexOf(mk<UDecimal>(0, 1)));
  EXPECT_NE(hexOf(mk<UFloat>(0.0)), hexOf(mk<UFloat>(-0.0)));
}

// The rows sit on both sides of each change of head width: 23 fits the head byte, 24 needs one
// more byte, 256 two, 65536 four and 2^32 eight. A negative n is stored as -1-n, so -1000 becomes
// 999 = 03 e7, and -2^64 still fits as eight ff bytes. Beyond that the magnitude moves into a byte
// string without leading zeros under c2 or c3; 2^64 takes nine bytes, hence 49.
TEST(CborEncode, Integers) {
  expectCases({
      {"0", integer("0"), "00"},
      {"23", integer("23"), "17"},
      {"24", integer("24"), "18 18"},
      {"255", integer("255"), "18 ff"},
      {"256", integer("256"), "19 01 00"},
      {"65535", integer("65535"), "19 ff ff"},
      {"65536", integer("65536"), "1a 00 01 00 00"},
      {"2^32-1", integer("4294967295"), "1a ff ff ff ff"},
      {"2^32", integer("4294967296"), "1b 00 00 00 01 00 00 00 00"},
      {"2^63", integer("9223372036854775808"), "1b 80 00 00 00 00 00 00 00"},
      {"2^64-1", integer("18446744073709551615"), "1b ff ff ff ff ff ff ff ff"},
      {"2^64", integer("18446744073709551616"), "c2 49 01 00 00 00 00 00 00 00 00"},
      {"2^72", integer("4722366482869645213696"), "c2 4a 01 00 00 00 00 00 00 00 00 00"},
      {"-1", integer("-1"), "20"},
      {"-24", integer("-24"), "37"},
      {"-25", integer("-25"), "38 18"},
      {"-256", integer("-256"), "38 ff"},
      {"-257", integer("-257"), "39 01 00"},
      {"-2^63", integer("-9223372036854775808"), "3b 7f ff ff ff ff ff ff ff"},
      {"-2^64", integer("-18446744073709551616"), "3b ff ff ff ff ff ff ff ff"},
      {"-2^64-1", integer("-18446744073709551617"), "c3 49 01 00 00 00 00 00 00 00 00"},
      {"64-bit constructor", mk<UInt>(std::int64_t{-1000}), "39 03 e7"},
  });
}

// A narrower width counts only if it holds exactly the same number. 1 + 2^-10 uses the last of the
// ten fraction bits of a half and gives f9 3c 01. 1 + 2^-11 lies midway between two halves and
// moves to single. 1 + 2^-24 is one bit past the 23 of a single and stays double. Accepting a
// rounded result would change the value, and for 65520 it would even give infinity.
TEST(CborEncode, FloatsTakeTheShortestExactWidth) {
  // NaN is unequal to itself, so an exactness check made with == alone would reject it at each
  // width. The NaN rows expect the single form f9 7e 00 whatever the sign, payload or quiet bit,
  // as otherwise a NaN would have several encodings.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  expectCases({
      {"1.0", mk<UFloat>(1.0), "f9 3c 00"},
      {"1.5", mk<UFloat>(1.5), "f9 3e 00"},
      {"-2.0", mk<UFloat>(-2.0), "f9 c0 00"},
      {"65504", mk<UFloat>(65504.0), "f9 7b ff"},
      {"65520 (rounds to infinity in half)", mk<UFloat>(65520.0), "fa 47 7f f0 00"},
      {"100000", mk<UFloat>(100000.0), "fa 47 c3 50 00"},
      {"0.1", mk<UFloat>(0.1), "fb 3f b9 99 99 99 99 99 9a"},
      {"smallest half subnormal", mk<UFloat>(5.960464477539063e-8), "f9 00 01"},
      {"three half subnormal units", mk<UFloat>(3 * 5.960464477539063e-8), "f9 00 03"},
      {"smallest half normal", mk<UFloat>(6.103515625e-05), "f9 04 00"},
      {"half of the smallest half subnormal", mk<UFloat>(std::ldexp(1.0, -25)), "fa 33 00 00 00"},
      {"1 + 2^-10 (half exact)", mk<UFloat>(1.0 + std::ldexp(1.0, -10)), "f9 3c 01"},
      {"1 + 2^-11 (a half tie)", mk<UFloat>(1.0 + std::ldexp(1.0, -11)), "fa 3f 80 10 00"},
      {"1 + 2^-23 (single exact)", mk<UFloat>(1.0 + std::ldexp(1.0, -23)), "fa 3f 80 00 01"},
      {"1 + 2^-24 (double only)", mk<UFloat>(1.0 + std::ldexp(1.0, -24)), "fb 3f f0 00 00 10 00 00 00"},
      {"smallest single subnormal", mk<UFloat>(std::ldexp(1.0, -149)), "fa 00 00 00 01"},
      {"largest single", mk<UFloat>(3.4028234663852886e+38), "fa 7f 7f ff ff"},
      {"beyond single range", mk<UFloat>(1e300), "fb 7e 37 e4 3c 88 00 75 9c"},
      {"largest double", mk<UFloat>(std::numeric_limits<double>::max()), "fb 7f ef ff ff ff ff ff ff"},
      {"smallest double subnormal", mk<UFloat>(std::numeric_limits<double>::denorm_min()),
       "fb 00 00 00 00 00 00 00 01"},
      {"0.0", mk<UFloat>(0.0), "f9 00 00"},
      {"-0.0", mk<UFloat>(-0.0), "f9 80 00"},
      {"infinity", mk<UFloat>(inf), "f9 7c 00"},
      {"minus infinity", mk<UFloat>(-inf), "f9 fc 00"},
      {"quiet NaN", mk<UFloat>(nan), "f9 7e 00"},
      {"negative NaN", mk<UFloat>(-nan), "f9 7e 00"},
      {"NaN with a payload", mk<UFloat>(std::bit_cast<double>(std::uint64_t{0x7ff0000000000123})), "f9 7e 00"},
      {"signalling NaN, negative", mk<UFloat>(std::bit_cast<double>(std::uint64_t{0xfff4000000000000})),
       "f9 7e 00"},
  });
}

// The length in the head is that of the repaired text, not of the text as held. "a" with a stray
// byte is two bytes in memory, but 1 + 3 = 4 in the output, hence head 64. The three bytes of the
// encoded surrogate become one replacement character together, so that text has 1 + 3 + 1 = 5
// bytes.
TEST(CborEncode, TextsAreUtf8AndMalformedPartsBecomeReplacementCharacters) {
  expectCases({
      {"ascii", text("IETF"), "64 49 45 54 46"},
      {"four-byte character", text("\xF0\x90\x85\x91"), "64 f0 90 85 91"},
      // A lone surrogate carried in a text (its three-byte form) is written
      // as one U+FFFD.
      {"encoded lone surrogate", text("a\xED\xA0\x80z"), "65 61 ef bf bd 7a"},
      {"stray continuation byte", text("a\x80"), "64 61 ef bf bd"},
      {"truncated sequence at the end", text("\xC3"), "63 ef bf bd"},
  });
  // Repair makes a text three times longer than held: the output grows past
  // the size the encoder planned for.
  Bytes expected = bytesOf("82 7a 00 04 93 e0");
  // Each of the 100000 bad bytes is replaced separately and takes three bytes, which makes the
  // 300000 = 0x000493e0 announced in the 7a head.
  for (int i = 0; i < 100000; ++i) expected += bytesOf("ef bf bd");
  // A short text after the long one checks that the encoder still writes at the right position
  // once the output has outgrown its plan.
  expected += bytesOf("61 78");
  EXPECT_EQ(pelvox::encode(seq({text(std::string(100000, '\xFF')), text("x")})), expected);
}

TEST(CborEncode, HeadsOfEveryWidth) {
  // Cuts the encoding down to its head, so long contents need no long expected string. A head of
  // another width still shows, because its first byte would differ: 77 is a text of length 23, 78
  // says that one length byte follows, 79 two and 5a four.
  const auto headOf = [](const ValuePtr& v, std::size_t headBytes) {
    return base::toHex(pelvox::encode(v).substr(0, headBytes));
  };
  EXPECT_EQ(headOf(text(std::string(23, 'a')), 1), "77");
  EXPECT_EQ(headOf(text(std::string(24, 'a')), 2), "7818");
  EXPECT_EQ(headOf(text(std::string(256, 'a')), 3), "790100");
  EXPECT_EQ(headOf(mk<UBytes>(std::string(65536, 'x')), 5), "5a00010000");
  EXPECT_EQ(headOf(seq(std::vector<ValuePtr>(24, mk<UNull>())), 2), "9818");
  std::vector<MapEntry> entries;
  // The keys k0 to k299 have to differ, because a repeated key makes encoding fail. The count 300
  // is 0x012c, the two bytes after b9.
  for (int i = 0; i < 300; ++i) entries.emplace_back(std::string("k").append(base::formatInt(i)), mk<UNull>());
  EXPECT_EQ(headOf(map(std::move(entries)), 3), "b9012c");
}

// Each item is a three-byte head, 59 03 e8 for 1000 bytes, and its content. With the outer head 99
// 0b b8 for 3000 items the output comes to 3 + 3000 * 1003 = 3009003 bytes.
TEST(CborEncode, LongOutputGrowsTheBufferWithoutLosingBytes) {
  // 3000 byte strings of 1000 bytes each: the buffer doubles many times and
  // several writes straddle its old end.
  std::vector<ValuePtr> items;
  Bytes expected = bytesOf("99 0b b8");
  for (int i = 0; i < 3000; ++i) {
    // Neighbouring chunks get different fill bytes, so a chunk that is lost, repeated or displaced
    // by the growing buffer shows up. With equal chunks such a mistake could go unnoticed.
    Bytes chunk(1000, static_cast<char>(i % 251));
    items.push_back(mk<UBytes>(chunk));
    expected += bytesOf("59 03 e8");
    expected += chunk;
  }
  EXPECT_EQ(pelvox::encode(seq(std::move(items))), expected);
}

// Keys are ordered by their encoded bytes, and the head with the length comes first. So "b" (61
// 62) precedes "aa" (62 61 61), although a plain text comparison would put "aa" first.
TEST(CborEncode, MapKeysComeInLengthFirstOrder) {
  EXPECT_EQ(hexOf(map({{"b", mk<UInt>(1)}, {"aa", mk<USymbol>("x")}})),
            compact("a2 61 62 01 62 61 61 da 00 01 11 d4 61 78"));
  // The same entries in the other order and marked as unordered must give identical bytes: neither
  // the order given nor the flag may reach the output.
  EXPECT_EQ(hexOf(map({{"aa", mk<USymbol>("x")}, {"b", mk<UInt>(1)}}, false)),
            compact("a2 61 62 01 62 61 61 da 00 01 11 d4 61 78"));

  // a, b, aa, ab, zz, é (two UTF-8 bytes, so after zz), then longer keys;
  // built in reverse so that the sort does the work.
  const std::vector<std::string> order = {"a", "b", "aa", "ab", "zz", "é", "aaa", std::string(23, 'k'),
                                          std::string(24, 'a')};
  std::vector<MapEntry> entries;
  for (auto it = order.rbegin(); it != order.rend(); ++it) entries.emplace_back(*it, mk<UNull>());
  // Head of a map with nine pairs. The expected bytes are then put together in the listed order,
  // which leaves the sorting to the encoder alone.
  Bytes expected = bytesOf("a9");
  // The last two keys cross a change of head width: 23 letters have head 77, 24 letters have 78
  // 18. The shorter key still comes first, although its letter k sorts after a.
  for (const auto& key : order) {
    Bytes keyEncoding = pelvox::encode(text(key));
    expected += keyEncoding + bytesOf("f6");
  }
  EXPECT_EQ(pelvox::encode(map(std::move(entries))), expected);
}

TEST(CborEncode, LayoutCommentsAndOrderAreNotEncoded) {
  // Only the body is encoded, so the header line that one of the two sources carries stays out of
  // the comparison.
  const auto body = [](std::string_view source) { return pelvox::encode(pelvox::parse(source).body); };
  EXPECT_EQ(body("%pelvox 1 first\na 1\nb [1, 2] -- after\n"),
            body("-- leading\nb [\n  1\n  -- between\n  2\n]\na 1\n-- trailing\n"));

  std::vector<MapEntry> withComments = {MapEntry("x", mk<UInt>(1), {"note"}), MapEntry("y", mk<UInt>(2))};
  // Differs from the plain map in three ways at once: a comment on an entry, a comment at the end
  // and the unordered flag. The plain map also lists its entries the other way round, so equal
  // bytes show that none of this is encoded.
  const auto commented = mk<UMap>(withComments, std::vector<std::string>{"end"}, false);
  const auto plain = map({{"y", mk<UInt>(2)}, {"x", mk<UInt>(1)}});
  EXPECT_EQ(pelvox::encode(commented), pelvox::encode(plain));
}

TEST(CborEncode, TableEncodesAsThePlainSequenceOfItsRows) {
  // The first line of the table names the columns, and these become the keys of each following
  // row. The plain source swaps born and name in its first row, so the comparison relies on key
  // sorting too.
  const auto table = pelvox::parse("rows [\n  | name born\n  | \"Anna\" 1820\n  | \"Per\" 1822 -- note\n]\n").body;
  const auto plain = pelvox::parse("rows [\n  { born 1820, name \"Anna\" }\n  { name \"Per\", born 1822 }\n]\n").body;
  EXPECT_EQ(pelvox::encode(table), pelvox::encode(plain));

  // The same by hand: columns and unordered rows against ordered rows.
  const auto row = [](int born, bool ordered) {
    return map({{"name", text("Anna")}, {"born", mk<UInt>(born)}}, ordered);
  };
  // The column names are given to the sequence as a second argument and only describe its layout.
  // If they were encoded, this table and the plain sequence of the same rows would be two
  // different values.
  const auto handTable = mk<USeq>(std::vector<ValuePtr>{row(1820, false), row(1821, false)},
                                  std::vector<std::string>{"name", "born"});
  EXPECT_EQ(pelvox::encode(handTable), pelvox::encode(seq({row(1820, true), row(1821, true)})));
}

TEST(CborEncode, AnnotatedValues) {
  // Encodes as tag 70101 over a pair: first the sequence of annotations, then the value. In the
  // expected bytes the first 82 is the pair, the second the two annotations in the order given
  // here, and the final 61 78 is the text.
  const auto annotated = mk<UAnnotated>(
      std::vector<Annotation>{SymbolAnnotation("primary"), IdentifierAnnotation("p1")}, text("x"));
  EXPECT_EQ(hexOf(annotated), compact("da 00 01 11 d5 82 82 da 00 01 11 d4 67 70 72 69 6d 61 72 79 "
                                      "da 00 01 11 d6 62 70 31 61 78"));
}

// Tag numbers use the same head widths as integers: 0 fits into c0, 64 needs d8 40, 70107 needs da
// and 2^64-1 needs db. That last number is beyond a signed 64-bit integer, which is why it is
// built from text.
TEST(CborEncode, TaggedValues) {
  expectCases({
      {"tag 64 over bytes", mk<UTagged>(64, mk<UBytes>(bytesOf("0102ff"))), "d8 40 43 01 02 ff"},
      {"tag 70107", mk<UTagged>(70107, mk<UNull>()), "da 00 01 11 db f6"},
      {"tag 2^64-1", mk<UTagged>(Integer("18446744073709551615"), mk<UNull>()), "db ff ff ff ff ff ff ff ff f6"},
      {"tag 0", mk<UTagged>(0, text("a")), "c0 61 61"},
  });
}

TEST(CborEncode, TypedArrayOfRfc8746FigureOne) {
  // ^u16:2x3 [2, 4, 8, 4, 16, 256]: tag 40 over [[2, 3], tag 65 over the
  // twelve big-endian bytes].
  const auto elements = mk<UTagged>(65, mk<UBytes>(bytesOf("0002 0004 0008 0004 0010 0100")));
  // Outer tag d8 28, then a pair of the dimensions (82 02 03) and the tagged bytes. The byte
  // string has head 4c, length twelve, for 2 * 3 elements of two bytes each.
  const auto shaped = mk<UTagged>(40, seq({seq({mk<UInt>(2), mk<UInt>(3)}), elements}));
  const std::string figureOne = compact("d8 28 82 82 02 03 d8 41 4c 00 02 00 04 00 08 00 04 00 10 01 00");
  EXPECT_EQ(hexOf(shaped), figureOne);

  // The same through the library's builder and through the text syntax.
  const auto u16 = pelvox::typedArrayKindByName("u16");
  // The optional is dereferenced below, so the test has to stop here if the kind is not found.
  ASSERT_TRUE(u16.has_value());
  EXPECT_EQ(hexOf(pelvox::buildTypedArray(*u16, std::vector<std::uint64_t>{2, 3},
                                          bytesOf("0002 0004 0008 0004 0010 0100"), 6, {})),
            figureOne);
  const auto body = pelvox::parse("a ^u16:2x3 [2, 4, 8, 4, 16, 256]\n").body;
  // The array is taken back out of the parsed body, so that the comparison leaves out the map and
  // the key around it.
  EXPECT_EQ(hexOf(pelvox::as<UMap>(body)->get("a")), figureOne);
}

TEST(CborEncode, Errors) {
  expectFailure(map({{"a", mk<UInt>(1)}, {"a", mk<UInt>(2)}}), "map contains duplicate keys");
  std::vector<MapEntry> many;
  // i % 19 repeats only k0, at i = 0 and i = 19. The two equal keys are the first and last of
  // twenty entries, so comparing neighbours in the order given would miss them.
  for (int i = 0; i < 20; ++i) many.emplace_back(std::string("k").append(base::formatInt(i % 19)), mk<UInt>(i));
  expectFailure(map(std::move(many)), "map contains duplicate keys");
  // Two different malformed keys that both encode as U+FFFD are the same key.
  expectFailure(map({{"\xED\xA0\x80", mk<UInt>(1)}, {"\xED\xB0\x80", mk<UInt>(2)}}), "map contains duplicate keys");
  // The duplicate lies in a map below the root, and both its entries hold null: the check covers
  // nested maps, and equal values do not excuse a repeated key.
  expectFailure(seq({mk<UInt>(1), map({{"x", mk<UNull>()}, {"x", mk<UNull>()}})}), "map contains duplicate keys");

  expectFailure(mk<UAnnotated>(std::vector<Annotation>{}, mk<UNull>()), "annotated value has no annotations");
  // 2^64 is one more than an eight-byte argument can hold. An integer of that size can change to
  // the byte string form, but a tag number has no such way out and must fail.
  expectFailure(mk<UTagged>(Integer("18446744073709551616"), mk<UNull>()), "CBOR argument exceeds 64 bits");
  // A tag number below zero has no CBOR form.
  expectFailure(mk<UTagged>(Integer(-1), mk<UNull>()), "CBOR tag number is negative");
}

// A chain of nested values built from the inside out. It takes itself apart
// from the outside in, so destroying a very deep chain never recurses.
TEST(CborEncode, NestingIsLimitedTo1024Levels) {
  // The leaf counts as a level: 1023 sequences around an integer make 1024 levels and pass, and
  // one more sequence makes 1025.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).root()));
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(1024).root(), "value nested deeper than 1024");
  // An empty sequence as the innermost value counts as one level, just like a scalar, although it
  // has no items to descend into.
  EXPECT_NO_THROW(pelvox::encode(Chain(seq({})).wrapInSeq(1023).root()));

  // Maps, annotations and extensions count a level each, like sequences.
  const auto inMap = [](ValuePtr v) -> ValuePtr { return map({{"k", std::move(v)}}); };
  const auto annotate = [](ValuePtr v) -> ValuePtr {
    return mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("a")}, std::move(v));
  };
  const auto extend = [](ValuePtr v) -> ValuePtr { return mk<UExtension>("e", std::move(v)); };
  for (const auto& make : {std::function<ValuePtr(ValuePtr)>(inMap), std::function<ValuePtr(ValuePtr)>(annotate),
                           std::function<ValuePtr(ValuePtr)>(extend)}) {
    // What counts is the depth of values, not of CBOR items. An annotated value is written as a
    // tag over a pair that holds another sequence, yet it uses up a single level, so 1023 wrappers
    // still pass.
    EXPECT_NO_THROW(pelvox::encode(Chain(mk<UNull>()).wrap(make, 1023).root()));
    expectFailure(Chain(mk<UNull>()).wrap(make, 1024).root(), "value nested deeper than 1024");
  }

  // A far deeper tree fails just the same, without exhausting the stack.
  expectFailure(Chain(mk<UNull>()).wrapInSeq(200000).root(), "value nested deeper than 1024");
}

TEST(CborEncode, TaggedContentDoesNotCountTowardsTheTreeLimit) {
  // A typed array (three levels inside its tags) at level 1024.
  const auto typedArray = mk<UTagged>(
      70107, seq({mk<UBytes>(bytesOf("05")),
                  mk<UTagged>(40, seq({seq({mk<UInt>(1), mk<UInt>(3)}), mk<UTagged>(64, mk<UBytes>(bytesOf("010003")))}))}));
  // The outer tag stands at level 1024, the last one allowed, and what lies inside it is not
  // charged to the levels above. One more sequence puts the tag itself at 1025, which fails.
  EXPECT_NO_THROW(pelvox::encode(Chain(typedArray).wrapInSeq(1023).root()));
  expectFailure(Chain(typedArray).wrapInSeq(1024).root(), "value nested deeper than 1024");
}

TEST(CborEncode, ContentBelowATagIsLimitedTo1024Levels) {
  // The tag's content lies one level below the tag: 1024 levels encode, the
  // 1025th fails, wherever the tag stands in the tree.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).wrapInTag(1).root()));
  // The tag is the root here and still the value fails: 1024 sequences and the leaf are 1025
  // levels of content below it.
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(1024).wrapInTag(1).root(), "value nested deeper than 1024");
  // 1000 sequences, the tag, 1023 sequences and the leaf are 2025 levels in all. This passes
  // because the part above the tag and the part below it each stay within their own limit.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).wrapInTag(1).wrapInSeq(1000).root()));

  // Tags inside a tag do not start the count again: tags count as levels
  // below the outermost one.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(600).wrapInTag(1).wrapInSeq(422).wrapInTag(1).root()));
  // Below the outermost tag lie 423 sequences, the inner tag, 600 sequences and the leaf: 1025
  // levels. With 422 sequences, as above, the sum is 1024 and passes.
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(600).wrapInTag(1).wrapInSeq(423).wrapInTag(1).root(),
                "value nested deeper than 1024");
  // With tags alone, the outermost starts the count and the others use it up, so a huge chain of
  // them ends in the usual error.
  expectFailure(Chain(mk<UNull>()).wrapInTag(200000).root(), "value nested deeper than 1024");
}


}  // namespace
