#include "screens/assembly/window_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QShortcut>

#include "screens/assembly/veldra_app.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/home_screen.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

namespace {

// Every back arrow carries this tooltip (and nothing else does).
const QString kBack = QStringLiteral("Back");

int depthOf(const QWidget* widget) {
  int depth = 0;
  for (const QWidget* w = widget; w; w = w->parentWidget()) ++depth;
  return depth;
}

// Before a file replaces the open tree from the workspace, the pages that
// would be dropped are asked, as leaving them by the back arrow would (a form
// with typed text asks the user); then the home screen's own flow runs, which
// settles the tree's unsaved edits.
QCoro::Task<void> startFromAnywhere(QPointer<PageStack> navigator, QPointer<HomeScreen> home, bool open) {
  if (!navigator || !home) co_return;
  if (QWidget* top = navigator->top(); top && top != navigator->pageAt(0)) {
    if (PageStack* pane = DashboardScreen::paneOf(top)) {
      QCoro::Task<bool> asking = pane->mayDropPages();
      if (!co_await std::move(asking) || !navigator || !home) co_return;
    }
  }
  QCoro::Task<bool> asking = navigator->mayDropPages();
  if (!co_await std::move(asking) || !navigator || !home) co_return;
  QCoro::Task<void> flow = open ? home->openFile() : home->createNew();
  co_await std::move(flow);
}

}  // namespace

WindowKeys::WindowKeys(QWidget& window, PageStack& navigator, RootScreen& root)
    : QObject(&window), window_(window), navigator_(&navigator), root_(&root) {
  window.installEventFilter(this);
  connect(new QShortcut(QKeySequence::Open, &window), &QShortcut::activated, this, [this] { start(Start::open); });
  connect(new QShortcut(QKeySequence::New, &window), &QShortcut::activated, this, [this] { start(Start::create); });
  // Alt+Left on every platform, as the desktop's browsers and file managers use it.
  connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), &window), &QShortcut::activated, this, [this] {
    if (!dialogOpen()) goBack();
  });
}

bool WindowKeys::dialogOpen() const { return !OverlayLayer::layersOf(&window_).isEmpty(); }

QAbstractButton* WindowKeys::backArrow() const {
  QAbstractButton* found = nullptr;
  int foundDepth = -1;
  for (QAbstractButton* button : window_.findChildren<QAbstractButton*>()) {
    if (button->toolTip() != kBack || !button->isVisible() || !button->isEnabled() || OverlayLayer::of(button)) {
      continue;
    }
    // The innermost arrow is the one of the page in front (the workspace's
    // pane page inside the workspace).
    const int depth = depthOf(button);
    if (depth > foundDepth) {
      found = button;
      foundDepth = depth;
    }
  }
  return found;
}

bool WindowKeys::goBack() {
  QAbstractButton* arrow = backArrow();
  if (!arrow) return false;
  arrow->click();
  return true;
}

void WindowKeys::start(Start what) {
  if (dialogOpen() || !root_ || !navigator_ || root_->page() != RootScreen::Page::home) return;
  auto* home = qobject_cast<HomeScreen*>(root_->home());
  if (!home) return;
  startFromAnywhere(navigator_, home, what == Start::open);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
  // Escape reaches the window when nothing on the way used it.
  if (watched != &window_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  const QList<OverlayLayer*> layers = OverlayLayer::layersOf(&window_);
  if (!layers.isEmpty()) {
    // The keyboard was outside the topmost layer: the layer is given the key
    // as if it had it (a layer that its flow alone may close keeps refusing).
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(layers.last(), &again);
    return true;
  }
  return goBack();
}
