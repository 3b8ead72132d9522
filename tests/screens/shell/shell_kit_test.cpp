// The shell kit: page stacks, notices, dialogs and sheets on a scrim.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "screens/support/screen_harness.h"
#include "widgets/pane_scaffold.h"

namespace {

using screen_test::settle;
using screen_test::waitUntil;

// A task's result once it has arrived.
template <typename T>
struct Awaited {
  // Empty until the task finishes, so has_value() tells "no result yet" apart from a result that
  // is itself an invalid QVariant.
  std::optional<T> value;
};

// Lets a test start an awaited call and go on acting on the window. The shared pointer is held by
// both the test and the running coroutine, so the slot stays alive whichever of them ends first.
template <typename T>
void capture(QCoro::Task<T> task, std::shared_ptr<Awaited<T>> out) {
  // The lambda captures nothing and takes the task and the slot as parameters. Parameters live in
  // the coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement, before the co_await resumes.
  [](QCoro::Task<T> t, std::shared_ptr<Awaited<T>> o) -> QCoro::Task<void> { o->value = co_await std::move(t); }(
      std::move(task), out);
}

// The name serves as both the text and the object name; the tests compare the latter to tell which
// page is on top. The label has no parent until a stack or an overlay takes it.
QWidget* named(const char* name) {
  auto* w = new QLabel(QString::fromLatin1(name));
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

TEST(PageStackTest, PushAwaitsTheResultAPageIsPoppedWith) {
  screen_test::TestSeams seams;
  PageStack stack;
  stack.pushPage(named("first"));
  auto popped = std::make_shared<Awaited<QVariant>>();
  // push() yields a task for the page's result, whereas pushPage() above is used where nobody
  // waits for one.
  capture(stack.push(named("second")), popped);
  EXPECT_EQ(stack.depth(), 2);
  EXPECT_EQ(stack.top()->objectName(), "second");
  stack.pop(QVariant(true));
  EXPECT_EQ(stack.top()->objectName(), "first");
  // The page changes at once, but the awaiting coroutine may resume on a later turn of the event
  // loop. ASSERT is needed because the next line dereferences the optional.
  ASSERT_TRUE(waitUntil([&] { return popped->value.has_value(); }));
  EXPECT_TRUE(popped->value->toBool());

  auto none = std::make_shared<Awaited<QVariant>>();
  capture(stack.push(named("third")), none);
  stack.pop();
  ASSERT_TRUE(waitUntil([&] { return none->value.has_value(); }));
  EXPECT_FALSE(none->value->isValid()) << "popped without a result";

  // Only "first" is left here, so this pop must change nothing.
  stack.pop();
  EXPECT_EQ(stack.depth(), 1) << "the first page is never popped";
}

TEST(PageStackTest, ReplaceHandsTheOldPageItsResultAndPopToFirstEmptiesTheRest) {
  screen_test::TestSeams seams;
  PageStack stack;
  stack.pushPage(named("home"));
  auto signIn = std::make_shared<Awaited<QVariant>>();
  capture(stack.push(named("login")), signIn);
  // Replacing ends the old page's wait just as popping does: "login" answers false, and "picker"
  // takes its place above "home", so the depth stays 2.
  stack.replacePage(named("picker"), QVariant(false));
  EXPECT_EQ(stack.depth(), 2);
  EXPECT_EQ(stack.top()->objectName(), "picker");
  ASSERT_TRUE(waitUntil([&] { return signIn->value.has_value(); }));
  EXPECT_FALSE(signIn->value->toBool());

  stack.pushPage(named("a"));
  stack.pushPage(named("b"));
  stack.popToFirst();
  EXPECT_EQ(stack.depth(), 1);
  EXPECT_EQ(stack.top()->objectName(), "home");
  // Unlike popToFirst(), which keeps "home", this swaps out the first page as well.
  stack.replaceAll(named("root"));
  EXPECT_EQ(stack.depth(), 1);
  EXPECT_EQ(stack.top()->objectName(), "root");
}

TEST(PageStackTest, APagesVetoKeepsItAndTheNearestStackIsFoundFromInside) {
  screen_test::TestSeams seams;
  PageStack outer;
  outer.pushPage(named("home"));
  auto* holder = new QWidget();
  auto* inner = new PageStack(holder);
  // The inner stack sits in a page of the outer one. The lookup from `deep` therefore stops at
  // `inner`, while the lookup from `inner` itself must skip it and find `outer`.
  outer.pushPage(holder);
  auto* deep = new QLabel(QStringLiteral("deep"));
  inner->pushPage(deep);
  EXPECT_EQ(PageStack::of(deep), inner);
  EXPECT_EQ(PageStack::of(inner), &outer);
  EXPECT_TRUE(PageStack::isMounted(deep));

  bool allow = false;
  // The veto returns true to let the page go. It holds `allow` by reference, so changing the
  // variable below changes the next answer without setting the veto again.
  PageStack::setVeto(holder, [&] { return allow; });
  // maybePop() returns false both for a refusal and when no page lies below, so the depth is
  // checked as well.
  EXPECT_FALSE(outer.maybePop());
  EXPECT_EQ(outer.depth(), 2);
  allow = true;
  EXPECT_TRUE(outer.maybePop());
  EXPECT_EQ(outer.depth(), 1);
  EXPECT_FALSE(outer.maybePop()) << "nothing to go back to";
}

// A label with margins (the account section's e-mail line) still ends its
// cut text with "…" inside the margins.
TEST(ElidedLabelTest, CutsWithinItsMargins) {
  ElidedLabel label;
  // Side margins of 20 and 16 leave 200 - 36 = 164 pixels for the text, and the cut text must fit
  // that rather than the label's full width.
  label.setContentsMargins(20, 4, 16, 4);
  label.resize(200, 24);
  label.setFullText(QStringLiteral("ann.smith.family.historian.with.a.long.address@example.org"));
  EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
  EXPECT_LE(label.fontMetrics().horizontalAdvance(label.shownText()), label.contentsRect().width());
  EXPECT_EQ(label.toolTip(), QStringLiteral("ann.smith.family.historian.with.a.long.address@example.org"));
}

TEST(NoticeHostTest, OneAtATimeInOrderWithTheirDurations) {
  screen_test::ShellHarness h;
  // The harness switches timed closing off, so a test about durations has to switch it on before
  // showing anything.
  h.notices().setClosingOnTime(true);
  NoticeHandle notices(&h.window());
  notices.show(QStringLiteral("first"));
  notices.show(QStringLiteral("second"), 8000);
  EXPECT_EQ(h.noticeText(), "first");
  EXPECT_EQ(h.notices().current()->durationMs, 4000) << "4 s by default";
  EXPECT_GE(h.notices().remainingMs(), 0) << "its timer runs";
  // The notice on show is not counted as waiting: of the two, only "second" is in the queue.
  EXPECT_EQ(h.notices().queue().waiting(), 1U);
  h.notices().hideCurrent();
  EXPECT_EQ(h.noticeText(), "second");
  EXPECT_EQ(h.notices().current()->durationMs, 8000);
  h.notices().hideCurrent();
  EXPECT_FALSE(h.notices().current());
  EXPECT_FALSE(h.notices().isVisible());
}

TEST(NoticeHostTest, ANoticeWithAnActionStaysUntilUsed) {
  screen_test::ShellHarness h;
  h.notices().setClosingOnTime(true);
  int used = 0;
  // The 10 ms given here must be ignored because the notice has an action. The 40 ms wait below is
  // well past it, so a timer started by mistake would have closed the notice by then.
  h.notices().show(Notice{QStringLiteral("Saved elsewhere"), 10, QStringLiteral("Choose"), [&] { ++used; }});
  h.notices().show(Notice{QStringLiteral("after"), 4000, {}, {}});
  EXPECT_EQ(h.notices().remainingMs(), -1) << "no timer for a notice with an action";
  QTest::qWait(40);
  EXPECT_EQ(h.noticeText(), "Saved elsewhere");
  // One click both runs the callback and closes the notice, which brings up the next in the queue.
  screen_test::click(h.window().findChild<QPushButton*>(QStringLiteral("noticeAction")));
  EXPECT_EQ(used, 1);
  EXPECT_EQ(h.noticeText(), "after");
}

TEST(NoticeHostTest, AShortNoticeClosesByItselfAndAHandleOutlivesItsScreen) {
  screen_test::ShellHarness h;
  h.notices().setClosingOnTime(true);
  auto* screen = new QWidget();
  h.navigator().pushPage(screen);
  const NoticeHandle handle(screen);
  h.navigator().pop();
  // Runs any deferred delete of the popped page, so that the handle is used after its screen has
  // gone.
  settle();
  handle.show(QStringLiteral("written"), 30);
  EXPECT_EQ(h.noticeText(), "written");
  EXPECT_TRUE(waitUntil([&] { return !h.notices().current(); }));
  NoticeHandle orphan;
  orphan.show(QStringLiteral("nowhere"));  // no window: nothing happens
}

TEST(OverlayTest, DialogsAreAwaitedAndTapOutsideClosesOnlyWhenAllowed) {
  screen_test::ShellHarness h;
  auto dismissed = std::make_shared<Awaited<QVariant>>();
  capture(overlay::showDialog(&h.window(), named("dismissable"), true), dismissed);
  auto kept = std::make_shared<Awaited<QVariant>>();
  auto* modal = named("modal");
  capture(overlay::showDialog(&h.window(), modal, false), kept);
  ASSERT_EQ(OverlayLayer::layersOf(&h.window()).size(), 2);
  // Layers are listed from oldest to newest, so back() is the one on top.
  OverlayLayer* top = OverlayLayer::layersOf(&h.window()).back();
  // (3, 3) is in the layer's corner, on the scrim and away from the dialog's content.
  QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(OverlayLayer::layersOf(&h.window()).size(), 2) << "a tap outside leaves this one open";
  // close() is given the content widget and finds the layer from it, which is why `modal` was
  // kept.
  overlay::close(modal, QStringLiteral("done"));
  ASSERT_TRUE(waitUntil([&] { return kept->value.has_value(); }));
  EXPECT_EQ(kept->value->toString(), "done");
  // With the modal gone, back() is now the first dialog's layer. A tap outside answers its awaiter
  // with an invalid QVariant.
  QTest::mouseClick(OverlayLayer::layersOf(&h.window()).back(), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(waitUntil([&] { return dismissed->value.has_value(); }));
  EXPECT_FALSE(dismissed->value->isValid());
}

// The keyboard starts on a dialog's first field, or where the content put it
// when shown, or on the content when it has no field; closing gives it back
// to the widget that had it before.
TEST(OverlayTest, TheKeyboardStartsOnTheFirstFieldAndGoesBackAfter) {
  // Content: a label, a hidden field, a disabled field, then the fields in
  // `fields` and an OK button; `focusOnShow` names a field focused when shown.
  class Content : public QWidget {
   public:
    // The hidden and disabled fields come before the usable ones, so code that simply focused the
    // first line edit would pick one that cannot take the keyboard.
    Content(int fields, int focusOnShow) : focusOnShow_(focusOnShow) {
      auto* column = new QVBoxLayout(this);
      column->addWidget(new QLabel(QStringLiteral("Title"), this));
      auto* hidden = new QLineEdit(this);
      // An explicit hide() is remembered by Qt: showing the parent later leaves this field hidden.
      hidden->hide();
      column->addWidget(hidden);
      auto* disabled = new QLineEdit(this);
      disabled->setEnabled(false);
      column->addWidget(disabled);
      for (int i = 0; i < fields; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        column->addWidget(field);
      }
      column->addWidget(new QPushButton(QStringLiteral("OK"), this));
    }

   protected:
    void showEvent(QShowEvent* event) override {
      QWidget::showEvent(event);
      // A negative index means no field asks for focus. Any other must be below `fields`, since
      // the found child is used without a check.
      if (focusOnShow_ >= 0) findChild<QLineEdit*>(QStringLiteral("field%1").arg(focusOnShow_))->setFocus();
    }

   private:
    int focusOnShow_;
  };
  struct Case {
    int fields;
    int focusOnShow;
    QString expected;  // the focused widget's name; empty: the content itself
  };
  screen_test::ShellHarness h;
  QWidget* before = h.home()->openCard();
  for (const Case& c : {Case{2, -1, QStringLiteral("field0")}, Case{2, 1, QStringLiteral("field1")},
                        Case{0, -1, QString()}}) {
    SCOPED_TRACE(c.expected.toStdString());
    // Each round starts from the same widget, so the last check of a round proves that this dialog
    // gave the keyboard back.
    before->setFocus();
    ASSERT_EQ(h.window().focusWidget(), before);
    auto* content = new Content(c.fields, c.focusOnShow);
    auto closed = std::make_shared<Awaited<QVariant>>();
    capture(overlay::showDialog(&h.window(), content, true), closed);
    // Asks the window for its own focus widget, which does not depend on the window being the
    // active one.
    QWidget* focused = h.window().focusWidget();
    ASSERT_NE(focused, nullptr);
    if (c.expected.isEmpty()) {
      EXPECT_EQ(focused, content);
    } else {
      EXPECT_EQ(focused->objectName(), c.expected);
    }
    overlay::close(content);
    ASSERT_TRUE(waitUntil([&] { return closed->value.has_value(); }));
    EXPECT_EQ(h.window().focusWidget(), before) << "the keyboard goes back";
  }
}

TEST(OverlayTest, SheetFractionsClampAndCloseAtTheMinimum) {
  const SheetFractions f{0.5, 0.25, 0.9};
  struct Case {
    double drag;
    std::optional<double> kept;
  };
  // The fractions are start 0.5, minimum 0.25 and maximum 0.9. A drag to 0.95 is held at 0.9 and
  // 0.26 is kept, but 0.25 itself already gives nullopt, which means close.
  for (const Case& c : {Case{0.6, 0.6}, Case{0.95, 0.9}, Case{0.26, 0.26}, Case{0.25, std::nullopt},
                        Case{0.1, std::nullopt}}) {
    EXPECT_EQ(f.dragTo(c.drag), c.kept) << c.drag;
  }
  screen_test::ShellHarness h;
  auto closed = std::make_shared<Awaited<QVariant>>();
  capture(overlay::showSheet(&h.window(), named("sheet"), f), closed);
  OverlayLayer* layer = OverlayLayer::layersOf(&h.window()).back();
  EXPECT_DOUBLE_EQ(layer->sheetFraction(), 0.5);
  layer->dragSheetTo(1.0);
  EXPECT_DOUBLE_EQ(layer->sheetFraction(), 0.9);
  // 0.2 is below the minimum of 0.25, so the drag closes the sheet and its awaiter gets an answer.
  layer->dragSheetTo(0.2);
  ASSERT_TRUE(waitUntil([&] { return closed->value.has_value(); }));
}

TEST(ShellSeamsTest, ReducedMotionAndTestScaleEndAnimationsAtOnce) {
  ShellSeams s;
  EXPECT_EQ(s.animationMs(180), 180);
  s.animationScale = 0;
  EXPECT_EQ(s.animationMs(180), 0);
  // The scale goes back to 1 so that the zero below can come only from reduced motion.
  s.animationScale = 1;
  s.reducedMotion = [] { return true; };
  EXPECT_EQ(s.animationMs(180), 0);
}

}  // namespace
