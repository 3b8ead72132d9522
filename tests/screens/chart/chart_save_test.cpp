/*
 * Checks how an exported chart becomes a file: the path rule, the dialog's answer, the write
 * itself, the PNG bytes and the SVG text. The tests that write go through one helper, which runs
 * the save coroutine to its end and folds its result or exception into a single value. Dialog
 * answers are queued in the fake before that call, and the questions it recorded are compared
 * after it. Files land in a temporary folder that each such test makes for itself, so no test sees
 * another's output. The SVG and PNG tests need no dialog and read the produced bytes back with
 * Qt's own readers.
 */
#include "screens/chart/chart_save.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/platform/data_files.h"
#include "chart/family_tree_svg.h"

namespace {

using app_test::FakeFileDialogs;

// A file that can't be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one.
std::string readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

// The save's outcome: the reported name, or the failure's text.
struct Outcome {
  // At most one of the two is set. Both empty means that nothing was written and nothing went
  // wrong, as after a cancel.
  std::optional<std::string> name;
  std::optional<std::string> failure;
};

// Takes the task by value, so the coroutine frame owns it while it is awaited. The co_await
// rethrows what the task threw, which is why it stands inside the try.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<std::optional<std::string>> task) {
  Outcome outcome;
  try {
    outcome.name = co_await std::move(task);
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  }
  co_return outcome;
}

// Blocks until the save is done, so the tests stay plain functions. The title and proposed name
// are fixed here and compared again in the test of the written file.
Outcome save(FakeFileDialogs& dialogs, std::string extension, std::string bytes,
             std::optional<std::string> treeFile = std::nullopt) {
  return QCoro::waitFor(outcomeOf(chart_save::saveExportedFile(dialogs, QStringLiteral("Save chart as SVG"),
                                                               QStringLiteral("family_tree_smith.svg"),
                                                               std::move(extension), std::move(bytes),
                                                               std::move(treeFile))));
}

TEST(ChartSave, PathTakesTheExtensionUnlessItEndsWithIt) {
  struct Case {
    const char* chosen;
    const char* extension;
    const char* path;
  };
  // The match ignores case and needs the dot: "Smith.SVG" stays as it is, while "treepng" becomes
  // "treepng.png". A trailing dot doesn't count as a begun extension, so "tree." becomes
  // "tree..png".
  const std::vector<Case> cases = {
      {"C:\\Charts\\Smith.SVG", "svg", "C:\\Charts\\Smith.SVG"},
      {"C:\\Charts\\Smith", "svg", "C:\\Charts\\Smith.svg"},
      {"/home/a/tree.png", "png", "/home/a/tree.png"},
      {"/home/a/tree.svg", "png", "/home/a/tree.svg.png"},
      {"/home/a/treepng", "png", "/home/a/treepng.png"},
      {"/home/a/tree.", "png", "/home/a/tree..png"},
  };
  for (const Case& c : cases) EXPECT_EQ(chart_save::exportPath(c.chosen, c.extension), c.path) << c.chosen;
}

TEST(ChartSave, WritesTheChosenFileAndReportsTheNameAsChosen) {
  QTemporaryDir folder;
  const QString base = folder.path() + QStringLiteral("/");
  struct Case {
    const char* chosen;
    const char* written;
    const char* reported;
  };
  const std::vector<Case> cases = {
      {"Smith.SVG", "Smith.SVG", "Smith.SVG"},
      {"Smith", "Smith.svg", "Smith"},
      {"tree.svg", "tree.svg", "tree.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    FakeFileDialogs dialogs;
    dialogs.saves.push_back((base + QString::fromUtf8(c.chosen)).toStdString());
    // The chosen name is part of the bytes, so a file left by an earlier case can't pass for this
    // one's.
    const Outcome outcome = save(dialogs, "svg", std::string("<svg/>") + c.chosen);
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(outcome.name, std::string(c.reported));
    EXPECT_EQ(readAll(base + QString::fromUtf8(c.written)), std::string("<svg/>") + c.chosen);
    ASSERT_EQ(dialogs.saveAsks.size(), 1u);
    EXPECT_EQ(dialogs.saveAsks[0].title, "Save chart as SVG");
    EXPECT_EQ(dialogs.saveAsks[0].proposedName, "family_tree_smith.svg");
    EXPECT_EQ(dialogs.saveAsks[0].extensions, std::vector<std::string>{"svg"});
  }
  // An existing file is replaced whole.
  FakeFileDialogs again;
  // Smith.svg holds the longer "<svg/>Smith" from the loop above, so old bytes left behind "new"
  // would show.
  again.saves.push_back((base + QStringLiteral("Smith.svg")).toStdString());
  EXPECT_EQ(save(again, "svg", "new").name, std::string("Smith.svg"));
  EXPECT_EQ(readAll(base + QStringLiteral("Smith.svg")), "new");
}

// The dialog confirmed only the name it returned: a file that the appended
// extension names is replaced only when the user says so, and the open
// tree's own file never.
TEST(ChartSave, AnAppendedExtensionAsksAndTheTreesFileIsRefused) {
  QTemporaryDir folder;
  const QString base = folder.path() + QStringLiteral("/");
  const std::string tree = (base + QStringLiteral("family.png")).toStdString();
  struct Case {
    const char* chosen;
    std::optional<bool> replaceAnswer;  // none: no question expected
    bool written;
    bool refused;
  };
  // Declining the replacement ends like a cancel, with neither name nor failure. Both "family" and
  // "family.png" lead to the tree's own file, and they fail without a question being asked.
  const std::vector<Case> cases = {
      {"photo", false, false, false},
      {"photo", true, true, false},
      {"new", std::nullopt, true, false},
      {"family", std::nullopt, false, true},
      {"family.png", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + (c.replaceAnswer ? (*c.replaceAnswer ? " replace" : " keep") : ""));
    // Each case starts from the same folder: new.png must be absent or its case would no longer
    // show a save without a question, and photo.png gets back the text that the replacing case
    // overwrote.
    QFile::remove(base + QStringLiteral("new.png"));
    {
      // The inner block closes both files, which flushes them to disk before the save looks at
      // them.
      QFile photo(base + QStringLiteral("photo.png"));
      ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
      photo.write("photo");
      QFile own(QString::fromStdString(tree));
      ASSERT_TRUE(own.open(QIODevice::WriteOnly));
      own.write("tree");
    }
    FakeFileDialogs dialogs;
    app_test::ReplaceAnswers replace;
    dialogs.saves.push_back((base + QString::fromUtf8(c.chosen)).toStdString());
    if (c.replaceAnswer) replace.answers.push_back(*c.replaceAnswer);
    const Outcome outcome = save(dialogs, "png", "chart", tree);
    // The question names the file with its extension appended, "photo.png", not the "photo" that
    // was chosen.
    EXPECT_EQ(replace.asked,
              c.replaceAnswer ? std::vector<std::string>{"photo.png"} : std::vector<std::string>{});
    EXPECT_EQ(outcome.name.has_value(), c.written);
    EXPECT_EQ(outcome.failure.has_value(), c.refused);
    if (c.refused) {
      EXPECT_NE(outcome.failure->find("is the open tree's own file"), std::string::npos);
    }
    // Works out the expected path without exportPath, so the save isn't checked against its own
    // rule.
    const QString written = base + QString::fromUtf8(c.chosen) +
                            (QString::fromUtf8(c.chosen).endsWith(QStringLiteral(".png")) ? QString()
                                                                                           : QStringLiteral(".png"));
    if (c.written) {
      EXPECT_EQ(readAll(written), "chart");
    }
    EXPECT_EQ(readAll(QString::fromStdString(tree)), "tree");
    EXPECT_EQ(readAll(base + QStringLiteral("photo.png")),
              c.written && std::string(c.chosen) == "photo" ? "chart" : "photo");
  }
}

TEST(ChartSave, CancelWritesNothing) {
  QTemporaryDir folder;
  FakeFileDialogs dialogs;
  // An empty answer stands for a dismissed dialog; it must not surface as a failure.
  dialogs.saves.push_back(std::nullopt);
  const Outcome outcome = save(dialogs, "png", "bytes");
  EXPECT_EQ(outcome.name, std::nullopt);
  EXPECT_EQ(outcome.failure, std::nullopt);
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(ChartSave, FailedWriteIsPassedOn) {
  QTemporaryDir folder;
  FakeFileDialogs dialogs;
  // The parent folder doesn't exist, so the write fails. The message must carry the full path with
  // ".png" appended.
  const std::string path = (folder.path() + QStringLiteral("/no such folder/chart")).toStdString();
  dialogs.saves.push_back(path);
  const Outcome outcome = save(dialogs, "png", "bytes");
  EXPECT_EQ(outcome.name, std::nullopt);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_NE(outcome.failure->find("Cannot write " + path + ".png"), std::string::npos) << *outcome.failure;
}

// The SVG writer's output reads as XML, names with characters XML forbids
// included.
TEST(ChartSvgXml, WellFormedWithAnyName) {
  GedcomDocument::Fields fields;
  // The first name needs markup escaped. The others hold control characters, a lone surrogate and
  // U+FFFF, which XML 1.0 forbids even as references; the tab is allowed and has to survive.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Ann & <Jo>", "O'Brien \"Q\""}, {"Bell\x07", "Tab\tX\x1b"}, {"Lone \xED\xB0\x80", "\xEF\xBF\xBF"}};
  FamilyLayout::IdSet ids;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string id = "@I" + std::to_string(i + 1) + "@";
    fields.individuals.insertOrAssign(
        id, GedcomIndividual(GedcomIndividual::Fields{.id = id, .givenName = names[i].first, .surname = names[i].second,
                                                      .spouseFamilyIds = {"@F1@"}}));
    ids.insert(id);
  }
  // The date holds a control character too, so text other than names is covered.
  fields.families.insertOrAssign(
      "@F1@", GedcomFamily(GedcomFamily::Fields{.id = "@F1@", .husbandId = "@I1@", .wifeId = "@I2@",
                                                .marriage = GedcomEvent(GedcomEvent::Fields{.date = "1 JAN\x02 1900"})}));
  const GedcomDocument doc(std::move(fields));
  FamilyLayout::IdSet families;
  families.insert("@F1@");
  FamilyLayout layout(doc, ids, families);
  layout.compute("@I1@");
  const std::string svg = family_tree_diagram::buildFamilyTreeSvg(doc, layout, "@I1@", families, ids);

  QXmlStreamReader reader(QByteArray::fromStdString(svg));
  QStringList texts;
  int groups = 0;
  // atEnd() is also true after a parse error, so malformed output ends the loop and hasError()
  // reports it below.
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement() && reader.name() == QStringLiteral("g") &&
        reader.attributes().value(QStringLiteral("class")) == QStringLiteral("node"))
      ++groups;
    if (reader.isStartElement() && reader.name() == QStringLiteral("title")) texts << reader.readElementText();
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " at line " << reader.lineNumber();
  EXPECT_EQ(groups, 3);
  // Forbidden characters vanish without a substitute. "Lone  " keeps two spaces: one from the
  // given name, one that joined it to a surname with nothing left.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Ann & <Jo> O'Brien \"Q\""), QStringLiteral("Bell Tab\tX"),
                                QStringLiteral("Lone  ")}));
}

}  // namespace

namespace {

TEST(ChartSave, EncodePng) {
  // Unequal sides, so swapped width and height would be noticed.
  QImage picture(3, 2, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  const QByteArray bytes = chart_save::encodePng(picture);
  QImage back;
  ASSERT_TRUE(back.loadFromData(bytes, "PNG"));
  EXPECT_EQ(back.size(), QSize(3, 2));
  // Zero means the alpha survived; opaque black would read 0xff000000.
  EXPECT_EQ(back.pixel(1, 1), 0u);
  // A picture that could not be made, or of no size.
  for (const QImage& none : {QImage(), QImage(0, 0, QImage::Format_ARGB32)}) {
    // Both pictures are null to Qt and must end in the same exception, not in empty bytes.
    try {
      chart_save::encodePng(none);
      ADD_FAILURE() << "no failure";
    } catch (const PlainException& error) {
      EXPECT_EQ(error.message(), "Could not encode image");
    }
  }
}

}  // namespace
