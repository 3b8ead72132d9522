/*
 * Follows a small family tree through the steps that make it shareable. visibleIds turns
 * audiences, overrides and who is living into a set of person ids for a view level, cut keeps what
 * that set allows of the document, and encode and decode carry the result to JSON text and back.
 * The tests hand cut its ids directly, so its rules on families, header and cited records are
 * checked apart from those on who is living.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gedcom/gedcom_service.h"
#include "tree_state/shared_view.h"
#include "tree_state_test_folders.h"

namespace {

// A fixed year keeps the results independent of the clock: against 2026 Mary, born 1950, is 76 and
// Tom, born 1980, is 46.
constexpr int kYear = 2026;

// A dead grandfather, his living wife and their living son; the grandfather
// cites a source that cites a note, the son another source; the header names
// a submitter.
constexpr const char* kTree = R"(0 HEAD
1 SOUR Veldra
1 SUBM @U1@
1 GEDC
2 VERS 5.5.1
1 CHAR UTF-8
0 @I1@ INDI
1 NAME John /Smith/
1 BIRT
2 DATE 1900
1 DEAT
2 DATE 1970
1 SOUR @S1@
1 FAMS @F1@
0 @I2@ INDI
1 NAME Mary /Jones/
1 BIRT
2 DATE 1950
1 FAMS @F1@
0 @I3@ INDI
1 NAME Tom /Smith/
1 BIRT
2 DATE 1980
1 SOUR @S2@
1 FAMC @F1@
0 @F1@ FAM
1 HUSB @I1@
1 WIFE @I2@
1 CHIL @I3@
1 MARR
2 DATE 1975
2 PLAC York
1 _UID abc
0 @S1@ SOUR
1 TITL Parish register
1 NOTE @N1@
0 @S2@ SOUR
1 TITL Birth certificate
0 @N1@ NOTE Transcribed by hand
0 @S9@ SOUR
1 TITL Nobody cites this
0 @U1@ SUBM
1 NAME Ann
0 TRLR
)";

GedcomDocument tree() { return GedcomService::parse(kTree, "smiths.ged"); }

std::vector<std::string> ids(const PersonIdSet& set) { return {set.begin(), set.end()}; }

std::vector<std::string> recordIds(const GedcomDocument& document) {
  std::vector<std::string> out;
  for (const auto& record : document.passthroughRecords()) out.push_back(record.front());
  return out;
}

// Person keys as a genealogy document would give them: the id without "@".
std::optional<std::string> keyOf(const std::string& id) { return id.substr(1, id.size() - 2); }

TEST(SharedViewPeople, DefaultsShowTheLivingOnlyInTheSharedView) {
  const GedcomDocument document = tree();
  const PersonVisibility& visibility = PersonVisibility::defaults();
  EXPECT_EQ(ids(SharedView::visibleIds(document, visibility, ViewLevel::public_, {}, kYear)),
            std::vector<std::string>{"@I1@"});
  EXPECT_EQ(ids(SharedView::visibleIds(document, visibility, ViewLevel::signedIn, {}, kYear)),
            std::vector<std::string>{"@I1@"});
  EXPECT_EQ(ids(SharedView::visibleIds(document, visibility, ViewLevel::shared, {}, kYear)),
            (std::vector<std::string>{"@I1@", "@I2@", "@I3@"}));
}

// keyOf turns @I2@ into I2, the form the override is stored under. The override then beats the
// everyone audience, so Mary is absent even at the shared level, where the defaults would show
// her.
TEST(SharedViewPeople, OnlyMeIsInNoViewAndOverridesNeedKeys) {
  const GedcomDocument document = tree();
  const PersonVisibility visibility(PersonAudience::everyone, PersonAudience::everyone,
                                    {{"I2", PersonAudience::onlyMe}});
  for (ViewLevel level : ViewLevel::all()) {
    EXPECT_EQ(ids(SharedView::visibleIds(document, visibility, level, keyOf, kYear)),
              (std::vector<std::string>{"@I1@", "@I3@"}));
  }
  // Without a key function the override never applies.
  EXPECT_EQ(SharedView::visibleIds(document, visibility, ViewLevel::public_, {}, kYear).size(), 3u);
}

TEST(SharedViewCut, AFamilyNeedsTwoVisibleMembers) {
  const GedcomDocument view = SharedView::cut(tree(), PersonIdSet{"@I1@"});
  EXPECT_EQ(view.individuals().size(), 1u);
  EXPECT_TRUE(view.families().empty());
  // The counters stay at 1 although @I1@ is in the view: cut does not look for free numbers, as
  // decode does, so an id numbered from here would collide with @I1@.
  EXPECT_EQ(view.nextIndiNum(), 1);
  EXPECT_EQ(view.nextFamNum(), 1);
  EXPECT_EQ(view.filename(), "smiths.ged");
}

TEST(SharedViewCut, AFamilyThatLostAPartnerLosesWhatDescribedTheCouple) {
  const GedcomDocument source = tree();
  const GedcomDocument full = SharedView::cut(source, PersonIdSet{"@I1@", "@I2@", "@I3@"});
  const GedcomFamily& whole = full.families().at("@F1@");
  // The uncut family is the control: without a marriage and extra lines here, the later checks
  // that they are gone would pass for nothing.
  ASSERT_TRUE(whole.marriage());
  EXPECT_FALSE(whole.extraLines().empty());

  // Mary and Tom are two visible members, so the family stays, but John's absence takes away the
  // marriage, formality and extra lines along with his id.
  const GedcomDocument view = SharedView::cut(source, PersonIdSet{"@I2@", "@I3@"});
  const GedcomFamily& family = view.families().at("@F1@");
  EXPECT_FALSE(family.husbandId());
  EXPECT_EQ(family.wifeId(), "@I2@");
  EXPECT_EQ(family.childrenIds(), std::vector<std::string>{"@I3@"});
  EXPECT_FALSE(family.marriage());
  EXPECT_FALSE(family.formality());
  EXPECT_TRUE(family.extraLines().empty());
}

TEST(SharedViewCut, HeaderLosesSubmitterLinesOnly) {
  const GedcomDocument view = SharedView::cut(tree(), PersonIdSet{"@I1@"});
  for (const std::string& line : view.headerLines()) EXPECT_EQ(line.find("SUBM"), std::string::npos) << line;
  // Exactly one line fewer means that nothing went besides the SUBM line; the search above would
  // also pass on an empty header.
  EXPECT_EQ(view.headerLines().size(), tree().headerLines().size() - 1);
}

TEST(SharedViewCut, CitedRecordsAreFollowedAndHiddenPeopleCiteNothing) {
  const GedcomDocument source = tree();
  // John cites S1 and S1 cites N1, so both come along. S2 is cited by Tom, S9 by nobody, and U1 by
  // the header line that the cut removes, so these stay out.
  EXPECT_EQ(recordIds(SharedView::cut(source, PersonIdSet{"@I1@"})),
            (std::vector<std::string>{"0 @S1@ SOUR", "0 @N1@ NOTE Transcribed by hand"}));
  EXPECT_EQ(recordIds(SharedView::cut(source, PersonIdSet{"@I3@"})), std::vector<std::string>{"0 @S2@ SOUR"});
}

TEST(SharedViewCut, RecordIdsAndPointersAsThePatternsRead) {
  GedcomDocument::Fields fields;
  // In @A@@B@ two pointers stand back to back and both are followed, while @@ and @N 1@ bring in
  // no record.
  fields.individuals.insertOrAssign(
      "@I1@", GedcomIndividual(GedcomIndividual::Fields{
                  .id = "@I1@", .extraLines = {"1 NOTE @N 1@ and @@ and @A@@B@", "1 SOUR\t@S1@"}}));
  fields.passthroughRecords = {
      {"  0\t@A@ NOTE first A"},   // white space before and inside the level
      {"0 @A@ NOTE second A"},     // a later record of the same id takes the index
      {"0 @B@ NOTE"},
      {"0@S1@ SOUR"},              // no blank after the level: no id
      {},                          // an empty record has no id
      {"1 @N 1@ NOTE"},
  };
  const GedcomDocument view = SharedView::cut(GedcomDocument(fields), PersonIdSet{"@I1@"});
  EXPECT_EQ(recordIds(view), (std::vector<std::string>{"0 @A@ NOTE second A", "0 @B@ NOTE"}));
}

TEST(SharedViewPictures, DigestsInFirstSeenOrder) {
  auto media = [](std::optional<std::string> digest) {
    return GedcomMedia(GedcomMedia::Fields{.file = "a.jpg", .digest = std::move(digest)});
  };
  GedcomDocument::Fields fields;
  fields.individuals.insertOrAssign(
      "@I1@", GedcomIndividual(GedcomIndividual::Fields{.id = "@I1@", .media = {media("sha256:bb"), media({})}}));
  fields.individuals.insertOrAssign(
      "@I2@", GedcomIndividual(GedcomIndividual::Fields{.id = "@I2@", .media = {media("sha256:aa"), media("sha256:bb")}}));
  const auto digests = SharedView::pictures(GedcomDocument(fields));
  // bb comes first because @I1@ is read first, so the result is not sorted. The second bb is a
  // repeat, and the picture without a digest adds nothing.
  EXPECT_EQ(std::vector<std::string>(digests.begin(), digests.end()),
            (std::vector<std::string>{"sha256:bb", "sha256:aa"}));
}

std::string golden(const char* name) {
  const auto path = tree_state_test_folders::goldenDir() / name;
  // Binary mode keeps line ends as they are on disk, since the comparison is byte for byte. A file
  // that cannot be opened yields an empty string, so the comparison fails rather than this
  // function.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SharedViewFile, EncodesTheGoldenFileAndReadsItBack) {
  const GedcomDocument view = SharedView::cut(tree(), PersonIdSet{"@I1@", "@I2@", "@I3@"});
  const std::string bytes = SharedView::encode(view, "The Smiths");
  // The golden file ends with a line break that encode does not write.
  EXPECT_EQ(bytes + "\n", golden("shared_view.json"));

  const GedcomDocument read = SharedView::decode(bytes, "Shared Smiths");
  EXPECT_EQ(read.filename(), "Shared Smiths");
  EXPECT_EQ(read.headerLines(), view.headerLines());
  EXPECT_EQ(read.passthroughRecords(), view.passthroughRecords());
  EXPECT_EQ(read.nextIndiNum(), 4);
  EXPECT_EQ(read.nextFamNum(), 2);
  EXPECT_EQ(SharedView::encode(read, "The Smiths"), bytes);
}

TEST(SharedViewFile, CountersFollowTheLargestPlainIds) {
  const GedcomDocument read = SharedView::decode(
      R"({"format":"veldra-shared-view/1","individuals":[{"gedcomId":"@I3@"},{"gedcomId":"@I10@"},)"
      R"({"gedcomId":"@I99x@"},{"gedcomId":"@X100@"}],)"
      R"("families":[{"gedcomId":"@F99999999999999999999999@"}],"header":[1,"0 HEAD"],"records":[["0 @N1@ NOTE",true]]})",
      "T");
  // Ids are compared as numbers, so 10 beats 3 and the next is 11. @I99x@ and @X100@ lack the
  // plain form and do not count, though both people are kept.
  EXPECT_EQ(read.nextIndiNum(), 11);
  // A number too large for 64 bits stops at the maximum, where adding 1 would overflow a signed
  // integer.
  EXPECT_EQ(read.nextFamNum(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(read.individuals().size(), 4u);
  // Entries that are not strings are taken as their JSON text: 1 becomes "1", and true below
  // becomes "true".
  EXPECT_EQ(read.headerLines(), (std::vector<std::string>{"1", "0 HEAD"}));
  EXPECT_EQ(read.passthroughRecords(), (std::vector<std::vector<std::string>>{{"0 @N1@ NOTE", "true"}}));

  const GedcomDocument empty = SharedView::decode(R"({"format":"veldra-shared-view/1"})", "T");
  EXPECT_EQ(empty.nextIndiNum(), 1);
  EXPECT_TRUE(empty.individuals().empty());
}

struct BadFileCase {
  const char* name;
  std::string bytes;
  std::string message;
};

class SharedViewBadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(SharedViewBadFile, IsRefusedClearly) {
  // FAIL() ends the test when decode returns normally. An exception of another type is not caught
  // here and fails the test too, so parser errors must not leak out of decode unconverted.
  try {
    SharedView::decode(GetParam().bytes, "T");
    FAIL() << "decoded";
  } catch (const SharedViewFormatError& error) {
    // Just the start is compared, which leaves room for detail after the message.
    EXPECT_EQ(std::string(error.what()).substr(0, GetParam().message.size()), GetParam().message);
  }
}

const std::string kNot = "This is not a shared family tree.";

// Three messages are told apart. Text that parses but has the wrong shape gives kNot, and so do
// 100000 nested brackets. Broken syntax and 1e999, which is beyond the range of a double, count as
// invalid JSON, and the byte 0xff can occur nowhere in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedViewBadFile,
    ::testing::Values(
        BadFileCase{"other_format", R"({"format":"veldra-shared-view/2"})", kNot},
        BadFileCase{"json_array", R"([{"format":"veldra-shared-view/1"}])", kNot},
        BadFileCase{"no_format", R"({"individuals":[]})", kNot},
        BadFileCase{"person_without_id", R"({"format":"veldra-shared-view/1","individuals":[{"givenName":"A"}]})",
                    kNot},
        BadFileCase{"person_not_object", R"({"format":"veldra-shared-view/1","individuals":[3]})", kNot},
        BadFileCase{"wrong_type_in_person",
                    R"({"format":"veldra-shared-view/1","individuals":[{"gedcomId":"@I1@","birth":"1900"}]})", kNot},
        BadFileCase{"individuals_not_a_list", R"({"format":"veldra-shared-view/1","individuals":{}})", kNot},
        BadFileCase{"record_not_a_list", R"({"format":"veldra-shared-view/1","records":["0 HEAD"]})", kNot},
        BadFileCase{"too_deep", std::string(100000, '[') + std::string(100000, ']'), kNot},
        BadFileCase{"not_json", "{format", "The shared family tree is not valid JSON"},
        BadFileCase{"number_too_large", "{\"format\":\"veldra-shared-view/1\",\"n\":1e999}",
                    "The shared family tree is not valid JSON"},
        BadFileCase{"not_utf8", "{\"format\":\"\xff\"}", "The shared family tree is not valid UTF-8."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
