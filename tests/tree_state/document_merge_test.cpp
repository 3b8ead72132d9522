/*
 * Checks a three-way merge of genealogy documents and the wording of its conflicts. The usual test
 * builds a base and two edited copies by swapping a piece of kBase's text, and hands them to
 * DocumentMerge::of. The outcome is either a merged body with no items, or items that carry a
 * subject, a detail and the three versions as readable text. A conflicted merge becomes a merged
 * one through resolve, which takes a pick for the path of each conflict.
 */
#include "tree_state/document_merge.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/utf8.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/path.h"

namespace {

using pelvox::ValuePtr;

// Wraps the body as the one genealogy record of a document and returns its parsed value; paths
// into it therefore start with the key "genealogy".
ValuePtr doc(std::string_view body) {
  return pelvox::parse("%pelvox 1 genealogy\ngenealogy @doc/t {\n" + std::string(body) + "\n}\n").body;
}

// Anna Berg with a birth, her parents' link, a place and a picture.
constexpr const char* kBase = R"(
  persons {
    p1 { names [{ parts [{ part "Anna" }, { part "Berg" }] }], sex "F" }
    p2 { names [{ parts [{ part " Erik " }, { part "" }, { part "Berg" }] }] }
  }
  events {
    e1 { type :birth, participants [{ who -> @person/p1, role :principal }], date { calendar :gregorian, form :on, value "1850" } }
  }
  relations [
    @r1 { type :parent-of, from -> @person/p2, to -> @person/p1 }
    @r2 { type :spouse-of, from -> @source/s1, to -> @person/p1 }
  ]
  places { ashby { name "Ashby" } }
  sources { s1 { title "Ashby registers" } }
  media { m1 { file "anna.jpg" } }
)";

// Only the first match is replaced, so the search text has to be long enough to pick one spot:
// "Berg" followed by the closing brackets and sex finds Anna's surname and not Erik's. The change
// is made to a copy, not to the caller's string.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // The failed check above does not stop the function, and replace at npos would throw
  // std::out_of_range.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The one conflict of a merge of base with two edited copies.
MergeConflictItem onlyItem(const std::string& base, const std::string& mine, const std::string& theirs) {
  const DocumentMerge merge = DocumentMerge::of(doc(base), doc(mine), doc(theirs));
  EXPECT_FALSE(merge.merged());
  EXPECT_EQ(merge.items().size(), 1u);
  // ASSERT macros cannot be used in a function that returns a value, so a blank item is returned
  // instead of calling front() on an empty list, which is undefined.
  if (merge.items().empty()) return MergeConflictItem({}, "", "", "", "", "");
  return merge.items().front();
}

TEST(DocumentMergeTest, ACleanMergeHasTheCombinedBodyAndNoItems) {
  const std::string base = kBase;
  const auto merge = DocumentMerge::of(doc(base), doc(edited(base, "sex \"F\"", "sex \"M\"")),
                                       doc(edited(base, "\"Ashby\"", "\"Ashby parish\"")));
  ASSERT_TRUE(merge.merged());
  EXPECT_TRUE(merge.items().empty());
  EXPECT_TRUE(pelvox::equalValues(
      merge.merged(), doc(edited(edited(base, "sex \"F\"", "sex \"M\""), "\"Ashby\"", "\"Ashby parish\""))));
}

TEST(DocumentMergeTest, AConflictAtTheRootIsTheWholeTree) {
  // Bare numbers have no entries to descend into, so the conflict sits at the root itself.
  const auto merge = DocumentMerge::of(pelvox::mk<pelvox::UInt>(1), pelvox::mk<pelvox::UInt>(2),
                                       pelvox::mk<pelvox::UInt>(3));
  ASSERT_EQ(merge.items().size(), 1u);
  const auto& item = merge.items().front();
  EXPECT_EQ(item.subject(), "The whole tree");
  EXPECT_EQ(item.detail(), "The whole entry");
  EXPECT_EQ(item.originalText(), "1");
  EXPECT_EQ(item.mineText(), "2");
  EXPECT_EQ(item.theirsText(), "3");
  EXPECT_TRUE(item.originalDiffers());
}

TEST(DocumentMergeTest, ConflictsReadAsSubjectDetailAndVersions) {
  const std::string base = kBase;
  struct Case {
    const char* name;
    std::string mine, theirs;
    std::string subject, detail, original, mineText, theirsText;
    bool originalDiffers;
  };
  // Subjects are named from the base, so the place stays Ashby although both sides renamed it. r2
  // starts at a source, which is no person and reads as "?". A value the base lacks reads
  // "(nothing)", one that a side deleted reads "(removed)".
  const std::vector<Case> cases = {
      {"a name part", edited(base, "\"Berg\" }] }], sex", "\"Bergström\" }] }], sex"),
       edited(base, "\"Berg\" }] }], sex", "\"Berge\" }] }], sex"), "Anna Berg", "Name", "", "", "", true},
      {"a union with a side that is no person", edited(base, "s1, to -> @person/p1 }", "s1, to -> @person/p1, formality :civil }"),
       edited(base, "s1, to -> @person/p1 }", "s1, to -> @person/p1, formality :religious }"), "Union of ? and Anna Berg",
       "Kind of union", "(nothing)", "Civil", "Religious", true},
      {"a place", edited(base, "\"Ashby\"", "\"Ashby parish\""), edited(base, "\"Ashby\"", "\"Ashby village\""),
       "Place: Ashby", "Name", "Ashby", "Ashby parish", "Ashby village", true},
      {"a picture", edited(base, "file \"anna.jpg\"", "file \"anna.png\""),
       edited(base, "file \"anna.jpg\"", "file \"anna.gif\""), "Picture: anna.jpg", "File", "anna.jpg", "anna.png",
       "anna.gif", true},
      {"removed on my side, changed on theirs", edited(base, ", sex \"F\"", ""), edited(base, "sex \"F\"", "sex \"M\""),
       "Anna Berg", "Sex", "F", "(removed)", "M", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeConflictItem item = onlyItem(base, c.mine, c.theirs);
    EXPECT_EQ(item.subject(), c.subject);
    EXPECT_EQ(item.detail(), c.detail);
    if (!c.original.empty()) {
      EXPECT_EQ(item.originalText(), c.original);
      EXPECT_EQ(item.mineText(), c.mineText);
      EXPECT_EQ(item.theirsText(), c.theirsText);
    }
    EXPECT_EQ(item.originalDiffers(), c.originalDiffers);
  }
}

TEST(DocumentMergeTest, DatesAndEvidenceAddedOnBothSides) {
  // The date has to go from the base first: with it in place the text searched for below would not
  // be found, and the original would not read "(nothing)".
  const std::string base = edited(kBase, ", date { calendar :gregorian, form :on, value \"1850\" }", "");
  const MergeConflictItem date = onlyItem(
      base,
      edited(base, "role :principal }] }",
             "role :principal }], date { calendar :gregorian, form :about, value \"1850\", as-written \"ABT 1850\" } }"),
      edited(base, "role :principal }] }",
             "role :principal }], date { calendar :gregorian, form :between, earliest \"1849\", latest 1851 } }"));
  EXPECT_EQ(date.subject(), "Birth of Anna Berg");
  EXPECT_EQ(date.detail(), "Date");
  EXPECT_EQ(date.originalText(), "(nothing)");
  EXPECT_EQ(date.mineText(), "about 1850 (written “ABT 1850”)");
  EXPECT_EQ(date.theirsText(), "between 1849 and 1851");
  EXPECT_TRUE(date.originalDiffers());

  const MergeConflictItem evidence = onlyItem(
      base, edited(base, "sex \"F\" }", "sex \"F\", assertion { from [{ says \"born\" }], confidence :probable } }"),
      edited(base, "sex \"F\" }", "sex \"F\", assertion { from [], confidence 3 } }"));
  EXPECT_EQ(evidence.subject(), "Anna Berg");
  EXPECT_EQ(evidence.detail(), "Evidence");
  // The number counts the entries of from, with the singular for one. A confidence of 3 adds no
  // word, unlike :probable.
  EXPECT_EQ(evidence.mineText(), "Probable, 1 piece of evidence");
  EXPECT_EQ(evidence.theirsText(), "0 pieces of evidence");
}

TEST(DocumentMergeTest, TextsShowWholeAndOtherValuesAreCut) {
  const std::string base = kBase;
  const std::string longText(200, 'x');
  const MergeConflictItem text = onlyItem(base, edited(base, "sex \"F\" }", "sex \"F\", note \"" + longText + "\" }"),
                                          edited(base, "sex \"F\" }", "sex \"F\", note \"\" }"));
  EXPECT_EQ(text.mineText(), longText);
  EXPECT_EQ(text.theirsText(), "(empty)");

  std::string wide = "{ ";
  // Writes k0 0, k1 1 and so on to k39 39; with the braces and the closing entry that makes 312
  // characters of source, well past the cut.
  for (int i = 0; i < 40; ++i) wide.append("k").append(std::to_string(i)).append(" ").append(std::to_string(i)).append(", ");
  wide += "end true }";
  const MergeConflictItem map = onlyItem(base, edited(base, "sex \"F\" }", "sex \"F\", extra " + wide + " }"),
                                         edited(base, "sex \"F\" }", "sex \"F\", extra 1.5 }"));
  // Length is counted in UTF-16 units, where the closing … is one unit although it takes three
  // bytes in UTF-8.
  EXPECT_EQ(::base::utf16Length(map.mineText()), 158u) << map.mineText();
  EXPECT_TRUE(map.mineText().ends_with("…"));
  EXPECT_EQ(map.mineText().find('\n'), std::string::npos);
  EXPECT_EQ(map.theirsText(), "1.5");
}

TEST(DocumentMergeTest, PathsSplitIntoSteps) {
  using document_merge::Step;
  // Each step fills one field: a key, an identity or an index. Quoted keys lose their quotes and
  // escapes, and inside brackets a leading @ or -> makes an identity where a plain number makes an
  // index.
  const auto steps = document_merge::steps(R"("genealogy"."a\"b\\c".plain[@p12][->person/p12][3])");
  const std::vector<Step> expected = {
      Step{.key = "genealogy"},  Step{.key = "a\"b\\c"},           Step{.key = "plain"},
      Step{.identity = "@p12"},  Step{.identity = "->person/p12"}, Step{.index = 3},
  };
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(document_merge::steps("").empty());
}

TEST(DocumentMergeTest, ResolveWritesTheAnswersIntoBothSides) {
  const std::string base = kBase;
  const auto merge = DocumentMerge::of(doc(base), doc(edited(base, "sex \"F\" }", "sex \"F\", note \"mine\" }")),
                                       doc(edited(base, "sex \"F\" }", "sex \"F\", note \"theirs\" }")));
  ASSERT_EQ(merge.items().size(), 1u);
  const std::string path = merge.items().front().conflict().path;

  try {
    merge.resolve({});
    FAIL() << "no answer";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "No answer for " + path);
  }

  const struct {
    MergePick pick;
    std::optional<std::string> note;
  } cases[] = {{MergePick::mine, "mine"}, {MergePick::theirs, "theirs"}, {MergePick::original, std::nullopt}};
  for (const auto& c : cases) {
    // resolve returns a new merge and leaves the const one as it was, so the same conflict can be
    // answered three ways. Picking the original yields no note, as the base has none.
    const DocumentMerge resolved = merge.resolve({{path, c.pick}});
    ASSERT_TRUE(resolved.merged());
    EXPECT_TRUE(resolved.items().empty());
    // note holds the whole entry of p1, and map points into it, so note has to stay in scope while
    // map is used.
    const auto note = pelvox::valueAt(resolved.merged(), R"("genealogy"."persons"."p1")");
    const auto* map = pelvox::as<pelvox::UMap>(note.get());
    ASSERT_TRUE(map);
    const auto value = map->get("note");
    EXPECT_EQ(value ? std::optional(pelvox::as<pelvox::UText>(value.get())->text()) : std::nullopt, c.note);
  }
}

}  // namespace
