// Canonical CBOR encoding: fixed byte vectors, key order, float widths,
// integers beyond 64 bits, errors and nesting limits, encodings kept by
// containers and copied when written again, and the RFC 8949
// Appendix A vectors that the value model can express.
#include "pelvox/cbor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/utf8.h"
#include "cbor_impl.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"
#include "patch_impl.h"
#include "pelvox/typedarray.h"
#include "support/test_support.h"

namespace {

using pelvox::Annotation;
using pelvox::Bytes;
using pelvox::IdentifierAnnotation;
using pelvox::Integer;
using pelvox::MapEntry;
using pelvox::mk;
using pelvox::PelvoxException;
using pelvox::SymbolAnnotation;
using pelvox::UAnnotated;
using pelvox::UBool;
using pelvox::UBytes;
using pelvox::UDecimal;
using pelvox::UExtension;
using pelvox::UFloat;
using pelvox::UHash;
using pelvox::UIdentifier;
using pelvox::UInt;
using pelvox::UMap;
using pelvox::UNull;
using pelvox::UReference;
using pelvox::USeq;
using pelvox::USymbol;
using pelvox::UTagged;
using pelvox::UText;
using pelvox::UTimestamp;
using pelvox::ValuePtr;

std::string hexOf(const ValuePtr& value) { return base::toHex(pelvox::encode(value)); }

// Hex digits with optional blanks between them, to bytes.
Bytes bytesOf(std::string_view hex) {
  Bytes out;
  int pending = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (pending < 0) {
      pending = digit;
    } else {
      out.push_back(static_cast<char>(pending * 16 + digit));
      pending = -1;
    }
  }
  return out;
}
std::string compact(std::string_view hex) { return base::toHex(bytesOf(hex)); }

ValuePtr integer(std::string_view decimal) { return mk<UInt>(Integer(std::string(decimal))); }
ValuePtr text(std::string s) { return mk<UText>(std::move(s)); }
ValuePtr seq(std::vector<ValuePtr> items) { return mk<USeq>(std::move(items)); }
ValuePtr map(std::vector<MapEntry> entries, bool ordered = true) {
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, ordered);
}

void expectFailure(const ValuePtr& value, const std::string& message) {
  try {
    pelvox::encode(value);
    ADD_FAILURE() << "expected failure: " << message;
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 1);
  }
}

struct Case {
  const char* name;
  ValuePtr value;
  const char* hex;
};

void expectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(hexOf(c.value), compact(c.hex)) << c.name;
}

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

TEST(CborEncode, DistinctKindsOfTheSameNumberDiffer) {
  EXPECT_NE(hexOf(mk<UInt>(1)), hexOf(mk<UFloat>(1.0)));
  EXPECT_NE(hexOf(mk<UInt>(1)), hexOf(mk<UDecimal>(0, 1)));
  EXPECT_NE(hexOf(mk<UFloat>(1.0)), hexOf(mk<UDecimal>(0, 1)));
  EXPECT_NE(hexOf(mk<UFloat>(0.0)), hexOf(mk<UFloat>(-0.0)));
}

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

TEST(CborEncode, FloatsTakeTheShortestExactWidth) {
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
  for (int i = 0; i < 100000; ++i) expected += bytesOf("ef bf bd");
  expected += bytesOf("61 78");
  EXPECT_EQ(pelvox::encode(seq({text(std::string(100000, '\xFF')), text("x")})), expected);
}

TEST(CborEncode, HeadsOfEveryWidth) {
  const auto headOf = [](const ValuePtr& v, std::size_t headBytes) {
    return base::toHex(pelvox::encode(v).substr(0, headBytes));
  };
  EXPECT_EQ(headOf(text(std::string(23, 'a')), 1), "77");
  EXPECT_EQ(headOf(text(std::string(24, 'a')), 2), "7818");
  EXPECT_EQ(headOf(text(std::string(256, 'a')), 3), "790100");
  EXPECT_EQ(headOf(mk<UBytes>(std::string(65536, 'x')), 5), "5a00010000");
  EXPECT_EQ(headOf(seq(std::vector<ValuePtr>(24, mk<UNull>())), 2), "9818");
  std::vector<MapEntry> entries;
  for (int i = 0; i < 300; ++i) entries.emplace_back("k" + base::formatInt(i), mk<UNull>());
  EXPECT_EQ(headOf(map(std::move(entries)), 3), "b9012c");
}

TEST(CborEncode, LongOutputGrowsTheBufferWithoutLosingBytes) {
  // 3000 byte strings of 1000 bytes each: the buffer doubles many times and
  // several writes straddle its old end.
  std::vector<ValuePtr> items;
  Bytes expected = bytesOf("99 0b b8");
  for (int i = 0; i < 3000; ++i) {
    Bytes chunk(1000, static_cast<char>(i % 251));
    items.push_back(mk<UBytes>(chunk));
    expected += bytesOf("59 03 e8");
    expected += chunk;
  }
  EXPECT_EQ(pelvox::encode(seq(std::move(items))), expected);
}

TEST(CborEncode, MapKeysComeInLengthFirstOrder) {
  EXPECT_EQ(hexOf(map({{"b", mk<UInt>(1)}, {"aa", mk<USymbol>("x")}})),
            compact("a2 61 62 01 62 61 61 da 00 01 11 d4 61 78"));
  EXPECT_EQ(hexOf(map({{"aa", mk<USymbol>("x")}, {"b", mk<UInt>(1)}}, false)),
            compact("a2 61 62 01 62 61 61 da 00 01 11 d4 61 78"));

  // a, b, aa, ab, zz, é (two UTF-8 bytes, so after zz), then longer keys;
  // built in reverse so that the sort does the work.
  const std::vector<std::string> order = {"a", "b", "aa", "ab", "zz", "é", "aaa", std::string(23, 'k'),
                                          std::string(24, 'a')};
  std::vector<MapEntry> entries;
  for (auto it = order.rbegin(); it != order.rend(); ++it) entries.emplace_back(*it, mk<UNull>());
  Bytes expected = bytesOf("a9");
  for (const auto& key : order) {
    Bytes keyEncoding = pelvox::encode(text(key));
    expected += keyEncoding + bytesOf("f6");
  }
  EXPECT_EQ(pelvox::encode(map(std::move(entries))), expected);
}

TEST(CborEncode, LayoutCommentsAndOrderAreNotEncoded) {
  const auto body = [](std::string_view source) { return pelvox::encode(pelvox::parse(source).body); };
  EXPECT_EQ(body("%pelvox 1 first\na 1\nb [1, 2] -- after\n"),
            body("-- leading\nb [\n  1\n  -- between\n  2\n]\na 1\n-- trailing\n"));

  std::vector<MapEntry> withComments = {MapEntry("x", mk<UInt>(1), {"note"}), MapEntry("y", mk<UInt>(2))};
  const auto commented = mk<UMap>(withComments, std::vector<std::string>{"end"}, false);
  const auto plain = map({{"y", mk<UInt>(2)}, {"x", mk<UInt>(1)}});
  EXPECT_EQ(pelvox::encode(commented), pelvox::encode(plain));
}

TEST(CborEncode, TableEncodesAsThePlainSequenceOfItsRows) {
  const auto table = pelvox::parse("rows [\n  | name born\n  | \"Anna\" 1820\n  | \"Per\" 1822 -- note\n]\n").body;
  const auto plain = pelvox::parse("rows [\n  { born 1820, name \"Anna\" }\n  { name \"Per\", born 1822 }\n]\n").body;
  EXPECT_EQ(pelvox::encode(table), pelvox::encode(plain));

  // The same by hand: columns and unordered rows against ordered rows.
  const auto row = [](int born, bool ordered) {
    return map({{"name", text("Anna")}, {"born", mk<UInt>(born)}}, ordered);
  };
  const auto handTable = mk<USeq>(std::vector<ValuePtr>{row(1820, false), row(1821, false)},
                                  std::vector<std::string>{"name", "born"});
  EXPECT_EQ(pelvox::encode(handTable), pelvox::encode(seq({row(1820, true), row(1821, true)})));
}

TEST(CborEncode, AnnotatedValues) {
  const auto annotated = mk<UAnnotated>(
      std::vector<Annotation>{SymbolAnnotation("primary"), IdentifierAnnotation("p1")}, text("x"));
  EXPECT_EQ(hexOf(annotated), compact("da 00 01 11 d5 82 82 da 00 01 11 d4 67 70 72 69 6d 61 72 79 "
                                      "da 00 01 11 d6 62 70 31 61 78"));
}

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
  const auto shaped = mk<UTagged>(40, seq({seq({mk<UInt>(2), mk<UInt>(3)}), elements}));
  const std::string figureOne = compact("d8 28 82 82 02 03 d8 41 4c 00 02 00 04 00 08 00 04 00 10 01 00");
  EXPECT_EQ(hexOf(shaped), figureOne);

  // The same through the library's builder and through the text syntax.
  const auto u16 = pelvox::typedArrayKindByName("u16");
  ASSERT_TRUE(u16.has_value());
  EXPECT_EQ(hexOf(pelvox::buildTypedArray(*u16, std::vector<std::uint64_t>{2, 3},
                                          bytesOf("0002 0004 0008 0004 0010 0100"), 6, {})),
            figureOne);
  const auto body = pelvox::parse("a ^u16:2x3 [2, 4, 8, 4, 16, 256]\n").body;
  EXPECT_EQ(hexOf(pelvox::as<UMap>(body)->get("a")), figureOne);
}

TEST(CborEncode, Errors) {
  expectFailure(map({{"a", mk<UInt>(1)}, {"a", mk<UInt>(2)}}), "map contains duplicate keys");
  std::vector<MapEntry> many;
  for (int i = 0; i < 20; ++i) many.emplace_back("k" + base::formatInt(i % 19), mk<UInt>(i));
  expectFailure(map(std::move(many)), "map contains duplicate keys");
  // Two different malformed keys that both encode as U+FFFD are the same key.
  expectFailure(map({{"\xED\xA0\x80", mk<UInt>(1)}, {"\xED\xB0\x80", mk<UInt>(2)}}), "map contains duplicate keys");
  expectFailure(seq({mk<UInt>(1), map({{"x", mk<UNull>()}, {"x", mk<UNull>()}})}), "map contains duplicate keys");

  expectFailure(mk<UAnnotated>(std::vector<Annotation>{}, mk<UNull>()), "annotated value has no annotations");
  expectFailure(mk<UTagged>(Integer("18446744073709551616"), mk<UNull>()), "CBOR argument exceeds 64 bits");
  // A tag number below zero has no CBOR form.
  expectFailure(mk<UTagged>(Integer(-1), mk<UNull>()), "CBOR tag number is negative");
}

// A chain of nested values built from the inside out. It takes itself apart
// from the outside in, so destroying a very deep chain never recurses.
class Chain {
 public:
  explicit Chain(ValuePtr innermost) { nodes_.push_back(std::move(innermost)); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() {
    while (!nodes_.empty()) nodes_.pop_back();
  }
  Chain& wrapInSeq(int times) {
    for (int i = 0; i < times; ++i) nodes_.push_back(seq({nodes_.back()}));
    return *this;
  }
  Chain& wrapInTag(int times, int tag = 40) {
    for (int i = 0; i < times; ++i) nodes_.push_back(mk<UTagged>(tag, nodes_.back()));
    return *this;
  }
  Chain& wrap(const std::function<ValuePtr(ValuePtr)>& make, int times) {
    for (int i = 0; i < times; ++i) nodes_.push_back(make(nodes_.back()));
    return *this;
  }
  const ValuePtr& root() const { return nodes_.back(); }

 private:
  std::vector<ValuePtr> nodes_;
};

TEST(CborEncode, NestingIsLimitedTo1024Levels) {
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).root()));
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(1024).root(), "value nested deeper than 1024");
  EXPECT_NO_THROW(pelvox::encode(Chain(seq({})).wrapInSeq(1023).root()));

  // Maps, annotations and extensions count a level each, like sequences.
  const auto inMap = [](ValuePtr v) -> ValuePtr { return map({{"k", std::move(v)}}); };
  const auto annotate = [](ValuePtr v) -> ValuePtr {
    return mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("a")}, std::move(v));
  };
  const auto extend = [](ValuePtr v) -> ValuePtr { return mk<UExtension>("e", std::move(v)); };
  for (const auto& make : {std::function<ValuePtr(ValuePtr)>(inMap), std::function<ValuePtr(ValuePtr)>(annotate),
                           std::function<ValuePtr(ValuePtr)>(extend)}) {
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
  EXPECT_NO_THROW(pelvox::encode(Chain(typedArray).wrapInSeq(1023).root()));
  expectFailure(Chain(typedArray).wrapInSeq(1024).root(), "value nested deeper than 1024");
}

TEST(CborEncode, ContentBelowATagIsLimitedTo1024Levels) {
  // The tag's content lies one level below the tag: 1024 levels encode, the
  // 1025th fails, wherever the tag stands in the tree.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).wrapInTag(1).root()));
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(1024).wrapInTag(1).root(), "value nested deeper than 1024");
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(1023).wrapInTag(1).wrapInSeq(1000).root()));

  // Tags inside a tag do not start the count again: tags count as levels
  // below the outermost one.
  EXPECT_NO_THROW(pelvox::encode(Chain(mk<UInt>(1)).wrapInSeq(600).wrapInTag(1).wrapInSeq(422).wrapInTag(1).root()));
  expectFailure(Chain(mk<UInt>(1)).wrapInSeq(600).wrapInTag(1).wrapInSeq(423).wrapInTag(1).root(),
                "value nested deeper than 1024");
  expectFailure(Chain(mk<UNull>()).wrapInTag(200000).root(), "value nested deeper than 1024");
}

// ---- Encodings kept by containers ----
//
// Containers keep their encoding once written and copy it when written again.
// The reference for every comparison is a fresh copy of the tree that shares
// no container, encoded once, so that it copies nothing.

// The encoding, or the message of the error it fails with.
std::string outcome(const ValuePtr& value) {
  try {
    return "bytes " + base::toHex(pelvox::encode(value));
  } catch (const PelvoxException& e) {
    return "error " + e.message();
  }
}

// The same through the encoding in pieces, joined.
std::string pieceOutcome(const ValuePtr& value) {
  try {
    const auto encoded = pelvox::internal::EncodedPieces::of(value);
    Bytes joined;
    for (const auto piece : encoded->pieces()) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    }
    EXPECT_EQ(joined.size(), encoded->size());
    return "bytes " + base::toHex(joined);
  } catch (const PelvoxException& e) {
    return "error " + e.message();
  }
}

// The tree rebuilt with new containers throughout (scalars may stay shared:
// they keep nothing).
ValuePtr freshCopy(const ValuePtr& v) {
  if (const auto* s = pelvox::as<USeq>(v)) {
    std::vector<ValuePtr> items;
    for (const auto& item : s->items()) items.push_back(freshCopy(item));
    return mk<USeq>(std::move(items));
  }
  if (const auto* m = pelvox::as<UMap>(v)) {
    std::vector<MapEntry> entries;
    for (const auto& entry : m->entries()) entries.emplace_back(entry.key.text(), freshCopy(entry.value));
    return mk<UMap>(std::move(entries), std::vector<std::string>{}, m->ordered());
  }
  if (const auto* a = pelvox::as<UAnnotated>(v)) return mk<UAnnotated>(a->annotations(), freshCopy(a->value()));
  if (const auto* e = pelvox::as<UExtension>(v)) return mk<UExtension>(e->name(), freshCopy(e->value()));
  if (const auto* t = pelvox::as<UTagged>(v)) return mk<UTagged>(t->tag(), freshCopy(t->value()));
  return v;
}

TEST(CborMemo, RandomTreesWithSharedSubtreesEncodeLikeFreshCopies) {
  std::mt19937 rng(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 20; ++round) {
    // Each new value draws its children from the values built before, so
    // subtrees recur at many places and levels. `sizes` bounds how large the
    // unshared copy grows.
    std::vector<ValuePtr> pool;
    std::vector<std::size_t> sizes;
    const auto child = [&]() -> std::pair<ValuePtr, std::size_t> {
      if (pool.empty()) return {text("x"), 1};
      for (;;) {
        const std::size_t i = pool.size() - 1 - pick(std::min<std::size_t>(pool.size(), 12));
        if (sizes[i] < 400 || pick(4) == 0) return {pool[i], sizes[i]};
      }
    };
    for (int i = 0; i < 160; ++i) {
      ValuePtr v;
      std::size_t size = 1;
      switch (pick(10)) {
        case 0:
          v = text(std::string(pick(90), static_cast<char>('a' + pick(26))));
          break;
        case 1:
          // Malformed UTF-8 is repaired in the bytes, memo or not.
          v = text(pick(2) ? "\xED\xA0\x80 and more text to pass the memo threshold of the encoder........"
                           : "\xFF");
          break;
        case 2:
          v = mk<UInt>(static_cast<std::int64_t>(rng()) - 2000000000);
          break;
        case 3:
        case 4: {
          std::vector<ValuePtr> items;
          for (std::size_t k = pick(6); k > 0; --k) {
            auto [c, n] = child();
            items.push_back(c);
            size += n;
          }
          v = seq(std::move(items));
          break;
        }
        case 5:
        case 6: {
          std::vector<MapEntry> entries;
          for (std::size_t k = pick(6); k > 0; --k) {
            auto [c, n] = child();
            // Now and then two keys repeat, and the map cannot be encoded.
            entries.emplace_back("key" + base::formatInt(static_cast<std::int64_t>(pick(40))), c);
            size += n;
          }
          v = map(std::move(entries));
          break;
        }
        case 7: {
          auto [c, n] = child();
          std::vector<Annotation> annotations;
          if (pick(20) != 0) annotations.push_back(SymbolAnnotation("note"));
          v = mk<UAnnotated>(std::move(annotations), c);
          size += n;
          break;
        }
        case 8: {
          auto [c, n] = child();
          v = mk<UExtension>("ext", c);
          size += n;
          break;
        }
        default: {
          auto [c, n] = child();
          v = mk<UTagged>(static_cast<int>(pick(100)), c);
          size += n;
          break;
        }
      }
      pool.push_back(v);
      sizes.push_back(size);
    }
    // Encode in a shuffled order, twice, so that memos are filled at one place
    // and read at others; in odd rounds the memos are filled in pieces.
    std::vector<std::size_t> order(pool.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int pass = 0; pass < 2; ++pass) {
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i : order) {
        const std::string expected = outcome(freshCopy(pool[i]));
        if (round % 2 == 0) {
          ASSERT_EQ(outcome(pool[i]), expected) << "round " << round << " value " << i;
          ASSERT_EQ(pieceOutcome(pool[i]), expected) << "round " << round << " value " << i;
        } else {
          ASSERT_EQ(pieceOutcome(pool[i]), expected) << "round " << round << " value " << i;
          ASSERT_EQ(outcome(pool[i]), expected) << "round " << round << " value " << i;
        }
      }
    }
  }
}

// A subtree spanning `levels` levels whose encoding is large enough to be kept.
ValuePtr deepSubtree(int levels) {
  ValuePtr v = text(std::string(200, 'm'));
  for (int i = 1; i < levels; ++i) v = i % 2 ? seq({v, text(std::string(70, 's'))}) : map({{"k", v}});
  return v;
}

TEST(CborMemo, DepthLimitHoldsWhereverAKeptSubtreeIsPlaced) {
  for (const int height : {1, 2, 3, 40, 700, 1024}) {
    const ValuePtr kept = deepSubtree(height);
    ASSERT_EQ(outcome(kept), outcome(deepSubtree(height)));
    // The outer levels around the subtree: its deepest value reaches level
    // `outer + height`, and only past 1024 does it fail.
    for (const int outer : {1024 - height - 1, 1024 - height, 1024 - height + 1, 1024 - height + 2}) {
      if (outer < 0) continue;
      Chain memoised(kept);
      Chain fresh(deepSubtree(height));
      const std::string expected = outcome(fresh.wrapInSeq(outer).root());
      EXPECT_EQ(outcome(memoised.wrapInSeq(outer).root()), expected)
          << "height " << height << " below " << outer << " levels";
      EXPECT_EQ(expected.rfind(outer + height <= 1024 ? "bytes" : "error value nested deeper than 1024", 0), 0U)
          << "height " << height << " below " << outer << " levels";
    }
  }
}

TEST(CborMemo, KeptSubtreesUnderAndAroundTags) {
  const ValuePtr kept = deepSubtree(30);
  pelvox::encode(kept);
  // Under a tag the content counts its levels from the tag: 1024 below it
  // encode, 1025 fail, the same whether the subtree kept its bytes or not.
  for (const int outer : {993, 994, 995}) {
    Chain memoised(kept);
    Chain fresh(deepSubtree(30));
    memoised.wrapInSeq(outer).wrapInTag(1).wrapInSeq(5);
    fresh.wrapInSeq(outer).wrapInTag(1).wrapInSeq(5);
    EXPECT_EQ(outcome(memoised.root()), outcome(fresh.root())) << outer;
  }
  EXPECT_EQ(outcome(Chain(kept).wrapInSeq(994).wrapInTag(1).root()).rfind("bytes", 0), 0U);
  EXPECT_EQ(outcome(Chain(kept).wrapInSeq(995).wrapInTag(1).root()), "error value nested deeper than 1024");

  // A subtree holding a tag, written at several levels: the levels below the
  // tag are counted from it, never from where the subtree stands.
  const ValuePtr holdingTag =
      seq({text(std::string(100, 't')), Chain(mk<UInt>(1)).wrapInSeq(1000).wrapInTag(9).root()});
  for (const int outer : {0, 1, 500, 1022, 1023}) {
    EXPECT_EQ(outcome(Chain(holdingTag).wrapInSeq(outer).root()),
              outcome(Chain(freshCopy(holdingTag)).wrapInSeq(outer).root()))
        << outer;
  }
}

TEST(CborMemo, ASubtreeThatFailsKeepsNothing) {
  const ValuePtr good = deepSubtree(4);
  const ValuePtr duplicate = map({{"a", text(std::string(100, 'a'))}, {"a", text(std::string(100, 'b'))}});
  const ValuePtr bare = mk<UAnnotated>(std::vector<Annotation>{}, text(std::string(100, 'c')));
  for (const auto& [bad, message] : std::vector<std::pair<ValuePtr, std::string>>{
           {duplicate, "map contains duplicate keys"}, {bare, "annotated value has no annotations"}}) {
    const ValuePtr parent = seq({good, seq({text(std::string(100, 'p')), bad})});
    for (int attempt = 0; attempt < 2; ++attempt) expectFailure(parent, message);
    expectFailure(bad, message);
    EXPECT_EQ(outcome(good), outcome(freshCopy(good)));
  }
}

TEST(CborMemo, PiecesAreThoseOfTheEncoding) {
  const ValuePtr kept = deepSubtree(6);
  pelvox::encode(kept);
  // Kept subtrees are referred to in place; a repeat refers to the same bytes.
  const ValuePtr tree = seq({text("head"), kept, map({{"k", kept}, {"j", text(std::string(40, 'j'))}}), kept});
  EXPECT_EQ(pieceOutcome(tree), outcome(freshCopy(tree)));
  const auto first = pelvox::internal::EncodedPieces::of(tree);
  const auto again = pelvox::internal::EncodedPieces::of(tree);
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *again), first->size());
  EXPECT_TRUE(pelvox::internal::sameEncoding(*first, *pelvox::internal::EncodedPieces::of(freshCopy(tree))));
  // Where two encodings part, and one that is a prefix of the other.
  const ValuePtr changed = seq({text("head"), kept, map({{"k", kept}, {"j", text(std::string(40, 'J'))}}), kept});
  const Bytes a = pelvox::encode(tree);
  const Bytes b = pelvox::encode(changed);
  std::size_t part = 0;
  while (a[part] == b[part]) ++part;
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *pelvox::internal::EncodedPieces::of(changed)), part);
  const auto flat = pelvox::internal::EncodedPieces::of(std::make_shared<const Bytes>(a.substr(0, 10)));
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *flat), 10U);
  EXPECT_FALSE(pelvox::internal::sameEncoding(*first, *flat));
  // Failures are those of the encoder, and checking alone fails alike.
  const ValuePtr bad = seq({kept, map({{"a", kept}, {"a", text("x")}})});
  EXPECT_EQ(pieceOutcome(bad), "error map contains duplicate keys");
  EXPECT_THROW(pelvox::internal::checkEncodable(bad), PelvoxException);
  EXPECT_EQ(pieceOutcome(Chain(kept).wrapInSeq(1024 - 6 + 1).root()), "error value nested deeper than 1024");
  EXPECT_NO_THROW(pelvox::internal::checkEncodable(Chain(kept).wrapInSeq(1024 - 6).root()));
}

// A block large enough to keep its key order rather than its bytes: each
// value keeps its own bytes, so the block's bytes are mostly theirs. Keys of
// several lengths and bytes, so that the length-first order differs from the
// entry order.
ValuePtr largeBlock(int entries, const std::string& note) {
  std::vector<MapEntry> out;
  for (int i = entries; i-- > 0;) {
    out.emplace_back(std::string(static_cast<std::size_t>(i % 7), 'k') + base::formatInt(i * 7919 % 1000),
                     map({{"note", text(note + base::formatInt(i))}, {"pad", text(std::string(60, 'p'))}}));
  }
  return map(std::move(out));
}

TEST(CborMemo, LargeBlocksKeepTheirKeyOrderAndEditsCarryItOver) {
  const ValuePtr block = largeBlock(300, "n");
  const std::string expected = outcome(freshCopy(block));
  EXPECT_EQ(outcome(block), expected);
  ASSERT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(block)));
  EXPECT_EQ(outcome(block), expected);
  EXPECT_EQ(pieceOutcome(block), expected);

  // A value replaced: the edited block has the same keys and takes the order.
  const std::string key = pelvox::as<UMap>(block)->entries()[5].key.asText();
  const std::string path = "\"" + key + "\".note";
  const ValuePtr edited =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("set", path, pelvox::valueAt(block, path), text("changed"))});
  EXPECT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(edited)));
  EXPECT_EQ(outcome(edited), outcome(freshCopy(edited)));
  EXPECT_EQ(pieceOutcome(edited), outcome(freshCopy(edited)));

  // Keys added or dropped: the order is not carried over, and the encoding
  // still follows the new keys.
  const ValuePtr added =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("add", "\"a\"", nullptr, text("first by length"))});
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(added)));
  EXPECT_EQ(outcome(added), outcome(freshCopy(added)));
  const ValuePtr dropped =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("drop", "\"" + key + "\"", pelvox::valueAt(block, "\"" + key + "\""))});
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(dropped)));
  EXPECT_EQ(pieceOutcome(dropped), outcome(freshCopy(dropped)));

  // The same keys at other positions never take the order.
  std::vector<MapEntry> reversed(pelvox::as<UMap>(block)->entries().rbegin(), pelvox::as<UMap>(block)->entries().rend());
  const ValuePtr stranger = map(std::move(reversed));
  pelvox::internal::inheritKeyOrder(*pelvox::as<UMap>(block), *pelvox::as<UMap>(stranger));
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(stranger)));
  EXPECT_EQ(outcome(stranger), outcome(freshCopy(stranger)));

  // The merge of two edits of other values keeps ours' keys and the order.
  const auto setNote = [&](const ValuePtr& from, std::size_t entry, const std::string& note) {
    const std::string p = "\"" + pelvox::as<UMap>(block)->entries()[entry].key.asText() + "\".note";
    return pelvox::editValues(from, {pelvox::PatchOperation("set", p, pelvox::valueAt(from, p), text(note))}).value;
  };
  const auto merged = pelvox::mergeValues(block, setNote(block, 1, "ours"), setNote(block, 200, "theirs"));
  ASSERT_TRUE(merged.conflicts().empty());
  EXPECT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(merged.value())));
  EXPECT_EQ(pieceOutcome(merged.value()), outcome(freshCopy(merged.value())));
}

// Large containers written in pieces keep those pieces, and later writings,
// in pieces or whole, use them instead of visiting the children.
TEST(CborMemo, LargeContainersKeepTheirPieces) {
  std::vector<ValuePtr> items;
  for (int i = 0; i < 150; ++i) {
    // Small maps keep nothing of their own; larger ones keep their bytes.
    items.push_back(i % 3 == 0 ? map({{"n", mk<UInt>(i)}}) : map({{"text", text(std::string(70 + i % 9, 't'))}}));
  }
  const ValuePtr large = seq(std::move(items));
  std::vector<MapEntry> entries;
  for (int i = 0; i < 80; ++i) entries.emplace_back("e" + base::formatInt(i * 37 % 101), i % 2 ? large : text("x"));
  const ValuePtr nested = map(std::move(entries));
  for (const ValuePtr& value : {large, nested}) {
    const std::string expected = outcome(freshCopy(value));
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(pieceOutcome(value), expected);
      EXPECT_EQ(outcome(value), expected);
    }
    const auto first = pelvox::internal::EncodedPieces::of(value);
    const auto second = pelvox::internal::EncodedPieces::of(value);
    ASSERT_EQ(first->pieces().size(), second->pieces().size());
    for (std::size_t i = 0; i < first->pieces().size(); ++i) {
      EXPECT_EQ(first->pieces()[i].data(), second->pieces()[i].data()) << i;
    }
  }
  // The large sequence spans 3 levels: the depth limit holds where it is
  // placed, in pieces or whole, and under tags it is walked as usual.
  for (const int outer : {1020, 1021, 1022}) {
    const std::string expected = outcome(Chain(freshCopy(large)).wrapInSeq(outer).root());
    EXPECT_EQ(expected.rfind(outer + 3 <= 1024 ? "bytes" : "error value nested deeper than 1024", 0), 0U) << outer;
    EXPECT_EQ(pieceOutcome(Chain(large).wrapInSeq(outer).root()), expected) << outer;
    EXPECT_EQ(outcome(Chain(large).wrapInSeq(outer).root()), expected) << outer;
  }
  for (const int outer : {1020, 1021, 1022}) {
    EXPECT_EQ(pieceOutcome(Chain(nested).wrapInSeq(outer - 1).wrapInTag(1).wrapInSeq(2).root()),
              outcome(Chain(freshCopy(nested)).wrapInSeq(outer - 1).wrapInTag(1).wrapInSeq(2).root()))
        << outer;
  }
}

// A tree of more than 1 MiB, whose whole encoding is joined from pieces,
// against its parts encoded one by one: a block is its head, then each key
// and value in length-first key order; a sequence its head and its items.
TEST(CborMemo, LargeTreesEncodeAsTheirPartsDo) {
  std::vector<MapEntry> entries;
  std::vector<std::pair<std::string, ValuePtr>> parts;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "k" + base::formatInt(i * 7 % 3001);
    ValuePtr value = mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(key)},
                                    map({{"note", text(std::string(300 + i % 50, static_cast<char>('a' + i % 26)))},
                                         {"n", mk<UInt>(i)},
                                         {"list", seq({text("x"), mk<UInt>(i), mk<UNull>()})}}));
    entries.emplace_back(key, value);
    parts.emplace_back(key, value);
  }
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
  });
  Bytes block = bytesOf("b9 0b b8");  // a block of 3000 entries
  for (const auto& [key, value] : parts) block += pelvox::encode(seq({text(key)})).substr(1) + pelvox::encode(value);
  const ValuePtr tree = map(std::move(entries));
  const ValuePtr pair = seq({tree, tree});
  ASSERT_GT(block.size(), 1048576U);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pelvox::encode(tree), block);
    EXPECT_EQ(pieceOutcome(tree), "bytes " + base::toHex(block));
    EXPECT_EQ(pelvox::encode(pair), bytesOf("82") + block + block);
  }
}

TEST(CborMemo, ConcurrentEncodingsOfOneTreeAgree) {
  std::vector<MapEntry> people;
  for (int i = 0; i < 2000; ++i) {
    people.emplace_back("p" + base::formatInt(i),
                        map({{"name", text("Person number " + base::formatInt(i))},
                             {"born", mk<UInt>(1700 + i % 300)},
                             {"notes", seq({text(std::string(static_cast<std::size_t>(i % 90), 'n')), mk<UNull>()})}}));
  }
  const ValuePtr tree = map({{"people", map(std::move(people))}});
  const Bytes expected = pelvox::encode(freshCopy(tree));
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // Whole encodings and encodings in pieces, which keep the large block's
    // pieces, race each other.
    threads.emplace_back([&tree, &result] {
      for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0) {
          result = pelvox::encode(tree);
        } else {
          const auto encoded = pelvox::internal::EncodedPieces::of(tree);
          result.clear();
          for (const auto piece : encoded->pieces()) result += piece;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// ---- RFC 8949 Appendix A ----

// A JSON value as read from the vector file; numbers keep their text.
struct Json {
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  std::string text;  // number text or string
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* member(std::string_view key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// A small JSON reader, enough for the trusted vector file.
class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  Json value() {
    skip();
    Json out;
    const char c = s_.at(pos_);
    if (c == '{') {
      out.type = Json::Type::object;
      ++pos_;
      skip();
      if (s_.at(pos_) == '}') {
        ++pos_;
        return out;
      }
      while (true) {
        skip();
        std::string key = string();
        skip();
        expect(':');
        out.members.emplace_back(std::move(key), value());
        skip();
        if (s_.at(pos_++) == '}') return out;
      }
    }
    if (c == '[') {
      out.type = Json::Type::array;
      ++pos_;
      skip();
      if (s_.at(pos_) == ']') {
        ++pos_;
        return out;
      }
      while (true) {
        out.items.push_back(value());
        skip();
        if (s_.at(pos_++) == ']') return out;
      }
    }
    if (c == '"') {
      out.type = Json::Type::string;
      out.text = string();
      return out;
    }
    if (s_.substr(pos_, 4) == "true" || s_.substr(pos_, 5) == "false") {
      out.type = Json::Type::boolean;
      out.boolean = s_[pos_] == 't';
      pos_ += out.boolean ? 4 : 5;
      return out;
    }
    if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
      return out;
    }
    out.type = Json::Type::number;
    const std::size_t start = pos_;
    while (pos_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos) ++pos_;
    out.text = std::string(s_.substr(start, pos_ - start));
    return out;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  void expect(char c) {
    if (s_.at(pos_++) != c) throw std::runtime_error("malformed JSON");
  }
  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_.at(pos_++);
      v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      const char c = s_.at(pos_++);
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = s_.at(pos_++);
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          char32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          base::appendUtf8(out, cp);
          break;
        }
        default: out.push_back(e);
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

ValuePtr fromJson(const Json& j) {
  switch (j.type) {
    case Json::Type::null: return mk<UNull>();
    case Json::Type::boolean: return mk<UBool>(j.boolean);
    case Json::Type::string: return text(j.text);
    case Json::Type::number:
      if (j.text.find_first_of(".eE") != std::string::npos) return mk<UFloat>(*base::parseDouble(j.text));
      return integer(j.text);
    case Json::Type::array: {
      std::vector<ValuePtr> items;
      for (const auto& item : j.items) items.push_back(fromJson(item));
      return seq(std::move(items));
    }
    case Json::Type::object: {
      std::vector<MapEntry> entries;
      for (const auto& [k, v] : j.members) entries.emplace_back(k, fromJson(v));
      return map(std::move(entries));
    }
  }
  return nullptr;
}

// The value of a diagnostic-notation text, for the forms the value model can
// hold: Infinity, -Infinity, NaN, h'…', and a tag over a text, a number or
// bytes. Anything else (simple values, undefined, integer map keys) gives null.
ValuePtr fromDiagnostic(std::string_view d) {
  if (d == "Infinity") return mk<UFloat>(std::numeric_limits<double>::infinity());
  if (d == "-Infinity") return mk<UFloat>(-std::numeric_limits<double>::infinity());
  if (d == "NaN") return mk<UFloat>(std::numeric_limits<double>::quiet_NaN());
  if (d.size() >= 3 && d.substr(0, 2) == "h'" && d.back() == '\'') return mk<UBytes>(bytesOf(d.substr(2, d.size() - 3)));
  if (d.size() >= 2 && d.front() == '"' && d.back() == '"') return text(std::string(d.substr(1, d.size() - 2)));
  const auto open = d.find('(');
  if (open != std::string_view::npos && open > 0 && d.back() == ')' &&
      d.substr(0, open).find_first_not_of("0123456789") == std::string_view::npos) {
    const std::string_view inner = d.substr(open + 1, d.size() - open - 2);
    ValuePtr content;
    if (inner.find_first_not_of("-0123456789") == std::string_view::npos) {
      content = integer(inner);
    } else if (inner.find_first_not_of("-0123456789.e+") == std::string_view::npos) {
      content = mk<UFloat>(*base::parseDouble(inner));
    } else {
      content = fromDiagnostic(inner);
    }
    if (!content) return nullptr;
    return mk<UTagged>(Integer(std::string(d.substr(0, open))), content);
  }
  return nullptr;
}

TEST(CborEncode, Rfc8949AppendixAVectors) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::string source = test_support::readFile(testdata / "cbor" / "appendix_a.json");
  const Json rows = JsonReader(source).value();
  ASSERT_EQ(rows.type, Json::Type::array);

  int checked = 0;
  std::vector<std::string> skipped;
  for (const auto& row : rows.items) {
    const Json* hex = row.member("hex");
    const Json* roundtrip = row.member("roundtrip");
    ASSERT_NE(hex, nullptr);
    // Rows that do not round-trip are other encodings of a value whose
    // canonical form is another row (indefinite lengths, wider floats).
    if (roundtrip == nullptr || !roundtrip->boolean) continue;
    ValuePtr value;
    if (const Json* decoded = row.member("decoded")) {
      value = fromJson(*decoded);
    } else if (const Json* diagnostic = row.member("diagnostic")) {
      value = fromDiagnostic(diagnostic->text);
      if (!value) {
        skipped.push_back(diagnostic->text);
        continue;
      }
    }
    ASSERT_NE(value, nullptr) << hex->text;
    EXPECT_EQ(hexOf(value), hex->text);
    ++checked;
  }
  // Everything but the simple values, undefined and the map with integer
  // keys is expressible.
  EXPECT_EQ(skipped, (std::vector<std::string>{"undefined", "simple(16)", "simple(24)", "simple(255)", "{1: 2, 3: 4}"}));
  EXPECT_GE(checked, 60);
}

}  // namespace
