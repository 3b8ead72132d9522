/*
 * Checks how parsed JSON becomes a document of uncertainty items with their candidates, and how
 * those are summed up as text. Reading a document checks the kinds of its fields and throws
 * UncertaintyFormatException on a mismatch, but an id inside an item's subject is checked only
 * when its getter is called. Absent fields take defaults. An item starts as pending with choice 0,
 * and both are later changed in place through the document's item list.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "models/uncertainty.h"

namespace {

using Json = UncertaintyJson;

TEST(UncertaintyDoc, EmptyObjectAndEmptyItem) {
  const auto doc = UncertaintyDoc::fromJson(Json::object());
  EXPECT_EQ(doc.schema(), "");
  EXPECT_TRUE(doc.byType().empty());
  EXPECT_TRUE(doc.items().empty());

  const auto item = UncertaintyItem::fromJson(Json::object());
  EXPECT_EQ(item.id(), "");
  // The type is the one text with a visible default; a missing id or summary reads as an empty
  // string.
  EXPECT_EQ(item.type(), "unknown");
  EXPECT_EQ(item.summary(), "");
  EXPECT_EQ(item.score(), 0);
  // A missing subject becomes an empty object, not null, so the id getters can look into it and
  // find nothing.
  EXPECT_TRUE(item.subject().is_object());
  EXPECT_TRUE(item.candidates().empty());
  EXPECT_TRUE(item.evidence().empty());
  EXPECT_EQ(item.decision(), UncertaintyDecision::pending);
  EXPECT_EQ(item.chosen(), 0);
  EXPECT_FALSE(item.isApplicable());
  EXPECT_FALSE(item.subjectIndividualId());
}

TEST(UncertaintyDoc, ReadsAFile) {
  const auto json = Json::parse(R"({
    "schema": "tarnic.uncertainties/v1",
    "meta": {"tool": "x"},
    "counts": {"byType": {"zeta": 2, "parentage": 3.7, "alpha": -1.5}},
    "items": [
      {"id": "u1", "type": "parentage", "summary": "Who is the father?", "score": 0.42,
       "subject": {"id": "@I4@"},
       "candidates": [{"id": "@I7@", "name": "Ann Lee", "birth": "1850"}, {"name": " "}],
       "evidence": ["Census 1851", "Parish register"]},
      {"type": "marriage-family", "subject": {"marriageFamilyId": "@F2@"}},
      {"type": "death-identity", "subject": {"deathIndividualId": "@I9@"}, "score": 1},
      {"type": "name-variant", "id": null}
    ]
  })");
  auto doc = UncertaintyDoc::fromJson(json);
  EXPECT_EQ(doc.schema(), "tarnic.uncertainties/v1");
  // The file's order of "byType" is kept; fractions are dropped toward zero.
  std::vector<std::pair<std::string, std::int64_t>> counts(doc.byType().begin(), doc.byType().end());
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::int64_t>>{{"zeta", 2}, {"parentage", 3}, {"alpha", -1}}));

  // Fatal, since the lines below index up to items()[3].
  ASSERT_EQ(doc.items().size(), 4u);
  const auto& first = doc.items()[0];
  EXPECT_EQ(first.id(), "u1");
  EXPECT_EQ(first.summary(), "Who is the father?");
  EXPECT_DOUBLE_EQ(first.score(), 0.42);
  EXPECT_EQ(first.subjectIndividualId(), "@I4@");
  EXPECT_TRUE(first.isApplicable());
  EXPECT_EQ(first.evidence(), (std::vector<std::string>{"Census 1851", "Parish register"}));
  ASSERT_EQ(first.candidates().size(), 2u);
  EXPECT_EQ(first.candidates()[0].individualId(), "@I7@");
  EXPECT_EQ(first.candidates()[0].summaryLine(), "Ann Lee \u00B7 b. 1850");
  // A name of blanks alone counts as no name, so the line falls back to "Unknown".
  EXPECT_EQ(first.candidates()[1].summaryLine(), "Unknown");
  EXPECT_EQ(doc.items()[1].marriageFamilyId(), "@F2@");
  // This item and the next have no candidates and are still applicable, so the flag does not
  // depend on having one to choose.
  EXPECT_TRUE(doc.items()[1].isApplicable());
  EXPECT_EQ(doc.items()[2].deathIndividualId(), "@I9@");
  EXPECT_TRUE(doc.items()[2].isApplicable());
  // The file holds the integer 1 here, which must be accepted as a score just like a number with a
  // fraction.
  EXPECT_EQ(doc.items()[2].score(), 1.0);
  EXPECT_FALSE(doc.items()[3].isApplicable());
  // A null id reads as if the key were absent.
  EXPECT_EQ(doc.items()[3].id(), "");

  // The reviewer's choice is changed in place.
  doc.items()[0].setDecision(UncertaintyDecision::confirmed);
  doc.items()[0].setChosen(1);
  EXPECT_EQ(doc.items()[0].decision(), UncertaintyDecision::confirmed);
  EXPECT_EQ(doc.items()[0].chosen(), 1);
}

TEST(UncertaintyDoc, ByTypeNumbersBeyondTheIntegerRangeAreClamped) {
  const auto doc = UncertaintyDoc::fromJson(Json::parse(
      R"({"counts": {"byType": {"a": 1e300, "b": -1e300, "c": 18446744073709551615, "d": 9.9e18, "e": -9223372036854775808}}})"));
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(doc.byType().at("a"), max);
  EXPECT_EQ(doc.byType().at("b"), min);
  // This is 2^64 - 1, which fits only an unsigned integer. A plain cast to int64_t would turn it
  // into -1, so it has to be compared with the limit first.
  EXPECT_EQ(doc.byType().at("c"), max);
  // 9.9e18 is just above the int64_t maximum of about 9.22e18, and converting such a double
  // directly is undefined behaviour.
  EXPECT_EQ(doc.byType().at("d"), max);
  // The exact minimum is in range and must come through unchanged.
  EXPECT_EQ(doc.byType().at("e"), min);
}

TEST(UncertaintyDoc, WrongTypesFail) {
  // Nothing is coerced: "3" and true are not numbers, and 5 is not a text. A null element in
  // "items" is refused as well, although a null field such as "id" reads as absent.
  const char* const bad[] = {
      R"({"schema": 1})",
      R"({"meta": []})",
      R"({"counts": 3})",
      R"({"counts": {"byType": []}})",
      R"({"counts": {"byType": {"a": "3"}}})",
      R"({"counts": {"byType": {"a": true}}})",
      R"({"items": {}})",
      R"({"items": [3]})",
      R"({"items": [null]})",
      R"({"items": [{"id": 5}]})",
      R"({"items": [{"type": []}]})",
      R"({"items": [{"summary": false}]})",
      R"({"items": [{"score": "0.5"}]})",
      R"({"items": [{"subject": "x"}]})",
      R"({"items": [{"candidates": {}}]})",
      R"({"items": [{"candidates": ["x"]}]})",
      R"({"items": [{"evidence": [1]}]})",
  };
  // Every text is well-formed JSON, so parse succeeds and the exception has to come from fromJson.
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(UncertaintyDoc::fromJson(Json::parse(text)), UncertaintyFormatException);
  }
  EXPECT_THROW(UncertaintyDoc::fromJson(Json::array()), UncertaintyFormatException);
}

TEST(Candidate, GettersFailOnWrongTypes) {
  EXPECT_THROW(Candidate(Json::parse(R"({"name": 5})")).name(), UncertaintyFormatException);
  EXPECT_THROW(Candidate(Json::parse(R"({"familyId": "@F1@", "children": "2"})")).children(),
               UncertaintyFormatException);
  // A child count must be whole. This is stricter than the "byType" counts, where 3.7 is cut to 3.
  EXPECT_THROW(Candidate(Json::parse(R"({"children": 2.5})")).children(), UncertaintyFormatException);
  EXPECT_THROW(Candidate(Json::parse(R"({"id": 1})")).individualId(), UncertaintyFormatException);
  // The familyId makes this a family line, which reads the husband and so meets the wrong kind.
  EXPECT_THROW(Candidate(Json::parse(R"({"familyId": "@F1@", "husband": 1})")).summaryLine(),
               UncertaintyFormatException);
  // The item is built outside the EXPECT_THROW, so a subject with a numeric id has to load, and
  // the failure belongs to the getter.
  const auto item = UncertaintyItem::fromJson(Json::parse(R"({"subject": {"id": 4}})"));
  EXPECT_THROW(item.subjectIndividualId(), UncertaintyFormatException);
  // null reads as absent.
  EXPECT_EQ(Candidate(Json::parse(R"({"name": null, "children": null})")).name(), "Unknown");
  EXPECT_FALSE(Candidate(Json::parse(R"({"children": null})")).children());
}

TEST(Candidate, SummaryLines) {
  struct Case {
    const char* json;
    const char* line;
  };
  // The presence of familyId picks the form. With it, the line joins the spouses, child count and
  // marriage, and ignores the name; without it, the name and birth are used. Missing parts leave
  // no separator behind, a count of 0 is still shown, 1 takes the singular, and a family with no
  // details gives an empty line, not "Unknown".
  const Case cases[] = {
      {R"({"name": "Ann Lee", "birth": "1850"})", "Ann Lee \u00B7 b. 1850"},
      {R"({"name": "  "})", "Unknown"},
      {R"({"familyId": "@F1@", "husband": "John Lee", "children": 1, "marriage": "1875"})",
       "John Lee \u00B7 1 child \u00B7 m. 1875"},
      {R"({"familyId": "@F1@", "children": 0})", "0 children"},
      {R"({"familyId": "@F1@", "husband": "John Lee", "wife": "Mary Ray"})", "John Lee & Mary Ray"},
      {R"({"familyId": "@F1@", "wife": "Mary Ray", "children": 3, "name": "ignored"})", "Mary Ray \u00B7 3 children"},
      {R"({"familyId": "@F1@"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Candidate(Json::parse(c.json)).summaryLine(), c.line);
  }
  const Candidate family(Json::parse(R"({"familyId": "@F1@", "marriage": "1875", "children": 2})"));
  EXPECT_EQ(family.familyId(), "@F1@");
  EXPECT_EQ(family.marriage(), "1875");
  EXPECT_EQ(family.children(), 2);
}

TEST(UncertaintyDecision, TextForm) {
  EXPECT_EQ(toString(UncertaintyDecision::pending), "UncertaintyDecision.pending");
  EXPECT_EQ(toString(UncertaintyDecision::confirmed), "UncertaintyDecision.confirmed");
  EXPECT_EQ(toString(UncertaintyDecision::rejected), "UncertaintyDecision.rejected");
  EXPECT_EQ(toString(UncertaintyDecision::skipped), "UncertaintyDecision.skipped");
}

}  // namespace
