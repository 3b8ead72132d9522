// The value model: depth, errors and map lookups.
#include <gtest/gtest.h>


#include <algorithm>
#include <thread>

#include "pelvox/model.h"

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

// A block built from another's keys takes over its index only when the keys
// stand at the same positions; otherwise it builds its own.
TEST(UMap, BlockBuiltFromAnothersKeys) {
  const auto keyed = [](std::vector<std::string> keys) {
    std::vector<MapEntry> entries;
    for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], mk<UInt>(static_cast<int>(i)));
    return entries;
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) keys.push_back("k" + std::to_string(i));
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
