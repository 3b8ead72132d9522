// The person page of a parent whose spouse and 48 children each have a
// 12-megapixel photograph (50 photographed people): the page opened with no
// picture decoded yet (the window's part, then until every portrait shows),
// and one rebuild as a change of the open tree causes it once the portraits
// are known. Items/s counts pages.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"
#include "screens/person/person_detail_screen.h"
#include "screens/assembly/shell_screens.h"
#include "screens/shell/app_scope.h"
#include "screens/support/shown_window.h"
#include "widgets/person_avatar.h"
#include "widgets/picture_loader.h"

namespace {

constexpr int kChildren = 48;

// A 4000 × 3000 photograph-like picture (smooth colour with detail) as JPEG.
std::string photograph() {
  QImage picture(4000, 3000, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) line[x] = qRgb(x * 255 / 4000, y * 255 / 3000, (x ^ y) & 0xFF);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPEG", 85);
  return bytes.toStdString();
}

struct PhotoTree {
  QTemporaryDir tmp;
  std::string path = tmp.filePath(QStringLiteral("family.ged")).toStdString();

  PhotoTree() {
    const std::string photo = photograph();
    const auto write = [&](const std::string& name) {
      std::ofstream(tmp.filePath(QString::fromStdString(name)).toStdString(), std::ios::binary) << photo;
    };
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    const auto person = [&](int n, const char* sex, const std::string& links) {
      const std::string photoName = "photo" + std::to_string(n) + ".jpg";
      write(photoName);
      text += "0 @I" + std::to_string(n) + "@ INDI\n1 NAME Person" + std::to_string(n) + " /Smith/\n1 SEX " + sex +
              "\n1 BIRT\n2 DATE 1950\n1 OBJE\n2 FILE " + photoName + "\n3 FORM jpg\n" + links;
    };
    person(1, "M", "1 FAMS @F1@\n");
    person(2, "F", "1 FAMS @F1@\n");
    for (int c = 0; c < kChildren; ++c) person(3 + c, c % 2 ? "F" : "M", "1 FAMC @F1@\n");
    text += "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n";
    for (int c = 0; c < kChildren; ++c) text += "1 CHIL @I" + std::to_string(3 + c) + "@\n";
    text += "0 TRLR\n";
    std::ofstream(path, std::ios::binary) << text;
  }
};

struct Fixture {
  PhotoTree tree;
  JsonFilePreferences prefs{tree.tmp.filePath(QStringLiteral("prefs.json"))};
  AppScope scope{AppScope::Factories{}};
  GedcomProvider trees{GedcomProvider::Services{.preferences = &prefs}};
  QWidget window;

  Fixture() {
    scope.screens() = shell_screens::withMediaViews(scope.screens());
    scope.attachTo(&window);
    QCoro::waitFor(trees.loadFromPath(tree.path));
    bench_support::showPainted(window, QSize(1000, 800), QStringLiteral("Person page"));
  }
};

// Until no portrait of the page is still loading.
void waitForPortraits(QWidget& page) {
  QElapsedTimer limit;
  limit.start();
  const auto loading = [&page] {
    for (PersonAvatar* avatar : page.findChildren<PersonAvatar*>()) {
      if (avatar->loading()) return true;
    }
    return false;
  };
  while (loading() && limit.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void clearPictures() {
  picture_loader::clear();
  QPixmapCache::clear();
}

// The window's part of opening the page, with no picture decoded yet.
void BM_PersonPagePhotosOpen(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    clearPictures();
    state.ResumeTiming();
    auto* page = new PersonDetailScreen(f.trees, "@I1@", &f.window);
    page->resize(1000, 800);
    page->show();
    QApplication::processEvents();
    state.PauseTiming();
    waitForPortraits(*page);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PersonPagePhotosOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the page until every portrait shows (the decoding on workers).
void BM_PersonPagePhotosShown(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    clearPictures();
    state.ResumeTiming();
    auto* page = new PersonDetailScreen(f.trees, "@I1@", &f.window);
    page->resize(1000, 800);
    page->show();
    waitForPortraits(*page);
    state.PauseTiming();
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PersonPagePhotosShown)->Unit(benchmark::kMillisecond)->Iterations(5);

// One rebuild after a change of the tree, the portraits known.
void BM_PersonPagePhotosRebuild(benchmark::State& state) {
  Fixture f;
  PersonDetailScreen page(f.trees, "@I1@", &f.window);
  page.resize(1000, 800);
  page.show();
  waitForPortraits(page);
  for (auto _ : state) {
    emit f.trees.changed();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PersonPagePhotosRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
