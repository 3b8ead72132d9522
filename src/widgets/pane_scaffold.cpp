/*
 * Builds a page's frame, a header band above a body, with a title that is shortened to fit.
 * Whether Back shows depends on the nearest enclosing page stack and is worked out at
 * construction, on each show event and whenever that stack reports a change. A click on Back only
 * sends a request; the stack decides whether a page goes.
 */
#include "widgets/pane_scaffold.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/page_stack.h"

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The text's own width plays no part in the layout, so a long title is cut instead of widening
  // the window, and cutting it does not shift the row.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text.toHtmlEscaped());
  refit();
}

QString ElidedLabel::shownText() const { return text(); }

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

// Starts from the full text each time, not from the shown one, so a label that grows gets its
// words back.
void ElidedLabel::refit() {
  QString line = full_;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Within the margins, so that a label with margins still shows its "…".
  setText(fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, contentsRect().width())));
}

PaneScaffold::PaneScaffold(const QString& title, const QString& icon, std::vector<QWidget*> actions, QWidget* body,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("paneScaffold"));
  // A QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  // Selecting by object name keeps the backgrounds off the body and the actions.
  setStyleSheet(QStringLiteral("#paneScaffold { background: %1; } #paneHeader { background: %2; }")
                    .arg(app_theme::css(ink::page), app_theme::css(ink::headerBand)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("paneHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(header_);
  row->setSpacing(0);
  back_ = new QToolButton(header_);
  back_->setObjectName(QStringLiteral("paneBack"));
  back_->setIcon(app_theme::icon(QStringLiteral("arrow-left"), ink::brown, 22));
  back_->setIconSize(QSize(22, 22));
  back_->setAutoRaise(true);
  back_->setToolTip(QStringLiteral("Back"));
  back_->setAccessibleName(back_->toolTip());
  connect(back_, &QToolButton::clicked, this, &PaneScaffold::back);
  row->addWidget(back_);
  if (!icon.isEmpty()) {
    icon_ = new QLabel(header_);
    icon_->setPixmap(app_theme::iconPixmap(icon, ink::brown, 20));
    row->addWidget(icon_);
    row->addSpacing(10);
  }
  title_ = new ElidedLabel(header_);
  title_->setObjectName(QStringLiteral("paneTitle"));
  title_->setFont(TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}.font());
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  title_->setFullText(title);
  // The stretch gives the title the spare width and pushes the actions to the right edge.
  row->addWidget(title_, 1);
  for (QWidget* action : actions) {
    action->setParent(header_);
    row->addWidget(action);
  }
  column->addWidget(header_);
  body->setParent(this);
  column->addWidget(body, 1);
  updateBack();
}

// Reads the button's own hidden flag, so the answer holds even while the whole scaffold is off
// screen.
bool PaneScaffold::backShown() const { return !back_->isHidden(); }

int PaneScaffold::headerLeftPadding() const { return header_->layout()->contentsMargins().left(); }

void PaneScaffold::back() {
  if (PageStack* stack = PageStack::of(this)) stack->maybePop();
}

// The scaffold may have been put into a stack since it was built. In a visible stack this event
// comes before the pushed page has its entry, so `pageOf` still gives null here; the `changed`
// signal that follows makes Back appear.
void PaneScaffold::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateBack();
}

void PaneScaffold::updateBack() {
  PageStack* stack = PageStack::of(this);
  if (stack != watched_) {
    // Reconnects only when the stack differs, so repeated calls do not pile up connections and a
    // former stack no longer reaches this scaffold.
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = stack;
    if (stack) connect(stack, &PageStack::changed, this, &PaneScaffold::updateBack);
  }
  QWidget* page = stack ? stack->pageOf(this) : nullptr;
  // With two pages the first has no Back and a left padding of 24, the second has Back and 6.
  // Outside a stack `page` is null and Back stays hidden.
  const bool canGoBack = page && stack->depth() > 1 && stack->pageAt(0) != page;
  back_->setVisible(canGoBack);
  header_->layout()->setContentsMargins(canGoBack ? 6 : 24, 10, 12, 10);
}
