// Server addresses, the minimum version and the answer readers: pure tables.
#include <gtest/gtest.h>

#include "app/server/dovrine_client.h"
#include "app/server/collection.h"

namespace {

// Checks the parts of the client that need no server: reading addresses, comparing versions,
// quoting filter values and turning JSON into typed answers. Addresses and versions are tables,
// where a row's name becomes the test's name and so must be unique and made of letters, digits or
// underscores. The reader tests share one rule: a missing field gets a default, while a wrong
// shape or a wrongly typed id raises `DovrineMalformedAnswer`.
struct AddressCase {
  const char* name;
  const char* text;
  const char* expected;  // the address text, or nullptr for none
};

class AddressParse : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressParse, GivesTheCanonicalAddress) {
  const auto address = DovrineAddress::parse(GetParam().text);
  // A null `expected` marks a row that must be refused. It has to be tested before the comparison,
  // which would otherwise be handed a null pointer.
  if (!GetParam().expected) {
    EXPECT_FALSE(address.has_value());
  } else {
    // Must be an ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->toString(), GetParam().expected);
  }
}

// The name is taken from `/api/db/<name>` or `/apps/<name>`, and both are written back in the
// first form. Any other accepted path, such as `/db/clan`, falls back to `veldra`. A port is
// dropped only if it is the default of its own scheme: 80 goes for http but stays for https.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressParse,
    ::testing::Values(
        AddressCase{"Blanks", "  https://trees.example.org/api/db/family \n", "https://trees.example.org/api/db/family"},
        AddressCase{"ApiDbName", "http://h.example/api/db/clan", "http://h.example/api/db/clan"},
        AddressCase{"AppsName", "http://h.example/apps/clan", "http://h.example/api/db/clan"},
        AddressCase{"AppsNameSlash", "http://h.example/apps/clan/", "http://h.example/api/db/clan"},
        AddressCase{"NoPath", "https://h.example", "https://h.example/api/db/veldra"},
        AddressCase{"ApiDbAlone", "https://h.example/api/db", "https://h.example/api/db/veldra"},
        AddressCase{"DbFirst", "https://h.example/db/clan", "https://h.example/api/db/veldra"},
        AddressCase{"DefaultHttpPort", "http://h.example:80/api/db/x", "http://h.example/api/db/x"},
        AddressCase{"DefaultHttpsPort", "https://h.example:443/", "https://h.example/api/db/veldra"},
        AddressCase{"OtherPort", "https://h.example:8443/api/db/x", "https://h.example:8443/api/db/x"},
        AddressCase{"HttpsOn80Kept", "https://h.example:80", "https://h.example:80/api/db/veldra"},
        AddressCase{"SchemeCase", "HTTPS://H.Example/api/db/x", "https://h.example/api/db/x"},
        AddressCase{"QueryAndFragmentIgnored", "https://h.example/api/db/x?y=1#z", "https://h.example/api/db/x"},
        AddressCase{"NoScheme", "h.example/api/db/x", nullptr},
        AddressCase{"FtpScheme", "ftp://h.example", nullptr},
        AddressCase{"FileScheme", "file:///etc/passwd", nullptr},
        AddressCase{"NoHost", "http://", nullptr},
        AddressCase{"Blank", "   ", nullptr},
        AddressCase{"Garbage", "http://exa mple.org", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DovrineAddressTest, ApiRootEndsWithTheSlugAndASlash) {
  const auto address = DovrineAddress::parse("https://h.example:8443/apps/clan");
  ASSERT_TRUE(address);
  // The closing slash matters when relative paths are resolved: without it, the last segment,
  // `clan`, would be replaced instead of extended.
  EXPECT_EQ(address->apiRoot().toString().toStdString(), "https://h.example:8443/api/db/clan/");
  EXPECT_EQ(address->slug(), "clan");
}

struct VersionCase {
  const char* name;
  const char* version;
  bool atLeast;
};

class VersionAtLeast : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionAtLeast, ComparesWithTheMinimum) {
  EXPECT_EQ(DovrineClient::versionAtLeast(GetParam().version), GetParam().atLeast);
}

// Parts compare as numbers, so 0.9.9 is older than 0.22.5 because 9 is less than 22, although text
// order would say otherwise. 0.22 falls short for want of its third part, and a fourth part does
// no harm. An empty or unreadable version counts as new enough, so an odd version string does not
// lock a user out.
INSTANTIATE_TEST_SUITE_P(Table, VersionAtLeast,
                         ::testing::Values(VersionCase{"Minimum", "0.22.5", true}, VersionCase{"OneOlder", "0.22.4", false},
                                           VersionCase{"MinorNewer", "0.23", true},
                                           VersionCase{"TwoPartsOlder", "0.22", false}, VersionCase{"Major", "1", true},
                                           VersionCase{"FourParts", "0.22.5.9", true},
                                           VersionCase{"LettersUnparsable", "0.22.5a", true},
                                           VersionCase{"Empty", "", true}, VersionCase{"Blanks", " 0.22.4 ", false},
                                           VersionCase{"Huge", "0.99999999999999999999999.0", true},
                                           VersionCase{"OldMajorZeroMinor", "0.9.9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DovrineFilterTest, DovrineEqEscapesBackslashAndQuote) {
  EXPECT_EQ(dovrine_client::dovrineEq("treeId", "abc"), "treeId = \"abc\"");
  // The value `a\b"c` becomes `a\\b\"c`; the literals double that once more. Escaping the quote
  // before the backslash would escape the added backslash again and leave the quote open.
  EXPECT_EQ(dovrine_client::dovrineEq("name", "a\\b\"c"), "name = \"a\\\\b\\\"c\"");
}

TEST(DovrineReadersTest, UserFromJson) {
  const DovrineUser user = DovrineUser::fromJson(DovrineJson::parse(R"({"id":"u1"})"));
  EXPECT_EQ(user.id, "u1");
  EXPECT_EQ(user.email, "");
  EXPECT_EQ(user.name, "");
  // A missing e-mail is tolerated, but an id of the wrong type is not, since a number is never
  // turned into text here.
  EXPECT_THROW(DovrineUser::fromJson(DovrineJson::parse(R"({"id":7})")), DovrineMalformedAnswer);
  EXPECT_THROW(DovrineUser::fromJson(DovrineJson::parse(R"([])")), DovrineMalformedAnswer);
}

TEST(DovrineReadersTest, RecordFields) {
  // An empty revision counts as none, so a caller cannot mistake it for something to send as a
  // condition.
  const DovrineRecord bare(DovrineJson::parse(R"({"id":"r1","_revision":""})"));
  EXPECT_EQ(bare.id(), "r1");
  EXPECT_FALSE(bare.revision());
  EXPECT_EQ(bare.updated().toMSecsSinceEpoch(), 0);
  EXPECT_FALSE(bare["missing"]);
  // The server's dates have a blank where ISO 8601 has a `T`; both must be readable.
  const DovrineRecord full(DovrineJson::parse(R"({"id":"r2","_revision":"r9","updated":"2024-05-01 10:00:00.000Z"})"));
  EXPECT_EQ(full.revision(), "r9");
  EXPECT_EQ(full.updated().toUTC().toString(Qt::ISODate).toStdString(), "2024-05-01T10:00:00Z");
  // Construction succeeds with a bad id, and the error comes when the id is read. A record that is
  // not an object fails at once.
  const DovrineRecord badId(DovrineJson::parse(R"({"id":3})"));
  EXPECT_THROW(badId.id(), DovrineMalformedAnswer);
  EXPECT_THROW(DovrineRecord(DovrineJson::parse("[1]")), DovrineMalformedAnswer);
  // An unreadable date gives the epoch, the same as a missing one, so callers cannot tell the two
  // apart.
  const DovrineRecord unreadable(DovrineJson::parse(R"({"id":"x","updated":"yesterday"})"));
  EXPECT_EQ(unreadable.updated().toMSecsSinceEpoch(), 0);
}

TEST(DovrineReadersTest, DocumentWriteAndPlan) {
  const auto write = DovrineDocumentWrite::fromJson(DovrineJson::parse(R"({"_revision":"r2","other":1})"));
  EXPECT_EQ(write.revision, "r2");
  EXPECT_EQ(write.digest, "");
  EXPECT_THROW(DovrineDocumentWrite::fromJson(DovrineJson::parse("\"r2\"")), DovrineMalformedAnswer);

  // An action shows its summary, or else its kind and name joined by a blank. Entries of `skipped`
  // that are not text are written as JSON, so the number 2 becomes `2`.
  const auto plan = DovrineConfigPlan::fromJson(DovrineJson::parse(
      R"({"actions":[{"summary":"Create trees"},{"kind":"update","name":"media"}],"skipped":["x",2],"changesCode":true,"message":"m"})"));
  EXPECT_EQ(plan.actions, (std::vector<std::string>{"Create trees", "update media"}));
  EXPECT_EQ(plan.skipped, (std::vector<std::string>{"x", "2"}));
  EXPECT_TRUE(plan.changesCode);
  EXPECT_FALSE(plan.applied);
  EXPECT_EQ(plan.message, "m");
  EXPECT_FALSE(plan.upToDate());
  // Skipped entries alone leave nothing to do, whereas a blocked entry means the plan is not up to
  // date even with no actions.
  EXPECT_TRUE(DovrineConfigPlan::fromJson(DovrineJson::parse(R"({"skipped":["a"]})")).upToDate());
  EXPECT_FALSE(DovrineConfigPlan::fromJson(DovrineJson::parse(R"({"blocked":["a"]})")).upToDate());
  EXPECT_THROW(DovrineConfigPlan::fromJson(DovrineJson::parse(R"({"actions":["x"]})")), DovrineMalformedAnswer);
}

}  // namespace
