#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"

// A key whose hash takes only three values, so that keys share probe runs in
// the index and erases must move the keys that follow them.
struct CrowdedKey {
  int value;
  bool operator==(const CrowdedKey&) const = default;
};
template <>
struct std::hash<CrowdedKey> {
  std::size_t operator()(const CrowdedKey& key) const noexcept { return static_cast<std::size_t>(key.value % 3); }
};

namespace {

// The text followed by the number. Appended, since GCC 12 at -O3 warns falsely
// on "text" + std::to_string(n).
std::string numbered(std::string_view text, long long number) {
  std::string out(text);
  out += std::to_string(number);
  return out;
}

template <typename Map>
std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Every map test runs on both layouts: one vector, and shared chunks.
template <template <typename, typename> class M>
struct Layout {
  template <typename K, typename V>
  using Map = M<K, V>;
};
template <typename K, typename V>
using FlatMap = base::OrderedMap<K, V>;
using Layouts = ::testing::Types<Layout<FlatMap>, Layout<base::SharedOrderedMap>>;

struct LayoutName {
  template <typename T>
  static std::string GetName(int index) {
    return index == 0 ? "Flat" : "Shared";
  }
};

template <typename T>
class OrderedMapTest : public ::testing::Test {};
TYPED_TEST_SUITE(OrderedMapTest, Layouts, LayoutName);

TYPED_TEST(OrderedMapTest, KeepsInsertionOrderAndFirstPositionOnReplace) {
  typename TypeParam::template Map<std::string, int> map;
  EXPECT_TRUE(map.insertOrAssign("zeta", 1));
  EXPECT_TRUE(map.insertOrAssign("alpha", 2));
  EXPECT_TRUE(map.insertOrAssign("mu", 3));
  EXPECT_FALSE(map.insertOrAssign("zeta", 10));
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"zeta", "alpha", "mu"}));
  EXPECT_EQ(map.at("zeta"), 10);
  EXPECT_EQ(map.positionOf("mu"), 2u);
  EXPECT_EQ(map.positionOf("none"), 3u);
  EXPECT_EQ(map.find(std::string_view("none")), nullptr);
  EXPECT_THROW(map.at("none"), std::out_of_range);
}

TYPED_TEST(OrderedMapTest, EraseClosesTheGapAndKeepsLookupsRight) {
  typename TypeParam::template Map<std::string, int> map{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  EXPECT_TRUE(map.erase("b"));
  EXPECT_FALSE(map.erase("b"));
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "c", "d"}));
  // Positions after the erased key moved down; lookups must follow them.
  EXPECT_EQ(map.at("c"), 3);
  EXPECT_EQ(map.at("d"), 4);
  EXPECT_EQ(map.positionOf("d"), 2u);
  // A key added after an erase goes last, and replacing keeps the new order.
  map.insertOrAssign("b", 20);
  map.insertOrAssign("c", 30);
  EXPECT_EQ(keysOf(map), (std::vector<std::string>{"a", "c", "d", "b"}));
  EXPECT_EQ(map.at("c"), 30);
}

TYPED_TEST(OrderedMapTest, CopiesAreIndependent) {
  typename TypeParam::template Map<std::string, int> first{{"a", 1}, {"b", 2}};
  auto second = first;
  second.insertOrAssign("a", 5);
  second.erase("b");
  EXPECT_EQ(first.at("a"), 1);
  EXPECT_TRUE(first.contains("b"));
  EXPECT_EQ(second.size(), 1u);
  EXPECT_FALSE(first == second);
  EXPECT_TRUE(first == (typename TypeParam::template Map<std::string, int>{{"a", 1}, {"b", 2}}));
  EXPECT_FALSE(first == (typename TypeParam::template Map<std::string, int>{{"b", 2}, {"a", 1}}));
}

// A map built in one go equals one filled by insertOrAssign, repeated keys
// included, and its index works for later lookups, inserts and erases.
TYPED_TEST(OrderedMapTest, BuildEqualsInsertingOneByOne) {
  using Map = typename TypeParam::template Map<std::string, int>;
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back(numbered("k", i * 7919 % 1000));
  std::vector<std::string> manyRepeated = many;
  for (int i = 0; i < 1000; i += 3) manyRepeated.push_back(numbered("k", i));
  const std::vector<std::vector<std::string>> cases = {
      {}, {"only"}, {"b", "a", "c"}, {"b", "a", "b", "c", "a"}, many, manyRepeated};
  for (const auto& keys : cases) {
    Map expected;
    for (std::size_t i = 0; i < keys.size(); ++i) expected.insertOrAssign(keys[i], static_cast<int>(i));
    Map built = Map::build(keys.size(), [&](auto append) {
      for (std::size_t i = 0; i < keys.size(); ++i) append(keys[i], static_cast<int>(i));
    });
    SCOPED_TRACE(keys.size());
    EXPECT_TRUE(built == expected);
    for (const auto& [key, value] : expected) EXPECT_EQ(built.positionOf(key), expected.positionOf(key));
    EXPECT_FALSE(built.contains("absent"));
    EXPECT_TRUE(built.insertOrAssign("absent", -1));
    EXPECT_EQ(built.positionOf("absent"), expected.size());
    if (!keys.empty()) {
      EXPECT_TRUE(built.erase(keys.front()));
      EXPECT_EQ(built.at("absent"), -1);
    }
  }
}

// Keys whose hashes collide share probe runs, so a repeat is found only by
// comparing keys.
TYPED_TEST(OrderedMapTest, BuildFindsRepeatsAmongCollidingKeys) {
  using Map = typename TypeParam::template Map<CrowdedKey, int>;
  std::vector<int> values;
  for (int i = 0; i < 40; ++i) values.push_back(i);
  values.push_back(7);
  values.push_back(39);
  Map expected;
  for (std::size_t i = 0; i < values.size(); ++i) expected.insertOrAssign(CrowdedKey{values[i]}, static_cast<int>(i));
  Map built = Map::build(values.size(), [&](auto append) {
    for (std::size_t i = 0; i < values.size(); ++i) append(CrowdedKey{values[i]}, static_cast<int>(i));
  });
  EXPECT_TRUE(built == expected);
  EXPECT_EQ(built.size(), 40u);
  EXPECT_EQ(built.at(CrowdedKey{7}), 40);
  EXPECT_EQ(built.positionOf(CrowdedKey{39}), 39u);
}

// Batch lookups give what positionOf gives, in the order asked, for batches
// shorter and longer than the distance the lookups are asked for ahead.
TYPED_TEST(OrderedMapTest, ForEachPositionMatchesPositionOf) {
  using Map = typename TypeParam::template Map<std::string, int>;
  Map map;
  for (int i = 0; i < 500; ++i) map.insertOrAssign(numbered("p", i), i);
  std::vector<std::string> asked;
  for (int i = 0; i < 60; ++i) {
    asked.push_back(i % 4 == 3 ? numbered("missing", i) : numbered("p", i * 37 % 500));
  }
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{9}, asked.size()}) {
    const std::vector<std::string> keys(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(length));
    std::vector<std::size_t> positions;
    map.forEachPosition(keys, [&](std::size_t position) { positions.push_back(position); });
    ASSERT_EQ(positions.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(positions[i], map.positionOf(keys[i])) << keys[i];
  }
  std::vector<std::size_t> none;
  Map().forEachPosition(asked, [&](std::size_t position) { none.push_back(position); });
  EXPECT_EQ(none, std::vector<std::size_t>(asked.size(), 0));
}

TEST(OrderedSet, BuildKeepsTheFirstPositionOfARepeatedKey) {
  using Set = base::OrderedSet<std::string>;
  const std::vector<std::vector<std::string>> cases = {{}, {"x", "a", "x", "b"}, {"c", "b", "a"}};
  for (const auto& keys : cases) {
    Set expected;
    for (const auto& key : keys) expected.insert(key);
    Set built = Set::build(keys.size(), [&](auto append) {
      for (const auto& key : keys) append(key);
    });
    EXPECT_TRUE(built == expected);
    EXPECT_TRUE(built.insert("new"));
    EXPECT_FALSE(built.insert("new"));
    for (const auto& key : keys) EXPECT_TRUE(built.contains(key)) << key;
  }
}

TEST(OrderedSet, InsertEraseAndOrder) {
  base::OrderedSet<std::string> set;
  EXPECT_TRUE(set.insert("x"));
  EXPECT_TRUE(set.insert("a"));
  EXPECT_FALSE(set.insert("x"));
  EXPECT_TRUE(set.insert("m"));
  EXPECT_TRUE(set.erase("x"));
  EXPECT_TRUE(set.contains("m"));
  EXPECT_FALSE(set.contains("x"));
  EXPECT_TRUE(set.insert("x"));
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"a", "m", "x"}));
  EXPECT_TRUE(set.erase("a"));
  EXPECT_TRUE(set.erase("x"));
  EXPECT_EQ(set.at(0), "m");
}

// The index grows and is rebuilt after erases; every operation is checked
// against a plain reference, with integer keys whose hashes are patterned
// (multiples of a large power of two) as well as text keys.
TYPED_TEST(OrderedMapTest, AgreesWithAReferenceThroughGrowthAndErases) {
  std::mt19937_64 random(7);
  typename TypeParam::template Map<std::uint64_t, int> map;
  std::vector<std::uint64_t> order;
  std::map<std::uint64_t, int> values;
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t key = (random() % 3000) << 32;
    if (random() % 8 == 0) {
      const bool had = values.erase(key) > 0;
      EXPECT_EQ(map.erase(key), had);
      if (had) std::erase(order, key);
    } else {
      const bool isNew = !values.contains(key);
      EXPECT_EQ(map.insertOrAssign(key, step), isNew);
      values[key] = step;
      if (isNew) order.push_back(key);
    }
  }
  ASSERT_EQ(map.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(map.entryAt(i).first, order[i]);
    EXPECT_EQ(map.positionOf(order[i]), i);
    EXPECT_EQ(map.at(order[i]), values[order[i]]);
  }
  EXPECT_FALSE(map.contains(std::uint64_t{1}));

  base::OrderedSet<std::string> set;
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(set.insert(numbered("key-", i)));
  for (int i = 0; i < 5000; i += 2) EXPECT_TRUE(set.erase(numbered("key-", i)));
  EXPECT_EQ(set.size(), 2500u);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(set.contains(numbered("key-", i)), i % 2 == 1) << i;
  EXPECT_EQ(set.at(0), "key-1");
}

// Erasing from the middle of a run of keys with equal hashes, including runs
// that wrap around the end of the index, must leave every other key findable.
TYPED_TEST(OrderedMapTest, CollidingKeysStayFindableThroughErases) {
  std::mt19937 random(11);
  typename TypeParam::template Map<CrowdedKey, int> map;
  map.reserve(40);
  std::vector<int> order;
  for (int step = 0; step < 3000; ++step) {
    const int value = static_cast<int>(random() % 60);
    const bool present = std::find(order.begin(), order.end(), value) != order.end();
    if (random() % 3 == 0) {
      EXPECT_EQ(map.erase(CrowdedKey{value}), present);
      if (present) std::erase(order, value);
    } else {
      EXPECT_EQ(map.insertOrAssign(CrowdedKey{value}, value), !present);
      if (!present) order.push_back(value);
    }
    ASSERT_EQ(map.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(map.positionOf(CrowdedKey{order[i]}), i) << step;
  }
  map.clear();
  EXPECT_FALSE(map.contains(CrowdedKey{order.empty() ? 0 : order.front()}));
  EXPECT_TRUE(map.insertOrAssign(CrowdedKey{1}, 1));
  EXPECT_EQ(map.at(CrowdedKey{1}), 1);
}

TEST(OrderedSet, ReserveKeepsContentAndOrder) {
  base::OrderedSet<std::string> set{"b", "a"};
  set.reserve(1000);
  EXPECT_TRUE(set.insert("c"));
  EXPECT_FALSE(set.insert("a"));
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(set.contains(std::string_view("b")));
}

}  // namespace

namespace {

// Snapshots of a large shared map taken along the way keep exactly what they
// held while later copies are written: replaced values, erases that shift
// positions across chunks and index pages, and growth.
TEST(SharedOrderedMap, SnapshotsKeepTheirContentWhileCopiesChange) {
  std::mt19937_64 random(3);
  base::SharedOrderedMap<std::string, int> map;
  std::vector<std::string> order;
  std::map<std::string, int> values;
  struct Snapshot {
    base::SharedOrderedMap<std::string, int> map;
    std::vector<std::string> order;
    std::map<std::string, int> values;
  };
  std::vector<Snapshot> snapshots;
  for (int step = 0; step < 30000; ++step) {
    const std::string key = numbered("I", random() % 12000);
    const bool present = values.contains(key);
    if (random() % 10 == 0) {
      EXPECT_EQ(map.erase(key), present);
      if (present) {
        values.erase(key);
        std::erase(order, key);
      }
    } else {
      EXPECT_EQ(map.insertOrAssign(key, step), !present);
      if (!present) order.push_back(key);
      values[key] = step;
    }
    if (step % 5000 == 4999) snapshots.push_back({map, order, values});
  }
  snapshots.push_back({map, order, values});
  for (const Snapshot& snapshot : snapshots) {
    ASSERT_EQ(snapshot.map.size(), snapshot.order.size());
    std::size_t i = 0;
    for (const auto& [key, value] : snapshot.map) {
      ASSERT_EQ(key, snapshot.order[i]);
      ASSERT_EQ(value, snapshot.values.at(key));
      ASSERT_EQ(snapshot.map.positionOf(key), i);
      ++i;
    }
  }
  // Equal content compares equal whether or not it shares storage.
  base::SharedOrderedMap<std::string, int> rebuilt;
  for (const std::string& key : order) rebuilt.insertOrAssign(key, values[key]);
  EXPECT_TRUE(rebuilt == map);
  EXPECT_TRUE(snapshots.back().map == map);
  rebuilt.insertOrAssign(order.front(), -1);
  EXPECT_FALSE(rebuilt == map);
  EXPECT_EQ(map.at(order.front()), values[order.front()]);
}

TEST(SharedOrderedMap, MutableLookupOfACopyLeavesTheOriginal) {
  base::SharedOrderedMap<std::string, std::vector<int>> first;
  for (int i = 0; i < 600; ++i) first.insertOrAssign(numbered("k", i), {i});
  auto second = first;
  second.findMutable("k300")->push_back(7);
  EXPECT_EQ(first.at("k300"), (std::vector<int>{300}));
  EXPECT_EQ(second.at("k300"), (std::vector<int>{300, 7}));
  EXPECT_EQ(std::distance(second.begin(), second.end()), 600);
  EXPECT_EQ((second.begin() + 300)->first, "k300");
  EXPECT_THROW(second.entryAt(600), std::out_of_range);
}

}  // namespace
