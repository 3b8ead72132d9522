// The gate's media rules: media entries and their digests, an owner's links
// and framing rows, and crops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "pelvox/parser.h"
#include "gate/pvox_gate.h"
#include "gate/pvox_gate_checker.h"
#include "gate/pvox_gate_test_support.h"

namespace {

using namespace pvox_gate_test;
using pvox_gate::Checker;

// The sentences of the media collection for one entry `m1 <entry>`.
std::vector<std::string> mediaSentences(const std::string& entries) {
  // The entries go through the parser and the whole gate, not straight to a media rule, so each
  // row also exercises the way a document reaches that rule.
  const auto result = PvoxGate::check(pelvox::parse(documentText("  media {\n" + entries + "\n  }\n")).body);
  std::vector<std::string> out;
  for (const auto& v : result.violations()) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. Sentences
    // begin with the path they are about, so "media.m1.file: ..." is kept and one starting with
    // "persons" is dropped, and the rest of the document cannot disturb a media case.
    if (v.rfind("media", 0) == 0) out.push_back(v);
  }
  // Sorted here and on the expected side, so a case fixes which sentences appear and how often,
  // but not the order in which the gate reports them.
  return sorted(out);
}

TEST(PvoxGateMedia, Entries) {
  // The hex rows below spell the same three bytes: 616263 is "abc" in ASCII, so this digest
  // matches it, while 616264 is "abd" and must not match.
  const std::string abcDigest = base::sha256Hex("abc");
  // An empty expectation means the entry is accepted, and a row lists the complete set of media
  // sentences, so an additional complaint fails it as surely as a missing one. A blank file counts
  // as no path, also when the blanks are a no-break space and a byte order mark. In the chain of
  // three entries only m3 is reported: m2 copies an original, whereas m3 copies m2.
  const std::vector<Case> cases = {
      {"m1 { media-type \"image/jpeg\", file \"scan.jpg\" }", {}},
      {"m1 { media-type \"image/jpeg\", file \" \\t \" }", {"media.m1.file: expected the path or URL the file is at"}},
      {"m1 { media-type \"image/jpeg\", file \"\u00a0\ufeff\" }",
       {"media.m1.file: expected the path or URL the file is at"}},
      {"m1 { media-type \"image/jpeg\", file 12 }", {"media.m1.file: expected the path or URL the file is at"}},
      {"m1 { media-type \"jpeg\", file \"a\" }", {"media.m1.media-type: expected a media type such as image/jpeg"}},
      {"m1 { media-type :image, file \"a\" }", {"media.m1.media-type: expected a media type such as image/jpeg"}},
      {"m1 { file \"a\", size 3 }",
       {"media.m1: :media-type is required", "media.m1: key :size is not defined by this vocabulary"}},
      {"m1 { media-type \"image/png\" }", {"media.m1: no :bytes, no :file and no :identifiers — a picture of nothing"}},
      {"m1 { media-type \"image/png\", identifiers [] }",
       {"media.m1.identifiers: expected one or more {scheme, value} rows"}},
      {"m1 { media-type \"image/png\", identifiers { scheme \"x\" } }",
       {"media.m1.identifiers: expected one or more {scheme, value} rows"}},
      {"m1 { media-type \"image/png\", identifiers [{ scheme \"x\", value \"1\" }] }", {}},
      // Digests: a sha256 that matches, one that does not, one of the wrong
      // length, another algorithm (not verified), and a digest that is no hash.
      {"m1 { media-type \"text/plain\", bytes ~hex:616263, digest #sha256:" + abcDigest + " }", {}},
      {"m1 { media-type \"text/plain\", bytes ~hex:616264, digest #sha256:" + abcDigest + " }",
       {"media.m1: :digest is not the sha256 of :bytes — bytes that are not the file the digest names"}},
      {"m1 { media-type \"text/plain\", bytes ~hex:616263, digest #sha256:ba7816 }",
       {"media.m1: :digest is not the sha256 of :bytes — bytes that are not the file the digest names"}},
      {"m1 { media-type \"text/plain\", bytes ~hex:616263, digest #sha512:00 }", {}},
      {"m1 { media-type \"text/plain\", bytes ~hex:616263, digest \"" + abcDigest + "\" }",
       {"media.m1.digest: expected a hash, written #algorithm:hex"}},
      {"m1 { media-type \"text/plain\", bytes ~hex:616263 }",
       {"media.m1: :bytes with no :digest — bytes nobody can check are the file they claim to be"}},
      {"m1 { media-type \"text/plain\", bytes \"abc\", digest #sha256:" + abcDigest + " }",
       {"media.m1.bytes: expected a byte string"}},
      // Annotations are looked through.
      {"m1 { media-type \"text/plain\", bytes raw ~hex:616263, digest checked #sha256:" + abcDigest + " }", {}},
      {"m1 { media-type \"image/png\", file \"a\", kind :photo }", {}},
      {"m1 { media-type \"image/png\", file \"a\", kind :hologram }",
       {"media.m1.kind: :hologram is in neither media-kinds nor :declared"}},
      {"m1 { media-type \"image/png\", file \"a\", of-record -> @place/x }",
       {"media.m1.of-record: expected a reference to a record, got @place/x"}},
      {"m1 { media-type \"image/png\", file \"a\", sensitivity :restricted-by-law }",
       {"media.m1: :sensitivity :restricted-by-law requires :authority"}},
      // Renditions: of itself, a chain, and a plain one.
      {"m1 { media-type \"image/png\", file \"a\", rendition-of -> @media/m1 }",
       {"media.m1: a rendition of itself — a copy with no original to show"}},
      {"m1 { media-type \"image/png\", file \"a\" }\n"
       "m2 { media-type \"image/png\", file \"b\", rendition-of -> @media/m1 }\n"
       "m3 { media-type \"image/png\", file \"c\", rendition-of -> @media/m2 }",
       {"media.m3: a rendition of @media/m2, which is itself a rendition — a chain of copies has no original to show"}},
      {"m1 { media-type \"image/png\", file \"a\", rendition-of \"m0\" }",
       {"media.m1.rendition-of: expected a reference to a media, not an inline value"}},
      {"m1 \"not a block\"", {"media.m1: expected a block"}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(mediaSentences(c.text), sorted(c.expected)) << c.text;
}

TEST(PvoxGateMedia, CountsEveryBlockEntry) {
  // The middle entry, m2, is the bare number 1 and not a block, so three keys should give a count
  // of 2.
  const auto result =
      PvoxGate::check(pelvox::parse(documentText("  media { m1 { media-type \"image/png\", file \"a\" }, m2 1, m3 { "
                                                 "media-type \"image/png\", file \"b\" } }\n"))
                          .body);
  EXPECT_EQ(result.count("media"), 2);
}

TEST(PvoxGateMedia, HashesTheSameBytesOnce) {
  Checker checker;
  // Two separate values with equal content, and a third of the same length with other content. A
  // store keyed by the value's address would treat the first two as different, and one keyed by
  // length would confuse all three.
  const auto a = pelvox::mk<pelvox::UBytes>(std::string(1000, 'x'));
  const auto b = pelvox::mk<pelvox::UBytes>(std::string(1000, 'x'));
  const auto c = pelvox::mk<pelvox::UBytes>(std::string(1000, 'y'));
  const std::string* first = checker.sha256Of(*a);
  // Asserted, not merely expected, because the next line dereferences the pointer.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, base::sha256(std::string(1000, 'x')));
  // Compares pointers and not text: getting the same address back shows that the stored digest is
  // returned, where equal text could also come from hashing again.
  EXPECT_EQ(checker.sha256Of(*a), first);
  EXPECT_EQ(checker.sha256Of(*b), first);  // same content, other value: the stored digest
  EXPECT_NE(checker.sha256Of(*c), first);
}

// Runs the owner rule on `owner` with the given renditions.
std::vector<std::string> ownerSentences(const std::string& owner, std::vector<std::string> renditions = {}) {
  // Each call starts with a new Checker, so violations and renditions from one row cannot leak
  // into the next.
  Checker checker;
  // Has to happen before mediaRefs runs, since the rule finds renditions by looking in this set
  // and no media collection is read here. Entries are written without the @, as in "media/m3".
  for (auto& r : renditions) checker.renditions.insert(r);
  // Kept in a local so the parsed value outlives the plain pointer taken from it on the next line.
  // That pointer is dereferenced unchecked, so the owner text must be a block.
  const auto block = value(owner);
  checker.mediaRefs(*pelvox::as<pelvox::UMap>(block), "persons.p1");
  return sorted(checker.violations);
}

TEST(PvoxGateMedia, OwnerLinksAndFraming) {
  // Indices in the sentences count from 0 and refer to the list as written, with refused rows
  // included. A picture the owner does not link is reported on each of its rows, not as framed
  // twice. A primary row with no media at all gets two sentences, one for the missing link and one
  // for not being first. A primary false is refused but does not use up the single primary row, so
  // the true one after it passes.
  const std::vector<Case> cases = {
      {"{ media [-> @media/m1, -> @media/m2], framing [{ of -> @media/m1, primary true }, { of -> @media/m2 }] }", {}},
      {"{ media [-> @media/m1, -> @media/m3] }",
       {"persons.p1.media[1]: @media/m3 is a rendition — link its original, and a reader shows the rendition for it"}},
      {"{ media -> @media/m1 }", {"persons.p1.media: expected a list of references to :media entries"}},
      {"{ media [-> @place/x, \"m1\"] }",
       {"persons.p1.media[0]: expected a reference to a media, got @place/x",
        "persons.p1.media[1]: expected a reference to a media, not an inline value"}},
      {"{ media [-> @media/m1], framing [] }", {"persons.p1.framing: expected a list of one or more framing rows"}},
      {"{ media [-> @media/m1], framing { of -> @media/m1 } }",
       {"persons.p1.framing: expected a list of one or more framing rows"}},
      {"{ media [-> @media/m1], framing [\"row\", { of -> @media/m1, scale 2 }] }",
       {"persons.p1.framing[0]: expected a framing row",
        "persons.p1.framing[1]: key :scale is not defined by this vocabulary"}},
      {"{ media [-> @media/m1], framing [{ crop { left 0.1 } }] }", {"persons.p1.framing[0]: :of is required"}},
      {"{ media [-> @media/m1], framing [{ of -> @media/m1 }, { of -> @media/m1 }] }",
       {"persons.p1.framing[1].of: @media/m1 is framed a second time — one link has one frame"}},
      {"{ media [-> @media/m1], framing [{ of -> @media/m2 }, { of -> @media/m2 }] }",
       {"persons.p1.framing[0].of: @media/m2 is not in :media here — a frame of a picture this owner does not link",
        "persons.p1.framing[1].of: @media/m2 is not in :media here — a frame of a picture this owner does not link"}},
      {"{ media [-> @media/m1, -> @media/m3], framing [{ of -> @media/m3 }] }",
       {"persons.p1.media[1]: @media/m3 is a rendition — link its original, and a reader shows the rendition for it",
        "persons.p1.framing[0].of: @media/m3 is a rendition — frame its original"}},
      // Primary rows.
      {"{ media [-> @media/m1, -> @media/m2], framing [{ of -> @media/m2, primary true }] }",
       {"persons.p1.framing[0].primary: @media/m2 is not the first entry of :media — the picture shown first is "
        "listed first"}},
      {"{ media [-> @media/m1, -> @media/m2], framing [{ of -> @media/m1, primary true }, "
       "{ of -> @media/m2, primary true }] }",
       {"persons.p1.framing[1].primary: a second :primary row in the same list"}},
      {"{ media [-> @media/m1, -> @media/m2], framing [{ of -> @media/m2, primary false }, "
       "{ of -> @media/m1, primary true }] }",
       {"persons.p1.framing[0].primary: false is refused — absence already says it"}},
      {"{ media [-> @media/m1], framing [{ of -> @media/m1, primary \"yes\" }] }",
       {"persons.p1.framing[0].primary: expected true"}},
      {"{ framing [{ of -> @media/m1, primary true }] }",
       {"persons.p1.framing[0].of: @media/m1 is not in :media here — a frame of a picture this owner does not link",
        "persons.p1.framing[0].primary: @media/m1 is not the first entry of :media — the picture shown first is "
        "listed first"}},
      // Title and note.
      {"{ media [-> @media/m1], framing [{ of -> @media/m1, title \"\", note 3 }] }",
       {"persons.p1.framing[0].title: expected text", "persons.p1.framing[0].note: expected text"}},
      {"{ media [-> @media/m1], framing [{ of -> @media/m1, title \"Wedding\", note \"\" }] }", {}},
  };
  // Media m3 is a rendition for every row of the table, while m1 and m2 are originals.
  for (const auto& c : cases) EXPECT_EQ(ownerSentences(c.text, {"media/m3"}), sorted(c.expected)) << c.text;

  Checker checker;
  // Calls framing directly, without mediaRefs, to look at the tally. The temporary value lives
  // until the end of the full statement, so the pointer into it stays valid during the call.
  checker.framing(*pelvox::as<pelvox::UMap>(
                      value("{ media [-> @media/m1], framing [{ of -> @media/m1 }, 2, { of -> @media/m1 }] }")),
                  "events.e1");
  // Three rows are written, but the bare 2 is not a block and is left out. The repeated m1 row
  // still counts although it is a violation, which gives 2.
  EXPECT_EQ(checker.counts, (std::vector<std::pair<std::string, std::int64_t>>{{"framing", 2}}));
}

// Repeats the duplicate and missing-link rules on lists of 40 entries, so the answers have to stay
// the same however the checker looks up links when a list is long.
TEST(PvoxGateMedia, LongLinkAndFramingLists) {
  std::string media = "media [";
  std::string framing = "framing [";
  // Links and frames m0 to m39 in the same order, which makes rows 0 to 39 correct. Every link is
  // followed by a comma, the last one too, so the parser has to accept a trailing comma before the
  // closing bracket.
  for (int i = 0; i < 40; ++i) {
    media += "-> @media/m" + std::to_string(i) + ", ";
    framing += "{ of -> @media/m" + std::to_string(i) + " }, ";
  }
  // These become rows 40, 41 and 42. They repeat the last link, name a picture just past the end
  // of the links, and repeat the first link, so both ends of the list are covered.
  framing += "{ of -> @media/m39 }, { of -> @media/m40 }, { of -> @media/m0 }";
  EXPECT_EQ(ownerSentences("{ " + media + "], " + framing + "] }"),
            sorted({"persons.p1.framing[40].of: @media/m39 is framed a second time — one link has one frame",
                    "persons.p1.framing[41].of: @media/m40 is not in :media here — a frame of a picture this owner "
                    "does not link",
                    "persons.p1.framing[42].of: @media/m0 is framed a second time — one link has one frame"}));
}

std::vector<std::string> cropSentences(const std::string& crop) {
  Checker checker;
  // Passes the value as it comes, without casting it to a block, because crop itself must answer
  // for input such as a list. The "w" is just the path that opens each sentence.
  checker.crop(value(crop).get(), "w");
  return sorted(checker.violations);
}

std::string outOfRange(const std::string& edge, const std::string& number) {
  // The number is given as the checker prints it, not as the document spells it: an edge written 1
  // is reported as 1.0, and 1e21 as 1e+21.
  return "w." + edge + ": is " + number +
         ", and an edge is the fraction of the picture left out, from 0 up to but not including 1";
}

TEST(PvoxGateMedia, Crops) {
  // 400 nines. Behind "0." they are so close to 1 that the nearest double is 1.0, which is out of
  // range. With the exponent -398 the same digits come to 100.0.
  const std::string nines(400, '9');
  // A 1 and 399 zeros, 400 digits in all. Behind "0." this is simply 0.1 and is accepted, although
  // the digits read as an integer would overflow a double.
  const std::string oneThenZeros = "1" + std::string(399, '0');
  // Opposite edges must add up to less than 1: 0.25 and 0.7 pass with 0.95, while 0.5 and 0.5
  // leave no width. Zero is a stated edge, so a value that underflows to 0 is accepted, but an
  // empty block is not. The rows also fix how numbers are printed: -0.000001 stays in plain digits
  // and -1e-7 takes an exponent, and 123456789012345678901 appears rounded to the digits a double
  // needs.
  const std::vector<Case> cases = {
      {"{ left 0 }", {}},
      {"{ left 0.1, top 0.25, right 0.2, bottom 0.7 }", {}},
      {"{}", {"w: states no edge — a crop of the whole picture says only what no crop says"}},
      {"[]", {"w: expected a block of edges"}},
      {"{ scale 2 }", {"w: key :scale is not defined by this vocabulary"}},
      {"{ left 0.5, right 0.5 }", {"w: :left and :right leave nothing of the picture's width"}},
      {"{ top 0.6, bottom 0.75 }", {"w: :top and :bottom leave nothing of the picture's height"}},
      {"{ top 1 }", {outOfRange("top", "1.0")}},
      {"{ top 1.0 }", {outOfRange("top", "1.0")}},
      {"{ left 1.25 }", {outOfRange("left", "1.25")}},
      {"{ left -0.5 }", {outOfRange("left", "-0.5")}},
      {"{ left 2 }", {outOfRange("left", "2.0")}},
      {"{ left 1e21 }", {outOfRange("left", "1e+21")}},
      {"{ left 123456789012345678901 }", {outOfRange("left", "123456789012345680000.0")}},
      {"{ left -1e-7 }", {outOfRange("left", "-1e-7")}},
      {"{ left -0.000001 }", {outOfRange("left", "-0.000001")}},
      // An out-of-range edge is not kept for the sum.
      {"{ left 0.5, right 1 }", {outOfRange("right", "1.0")}},
      // Not numbers: a float, a text, a symbol.
      {"{ left 0.5f }", {"w.left: expected a number"}},
      {"{ left \"0.5\", right :half }", {"w.left: expected a number", "w.right: expected a number"}},
      {"{ left nan }", {"w.left: expected a number"}},
      // Magnitudes far outside a double go straight to infinity or zero.
      {"{ left 1e999999999 }", {outOfRange("left", "inf")}},
      {"{ left -1e999999999 }", {outOfRange("left", "-inf")}},
      {"{ left 1e-999999999 }", {}},
      {"{ left 1" + std::string(400, '0') + " }", {outOfRange("left", "inf")}},
      // A long mantissa with a matching exponent is an ordinary number.
      {"{ left 0." + nines + " }", {outOfRange("left", "1.0")}},
      {"{ left 0." + oneThenZeros + " }", {}},
      {"{ left 0." + oneThenZeros + ", right 0." + nines + " }", {outOfRange("right", "1.0")}},
      {"{ left -" + nines + "e-400 }", {outOfRange("left", "-1.0")}},
      {"{ left " + nines + "e-398 }", {outOfRange("left", "100.0")}},
      {"{ left 1.5" + std::string(400, '0') + "e-310 }", {}},
      {"{ left -1.5" + std::string(400, '0') + "e-310 }", {outOfRange("left", "-1.5e-310")}},
  };
  // Some rows hold more than 400 digits, so the failure message shows only the first 60
  // characters.
  for (const auto& c : cases) EXPECT_EQ(cropSentences(c.text), sorted(c.expected)) << c.text.substr(0, 60);
}

TEST(PvoxGateMedia, FractionsOfEdges) {
  struct Number {
    pelvox::ValuePtr value;
    double expected;
  };
  // UDecimal takes the exponent first and then the mantissa: (-2, 25) is 25 times 10 to the -2, or
  // 0.25, and (3, 2) is 2000. The row with exponent -400 has a 400-digit mantissa, so neither part
  // fits a double although the result is 0.1. The last exponent is far beyond 64 bits and must
  // yield 0 without the power being computed.
  const Number numbers[] = {
      {pelvox::mk<pelvox::UInt>(0), 0.0},
      {pelvox::mk<pelvox::UDecimal>(-1, 5), 0.5},
      {pelvox::mk<pelvox::UDecimal>(-2, 25), 0.25},
      {pelvox::mk<pelvox::UDecimal>(3, 2), 2000.0},
      {pelvox::mk<pelvox::UDecimal>(-320, 1), 1e-320},  // 10^320 overflows a double: exact digits instead
      {pelvox::mk<pelvox::UDecimal>(pelvox::Integer(-400), pelvox::Integer("1" + std::string(399, '0'))), 0.1},
      {pelvox::mk<pelvox::UDecimal>(pelvox::Integer("-100000000000000000000000000000000000000000"), pelvox::Integer(7)),
       0.0},
  };
  for (const auto& n : numbers) {
    const auto fraction = pvox_gate::_fraction(n.value.get());
    ASSERT_TRUE(fraction.has_value());
    // Exact equality is intended: the fraction has to be the very double the literal denotes, with
    // no tolerance for a rounding error picked up by scaling in steps.
    EXPECT_EQ(*fraction, n.expected);
  }
  const auto huge = pvox_gate::_fraction(
      pelvox::mk<pelvox::UDecimal>(pelvox::Integer("100000000000000000000000000000000000000000"), pelvox::Integer(-3))
          .get());
  ASSERT_TRUE(huge.has_value());
  // The sign of the mantissa must survive the overflow: -3 with an enormous exponent gives minus
  // infinity, which a range test can still refuse as below 0.
  EXPECT_TRUE(std::isinf(*huge) && *huge < 0);
  // A binary float has no fraction here even when its value is exactly 0.5, which is why the crop
  // row with 0.5f expects "expected a number".
  EXPECT_FALSE(pvox_gate::_fraction(pelvox::mk<pelvox::UFloat>(0.5).get()).has_value());
  // A null pointer gives an empty result instead of being dereferenced, so a caller may pass on a
  // value it did not find.
  EXPECT_FALSE(pvox_gate::_fraction(nullptr).has_value());
}

}  // namespace
