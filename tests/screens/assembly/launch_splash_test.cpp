// The launch splash: its plan, the logo's size by window, the picture of an
// instant, and the layer's life (reduced motion, taps, the hold, the fade).
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "widgets/launch_splash.h"

namespace {

using screen_test::waitUntil;

// Tests the splash in two layers. The first tests call the launch_splash functions directly: plan
// turns a seed into eighteen flights, logoBox and its place give each piece a target, flightAt
// tells what one flight shows at an instant, and paintFrame draws the whole picture. Time there is
// a fraction of the play, from 0 to 1. The later tests take a LaunchSplash widget through loading,
// play, hold and fade. They use SplashFixture, whose clock stands still between calls to advance,
// so limits can be checked to the millisecond.
TEST(LaunchSplashTest, LogoSizeByWindow) {
  struct Case {
    double width, height, logoHeight, logoWidth;
  };
  // The three windows give differently limited sizes. For 800x300 the height decides: 1.3893 x
  // 146.84 is 204, or 68 % of 300. The same share of 800 would give a logo 391.6 high, yet the
  // 1000x800 case expects 380, so there is an upper limit. The 400x800 window is narrow, and its
  // logo is smaller again.
  for (const Case& c : {Case{1000, 800, 380, 339.87}, Case{400, 800, 321.55, 287.6}, Case{800, 300, 146.84, 131.33}}) {
    const launch_splash::LogoBox box = launch_splash::logoBox(0, QSizeF(c.width, c.height));
    // The expected sizes are rounded to two decimals, so they can be off by up to 0.005; the
    // tolerance is just above that.
    EXPECT_NEAR(box.height, c.logoHeight, 0.006) << c.width << "x" << c.height;
    EXPECT_NEAR(box.width, c.logoWidth, 0.006) << c.width << "x" << c.height;
    // Centred at first; logo and wordmark together centred once risen.
    EXPECT_NEAR(box.y0, (c.height - box.height) / 2, 1e-9);
    const launch_splash::LogoBox risen = launch_splash::logoBox(1, QSizeF(c.width, c.height));
    // Logo and wordmark together are 1.3893 logo heights tall. In the 1000x800 window that is
    // 527.9, so the top edge moves from (800 - 380) / 2 = 210 up to about 136.
    EXPECT_NEAR(risen.y0, (c.height - 1.3893 * risen.height) / 2, 1e-9);
    EXPECT_NEAR(risen.x0, (c.width - risen.width) / 2, 1e-9);
  }
}

TEST(LaunchSplashTest, CurvesAndSpans) {
  using launch_splash::Curve;
  for (Curve c : {Curve::easeIn, Curve::easeOut, Curve::easeInOutSine, Curve::easeInOutCubic, Curve::easeOutCubic,
                  Curve::easeOutBack}) {
    EXPECT_NEAR(launch_splash::ease(c, 0), 0, 1e-6);
    EXPECT_NEAR(launch_splash::ease(c, 1), 1, 1e-6);
  }
  // x(s) of this curve is 0.5 at s = 0.5, where y is 3 × 0.125 × 0.045 + 3 × 0.125 + 0.125.
  EXPECT_NEAR(launch_splash::ease(Curve::easeInOutCubic, 0.5), 0.516875, 1e-6);
  EXPECT_GT(launch_splash::ease(Curve::easeOutBack, 0.8), 1.0) << "overshoots before it settles";
  // Outside its interval span is held at exactly 0 or 1, hence the exact comparisons. Inside it is
  // linear: (0.88 - 0.8) / (0.96 - 0.8) = 0.5.
  EXPECT_EQ(launch_splash::span(0.5, 0.8, 0.96), 0);
  EXPECT_EQ(launch_splash::span(0.99, 0.8, 0.96), 1);
  EXPECT_NEAR(launch_splash::span(0.88, 0.8, 0.96), 0.5, 1e-12);
}

TEST(LaunchSplashTest, PlanLeavesShuffledNodesInFixedOrder) {
  const std::vector<launch_splash::Flight> flights = launch_splash::plan(42);
  ASSERT_EQ(flights.size(), 18u);
  // A set drops duplicates, so a size of 11 after the loop proves that no leaf flies twice,
  // whatever order the shuffle gave.
  std::set<QString> leaves;
  for (int i = 0; i < 11; ++i) {
    EXPECT_FALSE(flights[i].node);
    leaves.insert(flights[i].piece.asset);
    // Each leaf has a slot 0.38 / 11, about 0.0345, wide and starts less than 0.03 into it. The
    // random part is smaller than the slot, so leaves start strictly one after another; the last
    // one, i = 10, starts between 0.525 and 0.556.
    EXPECT_GE(flights[i].start, 0.18 + i * 0.38 / 11);
    EXPECT_LT(flights[i].start, 0.18 + i * 0.38 / 11 + 0.03);
    EXPECT_GE(flights[i].duration, 0.17);
    EXPECT_LT(flights[i].duration, 0.22);
    // The spin may go either way, so its size is checked without the sign: from 1 up to 2.2 full
    // turns.
    EXPECT_GE(std::abs(flights[i].spin), 2 * M_PI * 1.0);
    EXPECT_LT(std::abs(flights[i].spin), 2 * M_PI * 2.2);
  }
  EXPECT_EQ(leaves.size(), 11u);
  // Nodes follow the eleven leaves in the vector and are not shuffled. Node 0 comes last, is the
  // only one flagged topNode and flies longer, 0.24 instead of 0.2. It starts near 0.27 + 0.062 x
  // 6 = 0.642 and so lands near 0.882, before the play ends.
  const int order[] = {5, 6, 3, 4, 1, 2, 0};
  for (int i = 0; i < 7; ++i) {
    const launch_splash::Flight& f = flights[11 + i];
    EXPECT_EQ(f.piece.asset, QStringLiteral("assets/branding/splash/node_%1.png").arg(order[i]));
    EXPECT_TRUE(f.node);
    EXPECT_EQ(f.topNode, order[i] == 0);
    EXPECT_DOUBLE_EQ(f.duration, order[i] == 0 ? 0.24 : 0.2);
    EXPECT_NEAR(f.start, 0.27 + 0.062 * i, 0.01);
  }
  // The same seed plans the same flights; another seed others.
  const std::vector<launch_splash::Flight> again = launch_splash::plan(42);
  const std::vector<launch_splash::Flight> other = launch_splash::plan(43);
  bool differs = false;
  for (std::size_t i = 0; i < flights.size(); ++i) {
    EXPECT_EQ(again[i].piece.asset, flights[i].piece.asset);
    EXPECT_EQ(again[i].angle, flights[i].angle);
    EXPECT_EQ(again[i].spin, flights[i].spin);
    // One differing angle is enough; two seeds may well agree on some single value.
    differs = differs || other[i].angle != flights[i].angle;
  }
  EXPECT_TRUE(differs);
}

TEST(LaunchSplashTest, NoPieceBeforeItsStartOnTargetAfterItsEnd) {
  const QSizeF window(1000, 800);
  for (const launch_splash::Flight& f : launch_splash::plan(7)) {
    const QRectF target = launch_splash::logoBox(0.5, window).place(f.piece.rect);
    // The start itself still counts as before the flight: nothing is drawn at exactly f.start, and
    // the piece appears only after it.
    const launch_splash::FlightDraw before = launch_splash::flightAt(f, f.start, target, window);
    EXPECT_FALSE(before.piece);
    EXPECT_TRUE(before.trail.empty());
    EXPECT_FALSE(before.ripple);
    const launch_splash::FlightDraw early = launch_splash::flightAt(f, f.start + 0.01 * f.duration, target, window);
    // An assertion rather than an expectation, because the next line dereferences the piece.
    ASSERT_TRUE(early.piece);
    EXPECT_LT(early.piece->opacity, 1.0) << "fading in";
    // Three instants after landing: a hair past the end, so that rounding in start + duration
    // cannot leave the piece still flying, a little later, and the end of the play. A landed piece
    // must stay put in all of them.
    for (double after : {f.start + f.duration * (1 + 1e-9), f.start + f.duration + 0.05, 1.0}) {
      const launch_splash::FlightDraw landed = launch_splash::flightAt(f, after, target, window);
      ASSERT_TRUE(landed.piece);
      EXPECT_TRUE(landed.trail.empty()) << "the trail is gone";
      EXPECT_NEAR(landed.piece->centre.x(), target.center().x(), 1e-6);
      EXPECT_NEAR(landed.piece->centre.y(), target.center().y(), 1e-6);
      EXPECT_NEAR(landed.piece->scale, 1.0, 1e-6);
      EXPECT_NEAR(landed.piece->turn, 0.0, 1e-9);
      EXPECT_EQ(landed.piece->opacity, 1.0);
    }
    if (f.node) {
      // The ripple starts when the node is 80 % of the way there.
      EXPECT_FALSE(launch_splash::flightAt(f, f.start + 0.79 * f.duration, target, window).ripple);
      EXPECT_TRUE(launch_splash::flightAt(f, f.start + 0.81 * f.duration, target, window).ripple);
    }
  }
}

// Draws one instant into a fresh image. The fill is needed because a new QImage has uninitialised
// pixels, which would make comparing two frames meaningless.
QImage frameAt(double t, const std::vector<launch_splash::Flight>& flights, const launch_splash::Images& images) {
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  launch_splash::paintFrame(painter, t, QSizeF(image.size()), flights, images);
  return image;
}

TEST(LaunchSplashTest, TheSamePlanAndMomentDrawTheSamePicture) {
  const launch_splash::Images images = launch_splash::loadImages();
  ASSERT_EQ(images.size(), 20u) << "every picture is bundled";
  const std::vector<launch_splash::Flight> flights = launch_splash::plan(11);
  for (double t : {0.05, 0.3, 0.5, 0.85, 1.0}) EXPECT_EQ(frameAt(t, flights, images), frameAt(t, flights, images)) << t;
  // The seeds are compared in mid-play, while pieces are still in flight; once landed, each piece
  // rests on its target whatever its angle or spin was.
  EXPECT_NE(frameAt(0.5, flights, images), frameAt(0.5, launch_splash::plan(12), images));
  EXPECT_NE(frameAt(0.5, flights, images), frameAt(0.6, flights, images));
  // Missing pictures are skipped: the finished picture without them is empty.
  QImage empty(800, 600, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  EXPECT_EQ(frameAt(1.0, flights, {}), empty);
  launch_splash::Images noTree = images;
  noTree.erase(launch_splash::tree().asset);
  EXPECT_NE(frameAt(1.0, flights, noTree), frameAt(1.0, flights, images));
}

// A splash over a button in a window of its own, timed by a clock the test moves.
struct SplashFixture {
  // A copy of the shared seams, taken before the constructor changes them. The destructor puts it
  // back so that later tests do not run on this clock.
  ShellSeams saved = ShellSeams::current();
  QDateTime clock{QDate(2024, 5, 1), QTime(12, 0)};
  QWidget window;
  QPushButton* button = new QPushButton(QStringLiteral("beneath"));
  LaunchSplash* splash;

  explicit SplashFixture(bool reducedMotion = false) {
    ShellSeams& s = ShellSeams::current();
    // The millisecond amounts in the tests are written for a scale of 1.
    s.animationScale = 1;
    // The lambda refers to this fixture, so it must not stay in the shared seams once the fixture
    // is gone.
    s.now = [this] { return clock; };
    s.reducedMotion = [reducedMotion] { return reducedMotion; };
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    splash = new LaunchSplash(button, &window);
    layout->addWidget(splash);
    window.resize(800, 600);
  }
  ~SplashFixture() { ShellSeams::current() = saved; }
  // Moves the clock in one jump and then lets frames run for about 80 ms of real time. That real
  // time does not count for the splash, which sees only the jump.
  void advance(int ms) {
    clock = clock.addMSecs(ms);
    // Frames tick every 16 ms. The last round comes after a pause longer than
    // a frame, so a frame has surely ticked at the new time even when the
    // process was not scheduled during the loop.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
};

TEST(LaunchSplashTest, ReducedMotionShowsTheApplicationAtOnce) {
  SplashFixture f(true);
  f.window.show();
  // Checked straight after show, with no waiting: under reduced motion the splash counts as
  // started without having loaded or shown anything.
  EXPECT_TRUE(f.splash->started());
  EXPECT_FALSE(f.splash->splashShown());
  EXPECT_FALSE(f.splash->layer()->isVisible());
  EXPECT_FALSE(f.splash->loading());
}

TEST(LaunchSplashTest, ATapWhileLoadingFadesAndNeverPlays) {
  SplashFixture f;
  f.window.show();
  ASSERT_TRUE(f.splash->loading());
  EXPECT_EQ(f.splash->layer()->accessibleName(), "Veldra");
  QSignalSpy clicks(f.button, &QPushButton::clicked);
  // The click is sent to the layer at the point over the button, so a layer that passed taps on
  // would raise the count.
  QTest::mouseClick(f.splash->layer(), Qt::LeftButton, {}, f.button->geometry().center());
  EXPECT_EQ(clicks.count(), 0) << "the layer takes every tap";
  EXPECT_TRUE(f.splash->fading());
  // Loading still runs to its end after the tap. The clock stands still meanwhile, so the fade
  // does not advance, and the end of loading must not start the play.
  ASSERT_TRUE(waitUntil([&] { return !f.splash->loading(); }));
  EXPECT_FALSE(f.splash->playValue()) << "never playing";
  f.advance(450);
  EXPECT_FALSE(f.splash->splashShown());
  EXPECT_FALSE(f.splash->layer()->isVisible());
  EXPECT_FALSE(f.splash->playValue());
}

TEST(LaunchSplashTest, PlaysHoldsThenFadesAndASecondTapChangesNothing) {
  SplashFixture f;
  f.window.show();
  ASSERT_TRUE(waitUntil([&] { return !f.splash->loading(); }));
  ASSERT_TRUE(f.splash->playing());
  EXPECT_EQ(f.splash->flights().size(), 18u);
  f.advance(1800);
  // The whole play lasts 3600 ms, so 1800 ms is exactly half. The tolerance can be this tight
  // because the clock did not move while loading.
  EXPECT_NEAR(*f.splash->playValue(), 0.5, 1e-9);
  f.advance(1800);
  EXPECT_FALSE(f.splash->playing());
  ASSERT_TRUE(f.splash->holding());
  const QImage end = f.splash->layer()->grab().toImage();
  // The hold lasts 1100 ms: at 1099 it still holds, and one more millisecond starts the fade.
  f.advance(1099);
  EXPECT_TRUE(f.splash->holding());
  EXPECT_FALSE(f.splash->fading());
  EXPECT_EQ(f.splash->layer()->grab().toImage(), end) << "the picture holds";
  f.advance(1);
  EXPECT_FALSE(f.splash->holding());
  ASSERT_TRUE(f.splash->fading());
  f.advance(300);
  f.splash->finish();  // a second tap during the fade
  EXPECT_TRUE(f.splash->fading());
  // 300 + 150 makes the full 450 ms of the fade. Had the second tap restarted it, 300 ms would
  // still be left here.
  f.advance(150);
  EXPECT_FALSE(f.splash->splashShown()) << "the fade ended when it would have without the tap";
  EXPECT_FALSE(f.splash->layer()->isVisible());
}

TEST(LaunchSplashTest, ATapDuringThePlayFadesAtOnce) {
  SplashFixture f;
  f.window.show();
  ASSERT_TRUE(waitUntil([&] { return !f.splash->loading(); }));
  f.advance(1000);
  QTest::mouseClick(f.splash->layer(), Qt::LeftButton);
  EXPECT_TRUE(f.splash->fading());
  f.advance(450);
  EXPECT_FALSE(f.splash->splashShown());
}

}  // namespace
