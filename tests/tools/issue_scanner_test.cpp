/*
 * Runs the issue scanners for numeric dates, empty unions and missing pictures, and the path rules
 * for media references. The scan tests build a small tree with TreeFixture, scan it and flatten
 * the issues into strings, so one comparison checks content and order together. The picture tests
 * also need real files, which a fixture creates in a temporary folder and removes. The path tests
 * pass the platform style as an argument, so Posix and Windows rules are both checked on any
 * machine.
 */
#include "tools/issue_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "tools/media_path.h"
#include "tools/tree_fixture.h"

namespace {

using tools_test::event;
using tools_test::TreeFixture;

// ---- Numeric dates ----

struct NumericCase {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  const char* date;
  bool issue;
  // Empty when the date has no single valid reading; such a date is still reported if issue is
  // true.
  std::optional<std::string> suggestion;
};

class NumericDateScan : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericDateScan, FindsDatesWrittenAsNumbers) {
  const NumericCase& c = GetParam();
  TreeFixture t;
  t.person({.id = "p", .given = "Ann", .birth = event(c.date)});
  const GedcomDocument doc = t.build();
  auto issues = issue_scanner::scanNumericDates(&doc);
  // Here the scan must stay silent, and there is no element to look at below.
  if (!c.issue) {
    EXPECT_TRUE(issues.empty());
    return;
  }
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].suggestion, c.suggestion);
  // The reported text is trimmed: " 1877.06.13 " comes back as "1877.06.13".
  EXPECT_EQ(issues[0].raw, base::trim(c.date));
}

// A number above 12 can only be the day, so 13/6/1877 and 6/13/1877 both give 13 JUN 1877.
// 3/4/1877 reads either way, and 31/4/1877 names a day April lacks, so both are reported without a
// suggestion. With the year first, slashes and dots are issues but the ISO form with dashes is
// not.
INSTANTIATE_TEST_SUITE_P(Cases, NumericDateScan,
                         ::testing::Values(NumericCase{"DayFirst", "13/6/1877", true, "13 JUN 1877"},
                                           NumericCase{"MonthFirst", "6/13/1877", true, "13 JUN 1877"},
                                           NumericCase{"YearFirstSlashes", "1877/6/13", true, "13 JUN 1877"},
                                           NumericCase{"YearFirstDots", " 1877.06.13 ", true, "13 JUN 1877"},
                                           NumericCase{"DashesDayFirst", "13-6-1877", true, "13 JUN 1877"},
                                           NumericCase{"Ambiguous", "3/4/1877", true, std::nullopt},
                                           NumericCase{"NoSuchDay", "31/4/1877", true, std::nullopt},
                                           NumericCase{"YearFirstNoSuchDay", "1877/2/30", true, std::nullopt},
                                           NumericCase{"IsoIsNoIssue", "1877-06-13", false, std::nullopt},
                                           NumericCase{"GedcomIsNoIssue", "13 JUN 1877", false, std::nullopt},
                                           NumericCase{"Blank", "   ", false, std::nullopt}),
                         [](const ::testing::TestParamInfo<NumericCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(NumericDateScan, OwnersIdsAndOrder) {
  TreeFixture t;
  // Six numeric dates, three of them with one reading: 13/6/1877, 25/12/1950 and 2/25/1900.
  // 1/1/1900 goes with the ambiguous ones although both readings give the same day. "ghost" is not
  // in the tree, so the couple's owner text falls back to that id.
  t.person({.id = "zed", .given = "zed", .surname = "", .birth = event("13/6/1877"), .death = event("1/2/1900")})
      .person({.id = "amy", .given = "Amy", .surname = "", .birth = event("1/2/1870")})
      .person({.id = "bob", .given = "Bob", .surname = "", .death = event("25/12/1950")})
      .person({.id = "wife", .given = "Wendy", .surname = ""})
      .family({.id = "F1", .husband = "bob", .wife = "ghost", .marriage = event("2/25/1900")})
      .family({.id = "F2", .wife = "wife", .marriage = event("1/1/1900")});
  const GedcomDocument doc = t.build();
  auto issues = issue_scanner::scanNumericDates(&doc);
  ASSERT_EQ(issues.size(), 6u);
  std::vector<std::string> owners;
  for (const auto& i : issues) owners.push_back(i.owner + "/" + i.event);
  // With a suggestion first, each group by lower-cased owner.
  EXPECT_EQ(owners, (std::vector<std::string>{"Bob/death", "Bob + ghost/marriage", "zed/birth", "Amy/birth",
                                              "Wendy/marriage", "zed/death"}));
  const NumericDateIssue& couple = issues[1];
  // A marriage belongs to a family, so familyId is set and individualId is not. personId still
  // names someone to go to, here the husband.
  EXPECT_EQ(couple.familyId, "F1");
  EXPECT_EQ(couple.individualId, std::nullopt);
  EXPECT_EQ(couple.personId, "bob");
  EXPECT_EQ(couple.eventLabel(), "Marriage");
  EXPECT_EQ(couple.suggestion, "25 FEB 1900");
  const NumericDateIssue& wifeOnly = issues[4];
  // F2 has no husband, so personId falls to the wife.
  EXPECT_EQ(wifeOnly.personId, "wife");
  EXPECT_EQ(issues[0].individualId, "bob");
  EXPECT_EQ(issues[0].eventLabel(), "Death");
  EXPECT_TRUE(issue_scanner::scanNumericDates(nullptr).empty());
}

// ---- Empty unions ----

TEST(EmptyUnionScan, CouplesWithNothingJoiningThem) {
  TreeFixture t;
  // Only F1, F2 and F6 should be listed. F3 has a child, F4 has a marriage event, which counts
  // even without a date, and F5 has a single partner. F2 puts a woman as husband and a man as
  // wife, which is the contradiction; the husband of F6 is an id that no person has.
  t.person({.id = "al", .given = "Al", .sex = "M"})
      .person({.id = "bea", .given = "Bea", .sex = "F"})
      .person({.id = "zoe", .given = "Zoe", .sex = "F"})
      .person({.id = "yan", .given = "Yan", .sex = "M"})
      .person({.id = "kid", .given = "Kid"})
      .family({.id = "F1", .husband = "al", .wife = "bea"})
      .family({.id = "F2", .husband = "zoe", .wife = "yan"})
      .family({.id = "F3", .husband = "al", .wife = "zoe", .children = {"kid"}})
      .family({.id = "F4", .husband = "yan", .wife = "bea", .marriage = event(std::nullopt)})
      .family({.id = "F5", .husband = "al"})
      .family({.id = "F6", .husband = "@I9@", .wife = "bea"});
  const GedcomDocument doc = t.build();
  auto issues = issue_scanner::scanEmptyUnions(&doc);
  std::vector<std::string> listed;
  // The family id is put in front so that a wrong order shows which union moved. After the
  // contradicting F2, "@I9@" sorts before "Al Smith", which puts F6 ahead of F1.
  for (const auto& i : issues) listed.push_back(i.familyId + ":" + i.summary());
  // A contradicting couple first, whatever the names; a partner the tree lacks
  // is named by the id and contradicts nothing.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"F2:Zoe Smith + Yan Smith", "F6:@I9@ + Bea Smith", "F1:Al Smith + Bea Smith"}));
  EXPECT_TRUE(issues[0].sexContradicts);
  EXPECT_FALSE(issues[1].sexContradicts);
  EXPECT_EQ(issues[1].husbandName, "@I9@");
  EXPECT_TRUE(issue_scanner::scanEmptyUnions(nullptr).empty());
}

// ---- Missing pictures ----

class MediaScan : public ::testing::Test {
 protected:
  // The random number in the folder name keeps test processes running at the same time from
  // sharing, and deleting, each other's files.
  void SetUp() override {
    std::random_device seed;
    folder_ = std::filesystem::temp_directory_path() / ("veldra_media_" + std::to_string(seed()));
    // Creates media on the way, and in it a directory with a picture's name, to show that existing
    // is not enough: it must be a file.
    std::filesystem::create_directories(folder_ / "media" / "folder.jpg");
    std::ofstream(folder_ / "media" / "here.jpg") << "x";
    // Exists although its name says otherwise. The case with a key and no digest must count as
    // missing even with this file on disk.
    std::ofstream(folder_ / "media" / "gone-doc.jpg") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Wrapped in an optional because the checks also accept having no folder at all.
  std::optional<std::string> folder() const { return folder_.string(); }

  static GedcomMedia media(GedcomMedia::Fields fields) { return GedcomMedia(std::move(fields)); }

  std::filesystem::path folder_;
};

TEST_F(MediaScan, TheFiveRules) {
  auto bytes = std::make_shared<const std::string>("data");
  // Stands in for an open server: a picture known by its digest, with no bytes in the tree, counts
  // as available there.
  issue_scanner::MediaChecks serverOpen{
      .isRemoteMedia = [](const GedcomMedia& m) { return m.digest().has_value() && !m.bytes(); }};
  struct Case {
    const char* name;
    GedcomMedia media;
    // Points at none or serverOpen, which are declared before the table and so outlive it.
    const issue_scanner::MediaChecks* checks;
    bool missing;
  };
  // No callbacks set, so the default rules and path handling apply.
  const issue_scanner::MediaChecks none;
  // Cases expected as present mostly name files that do not exist, so only the rule under test can
  // save them. The same digest is present with serverOpen and missing with none. The web address
  // has a leading space and capitals to show that neither matters, and media/gone has no
  // extension, so its media type alone makes it a picture.
  const std::vector<Case> cases = {
      {"Carried bytes", media({.file = "media/nowhere.jpg", .bytes = bytes}), &none, false},
      {"Carried preview", media({.file = "media/nowhere.jpg", .preview = bytes}), &none, false},
      {"Server picture", media({.file = "media/nowhere.jpg", .digest = "sha256:00"}), &serverOpen, false},
      {"Key without digest", media({.file = "media/gone-doc.jpg", .key = "m1"}), &none, true},
      {"Key without digest, carried", media({.file = "media/gone-doc.jpg", .key = "m1", .bytes = bytes}), &none, false},
      {"Web address", media({.file = " HTTPS://example.org/a.jpg"}), &none, false},
      {"Document not a picture", media({.file = "media/gone.pdf"}), &none, false},
      {"Image present", media({.file = "media/here.jpg"}), &none, false},
      {"Image present, backslashes", media({.file = "media\\here.jpg"}), &none, false},
      {"Image absent", media({.file = "media/gone.jpg"}), &none, true},
      {"Folder is no file", media({.file = "media/folder.jpg"}), &none, true},
      {"Image by media type", media({.file = "media/gone", .mediaType = "image/png"}), &none, true},
      {"Digest without server", media({.file = "media/nowhere.jpg", .digest = "sha256:00"}), &none, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(issue_scanner::mediaFileMissing(c.media, folder(), *c.checks), c.missing) << c.name;
  }
  // An absolute path is not read against the folder.
  const std::string absolute = (folder_ / "media" / "here.jpg").string();
  // Joined to "/elsewhere" the file would not be found, so a result of false shows the folder was
  // ignored.
  EXPECT_FALSE(issue_scanner::mediaFileMissing(media({.file = absolute}), "/elsewhere"));
  // Without a folder a relative path is read as it stands.
  EXPECT_TRUE(issue_scanner::mediaFileMissing(media({.file = "media/here.jpg"}), std::nullopt));
}

TEST_F(MediaScan, UsesTheGivenResolver) {
  std::vector<std::string> asked;
  // Records what it was asked and returns a file that exists. x/y.png exists nowhere, so the
  // result can only be false if the returned path is the one checked.
  issue_scanner::MediaChecks checks{.resolveMediaPath = [&](std::string_view ref, const std::optional<std::string>& f) {
    asked.push_back(std::string(ref) + "|" + f.value_or("-"));
    return (folder_ / "media" / "here.jpg").string();
  }};
  EXPECT_FALSE(issue_scanner::mediaFileMissing(media({.file = "x/y.png"}), "base", checks));
  // One call, with the reference and the folder passed on unchanged.
  EXPECT_EQ(asked, (std::vector<std::string>{"x/y.png|base"}));
}

TEST_F(MediaScan, ScanListsByPersonName) {
  TreeFixture t;
  // Zoe is added first but must be listed after Adam. Her here.jpg exists and drops out, and Nina
  // has no pictures. Adam's two keep the order of his record: media/a.png before b.gif.
  t.person({.id = "z", .given = "zoe", .media = {media({.file = "media/gone.jpg"}), media({.file = "media/here.jpg"})}})
      .person({.id = "a", .given = "Adam", .media = {media({.file = "media/a.png"}), media({.file = "b.gif"})}})
      .person({.id = "n", .given = "Nina"});
  const GedcomDocument doc = t.build();
  auto issues = issue_scanner::scanMissingMedia(&doc, folder());
  std::vector<std::string> listed;
  for (const auto& i : issues) listed.push_back(i.personId + ":" + i.personName + ":" + i.media.file());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"a:Adam Smith:media/a.png", "a:Adam Smith:b.gif", "z:zoe Smith:media/gone.jpg"}));
  EXPECT_TRUE(issue_scanner::scanMissingMedia(nullptr, folder()).empty());
}

// ---- Path rules ----

struct PathCase {
  const char* name;
  PathStyle style;
  const char* reference;
  // The folder the reference is read against; without one, or with an empty one, the reference
  // stands alone.
  std::optional<std::string> folder;
  const char* expected;
};

class MediaPathResolve : public ::testing::TestWithParam<PathCase> {};

TEST_P(MediaPathResolve, ByThePlatformsRules) {
  const PathCase& c = GetParam();
  // The style comes from the case, not from the machine running the test.
  EXPECT_EQ(media_path::resolve(c.reference, c.folder, c.style), c.expected);
}

// Backslashes in a reference become slashes, so media\a.jpg under /t gives /t/media/a.jpg. A
// folder that ends in a slash gets no second one, and C:/x is an ordinary relative name here.
INSTANTIATE_TEST_SUITE_P(
    Posix, MediaPathResolve,
    ::testing::Values(PathCase{"Relative", PathStyle::posix, "media/a.jpg", "/trees/mine", "/trees/mine/media/a.jpg"},
                      PathCase{"FolderWithSlash", PathStyle::posix, "a.jpg", "/trees/", "/trees/a.jpg"},
                      PathCase{"Backslashes", PathStyle::posix, "media\\a.jpg", "/t", "/t/media/a.jpg"},
                      PathCase{"Absolute", PathStyle::posix, "/pics/a.jpg", "/t", "/pics/a.jpg"},
                      PathCase{"DriveIsRelative", PathStyle::posix, "C:/x", "/t", "/t/C:/x"},
                      PathCase{"NoFolder", PathStyle::posix, "media\\a.jpg", std::nullopt, "media/a.jpg"},
                      PathCase{"EmptyFolder", PathStyle::posix, "a.jpg", "", "a.jpg"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A relative reference is joined with a backslash and its own slashes stay: C:\trees\media/a.jpg.
// An absolute one ignores the folder and comes back with slashes: d:\pics\a.jpg gives
// d:/pics/a.jpg. C:x lacks the separator after the colon, so it is joined like a relative name.
INSTANTIATE_TEST_SUITE_P(
    Windows, MediaPathResolve,
    ::testing::Values(PathCase{"Relative", PathStyle::windows, "media/a.jpg", "C:\\trees", "C:\\trees\\media/a.jpg"},
                      PathCase{"FolderWithSeparator", PathStyle::windows, "a.jpg", "C:/trees/", "C:/trees/a.jpg"},
                      PathCase{"DriveSlash", PathStyle::windows, "C:/x", "C:\\t", "C:/x"},
                      PathCase{"DriveBackslash", PathStyle::windows, "d:\\pics\\a.jpg", "C:\\t", "d:/pics/a.jpg"},
                      PathCase{"DriveRelative", PathStyle::windows, "C:x", "C:\\t", "C:\\t\\C:x"},
                      PathCase{"RootRelative", PathStyle::windows, "\\pics\\a.jpg", "C:\\t", "/pics/a.jpg"},
                      PathCase{"Unc", PathStyle::windows, "\\\\server\\share\\a.jpg", "C:\\t", "//server/share/a.jpg"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// On Windows a leading slash or backslash is enough, or a letter, a colon and a separator. C:x
// lacks the separator and 1:/x the letter, so both are relative, as is an empty path. Posix
// accepts only the leading slash.
TEST(MediaPath, AbsoluteByPlatform) {
  struct Case {
    const char* path;
    bool posix;
    bool windows;
  };
  for (const Case& c :
       {Case{"/a", true, true}, Case{"\\a", false, true}, Case{"C:/x", false, true}, Case{"C:\\x", false, true},
        Case{"C:x", false, false}, Case{"1:/x", false, false}, Case{"a/b", false, false}, Case{"", false, false}}) {
    EXPECT_EQ(media_path::isAbsolute(c.path, PathStyle::posix), c.posix) << c.path;
    EXPECT_EQ(media_path::isAbsolute(c.path, PathStyle::windows), c.windows) << c.path;
  }
}

}  // namespace
