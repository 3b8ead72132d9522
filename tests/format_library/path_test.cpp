// Value paths: syntax, lookup, positions, resolution and the canonical writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "path_impl.h"
#include "pelvox/parser.h"
#include "pelvox/path.h"

namespace {

using namespace pelvox;
using internal::Segment;
using internal::Segments;

// Checks value paths from text to result: parsing into segments, lookup through annotated blocks
// and sequences, insertion positions, resolving identities to indices, and writing paths back.
// Values come mostly from text through `val`, which parses a one-entry block and takes the entry
// out again; shapes the tests need in nested or duplicated form are built in code. Failures are
// compared as complete messages through `patchMessage`, and numbers as decimal text through
// `intText`. The tests share no state, so they can run in any order.
ValuePtr val(const std::string& text) { return as<UMap>(parse("x " + text).body)->get("x"); }

// Catches PatchException and nothing else, so another exception type escapes and fails the test.
// An action that returns normally yields a text equal to none of the expected messages, which
// makes a missing failure show up as a mismatch.
std::string patchMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const PatchException& e) {
    return e.message();
  }
  return "<no PatchException>";
}

// Strips the annotations first, so an item such as `@b 3` compares as "3". A value of another type
// gives a marker text instead of a null dereference.
std::string intText(const ValuePtr& v) {
  const auto* i = as<UInt>(internal::unannotated(v));
  return i ? i->value().str() : "<not an integer>";
}

TEST(Path, ValidSyntax) {
  struct Case {
    std::string path;
    Segments segments;
  };
  // Quotes, backslashes, "]" and "@" are ordinary characters inside a bare key; a quote matters
  // where it opens the segment. Within quotes a backslash makes the next character literal, so
  // backslash-n gives the letter n, not a line break. Numbers are read by value: "[+3]" is 3 and
  // "[007]" is 7.
  const std::vector<Case> cases = {
      {"", {}},
      {"persons.p1", {Segment::key("persons"), Segment::key("p1")}},
      {"names[0]", {Segment::key("names"), Segment::index(0)}},
      {"events[@e12].date", {Segment::key("events"), Segment::identity("e12"), Segment::key("date")}},
      {"[+3]", {Segment::index(3)}},
      {"[007]", {Segment::index(7)}},
      {"[0][1]", {Segment::index(0), Segment::index(1)}},
      {"a[0].b", {Segment::key("a"), Segment::index(0), Segment::key("b")}},
      {"\"a.b\"[2]", {Segment::key("a.b"), Segment::index(2)}},
      {"x]y", {Segment::key("x]y")}},
      {"@p1", {Segment::key("@p1")}},
      {"a b\\c", {Segment::key("a b\\c")}},
      {"a\"b", {Segment::key("a\"b")}},
      {"\"\"", {Segment::key("")}},
      {"\"q\\\"\\\\\\n\"", {Segment::key("q\"\\n")}},
      {"[@a b.c]", {Segment::identity("a b.c")}},
      {"[9223372036854775807]", {Segment::index(9223372036854775807)}},
      {"[0].\"k\"", {Segment::index(0), Segment::key("k")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(internal::parsePath(c.path), c.segments);
  }
}

TEST(Path, InvalidSyntaxNamesTheWholePath) {
  // The last long number is one past the largest signed 64-bit value, which ValidSyntax accepts.
  // Other cases leave a segment empty, put a key straight after "]" without a dot, or carry text
  // on after a closing quote.
  const std::vector<std::string> invalid = {
      ".a",   "a.",       "a..b",  "a.[0]",  "[0]a",         "\"a\"b",   "\"abc",
      "\"a\\", "[0",       "[]",    "[@]",    "[-1]",         "[1.5]",    "[ 1]",
      "[+]",  "[0x1]",    "a[0]b", "[@x]y",  "[99999999999999999999]", "[9223372036854775808]",
      ".",    "a.\"b\"c", "[",     "a[@]",
  };
  for (const auto& path : invalid) {
    SCOPED_TRACE(path);
    EXPECT_EQ(patchMessage([&] { internal::parsePath(path); }), "invalid path: " + path);
    // The value is a plain integer, so looking up "a..b" step by step would fail at "a" as not
    // being a container. Getting the syntax message instead shows that the complete path is parsed
    // before the value is touched.
    EXPECT_EQ(patchMessage([&] { valueAt(val("1"), path); }), "invalid path: " + path);
  }
}

TEST(Path, RootIsTheValueItselfWithItsAnnotations) {
  auto v = val("person @p1 { a 1 }");
  // Compares pointers: the empty path hands back the same object, annotation layer included, not
  // an equal copy or the block inside.
  EXPECT_EQ(valueAt(v, "").get(), v.get());
}

TEST(Path, LookupLooksThroughAnnotatedContainersButKeepsTheFinalAnnotations) {
  auto annotated = val("outer @o { list wrap [ inner { n 5 }, kept @k 7 ] }");
  auto plain = val("{ list [ { n 5 }, 7 ] }");
  // Passes through three annotated layers (`outer @o`, `wrap`, `inner`) and must reach the same
  // number as the bare tree on the next line.
  EXPECT_EQ(intText(valueAt(annotated, "list[0].n")), "5");
  EXPECT_EQ(intText(valueAt(plain, "list[0].n")), "5");
  auto kept = valueAt(annotated, "list[1]");
  ASSERT_NE(as<UAnnotated>(kept), nullptr);
  // The word and the identifier sit in one list in written order, so index 1 is `k`. The ASSERTs
  // stop the test before a null pointer or a short list is used.
  ASSERT_EQ(as<UAnnotated>(kept)->annotations().size(), 2u);
  EXPECT_EQ(as<UAnnotated>(kept)->annotations()[1].name(), "k");
  EXPECT_EQ(valueAt(annotated, "list[@k]").get(), kept.get());
}

TEST(Path, LookupFailures) {
  auto v = val("{ m { a 1 }, s [ 10, 20, 30 ], t \"x\" }");
  struct Case {
    std::string path;
    std::string message;
  };
  // What the segment meets decides the message: a bracket on a block, or any segment on a text or
  // integer, addresses no container, while a key on a sequence has a message of its own. `s` has
  // three items, so 3 is already out of range for a lookup.
  const std::vector<Case> cases = {
      {"missing", "key missing or ambiguous"},
      {"m.b", "key missing or ambiguous"},
      {"m[0]", "path does not address a container"},
      {"m[@a]", "path does not address a container"},
      {"t.x", "path does not address a container"},
      {"t[0]", "path does not address a container"},
      {"m.a.b", "path does not address a container"},
      {"s.k", "sequence requires numeric position (or unique identity for lookup)"},
      {"s[@a]", "identity missing or ambiguous"},
      {"s[3]", "index out of range"},
      {"s[4]", "index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(patchMessage([&] { valueAt(v, c.path); }), c.message);
  }
  EXPECT_EQ(intText(valueAt(v, "s[2]")), "30");
}

TEST(Path, IdentitiesAcrossAnnotationLayers) {
  // Two items carrying one identifier are ambiguous even with other
  // annotations; an identifier on an inner layer is found; bare words never
  // match; an item with the name on two layers counts once.
  auto ambiguous = val("[ @a big 1, @a small 2, @b 3 ]");
  EXPECT_EQ(patchMessage([&] { valueAt(ambiguous, "[@a]"); }), "identity missing or ambiguous");
  EXPECT_EQ(intText(valueAt(ambiguous, "[@b]")), "3");

  // Built in code to put annotations on two nested layers, since parsed text such as `kept @k 7`
  // collects them in one list. The items are found by "deep", not found by "word" (a symbol, not
  // an identifier), and found once by "twice".
  auto inner = mk<USeq>(std::vector<ValuePtr>{
      mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("outer")},
                     mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("deep")}, mk<UInt>(9))),
      mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("word")}, mk<UInt>(1)),
      mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("twice")},
                     mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("twice")}, mk<UInt>(2)))});
  EXPECT_EQ(intText(valueAt(inner, "[@deep]")), "9");
  EXPECT_EQ(patchMessage([&] { valueAt(inner, "[@word]"); }), "identity missing or ambiguous");
  EXPECT_EQ(intText(valueAt(inner, "[@twice]")), "2");
}

TEST(Path, InsertionPositions) {
  auto seq = val("[ 1, 2, @c 3 ]");
  const auto& s = *as<USeq>(seq);
  // The `true` asks for an insertion position, where the length itself is allowed and means
  // appending: 0 to 3 for three items. Without it 3 fails, and 4 fails either way because it would
  // leave a gap.
  EXPECT_EQ(internal::index(s, Segment::index(3), true), 3u);
  EXPECT_EQ(patchMessage([&] { internal::index(s, Segment::index(3)); }), "index out of range");
  EXPECT_EQ(patchMessage([&] { internal::index(s, Segment::index(4), true); }), "index out of range");
  EXPECT_EQ(patchMessage([&] { internal::index(s, Segment::key("k"), true); }),
            "sequence requires numeric position (or unique identity for lookup)");
  // An identity is never an insertion point; a missing one is reported as missing.
  EXPECT_EQ(patchMessage([&] { internal::index(s, Segment::identity("c"), true); }),
            "sequence requires numeric position (or unique identity for lookup)");
  // The identity is searched for before it is refused as a position: "c" exists and gets the
  // message about numeric positions, "zz" does not and is reported as missing.
  EXPECT_EQ(patchMessage([&] { internal::index(s, Segment::identity("zz"), true); }), "identity missing or ambiguous");
}

TEST(Path, DuplicateKeysAreAmbiguous) {
  // Only code can build such a block; small and indexed blocks alike.
  for (int extra : {0, 20}) {
    std::vector<MapEntry> entries;
    entries.emplace_back("k", mk<UInt>(1));
    // The fillers e0 to e19 go between the two `k` entries, so with 20 extras the duplicates are
    // far apart, and with none they are neighbours.
    for (int i = 0; i < extra; ++i) entries.emplace_back(std::string("e").append(std::to_string(i)), mk<UInt>(i));
    entries.emplace_back("k", mk<UInt>(2));
    ValuePtr map = mk<UMap>(std::move(entries));
    EXPECT_EQ(patchMessage([&] { valueAt(map, "k"); }), "key missing or ambiguous");
  }
}

TEST(Path, ResolveReplacesIdentitiesButLeavesTheTargetOfAnAddition) {
  auto v = val("{ s [ @a { x 1 }, @b { x 2 } ] }");
  EXPECT_EQ(internal::resolvePath(v, internal::parsePath("s[@b].x")),
            (Segments{Segment::key("s"), Segment::index(1), Segment::key("x")}));
  EXPECT_EQ(internal::resolvePath(v, internal::parsePath("s[@b]")), (Segments{Segment::key("s"), Segment::index(1)}));
  // `s` has two items, yet index 5 passes: the last segment may name a place that does not exist
  // yet, as the new key on the next line does.
  EXPECT_EQ(internal::resolvePath(v, internal::parsePath("s[5]")), (Segments{Segment::key("s"), Segment::index(5)}));
  EXPECT_EQ(internal::resolvePath(v, internal::parsePath("new")), (Segments{Segment::key("new")}));
  // An identity in last place must still be found, because without a match there is no index to
  // put in its stead.
  EXPECT_EQ(patchMessage([&] { internal::resolvePath(v, internal::parsePath("s[@zz]")); }),
            "identity missing or ambiguous");
  EXPECT_EQ(patchMessage([&] { internal::resolvePath(v, internal::parsePath("s[@zz].x")); }),
            "identity missing or ambiguous");
}

TEST(Path, CanonicalWriterQuotesEveryKeyAndRoundTrips) {
  // Paths grow from the left: each call appends one segment to the path it is given, and an empty
  // path gets no leading dot.
  EXPECT_EQ(internal::indexPath(internal::keyPath(internal::keyPath("", "persons"), "p1"), 0),
            "\"persons\".\"p1\"[0]");
  EXPECT_EQ(internal::identityPath("\"events\"", "e12"), "\"events\"[@e12]");
  EXPECT_EQ(internal::keyPath("", "a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Left unquoted, many of these would parse as something else: "dot.ted" as two keys, "[0]" as an
  // index, the empty key as an invalid path. The ones with quotes and backslashes check that the
  // writer's escapes undo exactly.
  const std::vector<std::string> keys = {"plain", "with\"quote", "back\\slash", "dot.ted", "open[bracket",
                                         "close]",  "@at",          "",            "\\\"",      "é ü 家",
                                         "[0]",     "\\"};
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const std::string single = internal::keyPath("", key);
    EXPECT_EQ(internal::parsePath(single), (Segments{Segment::key(key)}));
    // Covers a key after an index, giving the form "k"[2]."k", where the dot has to be written
    // again.
    const std::string nested = internal::keyPath(internal::indexPath(internal::keyPath("", key), 2), key);
    EXPECT_EQ(internal::parsePath(nested), (Segments{Segment::key(key), Segment::index(2), Segment::key(key)}));
    // Through a real lookup too.
    std::vector<MapEntry> entries;
    entries.emplace_back(key, mk<UInt>(42));
    ValuePtr map = mk<UMap>(std::move(entries));
    EXPECT_EQ(intText(valueAt(map, single)), "42");
  }
}

}  // namespace
