/*
 * Checks how recently opened files and recently viewed people are remembered. An entry is stored
 * as one text whose parts are separated by NUL characters, and reading accepts both the current
 * form, which begins with a type, and an older one with only path and name. Lists put the newest
 * first, drop the oldest past their limit and hold each key once. A file's key is its path, with
 * the tree id added when there is one.
 */
#include "tree_state/mru_entry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::string_literals;

struct ReadCase {
  const char* name;
  // Cases are written with the s suffix because the text contains NULs; converting a plain literal
  // would stop at the first one.
  std::string text;
  std::optional<MruEntry> entry;
};

class MruEntryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MruEntryRead, StoredTextToEntry) { EXPECT_EQ(MruEntry::deserialise(GetParam().text), GetParam().entry); }

// The last argument names each test after its case, so the case names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MruEntryRead,
    ::testing::Values(
        ReadCase{"local", "localFile\0C:\\trees\\a.ged\0a.ged"s, MruEntry{"C:\\trees\\a.ged", "a.ged"}},
        ReadCase{"older_two_part_form", "C:\\trees\\a.ged\0a.ged"s, MruEntry{"C:\\trees\\a.ged", "a.ged"}},
        ReadCase{"remote_with_tree", "remote\0https://s/api/db/v\0Smiths\0t1"s,
                 MruEntry{"https://s/api/db/v", "Smiths", MruEntryType::remote, "t1"}},
        ReadCase{"unknown_type_reads_local", "folder\0/a.ged\0a.ged"s, MruEntry{"/a.ged", "a.ged"}},
        ReadCase{"parts_past_the_fourth_ignored", "remote\0p\0n\0t\0extra\0more"s,
                 MruEntry{"p", "n", MruEntryType::remote, "t"}},
        ReadCase{"local_with_tree_id", "localFile\0p\0n\0t"s, MruEntry{"p", "n", MruEntryType::localFile, "t"}},
        ReadCase{"empty_parts", "\0"s, MruEntry{"", ""}},
        ReadCase{"no_separator_is_no_entry", "just a path"s, std::nullopt},
        ReadCase{"empty_text_is_no_entry", ""s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MruEntry, KeyAndRoundTrip) {
  const MruEntry local{"/t/a.ged", "a.ged"};
  const MruEntry remote{"/t/a.ged", "Smiths", MruEntryType::remote, "t1"};
  EXPECT_EQ(local.key(), "/t/a.ged");
  EXPECT_EQ(remote.key(), "/t/a.ged#t1");
  // Without a tree id the text ends after the name, with no empty fourth part.
  EXPECT_EQ(local.serialise(), "localFile\0/t/a.ged\0a.ged"s);
  for (const MruEntry& entry : {local, remote}) EXPECT_EQ(MruEntry::deserialise(entry.serialise()), entry);
}

TEST(MruList, AddingKeepsTenUniqueByKeyNewestFirst) {
  std::vector<MruEntry> list;
  for (int i = 0; i < 11; ++i) list = mru_entry::withAdded(list, MruEntry{"/f" + std::to_string(i), "n"});
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().path, "/f10");
  EXPECT_EQ(list.back().path, "/f1");  // the oldest was pushed out

  // The key "/f5" is already listed, so the new entry replaces the old one, name included, and
  // nothing is pushed out.
  list = mru_entry::withAdded(list, MruEntry{"/f5", "renamed"});
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), (MruEntry{"/f5", "renamed"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const MruEntry& e) { return e.path == "/f5"; }), 1);

  // Same path but different tree ids: different recent files.
  list = mru_entry::withAdded(list, MruEntry{"/f5", "a", MruEntryType::remote, "t1"});
  // The keys are now "/f5", "/f5#t1" and "/f5#t2". The list was full, so these two additions
  // pushed out "/f1" and "/f2".
  list = mru_entry::withAdded(list, MruEntry{"/f5", "b", MruEntryType::remote, "t2"});
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const MruEntry& e) { return e.path == "/f5"; }), 3);

  // Removal compares the whole key, so the plain "/f5" and the one with "t2" stay.
  list = mru_entry::withoutKey(list, "/f5#t1");
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const MruEntry& e) { return e.path == "/f5"; }), 2);
}

TEST(MruList, StoredTextsSkipWhatIsNoEntry) {
  const auto entries = mru_entry::fromStored({"localFile\0/a\0a"s, "garbage", "/b\0b"s});
  EXPECT_EQ(entries, (std::vector<MruEntry>{{"/a", "a"}, {"/b", "b"}}));
  // Writing uses the current form, so an entry read from the older one gains its type.
  EXPECT_EQ(mru_entry::toStored(entries), (std::vector<std::string>{"localFile\0/a\0a"s, "localFile\0/b\0b"s}));
}

TEST(RecentPeople, TwentyNewestAndARepeatMovesFirst) {
  std::vector<std::string> ids;
  // Ids 0 to 20 make 21 views, one over the limit, so "@I0@" falls off the end.
  for (int i = 0; i < 21; ++i) ids = mru_entry::withViewed(ids, "@I" + std::to_string(i) + "@");
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids.front(), "@I20@");
  EXPECT_EQ(ids.back(), "@I1@");
  ids = mru_entry::withViewed(ids, "@I7@");
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids.front(), "@I7@");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "@I7@"), 1);
}

}  // namespace
