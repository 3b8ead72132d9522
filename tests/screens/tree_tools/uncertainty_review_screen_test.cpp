// The import review: loading (good files, refusals, a cancelled dialog, a
// failed reload that keeps the review), the chips and their labels, the
// confidence bands, deciding (an applied and a refused confirmation, Undo),
// the tally and the coverage band.
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "screens/tree_tools/uncertainty_review_screen.h"

namespace {

using screen_test::openTree;
using screen_test::settle;
using screen_test::waitUntil;
using screen_test::ShellHarness;
using namespace uncertainty_review_screen;

PickedFile file(std::string bytes, std::string name = "uncertainties.json") {
  return PickedFile{std::move(name), "/tmp/" + name, std::move(bytes)};
}

// Items of three listed types and one unlisted; the counts list the types
// in another order and leave "unknown" out.
const std::string kFile = R"({"schema":"tarnic.uncertainties",
  "counts":{"byType":{"death-identity":1,"parentage":2,"odd":1}},
  "items":[
   {"type":"parentage","summary":"Is Tom the son of Old?","score":0.78,"subject":{"id":"@I3@"},
    "candidates":[{"id":"@I6@","name":"Tom Smith","score":0.9},{"id":"@I1@","name":"John Smith","score":"high"}],
    "evidence":["1881 census","Parish book"]},
   {"type":"parentage","summary":"Lone","score":0.6999,"subject":{"id":"@I3@"},"candidates":[{"id":"@I77@"}]},
   {"type":"death-identity","summary":"Death","score":0.70,"subject":{"deathIndividualId":"@I2@"},"candidates":[]},
   {"type":"odd","summary":"Odd one","score":0.7799},
   {"summary":"No type"}]})";

TEST(ReviewStateTest, LoadingTable) {
  struct Case {
    const char* name;
    std::optional<PickedFile> picked;
    bool loaded;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"good", file(kFile), true, std::nullopt},
      {"schema with a suffix", file(R"({"schema":"tarnic.uncertainties.v3"})"), true, std::nullopt},
      {"no schema", file("{}"), false,
       "This file is not a Tarnic uncertainties file. Choose the uncertainties file (.json) that Tarnic wrote when "
       "it imported the tree."},
      {"no bytes", PickedFile{"u.json", "/u.json", std::nullopt}, false,
       "Could not read the file. Check that it still exists and that you may open it, then choose it again."},
      {"cancelled", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewState state;
    state.startLoad();
    EXPECT_TRUE(state.loading());
    state.finishLoad(c.picked);
    EXPECT_FALSE(state.loading());
    EXPECT_EQ(state.doc().has_value(), c.loaded);
    EXPECT_EQ(state.error(), c.error);
  }
  // A list at the top and malformed UTF-8 fail with the decoder's words.
  for (const std::string& bytes : {std::string("[1]"), std::string("{\"schema\":\"tarnic.uncertainties\xc3\"}")}) {
    ReviewState state;
    state.finishLoad(file(bytes));
    EXPECT_FALSE(state.doc().has_value());
    EXPECT_TRUE(state.error().has_value());
  }
}

TEST(ReviewStateTest, ReloadKeepsOrReplaces) {
  ReviewState state;
  state.finishLoad(file(kFile, "first.json"));
  state.setFilter("parentage");
  state.setHideDecided(true);
  state.decide(1, UncertaintyDecision::rejected, nullptr);
  // A failed reload keeps the review, its decisions and filters.
  state.startLoad();
  state.finishLoad(file("not json"));
  EXPECT_EQ(state.fileName(), "first.json");
  EXPECT_EQ(state.doc()->items()[1].decision(), UncertaintyDecision::rejected);
  EXPECT_EQ(state.filter(), "parentage");
  EXPECT_TRUE(state.error().has_value());
  // A good one replaces it: every item pending, the filter back to "all".
  state.startLoad();
  EXPECT_FALSE(state.error().has_value());
  state.finishLoad(file(kFile, "second.json"));
  EXPECT_EQ(state.fileName(), "second.json");
  EXPECT_EQ(state.doc()->items()[1].decision(), UncertaintyDecision::pending);
  EXPECT_EQ(state.filter(), "all");
  EXPECT_TRUE(state.hideDecided());
}

TEST(ReviewStateTest, ChipsFiltersTallyAndDecisions) {
  ReviewState state;
  state.finishLoad(file(kFile));
  std::vector<QString> labels;
  for (const ReviewState::Chip& chip : state.chips()) labels.push_back(chip.label);
  EXPECT_EQ(labels, (std::vector<QString>{"All (5)", "Death link (1)", "Parent link (2)", "odd (1)"}));
  EXPECT_EQ(typeLabel("unknown"), "unknown");
  EXPECT_EQ(typeColour("unknown"), 0xFF7A4F2Du);
  EXPECT_EQ(state.doc()->items()[4].type(), "unknown");

  int applies = 0;
  const auto refuse = [&applies](const UncertaintyItem&) {
    ++applies;
    return false;
  };
  const auto accept = [&applies](const UncertaintyItem&) {
    ++applies;
    return true;
  };
  EXPECT_FALSE(state.decide(0, UncertaintyDecision::confirmed, accept));
  EXPECT_EQ(state.doc()->items()[0].decision(), UncertaintyDecision::confirmed);
  EXPECT_TRUE(state.decide(1, UncertaintyDecision::confirmed, refuse));
  EXPECT_EQ(state.doc()->items()[1].decision(), UncertaintyDecision::skipped);
  EXPECT_FALSE(state.decide(2, UncertaintyDecision::rejected, refuse));
  EXPECT_EQ(applies, 2);
  // An id that is not a text refuses like a record that does not exist.
  EXPECT_TRUE(state.decide(3, UncertaintyDecision::confirmed,
                           [](const UncertaintyItem&) -> bool { throw UncertaintyFormatException("id"); }));

  state.setFilter("parentage");
  EXPECT_EQ(state.visible(), (std::vector<std::size_t>{0, 1}));
  state.setHideDecided(true);
  EXPECT_TRUE(state.visible().empty());
  const ReviewState::Tally tally = state.tally();
  EXPECT_EQ(tallyText(tally), "1 confirmed \u00b7 4/5 decided");
  state.decide(1, UncertaintyDecision::pending, nullptr);
  EXPECT_EQ(state.visible(), std::vector<std::size_t>{1});
}

TEST(ReviewTextsTest, BandsAndBanner) {
  struct Case {
    double score;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{0.78, "Likely \u00b7 78%"},
                                         {0.7799, "Possible \u00b7 78%"},
                                         {0.70, "Possible \u00b7 70%"},
                                         {0.6999, "Tentative \u00b7 70%"},
                                         {0, "Tentative \u00b7 0%"}}) {
    EXPECT_EQ(confidence(c.score), c.text) << c.score;
  }
  EXPECT_EQ(candidateScore(Candidate(UncertaintyJson{{"score", "high"}})), "0%");
  EXPECT_EQ(candidateScore(Candidate(UncertaintyJson::object())), "0%");
  EXPECT_EQ(candidateScore(Candidate(UncertaintyJson{{"score", 0.905}})), "91%");

  EXPECT_EQ(banner(true, 4, 10, "family.ged")->text,
            "Only 4 of 10 items match the open tree \"family.ged\". This review file may belong to a different GEDCOM.");
  EXPECT_EQ(banner(true, 4, 10, "x")->colour, 0xFFB8872Au);
  EXPECT_FALSE(banner(true, 5, 10, "x").has_value());
  EXPECT_FALSE(banner(true, 0, 0, "x").has_value());
  EXPECT_EQ(banner(false, 0, 10, "x")->colour, 0xFF9B2335u);
}

// ---- The page ----

struct Review {
  ShellHarness h;
  app_test::FakeFileDialogs dialogs;
  DashboardScreen* dashboard = nullptr;
  UncertaintyReviewScreen* screen = nullptr;

  explicit Review(bool withTree = true) {
    if (withTree) {
      dashboard = openTree(h,
                           "0 HEAD\n0 @I1@ INDI\n1 NAME John /Smith/\n0 @I2@ INDI\n1 NAME Mary /Jones/\n"
                           "0 @I3@ INDI\n1 NAME Old /Smith/\n0 @I6@ INDI\n1 NAME Tom /Smith/\n0 TRLR\n");
      screen = new UncertaintyReviewScreen(h.trees(), dialogs);
      dashboard->openInPane(screen);
    } else {
      screen = new UncertaintyReviewScreen(h.trees(), dialogs);
      h.navigator().pushPage(screen);
    }
    settle();
  }
  template <typename T = QWidget>
  T* find(const char* name) {
    return screen->findChild<T*>(QLatin1String(name));
  }
  // Presses a load button and waits until the file, read on a worker, is in.
  void press(QAbstractButton* button) {
    button->click();
    ASSERT_TRUE(waitUntil([this] { return !screen->state().loading(); }));
    settle();
  }
  void load() { press(find<QPushButton>("loadFile")); }
  // The cards shown (the rows of the list).
  int cards() { return screen->cards() ? screen->cards()->model()->rowCount() : 0; }
  QVariant card(int row, int role) { return screen->cards()->model()->index(row, 0).data(role); }
  // Clicks an action of a card with the mouse: "confirm", "reject", "skip",
  // "undo" or "candidate<i>".
  void click(int row, const QString& action) {
    QListView* list = screen->cards();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    settle();
    const QRect rect = screen->cardDelegate()->actionRect(index, list->visualRect(index), action);
    ASSERT_FALSE(rect.isEmpty()) << action.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
  }
};

TEST(UncertaintyReviewScreenTest, LoadDecideAndUndo) {
  Review r;
  EXPECT_FALSE(r.screen->loadAnother()->isVisibleTo(r.screen));
  // Cancelled: nothing changes.
  r.load();
  EXPECT_NE(r.find("reviewStart"), nullptr);
  // A refused file: its error on the start page.
  r.dialogs.picks.push_back(file("{}"));
  r.load();
  EXPECT_EQ(r.find<QLabel>("reviewError")->text(),
            "This file is not a Tarnic uncertainties file. Choose the uncertainties file (.json) that Tarnic wrote "
            "when it imported the tree.");
  r.dialogs.picks.push_back(file(kFile));
  r.load();
  ASSERT_EQ(r.cards(), 5);
  EXPECT_TRUE(r.screen->loadAnother()->isVisibleTo(r.screen));
  EXPECT_EQ(r.find<QLabel>("reviewTally")->text(), "0 confirmed \u00b7 0/5 decided");
  EXPECT_EQ(r.find<QLabel>("coverageText"), nullptr) << "3 of 5 items name records of the tree";

  // The unlisted type: its own text, informational only.
  EXPECT_EQ(r.card(3, ReviewItemsModel::badgeRole).toString(), "ODD");
  EXPECT_EQ(r.card(3, ReviewItemsModel::informationalRole).toString(),
            "Informational \u2014 resolve manually in the tree.");
  EXPECT_TRUE(r.card(3, ReviewItemsModel::actionsRole).toStringList().isEmpty());
  // Two candidates: radio buttons; the second's score is not a number.
  EXPECT_TRUE(r.card(0, ReviewItemsModel::radiosRole).toBool());
  EXPECT_EQ(r.card(0, ReviewItemsModel::candidateScoresRole).toStringList(), (QStringList{"90%", "0%"}));
  EXPECT_EQ(r.card(0, ReviewItemsModel::evidenceRole).toString(), "Sources: 1881 census, Parish book");
  EXPECT_FALSE(r.card(1, ReviewItemsModel::radiosRole).toBool());
  EXPECT_EQ(r.card(0, ReviewItemsModel::actionsRole).toStringList(), (QStringList{"confirm", "reject", "skip"}));

  // The second candidate chosen with the mouse, then the first again.
  r.click(0, "candidate1");
  EXPECT_EQ(r.screen->state().doc()->items()[0].chosen(), 1);
  r.click(0, "candidate0");
  EXPECT_EQ(r.screen->state().doc()->items()[0].chosen(), 0);

  // Confirm applied: Tom merged into Old Smith.
  r.click(0, "confirm");
  EXPECT_EQ(r.h.trees().document()->individuals().find("@I6@"), nullptr);
  EXPECT_EQ(r.card(0, ReviewItemsModel::decisionRole).toString(), "Confirmed");
  EXPECT_TRUE(r.card(0, ReviewItemsModel::actionsRole).toStringList().isEmpty());
  EXPECT_EQ(r.find<QLabel>("reviewTally")->text(), "1 confirmed \u00b7 1/5 decided");

  // Confirm refused (@I77@ is no one): the notice, skipped with Undo.
  r.click(1, "confirm");
  ASSERT_TRUE(r.h.notices().current().has_value());
  EXPECT_EQ(r.h.notices().current()->text, kRefused);
  EXPECT_EQ(r.h.notices().current()->durationMs, 4000);
  EXPECT_EQ(r.card(1, ReviewItemsModel::decisionRole).toString(), "Skipped");
  r.click(1, "undo");
  EXPECT_EQ(r.card(1, ReviewItemsModel::actionsRole).toStringList(), (QStringList{"confirm", "reject", "skip"}));

  // Filters: "Hide decided" leaves the confirmed one out; the tally stays whole.
  r.find<QPushButton>("hideDecided")->click();
  settle();
  EXPECT_EQ(r.cards(), 4);
  EXPECT_EQ(r.find<QLabel>("reviewTally")->text(), "1 confirmed \u00b7 1/5 decided");
  for (QPushButton* chip : r.screen->findChildren<QPushButton*>(QStringLiteral("filterChip"))) {
    if (chip->text() == "Death link (1)") chip->click();
  }
  settle();
  ASSERT_EQ(r.cards(), 1);
  r.click(0, "reject");
  EXPECT_EQ(r.find<QLabel>("nothingToShow")->text(), "Nothing to show");

  // A failed "Load another file" keeps the review silently.
  r.dialogs.picks.push_back(file("[1]"));
  r.press(r.screen->loadAnother());
  EXPECT_EQ(r.find<QLabel>("reviewTally")->text(), "1 confirmed \u00b7 2/5 decided");
  EXPECT_EQ(r.find("reviewError"), nullptr);
}

TEST(UncertaintyReviewScreenTest, CoverageBandFollowsTheTree) {
  Review r(false);
  r.dialogs.picks.push_back(file(kFile));
  r.load();
  ASSERT_NE(r.find<QLabel>("coverageText"), nullptr);
  EXPECT_TRUE(r.find<QLabel>("coverageText")->text().startsWith("No family tree is open."));
  // A tree that holds none of the ids: the amber band, at once.
  app_test::writeAll(r.h.dir / "other.ged", "0 HEAD\n0 @X1@ INDI\n1 NAME A /B/\n0 TRLR\n");
  ASSERT_TRUE(QCoro::waitFor(r.h.trees().loadFromPath(r.h.path("other.ged"))));
  settle();
  EXPECT_EQ(r.find<QLabel>("coverageText")->text(),
            "Only 0 of 5 items match the open tree \"other.ged\". This review file may belong to a different GEDCOM.");
  EXPECT_EQ(r.cards(), 5);
}

}  // namespace
