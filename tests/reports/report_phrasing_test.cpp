/*
 * Checks the wording of the reports from the smallest piece upwards: date phrases, event clauses,
 * birth and death sentences, labels and pronouns, and then the Context that joins them into entry
 * paragraphs, notes and table rows. The tests build small trees in memory, look people up by id
 * and compare the results with exact text. Rich-document values pass through show() on both sides,
 * so their content is compared. The Context tests make the options first, then a ReportPrivacy
 * from those options and kToday, and hand both to the Context together with the document.
 */
#include <gtest/gtest.h>

#include "reports/report_builders.h"
#include "reports/report_context.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"
#include "tree_fixtures.h"

namespace {

using namespace report_builders;
using namespace reports_test;

// One table row: text is the recorded date and phrase the wording expected for it. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct PhraseCase {
  const char* name;
  const char* text;
  const char* phrase;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const PhraseCase& c, std::ostream* os) { *os << c.name; }

class DatePhraseTest : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(DatePhraseTest, Phrase) { EXPECT_EQ(datePhrase(GetParam().text), GetParam().phrase); }

// A date with a day takes "on"; other text, even unreadable, takes "in". Keywords match in either
// letter case but need a blank and a date after them, so "ABT" alone becomes "in ABT" and "Abt.
// 1900" stays whole. A range is split at its first AND: "BET 1 AND 2 AND 3" gives the parts "1"
// and "2 AND 3", each keeping its own wording. Tabs and non-breaking spaces count as blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, DatePhraseTest,
    ::testing::Values(PhraseCase{"day", "1 JAN 1900", "on 1 JAN 1900"}, PhraseCase{"month", "JAN 1900", "in JAN 1900"},
                      PhraseCase{"about", "abt 1900", "about 1900"},
                      PhraseCase{"between", "BET 1900 AND 1910", "between 1900 and 1910"},
                      PhraseCase{"betweenLowerKeepsCase", "bet 1900 and 1910", "between 1900 and 1910"},
                      PhraseCase{"betweenPartsKeepCase", "Bet abt 1900 And Jan 1910", "between abt 1900 and Jan 1910"},
                      PhraseCase{"betweenShortestFirst", "BET 1 AND 2 AND 3", "between 1 and 2 AND 3"},
                      PhraseCase{"betweenWideBlanks", "BET\t1900   AND \u00a01910", "between 1900 and 1910"},
                      PhraseCase{"betweenWithoutSecond", "BET 1900 AND", "in BET 1900 AND"},
                      PhraseCase{"fromTo", "from 1900 to 1910", "from 1900 to 1910"},
                      PhraseCase{"fromOnly", "FROM 1900", "from 1900"}, PhraseCase{"to", "TO 1920", "until 1920"},
                      PhraseCase{"estimated", "EST 1700", "about 1700"}, PhraseCase{"calculated", "cal 1700", "about 1700"},
                      PhraseCase{"before", "BEF 3 MAR 1900", "before 3 MAR 1900"},
                      PhraseCase{"after", "aft  1900 ", "after 1900"},
                      PhraseCase{"interpreted", "INT 5 MAY 1900 (a guess)", "on 5 MAY 1900 (a guess)"},
                      PhraseCase{"prefixNeedsBlank", "Abt. 1900", "in Abt. 1900"},
                      PhraseCase{"prefixAlone", "ABT", "in ABT"}, PhraseCase{"trimmed", "  1 JAN 1900\n", "on 1 JAN 1900"},
                      PhraseCase{"unreadable", "sometime", "in sometime"},
                      PhraseCase{"isoDay", "1900-03-05", "on 1900-03-05"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventClauseTest, DatesPlacesAndBlanks) {
  // No event gives no clause at all, which differs from an empty string.
  EXPECT_EQ(eventClause(std::nullopt, true), std::nullopt);
  EXPECT_EQ(eventClause(event("1 JAN 1900", "York"), true), "on 1 JAN 1900 in York");
  EXPECT_EQ(eventClause(event("1 JAN 1900", "York"), false), "on 1 JAN 1900");
  // Blank dates count as missing and places are trimmed, so the place stands alone.
  EXPECT_EQ(eventClause(event("  ", " York "), true), "in York");
  // The flag turns places off. With the date blank as well nothing is left, and the result is
  // nullopt, not a clause without words.
  EXPECT_EQ(eventClause(event("  ", "York"), false), std::nullopt);
  EXPECT_EQ(eventClause(event(std::nullopt, " "), true), std::nullopt);
}

TEST(VitalsSentencesTest, BirthAndDeath) {
  // The document is a local, so the person found in it stays valid during the call. The result of
  // find is dereferenced unchecked, so each tree passed in must hold @I1@.
  const auto vitals = [](TreeBuilder tree) {
    const GedcomDocument document = tree.build();
    return vitalsSentences(*document.individuals().find("@I1@"), "Ann Hall", true);
  };
  EXPECT_EQ(vitals(TreeBuilder().person("@I1@", "Ann", "Hall", "F", event("2 MAY 1880", "Leeds"), event("1950"))),
            "Ann Hall was born on 2 MAY 1880 in Leeds. She died in 1950.");
  // A death event without date or place still tells that the person died, so it writes a sentence.
  // With no birth sentence before it, the sentence opens with the name instead of a pronoun.
  EXPECT_EQ(vitals(TreeBuilder().person("@I1@", "Ann", "Hall", std::nullopt, std::nullopt, event(std::nullopt))),
            "Ann Hall died; when and where are not recorded.");
  // Here the birth sentence has already named him, so the death sentence uses the pronoun.
  EXPECT_EQ(vitals(TreeBuilder().person("@I1@", "Ann", "Hall", "M", event("1880"), event(""))),
            "Ann Hall was born in 1880. He died; when and where are not recorded.");
  // A birth event with nothing in it writes no sentence.
  EXPECT_EQ(vitals(TreeBuilder().person("@I1@", "Ann", "Hall", "F", event(" "), std::nullopt)), "");
  // An empty date does not suppress the sentence as long as there is a place.
  EXPECT_EQ(vitals(TreeBuilder().person("@I1@", "Ann", "Hall", "F", event("", "Leeds"), event("", "York"))),
            "Ann Hall was born in Leeds. She died in York.");
}

TEST(PhrasingTest, AnchorsSexLabelsAndPronouns) {
  EXPECT_EQ(detail::anchor("@I12@"), "p-I12");
  // Characters outside ASCII letters, digits, underscore and hyphen are dropped, so an id made of
  // nothing else leaves the bare prefix.
  EXPECT_EQ(detail::anchor("@!@ /"), "p-");
  // The dot and the accented letter go, while underscore and hyphen stay.
  EXPECT_EQ(detail::anchor("a_b-c.d\u00e9"), "p-a_b-cd");
  EXPECT_EQ(detail::sexLabel("M"), "Male");
  EXPECT_EQ(detail::sexLabel("F"), "Female");
  // Just the capital letters M and F are recognised; other values give an empty label, not an
  // error.
  EXPECT_EQ(detail::sexLabel("m"), "");
  EXPECT_EQ(detail::sexLabel("U"), "");
  EXPECT_EQ(detail::sexLabel(std::nullopt), "");
  const GedcomDocument document = TreeBuilder()
                                      .person("@M@", "A", "B", "M")
                                      .person("@F@", "A", "B", "F")
                                      .person("@N@", "A", "B")
                                      .person("@U@", "A", "B", "f")
                                      .build();
  EXPECT_EQ(pronounOf(*document.individuals().find("@M@")), "He");
  EXPECT_EQ(pronounOf(*document.individuals().find("@F@")), "She");
  EXPECT_EQ(pronounOf(*document.individuals().find("@N@")), "They");
  // @U@ has a lower-case "f", which is treated like an unrecorded sex.
  EXPECT_EQ(pronounOf(*document.individuals().find("@U@")), "They");
  // Each string becomes a table-cell block holding one paragraph in the "cell" style.
  EXPECT_EQ(show(rich_document::rdSeq(detail::cells({"x"}))),
            show(rich_document::rdSeq({rich_document::rdMap(
                {{"block", rich_document::rdSym("table-cell")},
                 {"children", rich_document::rdSeq({rich_document::rdParagraph({txt("x")}, "cell")})}})})));
}

// The entry paragraph in its three forms, and the context's row and notes.
TEST(ContextTest, EntriesRowsAndNotes) {
  TreeBuilder tree;
  // Three people share a name and differ in what is known: @I3@ has died, @I4@ has no events, and
  // @I5@ has a recent birth and no death.
  tree.person("@I3@", "Ann", "Hall", "F", event("2 MAY 1880", "Leeds"), event("1950"))
      .person("@I4@", "Ann", "Hall", "F")
      .person("@I5@", "Ann", "Hall", "F", event("2000", "York"));
  tree.fields("@I3@").notes = "  Kept a diary.\n";
  tree.fields("@I5@").notes = "Secret.";
  const GedcomDocument document = tree.build();
  // The living policy keeps its default, which the results below show to be one that gives the
  // name and withholds the rest.
  const ReportOptions options = ReportOptions{}.copyWith({.includeNotes = true});
  const ReportPrivacy privacy(options, kToday);
  // The list names the leading columns of this report; the Context adds the six about the person,
  // from Name to Death place.
  report_builders::detail::Context context(document, options, privacy, {"Number", "Generation"});
  const auto& ann = *document.individuals().find("@I3@");
  const auto& bare = *document.individuals().find("@I4@");
  const auto& living = *document.individuals().find("@I5@");
  using namespace rich_document;
  const ValuePtr bold = rdMap({{"weight", rdInt(700)}});
  // The label is a bold run of its own, and the sentence after it starts with a blank because the
  // name is already written. The last argument is the link anchor made from the person's id.
  EXPECT_EQ(show(context.entry("3. Ann Hall", ann)),
            show(rdParagraph({rdRun("3. Ann Hall", bold), rdRun(" was born on 2 MAY 1880 in Leeds. She died in 1950.")},
                             "entry", nullptr, "p-I3")));
  // Without birth or death a person counts as living, so only `include` shows the bare form.
  const ReportOptions everything = options.copyWith({.living = LivingPolicy::include});
  // The privacy object is built from its own options, so a changed policy needs a new one as well
  // as a new Context.
  const ReportPrivacy shown(everything, kToday);
  EXPECT_EQ(show(report_builders::detail::Context(document, everything, shown, {}).entry("3. Ann Hall", bare)),
            show(rdParagraph({rdRun("3. Ann Hall", bold), rdRun(".")}, "entry", nullptr, "p-I4")));
  EXPECT_EQ(show(context.entry("3. Ann Hall", living)),
            show(rdParagraph({rdRun("3. Ann Hall", bold),
                              rdRun(". Details are withheld for a living person.", nullptr, "withheld")},
                             "entry", nullptr, "p-I5")));
  // The note's outer blanks and line break are trimmed.
  EXPECT_EQ(show(context.notes(ann)), show(rdParagraph({rdRun("Kept a diary.")}, "intro")));
  // This person has a note and notes are turned on, yet the policy holds it back.
  EXPECT_EQ(context.notes(living), nullptr);
  EXPECT_EQ(context.notes(bare), nullptr);

  context.row({"1", "1"}, ann);
  // A second row for the same person is dropped and the first kept, so the numbers "9" and "2"
  // must not appear in the table.
  context.row({"9", "2"}, ann);
  context.row({"2", "1"}, living);
  const ReportTable table = context.table();
  EXPECT_EQ(table.header, (std::vector<std::string>{"Number", "Generation", "Name", "Sex", "Born", "Birth place",
                                                    "Died", "Death place"}));
  // Stops the test here if the count is wrong, because the lines below index into the rows.
  ASSERT_EQ(table.rows.size(), 2u);
  // Table cells hold the date as recorded, without "on" or "in", and the unknown death place is an
  // empty cell, which keeps the row as wide as the header.
  EXPECT_EQ(table.rows[0],
            (std::vector<std::string>{"1", "1", "Ann Hall", "Female", "2 MAY 1880", "Leeds", "1950", ""}));
  // A living person keeps name and sex, while the four cells for dates and places are blank.
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{"2", "1", "Ann Hall", "Female", "", "", "", ""}));
}

TEST(ContextTest, ChildrenUnderThePolicies) {
  const GedcomDocument document = TreeBuilder()
                                      .person("@P@", "Pa", "Hall", "M", event("1900"), event("1970"))
                                      .person("@C1@", "Young", "Hall", "F", event("2001"))
                                      .person("@C2@", "Old", "Hall", "M", event("1930"), event("1990"))
                                      .family("@F1@", "@P@", std::nullopt, {"@C1@", "@NOBODY@", "@C2@"})
                                      .family("@F2@", "@P@", std::nullopt, {"@C1@"})
                                      .build();
  // Each tuple holds the policy, the number of children visible in @F1@, and whether @F2@ shows
  // any child.
  for (const auto& [policy, count, more] :
       {std::tuple{LivingPolicy::include, 2u, true}, std::tuple{LivingPolicy::nameOnly, 2u, true},
        std::tuple{LivingPolicy::exclude, 1u, false}}) {
    const ReportOptions options = ReportOptions{}.copyWith({.living = policy});
    const ReportPrivacy privacy(options, kToday);
    report_builders::detail::Context context(document, options, privacy, {});
    const auto& family = *document.families().find("@F1@");
    // @F1@ lists three ids, but @NOBODY@ names nobody and is skipped, which leaves two. Excluding
    // the living also removes @C1@, born in 2001 with no death, so one remains.
    EXPECT_EQ(context.visibleChildren(family).size(), count) << name(policy);
    // The second family holds only the living child.
    const auto& second = *document.families().find("@F2@");
    EXPECT_EQ(context.visibleChildren(second).empty(), !more) << name(policy);
    // Looking the child up by id follows the same rule: a null pointer means the person must not
    // be mentioned.
    EXPECT_EQ(context.visible(std::string("@C1@")) != nullptr, policy != LivingPolicy::exclude);
  }
}

}  // namespace
