// The value model: depth, errors and map lookups.
#include <gtest/gtest.h>


#include <algorithm>
#include <thread>

#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/model.h"
#include "pelvox/patch.h"

namespace {

using namespace pelvox;

ValuePtr nestSequences(int levels, ValuePtr inner) {
  for (int i = 0; i < levels; ++i) inner = mk<USeq>(std::vector<ValuePtr>{inner});
  return inner;
}

TEST(ValueDepth, CountsLevels) {
  EXPECT_EQ(valueDepth(mk<UInt>(1)), 1);
  EXPECT_EQ(valueDepth(mk<UMap>(std::vector<MapEntry>{{"a", mk<UInt>(1)}})), 2);
  EXPECT_EQ(valueDepth(mk<UAnnotated>(std::vector<Annotation>{SymbolAnnotation("a")}, mk<UInt>(1))), 2);
  EXPECT_EQ(valueDepth(mk<UExtension>("e", mk<UInt>(1))), 2);
  EXPECT_EQ(valueDepth(nestSequences(1000, mk<UInt>(1))), 1001);
  EXPECT_GT(valueDepth(nestSequences(1024, mk<UInt>(1))), 1024);
  // Far deeper trees are measured without recursion.
  EXPECT_GT(valueDepth(nestSequences(100000, mk<UInt>(1))), 1024);
  // Tagged content is not visited.
  auto tagged = mk<UTagged>(64, nestSequences(5000, mk<UInt>(1)));
  EXPECT_EQ(valueDepth(nestSequences(1023, tagged)), 1024);
}

TEST(Errors, TextForms) {
  EXPECT_EQ(PelvoxException("expected a value", 3, 7).toString(), "3:7: expected a value");
  EXPECT_STREQ(PelvoxException("expected a value", 3, 7).what(), "3:7: expected a value");
  EXPECT_EQ(PelvoxException("x").toString(), "1:1: x");
  EXPECT_EQ(PatchException("key missing or ambiguous").toString(), "PatchException: key missing or ambiguous");
}

TEST(UMap, LookupAndDuplicates) {
  std::vector<MapEntry> entries;
  for (int i = 0; i < 20; ++i) entries.emplace_back("k" + std::to_string(i), mk<UInt>(i));
  entries.emplace_back("k3", mk<UInt>(99));
  auto map = mk<UMap>(std::move(entries), std::vector<std::string>{}, false);
  EXPECT_TRUE(map->hasDuplicateKeys());
  EXPECT_EQ(map->indexOf("k3"), 3u);  // the first entry with the key
  EXPECT_EQ(map->get("missing"), nullptr);
  auto small = mk<UMap>(std::vector<MapEntry>{{"a", mk<UNull>()}, {"a", mk<UNull>()}});
  EXPECT_TRUE(small->hasDuplicateKeys());
  EXPECT_FALSE(mk<UMap>()->hasComments());
  EXPECT_TRUE(mk<UMap>(std::vector<MapEntry>{}, std::vector<std::string>{"x"})->hasComments());
}

TEST(UMap, EveryKeyOfALargeBlockIsFound) {
  std::vector<MapEntry> entries;
  for (int i = 0; i < 1000; ++i) entries.emplace_back("key" + std::to_string(i), mk<UInt>(i));
  entries.emplace_back("key999", mk<UInt>(-1));
  entries.emplace_back("", mk<UInt>(-2));
  const auto map = mk<UMap>(std::move(entries));
  EXPECT_TRUE(map->hasDuplicateKeys());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(map->indexOf("key" + std::to_string(i)), static_cast<std::size_t>(i));
  EXPECT_EQ(map->indexOf(""), 1001u);
  for (const char* absent : {"key", "key1000", "key-1", "Key1", "key0 "}) EXPECT_FALSE(map->indexOf(absent)) << absent;
}

// An entry's comment lines are held by its key: an entry built from another
// entry's key has the lines it is given (none included), never the other's,
// and changing one entry's lines leaves the entry it was copied from alone.
TEST(MapEntry, CommentLinesAreTheEntrysOwn) {
  const MapEntry noted("k", mk<UInt>(1), std::vector<std::string>{"note"});
  const MapEntry plain("k", mk<UInt>(2));
  const std::vector<std::pair<const MapEntry*, std::vector<std::string>>> cases{
      {&noted, {}}, {&noted, {"note"}}, {&noted, {"other", ""}}, {&plain, {"new"}}, {&plain, {}}};
  for (const auto& [from, lines] : cases) {
    const MapEntry built(from->key, mk<UInt>(3), lines);
    EXPECT_EQ(built.comments(), lines);
    EXPECT_EQ(built.key.asText(), "k");
    const auto map = mk<UMap>(std::vector<MapEntry>{built, plain});
    EXPECT_EQ(map->hasComments(), !lines.empty());
    EXPECT_EQ(map->indexOf("k"), 0u);
  }
  MapEntry copy = noted;
  EXPECT_EQ(copy.comments(), std::vector<std::string>{"note"});
  copy.setComments(std::vector<std::string>{"changed"});
  EXPECT_EQ(copy.comments(), std::vector<std::string>{"changed"});
  copy.setComments(CommentLines());
  EXPECT_TRUE(copy.comments().empty());
  EXPECT_EQ(noted.comments(), std::vector<std::string>{"note"});
  EXPECT_TRUE(plain.comments().empty());
}

// A block built from another's keys takes over its index only when the keys
// stand at the same positions; otherwise it builds its own.
TEST(UMap, BlockBuiltFromAnothersKeys) {
  const auto keyed = [](std::vector<std::string> keys) {
    std::vector<MapEntry> entries;
    for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], mk<UInt>(static_cast<int>(i)));
    return entries;
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) keys.push_back(std::string("k").append(std::to_string(i)));
  keys.push_back("k4");
  const auto source = mk<UMap>(keyed(keys));
  std::vector<std::string> moved = keys;
  std::swap(moved[2], moved[20]);
  std::vector<std::string> longer = keys;
  longer.push_back("extra");
  for (const auto& variant : {keys, moved, longer, std::vector<std::string>{"a", "b"}}) {
    const auto built = mk<UMap>(keyed(variant), *source, std::vector<std::string>{"end"}, false);
    EXPECT_EQ(built->hasDuplicateKeys(), variant.size() > 30);
    EXPECT_EQ(built->trailingComments(), std::vector<std::string>{"end"});
    EXPECT_FALSE(built->ordered());
    for (std::size_t i = 0; i < variant.size(); ++i) {
      const std::size_t first = static_cast<std::size_t>(std::find(variant.begin(), variant.end(), variant[i]) - variant.begin());
      ASSERT_EQ(built->indexOf(variant[i]), first) << variant[i];
    }
    EXPECT_FALSE(built->indexOf("absent"));
  }
}

// A block of 100 entries (the fourth with a comment line, a repeated key
// at the end when asked) and the same block with some entries replaced.
struct OverlayFixture {
  static std::vector<MapEntry> people(bool repeated) {
    std::vector<MapEntry> entries;
    for (int i = 0; i < 100; ++i) {
      entries.emplace_back("p" + std::to_string(i), mk<UInt>(i),
                           i == 3 ? std::vector<std::string>{"kept"} : std::vector<std::string>{});
    }
    if (repeated) entries.back() = MapEntry("p0", mk<UInt>(-1));
    return entries;
  }
  // `entries` with the value at each position replaced, or its comment
  // lines when `comment` is set.
  static std::vector<MapEntry> replaced(std::vector<MapEntry> entries, const std::vector<std::size_t>& at,
                                        bool comment = false) {
    for (const std::size_t i : at) {
      MapEntry& entry = entries[i];
      entry = comment ? MapEntry(entry.key, entry.value, std::vector<std::string>{"new"})
                      : MapEntry(entry.key, mk<UText>("changed " + std::to_string(i)), entry.comments());
    }
    return entries;
  }
};

// Everything a reader can ask of a block, as one text.
std::string described(const UMap& map) {
  std::string out = std::to_string(map.size()) + (map.ordered() ? " ordered" : " unordered") +
                    (map.hasComments() ? " comments" : "") + (map.hasDuplicateKeys() ? " repeated" : "") + "\n";
  for (const auto& line : map.trailingComments()) out += "# " + line + "\n";
  for (std::size_t i = 0; i < map.size(); ++i) {
    const MapEntry& entry = map.entryAt(i);
    out += entry.key.asText() + "=" + formatValue(entry.value) + " @" + std::to_string(*map.indexOf(entry.key.asText()));
    for (const auto& line : entry.comments()) out += " #" + line;
    out += "\n";
  }
  const auto& listed = map.entries();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].value != map.entryAt(i).value || listed[i].key.asText() != map.entryAt(i).key.asText() ||
        listed[i].comments() != map.entryAt(i).comments()) {
      out += "entries() differs at " + std::to_string(i) + "\n";
    }
    if (map.get(listed[i].key.asText()) != map.entryAt(*map.indexOf(listed[i].key.asText())).value) {
      out += "get differs at " + std::to_string(i) + "\n";
    }
  }
  out += map.indexOf("absent") || map.get("absent") ? "absent found\n" : "";
  return out;
}

// A block built from another's keys with a few entries changed is held as an
// overlay of it, and reads, encodes, formats and diffs exactly as the same
// block built plainly; past one changed entry in eight it is a plain block.
TEST(UMap, OverlayReadsAsThePlainBlock) {
  using F = OverlayFixture;
  struct Case {
    const char* what;
    std::vector<std::size_t> values;    // positions whose values change
    std::vector<std::size_t> comments;  // positions whose comment lines change
    bool repeated;
    bool overlay;
  };
  std::vector<std::size_t> twelve;
  std::vector<std::size_t> thirteen;
  for (std::size_t i = 0; i < 13; ++i) (i < 12 ? twelve : thirteen).push_back(i * 7);
  thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
  const std::vector<Case> cases{
      {"nothing changed", {}, {}, false, true},
      {"one value", {50}, {}, false, true},
      {"first and last", {0, 99}, {}, false, true},
      {"comment lines only", {}, {3, 60}, false, true},
      {"at the share", twelve, {}, false, true},
      {"past the share", thirteen, {}, false, false},
      {"a repeated key", {10}, {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto under = mk<UMap>(F::people(c.repeated), std::vector<std::string>{"under"}, true);
    const std::vector<MapEntry> wanted = F::replaced(F::replaced(under->entries(), c.values), c.comments, true);
    const auto plain = mk<UMap>(wanted, std::vector<std::string>{"end"}, false);
    std::vector<std::pair<std::size_t, MapEntry>> byPosition;
    std::vector<std::size_t> positions = c.values;
    positions.insert(positions.end(), c.comments.begin(), c.comments.end());
    std::sort(positions.begin(), positions.end());
    for (const std::size_t i : positions) byPosition.emplace_back(i, wanted[i]);
    const std::vector<pelvox::Ref<const UMap>> built{
        mk<UMap>(wanted, under, std::vector<std::string>{"end"}, false),
        mk<UMap>(under, byPosition, std::vector<std::string>{"end"}, false),
    };
    for (const auto& map : built) {
      EXPECT_EQ(map->overlayOf() != nullptr, c.overlay);
      if (map->overlayOf() != nullptr) {
        EXPECT_EQ(map->overlayPositions().size(), positions.size());
      }
      EXPECT_EQ(described(*map), described(*plain));
      if (c.repeated) {
        EXPECT_THROW(encode(map), PelvoxException);
        continue;
      }
      EXPECT_EQ(encode(map), encode(plain));
      EXPECT_EQ(formatValue(map), formatValue(plain));
      EXPECT_TRUE(equalValues(map, plain));
      EXPECT_EQ(formatDocument(diffValues(under, map).toDocument()),
                formatDocument(diffValues(under, plain).toDocument()));
      EXPECT_EQ(formatDocument(diffValues(map, under).toDocument()),
                formatDocument(diffValues(plain, under).toDocument()));
    }
  }
}

// An overlay of an overlay is an overlay of the block underneath; entries put
// back as they were there are no longer counted as changed.
TEST(UMap, OverlayOfAnOverlay) {
  using F = OverlayFixture;
  const auto under = mk<UMap>(F::people(false));
  const auto first = mk<UMap>(F::replaced(under->entries(), {5, 40}), under, std::vector<std::string>{}, true);
  ASSERT_EQ(first->overlayOf(), under.get());
  std::vector<MapEntry> wanted = F::replaced(first->entries(), {70, 5});
  wanted[40] = under->entries()[40];
  const auto plain = mk<UMap>(wanted);
  const auto fromEntries = mk<UMap>(wanted, first, std::vector<std::string>{}, true);
  const auto fromPositions = mk<UMap>(
      first, std::vector<std::pair<std::size_t, MapEntry>>{{5, wanted[5]}, {40, wanted[40]}, {70, wanted[70]}},
      std::vector<std::string>{}, true);
  for (const auto& map : {fromEntries, fromPositions}) {
    EXPECT_EQ(map->overlayOf(), under.get());
    EXPECT_EQ(map->overlayPositions(), (std::vector<std::uint32_t>{5, 70}));
    EXPECT_EQ(described(*map), described(*plain));
    EXPECT_EQ(encode(map), encode(plain));
  }
  // The plain constructor from an overlay's keys takes the index underneath.
  const auto again = mk<UMap>(wanted, *first, std::vector<std::string>{}, true);
  EXPECT_EQ(again->overlayOf(), nullptr);
  EXPECT_EQ(described(*again), described(*plain));
  // Blocks too small, or not of the same keys, are plain.
  const auto small = mk<UMap>(std::vector<MapEntry>{MapEntry("a", mk<UInt>(1)), MapEntry("b", mk<UInt>(2))});
  EXPECT_EQ(mk<UMap>(std::vector<MapEntry>{MapEntry("a", mk<UInt>(3)), MapEntry("b", mk<UInt>(2))}, small,
                     std::vector<std::string>{}, true)
                ->overlayOf(),
            nullptr);
  std::vector<MapEntry> moved = under->entries();
  std::swap(moved[1], moved[2]);
  const auto swapped = mk<UMap>(moved, under, std::vector<std::string>{}, true);
  EXPECT_EQ(swapped->overlayOf(), nullptr);
  EXPECT_EQ(swapped->indexOf("p1"), 2u);
}

TEST(UMap, ReplacedPositionsAreChecked) {
  using F = OverlayFixture;
  const auto under = mk<UMap>(F::people(false));
  const auto build = [&](std::vector<std::pair<std::size_t, MapEntry>> replaced) {
    return mk<UMap>(under, std::move(replaced), std::vector<std::string>{}, true);
  };
  EXPECT_THROW(build({{100, MapEntry("p100", mk<UInt>(1))}}), std::invalid_argument);
  EXPECT_THROW(build({{4, MapEntry("p5", mk<UInt>(1))}}), std::invalid_argument);
  EXPECT_THROW(build({{6, MapEntry("p6", mk<UInt>(1))}, {5, MapEntry("p5", mk<UInt>(1))}}), std::invalid_argument);
  EXPECT_THROW(build({{5, MapEntry("p5", mk<UInt>(1))}, {5, MapEntry("p5", mk<UInt>(2))}}), std::invalid_argument);
  EXPECT_THROW(mk<UMap>(nullptr, std::vector<std::pair<std::size_t, MapEntry>>{}, std::vector<std::string>{}, true),
               std::invalid_argument);
}

// Several threads asking a new overlay for its entries at once all get the
// one listing.
TEST(UMap, OverlayEntriesListedOnceAcrossThreads) {
  using F = OverlayFixture;
  const auto under = mk<UMap>(F::people(false));
  for (int round = 0; round < 20; ++round) {
    const auto map = mk<UMap>(F::replaced(under->entries(), {static_cast<std::size_t>(round)}), under,
                              std::vector<std::string>{}, true);
    ASSERT_NE(map->overlayOf(), nullptr);
    std::vector<pelvox::ListView<MapEntry>> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      threads.emplace_back([&, t] { seen[t] = map->entries(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& listed : seen) {
      ASSERT_EQ(listed.data(), seen[0].data());
      ASSERT_EQ(listed.size(), 100u);
      EXPECT_EQ(as<UText>(listed[round].value)->text(), "changed " + std::to_string(round));
    }
  }
}

TEST(USeq, CommentsMayBeShorterThanItems) {
  USeq seq({mk<UInt>(1), mk<UInt>(2)}, std::nullopt, {{"c"}});
  EXPECT_EQ(seq.commentsAt(0), std::vector<std::string>{"c"});
  EXPECT_TRUE(seq.commentsAt(1).empty());
  EXPECT_TRUE(seq.hasComments());
}

}  // namespace

namespace {

// Values with static storage are released after the thread's own state is
// gone; that must still work (and deep trees released on other threads too).
const pelvox::ValuePtr kStaticTree = [] {
  pelvox::ValuePtr v = pelvox::mk<pelvox::UInt>(1);
  for (int i = 0; i < 100; ++i) v = pelvox::mk<pelvox::USeq>(std::vector<pelvox::ValuePtr>{v});
  return v;
}();

TEST(ValueRelease, DeepTreesOnAnotherThreadAndAtExit) {
  EXPECT_EQ(pelvox::valueDepth(kStaticTree), 101);
  std::thread worker([] {
    pelvox::ValuePtr v = pelvox::mk<pelvox::UInt>(1);
    for (int i = 0; i < 200000; ++i) v = pelvox::mk<pelvox::USeq>(std::vector<pelvox::ValuePtr>{v});
    v.reset();
  });
  worker.join();
}

}  // namespace
