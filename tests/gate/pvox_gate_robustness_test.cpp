// The gate never throws and never crashes, whatever value tree it is given:
// random trees of every kind (null children, annotations, repeated keys,
// malformed text, huge numbers) and deep ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gate/pvox_gate.h"
#include "gate/pvox_gate_checker.h"

namespace {

using pelvox::mk;
using pelvox::ValuePtr;

// Keys the rules look for, so that random blocks reach deep into them.
const char* const kKeys[] = {
    "conforms", "title", "status", "at", "researcher", "scope", "sources", "records", "places", "personas",
    "persons", "events", "relations", "groups", "dna-tests", "dna-matches", "arguments", "searches", "questions",
    "naming-practices", "declared", "coverage", "rights", "doc", "follows", "clipping", "media", "extends", "value",
    "nearest", "means", "identifiers", "media-type", "bytes", "file", "digest", "kind", "sensitivity", "authority",
    "of-record", "rendition-of", "of", "crop", "primary", "note", "left", "top", "right", "bottom", "framing",
    "from", "confidence", "because", "argument", "state", "superseded-by", "conflicts", "handling", "evidence",
    "record", "says", "bearing", "originality", "informant", "directness", "searched", "calendar", "form",
    "earliest", "latest", "within", "as-written", "derived-from", "over", "emits", "m1", "p1", "\xff\xfe", ""};
// Shared by every kind that needs a string: text, symbols, references, hash algorithms,
// annotations, extensions. Some entries fit one kind and are malformed for another, and "\xc3" is
// a UTF-8 lead byte with no continuation byte after it.
const char* const kNames[] = {"proved", "absent", "sha256", "media/m1", "argument/a1", "vocab/genealogy/v0",
                              "presentation", "presentation/summary", "@media/m1", "statuses", "media-kinds",
                              "regnal", "about", "between", "restricted-by-law", "superseded", "", "/", "\xc3"};

// All draws come from one engine, so a seed fixes the whole run. Adding, removing or reordering a
// pick() changes each tree built after it, and a round number from an earlier failure then points
// at different input.
class RandomTrees {
 public:
  explicit RandomTrees(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string name() { return kNames[pick(std::size(kNames))]; }

  pelvox::Integer bigInteger() {
    switch (pick(5)) {
      case 0: return pick(3) - 1;
      // Spans the signed 32-bit range: a draw of 0 gives -2147483648 and the largest draw gives
      // 2147483647.
      case 1: return pelvox::Integer(std::int64_t(rng_()) - (1ll << 31));
      // One to 600 nines, so most of these values are far too large for 64 bits.
      case 2: return pelvox::Integer(std::string(1 + pick(600), '9')) * (pick(2) ? 1 : -1);
      case 3: return pelvox::Integer("1" + std::string(1 + pick(40), '0')) * (pick(2) ? 1 : -1);
      default: return -pick(500);
    }
  }

  ValuePtr scalar() {
    // Twelve kinds of scalar and, for the thirteenth draw, a null pointer, which can then sit in a
    // map, a list or a wrapper, or be the whole tree.
    switch (pick(13)) {
      case 0: return mk<pelvox::UText>(name());
      case 1: return mk<pelvox::UInt>(bigInteger());
      case 2: return mk<pelvox::UFloat>(pick(2) ? 0.5 : std::numeric_limits<double>::quiet_NaN());
      case 3: return mk<pelvox::UDecimal>(bigInteger(), bigInteger());
      case 4: return mk<pelvox::UBool>(pick(2) == 0);
      case 5: return mk<pelvox::UNull>();
      case 6: return mk<pelvox::UBytes>(std::string(static_cast<std::size_t>(pick(40)), 'b'));
      case 7: return mk<pelvox::USymbol>(name());
      case 8: return mk<pelvox::UIdentifier>(name());
      case 9: return mk<pelvox::UReference>(name());
      // Lengths are 0, 16 or 32 bytes. SHA-256 digests have 32, so both well-sized and wrongly
      // sized digests turn up.
      case 10: return mk<pelvox::UHash>(pick(2) ? "sha256" : name(), std::string(static_cast<std::size_t>(pick(3) * 16), 'h'));
      case 11: return mk<pelvox::UTimestamp>("2024-01-01");
      default: return nullptr;
    }
  }

  ValuePtr tree(int depth) {
    // Each recursive call passes depth - 1, so this test is what ends the recursion. One draw in
    // four also stops early, which mixes shallow and deep branches.
    if (depth <= 0 || pick(4) == 0) return scalar();
    switch (pick(6)) {
      case 0:
      case 1: {
        std::vector<pelvox::MapEntry> entries;
        const int n = pick(7);
        // Keys are drawn with replacement, so a map may repeat one. The two arguments may be
        // evaluated in either order, so compilers can build different trees from the same seed.
        for (int i = 0; i < n; ++i) entries.emplace_back(kKeys[pick(std::size(kKeys))], tree(depth - 1));
        return mk<pelvox::UMap>(std::move(entries));
      }
      case 2: {
        std::vector<ValuePtr> items;
        const int n = pick(5);
        for (int i = 0; i < n; ++i) items.push_back(tree(depth - 1));
        return mk<pelvox::USeq>(std::move(items));
      }
      case 3: {
        std::vector<pelvox::Annotation> annotations;
        // The two draws are independent, so a node can carry both annotations, one, or an empty
        // list.
        if (pick(2)) annotations.emplace_back(pelvox::IdentifierAnnotation(name()));
        if (pick(2)) annotations.emplace_back(pelvox::SymbolAnnotation(name()));
        return mk<pelvox::UAnnotated>(std::move(annotations), tree(depth - 1));
      }
      case 4: return mk<pelvox::UTagged>(pick(100), tree(depth - 1));
      default: return mk<pelvox::UExtension>(name(), tree(depth - 1));
    }
  }

  // A body whose subject block holds random values under the root keys.
  ValuePtr document(int depth) {
    std::vector<pelvox::MapEntry> root;
    const int n = pick(30);
    // The first 27 keys, "conforms" to "media", are the root keys. A root key added to kKeys must
    // go inside that prefix and raise this number, or no document will have it at the root.
    for (int i = 0; i < n; ++i) root.emplace_back(kKeys[pick(27)], tree(depth));
    // The subject block must stay the first entry and must be a map: the test below takes
    // entries()[0].value and dereferences it as one.
    std::vector<pelvox::MapEntry> body{{"genealogy", mk<pelvox::UMap>(std::move(root))}};
    if (pick(2)) body.emplace_back("view", tree(2));
    return mk<pelvox::UMap>(std::move(body));
  }

 private:
  std::mt19937 rng_;
};

TEST(PvoxGateRobustness, RandomTreesNeverThrow) {
  RandomTrees random(20240101);
  for (int round = 0; round < 1500; ++round) {
    const ValuePtr tree = random.tree(6);
    const ValuePtr doc = random.document(5);
    // Whatever the document holds, conforms() must agree with an empty violation list. The summary
    // is only called to see that it does not throw.
    EXPECT_NO_THROW({
      const auto a = PvoxGate::check(tree);
      const auto b = PvoxGate::check(doc);
      EXPECT_EQ(b.conforms(), b.violations().empty());
      (void)a.summary();
    }) << "round " << round;

    // The sub-rules that only collection rules reach, on random values.
    pvox_gate::Checker checker;
    // One checker serves all these calls, so run() starts with whatever state the sub-rules left.
    // The tree may be null here.
    EXPECT_NO_THROW({
      checker.assertion(tree.get(), "w");
      checker.evidence(tree.get(), "w");
      checker.date(tree.get(), "w");
      checker.media(tree.get());
      checker.crop(tree.get(), "w");
      if (const auto* block = pvox_gate::_block(tree.get())) {
        // These two take a reference, so they run only when _block() finds a block to dereference.
        checker.sensitivity(*block, "w");
        checker.mediaRefs(*block, "w");
      }
      checker.run(*pelvox::as<pelvox::UMap>(pelvox::as<pelvox::UMap>(doc)->entries()[0].value));
    }) << "round " << round;
  }
}

TEST(PvoxGateRobustness, DeepTrees) {
  // Nesting far beyond what text can hold, through every container kind.
  ValuePtr deep = mk<pelvox::UInt>(1);
  for (int i = 0; i < 3000; ++i) {
    switch (i % 4) {
      case 0: deep = mk<pelvox::USeq>(std::vector<ValuePtr>{deep}); break;
      // Both entries share one child. The 750 map levels therefore give 2^750 paths through a few
      // thousand nodes, and a walk that followed each path would not finish.
      case 1: deep = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"media", deep}, {"from", deep}}); break;
      case 2:
        deep = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation("a")}, deep);
        break;
      default: deep = mk<pelvox::UExtension>("x", deep); break;
    }
  }
  // 3000 annotations around an empty map, so a rule that looks for the block has to peel off every
  // layer first.
  ValuePtr annotations = mk<pelvox::UMap>();
  for (int i = 0; i < 3000; ++i) {
    annotations = mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation("x")}, annotations);
  }
  std::vector<pelvox::MapEntry> root;
  // Each key goes in twice with different values, so the root also has repeated keys.
  for (const char* key : {"media", "declared", "status", "conforms", "persons", "coverage", "doc"}) {
    root.emplace_back(key, deep);
    root.emplace_back(key, annotations);
  }
  const ValuePtr doc = mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{{"g", mk<pelvox::UMap>(std::move(root))}});
  EXPECT_NO_THROW((void)PvoxGate::check(doc));
  EXPECT_NO_THROW((void)PvoxGate::check(deep));
  EXPECT_NO_THROW((void)PvoxGate::check(annotations));
  pvox_gate::Checker checker;
  // The last wrap has i = 2999 and 2999 % 4 is 3, so assertion() meets an extension first. The
  // date and crop rules get the annotation chain.
  EXPECT_NO_THROW({
    checker.assertion(deep.get(), "w");
    checker.date(annotations.get(), "w");
    checker.crop(annotations.get(), "w");
  });
}

}  // namespace
