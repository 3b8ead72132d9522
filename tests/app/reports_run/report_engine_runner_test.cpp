/*
 * Drives the report engine from building a report to its finished bytes in the various formats,
 * and then the storage of report presets. Most tests build a report of the small Hall family,
 * render it and look at the opening bytes, the size or a single pixel of the result. Rendering is
 * asynchronous: `run` waits for the task and turns a thrown error into a message, while a plain
 * `QCoro::waitFor` lets it through. Portraits and the background picture are fetched in steps of
 * their own before `build`, which takes them as arguments.
 */
#include "app/reports_run/report_engine_runner.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/platform/app_errors.h"
#include "app/platform/media_storage.h"
#include "app/reports_run/preference_preset_storage.h"
#include "app/reports_run/reports_run_support.h"
#include "reports/graphic_svg.h"

namespace {

using reports_run_test::hallFamily;
using reports_run_test::run;

RichReport titled(std::string title) {
  RichReport report;
  report.title = std::move(title);
  return report;
}

TEST(ReportEngineTest, FileNameTable) {
  // In the first row the colon and question mark are dropped and each run of blanks becomes one
  // underscore. A title with nothing left, like the third, falls back to "report". The tab in the
  // fifth row vanishes instead of counting as a blank, which gives "ABC"; its literal is split
  // because the C would otherwise be read as a further hex digit of the escape. The no-break and
  // the ideographic space do count as blanks, and letters beyond ASCII stay.
  const std::pair<const char*, const char*> rows[] = {
      {"Ancestors of Ann: Hall?", "Ancestors_of_Ann_Hall.csv"},
      {"Descendants of Ann Hall", "Descendants_of_Ann_Hall.csv"},
      {"  <>:\"/\\|?*  ", "report.csv"},
      {"", "report.csv"},
      // Control characters go before blanks are joined.
      {"A\tB\x01" "C  \u00a0 D", "ABC_D.csv"},
      {"Zo\u00eb\u3000Hall", "Zo\u00eb_Hall.csv"},
  };
  for (const auto& [title, name] : rows) EXPECT_EQ(ReportEngine::fileName(titled(title), ReportFormat::csv), name);
  EXPECT_EQ(ReportEngine::fileName(titled(""), ReportFormat::pdf), "report.pdf");
  EXPECT_EQ(ReportEngine::fileName(titled("x"), ReportFormat::pvox), "x.pvox");
}

TEST(ReportEngineTest, TextReportsAreNoPictures) {
  const GedcomDocument tree = hallFamily();
  ReportOptions options;
  options.type = ReportType::descendant;
  const RichReport report = ReportEngine::build(tree, "I4", options, std::nullopt, {});
  for (ReportFormat format : {ReportFormat::png, ReportFormat::svg}) {
    // `render` reports the refusal by throwing; `run` catches it, so the message can be compared
    // and `value` stays empty.
    const auto outcome = run(ReportEngine::render(report, format));
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.error, ReportEngine::kNotADrawing);
  }
  const auto pvox = run(ReportEngine::render(report, ReportFormat::pvox));
  ASSERT_TRUE(pvox.value);
  // This format is the report's own text, byte for byte, with nothing added by `render`.
  EXPECT_EQ(*pvox.value, report.text());
  EXPECT_TRUE(pvox.value->starts_with("%pelvox 0 document/")) << pvox.value->substr(0, 40);
  const auto csv = run(ReportEngine::render(report, ReportFormat::csv));
  ASSERT_TRUE(csv.value);
  // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding.
  EXPECT_TRUE(csv.value->starts_with("\xEF\xBB\xBF"));
  const auto pdf = run(ReportEngine::render(report, ReportFormat::pdf));
  ASSERT_TRUE(pdf.value) << pdf.error;
  EXPECT_TRUE(pdf.value->starts_with("%PDF-"));
  EXPECT_FALSE(ReportEngine::plainText(report).empty());
}

TEST(ReportEngineTest, AWallChartRendersAsPictures) {
  ReportOptions options;
  options.type = ReportType::wallChart;
  options.paperId = "a4";
  const RichReport chart = ReportEngine::build(hallFamily(), "I1", options, std::nullopt, {});
  const auto svg = run(ReportEngine::render(chart, ReportFormat::svg));
  ASSERT_TRUE(svg.value);
  EXPECT_NE(svg.value->find("<svg"), std::string::npos);
  const auto png = run(ReportEngine::render(chart, ReportFormat::png));
  ASSERT_TRUE(png.value) << png.error;
  // A4 is 210 × 297 mm, and at six pixels a millimetre that makes 1260 × 1782.
  EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(*png.value)).size(), QSize(1260, 1782));
}

// A large report takes its time in any format: the bytes are written on a
// worker, and the awaiting thread handles its events meanwhile.
TEST(ReportEngineTest, EveryFormatIsWrittenOffTheWaitingThread) {
  ReportOptions text;
  text.type = ReportType::descendant;
  ReportOptions drawing;
  drawing.type = ReportType::wallChart;
  drawing.paperId = "a4";
  const RichReport report = ReportEngine::build(hallFamily(), "I4", text, std::nullopt, {});
  const RichReport chart = ReportEngine::build(hallFamily(), "I1", drawing, std::nullopt, {});
  const std::pair<const RichReport*, ReportFormat> cases[] = {
      {&report, ReportFormat::html}, {&report, ReportFormat::csv}, {&report, ReportFormat::pvox},
      {&report, ReportFormat::pdf},  {&chart, ReportFormat::svg},
  };
  for (const auto& [shown, format] : cases) {
    SCOPED_TRACE(static_cast<int>(format));
    bool finished = false;
    bool turnWhileWriting = false;
    // The closure holds references to the flags and to the loop's variables, so it must stay alive
    // until the task ends; the wait below, in the same round, sees to that.
    const auto writing = [&]() -> QCoro::Task<std::string> {
      std::string bytes = co_await ReportEngine::render(*shown, format);
      finished = true;
      co_return bytes;
    };
    QCoro::Task<std::string> task = writing();
    // A QCoro task starts running at once, up to its first real wait, and the timer can fire only
    // when the event loop turns. Were the bytes written on this thread, `finished` would already
    // be true by then, or the loop would not turn at all, and the flag would stay false.
    QTimer::singleShot(0, [&] { turnWhileWriting = !finished; });
    EXPECT_FALSE(QCoro::waitFor(std::move(task)).empty());
    EXPECT_TRUE(turnWhileWriting);
  }
}

TEST(ReportEngineTest, BuildErrorsPassUnchanged) {
  ReportOptions options;
  for (ReportType type : kReportTypes) {
    options.type = type;
    // `build` is an ordinary call and throws directly, so no task has to be run. An unknown person
    // is refused alike for every type in `kReportTypes`.
    EXPECT_THROW(ReportEngine::build(hallFamily(), "nobody", options, std::nullopt, {}), std::invalid_argument);
  }
}

TEST(ReportEngineTest, PortraitsOnlyForAWallChart) {
  reports_test::TreeBuilder tree;
  tree.person("I1", "Ann", "Hall");
  GedcomMedia::Fields media;
  media.file = "face.jpg";
  media.digest = "sha256:1";
  tree.fields("I1").media = {GedcomMedia(media)};
  int loads = 0;
  // The loader serves as a counter: the item has only a file name and a digest, so an attempt to
  // get its picture shows up as a call. Answering nothing keeps a real picture out of the test.
  remoteMediaLoader() = [&loads](GedcomMedia) -> QCoro::Task<std::optional<std::string>> {
    ++loads;
    co_return std::nullopt;
  };
  ReportOptions options;
  for (ReportType type : {ReportType::descendant, ReportType::ancestor, ReportType::familyGroup}) {
    options.type = type;
    EXPECT_TRUE(QCoro::waitFor(ReportEngine::portraitsFor(tree.build(), "I1", options, std::nullopt)).empty());
  }
  EXPECT_EQ(loads, 0);
  options.type = ReportType::wallChart;
  QCoro::waitFor(ReportEngine::portraitsFor(tree.build(), "I1", options, std::nullopt));
  EXPECT_EQ(loads, 1);
  // The closure refers to the local `loads`, so it has to be taken out of the global hook before
  // the test returns.
  remoteMediaLoader() = {};
}

TEST(ReportEngineTest, BackgroundOnlyForAWallChartOnAnArtwork) {
  ReportOptions options;
  options.type = ReportType::wallChart;
  EXPECT_FALSE(QCoro::waitFor(ReportEngine::backgroundFor(options)));
  options.artworkId = "no-such-artwork";
  // An unknown artwork id gives no background rather than an error; `waitFor` would pass on an
  // exception and fail the test.
  EXPECT_FALSE(QCoro::waitFor(ReportEngine::backgroundFor(options)));
  options.type = ReportType::ancestor;
  options.artworkId = "oak";
  // Here the id is a known one, so it is the report type alone that rules the background out.
  EXPECT_FALSE(QCoro::waitFor(ReportEngine::backgroundFor(options)));
}

// Both artworks load their bundled picture, and a wall chart on each renders
// as a PDF, a PNG and an SVG that carry it: on "oak" a shield nobody fills
// stays the painted field, on the bare oak the paper shows at the corner.
TEST(ReportEngineTest, AWallChartOnEachArtworkRendersInEveryPictureFormat) {
  // `x` and `y` are fractions of the picture's width and height, which keeps them valid at any
  // output size.
  struct Case {
    const char* artwork;
    double x;
    double y;
    QColor colour;
  };
  const Case cases[] = {{"oak", 0.9156, 0.2274, QColor(0xff, 0xfa, 0xee)},
                        {"oak-bare", 0.002, 0.002, QColor(0xf6, 0xea, 0xd1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artwork);
    ReportOptions options;
    options.type = ReportType::wallChart;
    options.artworkId = c.artwork;
    const auto background = run(ReportEngine::backgroundFor(options));
    // There are two levels of optional: the outer one is empty when the task threw, the inner one
    // when there is no background for these options. Both must be filled before the double
    // dereference below.
    ASSERT_TRUE(background.value && *background.value) << background.error;
    const std::string& uri = **background.value;
    ASSERT_TRUE(uri.starts_with("data:image/png;base64,"));
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(uri.substr(22)))).size(),
              QSize(1055, 1491));
    const RichReport chart = ReportEngine::build(hallFamily(), "I1", options, uri, {});
    const auto pdf = run(ReportEngine::render(chart, ReportFormat::pdf));
    ASSERT_TRUE(pdf.value) << pdf.error;
    EXPECT_TRUE(pdf.value->starts_with("%PDF-"));
    // A PDF names an embedded picture with this entry, so finding it shows that the background
    // went into the file.
    EXPECT_NE(pdf.value->find("/Subtype /Image"), std::string::npos);
    const auto svg = run(ReportEngine::render(chart, ReportFormat::svg));
    ASSERT_TRUE(svg.value) << svg.error;
    EXPECT_NE(svg.value->find("<image"), std::string::npos);
    // The SVG writer escapes the address for its attribute, so the same escaping is applied before
    // searching. The first 200 characters are enough to tell that the given picture was used.
    EXPECT_NE(svg.value->find(graphic_svg::detail::escape(uri.substr(0, 200))), std::string::npos);
    const auto png = run(ReportEngine::render(chart, ReportFormat::png));
    ASSERT_TRUE(png.value) << png.error;
    // The width is 420 × 6 = 2520, and the height follows from the bundled picture's 1055 × 1491:
    // 2520 × 1491 / 1055 = 3561.4, cut to 3561.
    const QImage picture = QImage::fromData(QByteArray::fromStdString(*png.value));
    // 420 mm wide at the artwork's aspect, six pixels a millimetre.
    ASSERT_EQ(picture.size(), QSize(2520, 3561));
    // For "oak" this is pixel 2307, 809, since 0.9156 × 2520 = 2307.3 and 0.2274 × 3561 = 809.8
    // and the cast drops the fraction. For "oak-bare" it is pixel 5, 7, close to the top left
    // corner.
    const QColor seen = picture.pixelColor(static_cast<int>(c.x * picture.width()),
                                           static_cast<int>(c.y * picture.height()));
    // The differences of the three channels are added up and may come to 3, so one step off in
    // each still passes. This leaves room for small changes of colour when the picture is scaled.
    EXPECT_LE(std::abs(seen.red() - c.colour.red()) + std::abs(seen.green() - c.colour.green()) +
                  std::abs(seen.blue() - c.colour.blue()),
              3)
        << seen.name().toStdString();
    EXPECT_EQ(seen.alpha(), 255);
  }
}

// Preferences whose writes can be made to fail.
class ScriptedPreferences : public Preferences {
 public:
  bool failWrites = false;
  // Keys are ignored: this one list and the text below answer for whatever key is asked. An empty
  // optional stands for a value that is absent or of another type.
  std::optional<std::vector<std::string>> list;
  std::optional<std::string> text;
  std::optional<std::string> getString(const std::string&) const override { return text; }
  std::optional<std::vector<std::string>> getStringList(const std::string&) const override { return list; }
  std::optional<bool> getBool(const std::string&) const override { return std::nullopt; }
  bool setString(const std::string&, const std::string&) override { return !failWrites; }
  bool setStringList(const std::string&, const std::vector<std::string>& value) override {
    // A failed write leaves the earlier list in place, so a test can tell a refused save from a
    // stored one.
    if (failWrites) return false;
    list = value;
    return true;
  }
  bool setBool(const std::string&, bool) override { return !failWrites; }
  bool remove(const std::string&) override { return !failWrites; }
};

TEST(PreferencePresetStorageTest, PresetsRoundTripAndAFailedWriteThrows) {
  ScriptedPreferences preferences;
  // The storage has to work on this very object, since the test goes on changing `preferences` and
  // expects the storage and the store to notice.
  PreferencePresetStorage storage(preferences);
  ReportPresetStore store(storage);
  // With nothing saved yet, `all` holds just the built-in presets.
  EXPECT_EQ(store.all().size(), ReportPreset::builtIns().size());
  ReportPreset mine{"user:1", "Mine", ReportOptions{}, false};
  mine.options.generations = 7;
  store.save(mine);
  ASSERT_EQ(store.saved().size(), 1u);
  EXPECT_EQ(store.saved()[0], mine);
  // A text where a list belongs reads as a text, which the store skips.
  preferences.list.reset();
  // With the list gone, `read` gets nothing from `getStringList` and turns to `getString`, whose
  // text comes back as a JSON string.
  preferences.text = "not a list";
  EXPECT_EQ(storage.read(ReportPresetStore::kPreferencesKey), ReportJson("not a list"));
  EXPECT_TRUE(store.saved().empty());
  preferences.failWrites = true;
  // The preferences signal failure only by returning false; it has to surface as an exception, or
  // the user's preset would be lost without a word. `remove` is held to the same rule, even though
  // no preset can be read at this point.
  EXPECT_THROW(store.save(mine), PlainException);
  EXPECT_THROW(store.remove("user:1"), PlainException);
}

}  // namespace
