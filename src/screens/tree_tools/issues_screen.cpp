/*
 * Finds problems in the open family tree and shows them as collapsible panels of rows, many with a
 * repair button. `scan` gathers the findings, `panels` decides which panels appear, and
 * `IssuesScreen::rebuild` makes an `IssuePanel` for each, holding one `IssueList` that paints its
 * rows instead of using a widget per row. A click or key runs the action stored in the row, and
 * repairs go through the `GedcomProvider`, whose `changed` signal asks for a new scan and a new
 * body. State that must survive this, such as which panels are open, is therefore kept in the
 * screen.
 */
#include "screens/tree_tools/issues_screen.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "models/media_storage.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/tappable_card.h"

namespace issues_screen {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// Runs the three scans afresh, with `document` null when no tree is open. `fixable` repeats the
// entries of `dates` that carry a suggestion, in the same order: of five dates with three
// suggestions, `dates` has five and `fixable` three.
Findings scan(const GedcomDocument* document, const std::optional<std::string>& folder) {
  Findings found;
  const issue_scanner::MediaChecks checks{
      .isRemoteMedia = [](const GedcomMedia& media) { return media_storage::isRemoteMedia(media); },
      .resolveMediaPath = [](std::string_view reference,
                             const std::optional<std::string>& in) { return media_storage::resolveMediaPath(reference, in); }};
  found.missing = issue_scanner::scanMissingMedia(document, folder, checks);
  found.unions = issue_scanner::scanEmptyUnions(document);
  found.dates = issue_scanner::scanNumericDates(document);
  for (const NumericDateIssue& issue : found.dates) {
    if (issue.suggestion) found.fixable.push_back(issue);
  }
  return found;
}

// The panels come in a fixed order, and a kind without findings gets none. The last field makes
// the first panel shown start open and the others closed: with no missing media, two unions and
// five dates, the unions start open and the dates closed.
std::vector<PanelPlan> panels(const Findings& found) {
  std::vector<PanelPlan> out;
  if (!found.missing.empty()) {
    out.push_back({Panel::missingMedia, QStringLiteral("Missing media"),
                   QStringLiteral("Referenced image files that couldn\u2019t be found."),
                   static_cast<int>(found.missing.size()), true});
  }
  if (!found.unions.empty()) {
    out.push_back({Panel::emptyUnions, QStringLiteral("Empty unions"),
                   QStringLiteral("Couples with no marriage and no children. These join branches that may have "
                                  "nothing to do with each other, and every relationship traced through one is "
                                  "wrong."),
                   static_cast<int>(found.unions.size()), found.missing.empty()});
  }
  if (!found.dates.empty()) {
    out.push_back({Panel::numericDates, QStringLiteral("Numeric dates"),
                   QStringLiteral("Dates written as numbers, like 13/6/1877. GEDCOM has no such form, so other "
                                  "programs may misread them. Where the day and month are plain they can be "
                                  "rewritten as 13 JUN 1877; the rest need you to say which way round they are."),
                   static_cast<int>(found.dates.size()), found.missing.empty() && found.unions.empty()});
  }
  return out;
}

// A raw `13/6/1877` with the suggestion `13 JUN 1877` gives both, joined by an arrow. Without a
// suggestion the line tells the user why there is no button to press.
QString dateLine(const NumericDateIssue& issue) {
  const QString head = q(issue.eventLabel()) + QStringLiteral(": ") + q(issue.raw);
  if (issue.suggestion) return head + QStringLiteral(" \u2192 ") + q(*issue.suggestion);
  return head + QStringLiteral(
                    " \u00b7 the day and month could be either way round, or the day does not exist; correct it on "
                    "their page");
}

QString unionLine(const EmptyUnionIssue& issue) {
  QString line = q(issue.familyId);
  if (issue.sexContradicts) line += QStringLiteral(" \u00b7 a partner's recorded sex contradicts their slot");
  return line;
}

QString removeText(const EmptyUnionIssue& issue) {
  return q(issue.summary()) + QStringLiteral("\n\nThe record ") + q(issue.familyId) +
         QStringLiteral(" says they were partners and nothing else \u2014 no marriage, no children. Removing it "
                        "leaves both people untouched.");
}

// An empty label means no button: a single fixable date already has the button in its own row, so
// the shared one starts at two.
QString fixAllLabel(const Findings& found) {
  if (found.fixable.size() < 2) return {};
  return QStringLiteral("Fix all %1").arg(count_text::number(found.fixable.size()));
}

// Expects an issue with a suggestion, as both callers ensure: `dateRow` adds its button only then,
// and `fixable` holds no others. The optional goes to the provider as it is.
bool fixDate(GedcomProvider& trees, const NumericDateIssue& issue) {
  return trees.setEventDate(issue.suggestion, issue.event, issue.familyId, issue.individualId);
}

// The result of each fix is ignored, so one that fails does not stop those after it.
void fixAll(GedcomProvider& trees, const std::vector<NumericDateIssue>& fixable) {
  for (const NumericDateIssue& issue : fixable) fixDate(trees, issue);
}

}  // namespace issues_screen

using namespace issues_screen;

namespace {

constexpr QRgb kBadgeRed = 0xFFD32F2F;
constexpr QRgb kBadgeRedFill = 0xFFFFCDD2;
constexpr QRgb kBeige = 0xFFEDE3CA;

// Icons drawn once for all rows: a thousand rows ask for a handful of pictures.
QPixmap rowIcon(const QString& name, QRgb colour, int size) {
  // The cache lives as long as the program and drops nothing, so the key must name all that shapes
  // the picture, and the set of combinations must stay small.
  static QHash<QString, QPixmap> drawn;
  const QString key = QStringLiteral("%1/%2/%3").arg(name).arg(colour).arg(size);
  auto it = drawn.find(key);
  if (it == drawn.end()) it = drawn.insert(key, app_theme::iconPixmap(name, colour, size));
  return *it;
}

// The issue is held by value because the coroutine outlives the click that started it: the row may
// be gone when the dialog closes. `trees` is a plain pointer and must still be valid then.
QCoro::Task<void> removeUnion(QPointer<QWidget> context, GedcomProvider* trees, EmptyUnionIssue issue) {
  if (!context) co_return;
  auto* dialog = new QWidget();
  dialog->setObjectName(QStringLiteral("removeUnionDialog"));
  dialog->setAttribute(Qt::WA_StyledBackground);
  dialog->setStyleSheet(
      QStringLiteral("#removeUnionDialog { background: %1; border-radius: 16px; }").arg(app_theme::css(ink::card)));
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  column->addWidget(app_theme::plainLabel(QStringLiteral("Remove this union?"),
                                          AppTheme::theme().text.headlineSmall, dialog));
  QLabel* text = app_theme::plainLabel(removeText(issue), AppTheme::theme().text.bodyMedium, dialog);
  text->setObjectName(QStringLiteral("removeUnionText"));
  text->setWordWrap(true);
  column->addWidget(text);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("removeUnionCancel"));
  cancel->setProperty("variant", QStringLiteral("text"));
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { overlay::close(dialog, false); });
  auto* remove = new QPushButton(QStringLiteral("Remove"), dialog);
  remove->setObjectName(QStringLiteral("removeUnionConfirm"));
  remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(app_theme::css(ink::claret)));
  QObject::connect(remove, &QPushButton::clicked, dialog, [dialog] { overlay::close(dialog, true); });
  buttons->addWidget(cancel);
  buttons->addWidget(remove);
  column->addLayout(buttons);
  // The coroutine rests here until the dialog closes, and the value a button gave to
  // `overlay::close` arrives as the answer. An invalid answer counts as Cancel.
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // The removal goes through the state object, not the row, which a rebuild
  // may have replaced while the dialog was open.
  if (answer.isValid() && answer.toBool()) trees->deleteEmptyFamily(issue.familyId);
}

// Asks the shell's slot for the flow instead of naming the screen that provides it. Without a
// scope, or with the slot empty, nothing happens.
QCoro::Task<void> locate(QPointer<QWidget> context, GedcomProvider* trees, GedcomMedia media) {
  AppScope* scope = AppScope::of(context);
  if (!scope || !scope->screens().locateMissingMedia) co_return;
  // The answer is not needed: an import notifies, and the next scan drops the row.
  co_await scope->screens().locateMissingMedia(context, *trees, media);
}

}  // namespace

namespace {

// The row's measures: margins, the badge, the button's padding.
constexpr int kRowLeft = 16;
constexpr int kRowRight = 12;
constexpr int kRowVertical = 6;
constexpr int kBadge = 36;
constexpr int kGap = 12;
constexpr int kButtonHeight = 36;
constexpr int kButtonPadding = 12;
constexpr int kButtonIcon = 16;

QFont titleFont() { return AppTheme::theme().text.titleSmall.font(); }
QFont detailFont() { return AppTheme::theme().text.bodySmall.font(); }
// As the theme draws a text button.
QFont buttonFont() { return TextStyle{app_theme::kLato, 14, 600, {}, ink::brown}.font(); }

// Padding on both sides, the icon and a gap of 6 before the text: 24 + 16 + 6 = 46, so a label 54
// wide makes a button of 100. The painter repeats the 6, so change both together.
int buttonWidth(const QString& text) {
  return kButtonPadding * 2 + kButtonIcon + 6 + QFontMetrics(buttonFont()).horizontalAdvance(text);
}

// The rows as a model: the texts for accessibility and the views' defaults;
// the painter reads the rows from the list.
class IssueModel : public QAbstractListModel {
 public:
  IssueModel(const IssueList* list, QObject* parent) : QAbstractListModel(parent), list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_->rowCount(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= list_->rowCount()) return {};
    const issues_screen::Row& row = list_->row(index.row());
    switch (role) {
      case Qt::DisplayRole:
        return row.title;
      case Qt::ToolTipRole:
        return row.detail;
      case Qt::AccessibleTextRole:
        // The button is painted and is no widget of its own, so its label is added here to be
        // announced with the row.
        return row.button.isEmpty() ? row.title + QStringLiteral(", ") + row.detail
                                    : row.title + QStringLiteral(", ") + row.detail + QStringLiteral(", ") + row.button;
      default:
        return {};
    }
  }

 private:
  const IssueList* list_;
};

// Draws up to `lines` lines of `text` wrapped at words into `box`, the last
// one cut with an ellipsis when the text goes on.
void drawLines(QPainter& painter, const QString& text, const QFont& font, const QRect& box, int lines) {
  const QFontMetrics metrics(font);
  if (lines <= 1) {
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(text, Qt::ElideRight, box.width()));
    return;
  }
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks inside a word only when the word alone does not fit, so a long unbroken text still
  // wraps.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<std::pair<int, int>> spans;
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    spans.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  int y = box.top();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const bool last = i + 1 == spans.size();
    // The last line takes all the text that is left, not just its own span, so `elidedText` sees
    // the excess and adds the ellipsis. With room for two lines and text for three, the second
    // gets lines two and three and is cut.
    const QString part = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
    painter.drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                     metrics.elidedText(part.trimmed(), Qt::ElideRight, box.width()));
    y += metrics.lineSpacing();
  }
}

// The number of lines `text` takes in `width`, at most `lines`.
int linesOf(const QString& text, const QFont& font, int width, int lines) {
  // Gives either 1 or the limit and nothing between, which is enough for the limits of 1 and 2
  // used here. At a width of 300 and a limit of 2, a text 280 wide takes one line and one 420 wide
  // takes two.
  if (lines <= 1 || QFontMetrics(font).horizontalAdvance(text) <= width) return 1;
  return lines;
}

// Paints a row: the badge, the texts, the button (tinted under the mouse),
// and a ring round the current row while the list has the keys.
class IssueRowPainter : public QStyledItemDelegate {
 public:
  explicit IssueRowPainter(IssueList* list) : QStyledItemDelegate(list), list_(list) {}
  // This height and the one the list's constructor multiplies must be the same, or the list would
  // be too short for its rows or leave a gap below them.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, list_->rowHeight()};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const issues_screen::Row& row = list_->row(index.row());
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const IssueList::Hit hovered = list_->hovered();
    if (hovered.row == index.row() && row.onTap && !hovered.onButton) {
      painter->fillRect(r, QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.05)));
    }
    if (list_->hasFocus() && list_->currentIndex() == index) {
      painter->setPen(QPen(QColor::fromRgba(ink::brown), 1.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(r).adjusted(4, 1.5, -4, -1.5), 8, 8);
    }

    const QRect badge(r.left() + kRowLeft, r.top() + (r.height() - kBadge) / 2, kBadge, kBadge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(row.badgeColour));
    painter->drawEllipse(badge);
    const QPixmap icon = rowIcon(row.icon, row.iconColour, 18);
    const QSizeF iconSize = icon.deviceIndependentSize();
    painter->drawPixmap(QPointF(badge.center().x() + 0.5 - iconSize.width() / 2,
                                badge.center().y() + 0.5 - iconSize.height() / 2),
                        icon);

    // The same rectangle decides hits in `hitAt`, so the painted button and the clickable area
    // cannot drift apart.
    const QRect button = list_->buttonRect(index.row());
    if (!button.isEmpty()) {
      if (hovered.row == index.row() && hovered.onButton) {
        painter->setBrush(QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.1)));
        painter->drawRoundedRect(button, 8, 8);
      }
      const QPixmap glyph = rowIcon(row.buttonIcon, ink::brown, kButtonIcon);
      const int x = button.left() + kButtonPadding;
      painter->drawPixmap(QPointF(x, button.top() + (button.height() - kButtonIcon) / 2.0), glyph);
      painter->setFont(buttonFont());
      painter->setPen(QColor::fromRgba(ink::brown));
      painter->drawText(QRect(x + kButtonIcon + 6, button.top(), button.right() - x - kButtonIcon - 6, button.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, row.button);
    }

    // `QRect::right()` is the last pixel inside, hence the 1. In a row starting at 0 the badge
    // covers 16 to 51, so the texts begin at 51 + 1 + 12 = 64.
    const int left = badge.right() + 1 + kGap;
    const int right = button.isEmpty() ? r.right() - kRowRight : button.left() - kGap;
    // In a very narrow list the button can reach over the badge; the width then stays at 0 instead
    // of turning negative.
    const int width = qMax(0, right - left);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    const int detailLines = linesOf(row.detail, detailFont(), width, list_->detailLines());
    // The height of the texts really drawn: a detail of one line is centred as a smaller block,
    // even when the row has room for two.
    const int block = titleMetrics.lineSpacing() + 2 + detailLines * detailMetrics.lineSpacing();
    const int top = r.top() + (r.height() - block) / 2;
    painter->setFont(titleFont());
    painter->setPen(QColor::fromRgba(AppTheme::theme().text.titleSmall.colour));
    painter->drawText(QRect(left, top, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                      titleMetrics.elidedText(row.title, Qt::ElideRight, width));
    painter->setFont(detailFont());
    painter->setPen(QColor::fromRgba(ink::secondaryText));
    drawLines(*painter, row.detail, detailFont(),
              QRect(left, top + titleMetrics.lineSpacing() + 2, width, detailLines * detailMetrics.lineSpacing()),
              detailLines);
    painter->restore();
  }

 private:
  IssueList* list_;
};

}  // namespace

IssueList::IssueList(std::vector<issues_screen::Row> rows, int detailLines, QWidget* parent)
    : QListView(parent), rows_(std::move(rows)), detailLines_(detailLines) {
  setObjectName(QStringLiteral("issueList"));
  // The model and the delegate read the rows through the list and keep only a pointer to it. As
  // its children they go when the list goes.
  setModel(new IssueModel(this, this));
  setItemDelegate(new IssueRowPainter(this));
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  // Nothing is selected, but the current index still moves and serves as the keyboard's cursor.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, moves are reported only while a button is held, and the hover tint would not
  // follow the pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("IssueList { background: transparent; }"));
  // As tall as its rows: the page around it scrolls.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Ten rows of 66 make a list 660 high, which leaves it nothing to scroll by itself; with no rows
  // it is 0 high.
  setFixedHeight(rowCount() * rowHeight());
}

IssueList::~IssueList() = default;

int IssueList::rowHeight() const {
  // Makes room for the largest number of detail lines, whatever a row needs, so all rows are
  // equally high. With line heights of 20 and 16 and two detail lines the texts take 20 + 2 + 32 =
  // 54; that is more than the badge's 36, so the row is 54 + 12 = 66 high.
  const int texts = QFontMetrics(titleFont()).lineSpacing() + 2 + detailLines_ * QFontMetrics(detailFont()).lineSpacing();
  return kRowVertical * 2 + qMax(kBadge, texts);
}

QRect IssueList::rowRect(int index) const {
  if (index < 0 || index >= rowCount()) return {};
  return visualRect(model()->index(index, 0));
}

QRect IssueList::buttonRect(int index) const {
  const QRect r = rowRect(index);
  if (r.isEmpty() || row(index).button.isEmpty()) return {};
  const int width = buttonWidth(row(index).button);
  // The 1 makes up for `right()` being the last pixel inside: in a row covering 0 to 399, a button
  // 100 wide starts at 399 - 12 - 100 + 1 = 288 and ends at 387, which leaves 12 pixels free.
  return QRect(r.right() - kRowRight - width + 1, r.top() + (r.height() - kButtonHeight) / 2, width, kButtonHeight);
}

IssueList::Hit IssueList::hitAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  // Outside the rows an empty `Hit` is returned; the callers recognise it by a negative `row`.
  if (!index.isValid()) return {};
  return Hit{index.row(), buttonRect(index.row()).contains(point)};
}

// Mouse and keyboard both end here. The index may be -1 for no row, and an action that is not set
// is passed over, so Space on a row without a button does nothing.
void IssueList::run(int index, bool button) {
  if (index < 0 || index >= rowCount()) return;
  const issues_screen::Row& r = row(index);
  const std::function<void()>& action = button ? r.onButton : r.onTap;
  if (!action) return;
  // A copy: the action may replace the rows.
  const std::function<void()> copy = action;
  // Nothing of the list may be touched after this call, not even `r`, as the rows may be gone.
  copy();
}

void IssueList::mousePressEvent(QMouseEvent* event) {
  // Only remembers where the press fell; the action waits for the release. Any button but the left
  // clears it, so its release runs nothing.
  pressed_ = event->button() == Qt::LeftButton ? hitAt(event->position().toPoint()) : Hit{};
  if (pressed_.row >= 0) setCurrentIndex(model()->index(pressed_.row, 0));
  event->accept();
}

void IssueList::mouseMoveEvent(QMouseEvent* event) {
  const Hit now = hitAt(event->position().toPoint());
  if (now.row != hovered_.row || now.onButton != hovered_.onButton) {
    hovered_ = now;
    const bool pointing = now.row >= 0 && (now.onButton || row(now.row).onTap);
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
  event->accept();
}

void IssueList::mouseReleaseEvent(QMouseEvent* event) {
  const Hit was = pressed_;
  pressed_ = {};
  event->accept();
  if (event->button() != Qt::LeftButton || was.row < 0) return;
  const Hit now = hitAt(event->position().toPoint());
  // Press and release must fall on the same row and the same part of it: pressing the button and
  // letting go on the row's text runs neither action.
  if (now.row == was.row && now.onButton == was.onButton) run(now.row, now.onButton);
}

// A second click is a click of its own, not an opening.
void IssueList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void IssueList::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  hovered_ = {};
  viewport()->update();
}

// Space stands for the row's button, Return and Enter for a tap on the row. Arrows go to the base
// class, which moves the current index and so calls `currentChanged`.
void IssueList::keyPressEvent(QKeyEvent* event) {
  const int current = currentIndex().isValid() ? currentIndex().row() : -1;
  switch (event->key()) {
    case Qt::Key_Space:
      run(current, true);
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      run(current, false);
      event->accept();
      return;
    default:
      QListView::keyPressEvent(event);
  }
}

void IssueList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  viewport()->update();
  // The page scrolls, not the list: bring the current row into its sight.
  if (!current.isValid()) return;
  // Only the nearest scroll area around the list is moved; one that has no widget is passed over.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    auto* page = qobject_cast<QScrollArea*>(up);
    if (!page || !page->widget()) continue;
    const QRect r = visualRect(current);
    const QPoint at = viewport()->mapTo(page->widget(), r.center());
    // Half the row and 4 more on either side of its centre bring the whole row into view: for a
    // height of 66 that is 37 pixels above and below.
    page->ensureVisible(at.x(), at.y(), 0, r.height() / 2 + 4);
    break;
  }
}

namespace {

// A panel's head: a tap or Enter, Return or Space while it has the focus opens
// or closes the panel.
class PanelHead : public TappableCard {
 public:
  PanelHead(std::function<void()> onTap, QWidget* parent)
      : TappableCard(0, InertHover::none, parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("panelHead"));
    setTappable(true);
  }

 protected:
  void tapped(QPointF) override { onTap_(); }
  void paintEvent(QPaintEvent*) override {
    if (!keyboardFocus()) return;
    QPainter painter(this);
    app_theme::paintFocusRing(painter, QRectF(rect()).adjusted(4, 4, -4, -2), 8);
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

IssuePanel::IssuePanel(const QString& icon, const PanelPlan& plan, std::vector<QWidget*> rows, bool expanded,
                       QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("IssuePanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(0);
  // The constructor's parameter `expanded` hides the method of that name, so the method is reached
  // through `this->`.
  head_ = new PanelHead([this] { setExpanded(!this->expanded()); }, this);
  auto* headRow = new QHBoxLayout(head_);
  headRow->setContentsMargins(16, 12, 12, 4);
  headRow->setSpacing(12);
  auto* iconLabel = new QLabel(head_);
  iconLabel->setPixmap(app_theme::iconPixmap(icon, ink::brown, 22));
  headRow->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  auto* titleRow = new QHBoxLayout();
  QLabel* title = app_theme::plainLabel(plan.title, AppTheme::theme().text.titleMedium.withColour(ink::text), head_);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setObjectName(QStringLiteral("panelTitle"));
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  badge_ = new QLabel(QString::number(plan.count), head_);
  badge_->setObjectName(QStringLiteral("panelBadge"));
  badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: 700; border-radius: 8px; "
                                       "padding: 1px 8px;")
                            .arg(app_theme::css(kBadgeRedFill), app_theme::css(kBadgeRed)));
  titleRow->addWidget(badge_);
  texts->addLayout(titleRow);
  QLabel* description = app_theme::plainLabel(plan.description, AppTheme::theme().text.bodySmall.withColour(ink::secondaryText), head_);
  description->setObjectName(QStringLiteral("panelDescription"));
  description->setWordWrap(true);
  texts->addWidget(description);
  headRow->addLayout(texts, 1);
  chevron_ = new QLabel(head_);
  headRow->addWidget(chevron_, 0, Qt::AlignTop);
  column->addWidget(head_);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("panelContent"));
  auto* rowsColumn = new QVBoxLayout(content_);
  rowsColumn->setContentsMargins(0, 4, 0, 0);
  rowsColumn->setSpacing(0);
  for (QWidget* row : rows) rowsColumn->addWidget(row);
  column->addWidget(content_);
  // If this emits `toggled`, nobody hears it: `buildPanel` connects after construction, so the
  // starting state is not stored as a choice of the user.
  setExpanded(expanded);
}

// `isHidden()` tells only whether the content itself is hidden. `isVisible()` would also be false
// for an open panel on a page that is not shown yet.
bool IssuePanel::expanded() const { return !content_->isHidden(); }

void IssuePanel::setExpanded(bool expanded) {
  // Hidden content that is to open, or shown content that is to close, is a change; asking for the
  // present state emits nothing.
  const bool changed = content_->isHidden() == expanded;
  content_->setVisible(expanded);
  chevron_->setPixmap(
      app_theme::iconPixmap(expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), ink::muted, 18));
  if (changed) emit toggled(expanded);
}

QString IssuePanel::badgeText() const { return badge_->text(); }

IssuesScreen::IssuesScreen(GedcomProvider& trees, QWidget* parent) : QWidget(parent), trees_(trees) {
  setObjectName(QStringLiteral("issuesScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#issuesScreen { background: %1; }").arg(app_theme::css(ink::page)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header and the scroll area must exist before `rebuild()`, which shows or hides the back
  // button and swaps the body.
  column->addWidget(buildHeader());
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("issuesBody"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  column->addWidget(scroll_, 1);
  connect(&trees_, &GedcomProvider::changed, this, &IssuesScreen::refresh);
  rebuild();
}

QWidget* IssuesScreen::buildHeader() {
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("issuesHeader"));
  band->setAttribute(Qt::WA_StyledBackground);
  band->setStyleSheet(QStringLiteral("#issuesHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                     "stop:0 #5C3820, stop:1 #7A4F2D); }"));
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(8, 12, 16, 12);
  row->setSpacing(8);
  auto* back = new QToolButton(band);
  back->setObjectName(QStringLiteral("issuesBack"));
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), 0xFFFFFFFF, 22));
  back->setIconSize(QSize(22, 22));
  back->setToolTip(QStringLiteral("Back"));
  back->setAutoRaise(true);
  connect(back, &QToolButton::clicked, this, [this] {
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  back->hide();
  back_ = back;
  row->addWidget(back);
  auto* icon = new QLabel(band);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("alert-triangle"), 0xFFFFFFFF, 22));
  row->addWidget(icon);
  QLabel* heading =
      app_theme::plainLabel(QStringLiteral("Issues"), AppTheme::theme().text.headlineSmall.withColour(0xFFFFFFFF), band);
  row->addWidget(heading);
  row->addStretch(1);
  return band;
}

bool IssuesScreen::backShown() const { return !back_->isHidden(); }

// Leaves the rebuild to `rebuildLater_`, as the change may come from a button in the very body
// that would be replaced.
void IssuesScreen::refresh() { rebuildLater_.request(); }

void IssuesScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // At construction the screen may not be in a stack yet, so the check is made again when it is
  // shown.
  updateBack();
}

void IssuesScreen::updateBack() {
  PageStack* stack = PageStack::of(this);
  // This runs on each show and each rebuild; `Qt::UniqueConnection` keeps the connections from
  // piling up. It works with a member function but not with a lambda.
  if (stack) connect(stack, &PageStack::changed, this, &IssuesScreen::updateBack, Qt::UniqueConnection);
  QWidget* page = stack ? stack->pageOf(this) : nullptr;
  // The button needs something to go back to: on the second page of two it is shown, on the bottom
  // page it stays hidden even with others above.
  back_->setVisible(page && stack->depth() > 1 && stack->pageAt(0) != page);
}

void IssuesScreen::rebuild() {
  ++rebuilds_;
  updateBack();

  const std::optional<GedcomDocument>& document = trees_.document();
  // The findings must be stored before the panels are built, since `buildPanel` reads them as well
  // as the plan.
  findings_ = scan(document ? &*document : nullptr, trees_.gedcomDirectory());
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("issuesList"));
  auto* column = new QVBoxLayout(body);
  if (findings_.empty()) {
    column->addStretch(1);
    column->addWidget(noIssues(), 0, Qt::AlignCenter);
    column->addStretch(1);
  } else {
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    for (const PanelPlan& plan : panels(findings_)) column->addWidget(buildPanel(plan));
    column->addStretch(1);
  }
  // The old body goes on a later turn: this may run inside one of its slots.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  // The old body was taken out first because `setWidget` would delete it on the spot.
  scroll_->setWidget(body);
}

QWidget* IssuesScreen::buildPanel(const PanelPlan& plan) {
  std::vector<QWidget*> content;
  std::vector<Row> rows;
  QString icon;
  int detailLines = 2;
  switch (plan.panel) {
    case Panel::missingMedia:
      icon = QStringLiteral("photo-off");
      detailLines = 1;
      rows.reserve(findings_.missing.size());
      for (const MissingMediaIssue& issue : findings_.missing) rows.push_back(missingRow(issue));
      break;
    case Panel::emptyUnions:
      icon = QStringLiteral("unlink");
      rows.reserve(findings_.unions.size());
      for (const EmptyUnionIssue& issue : findings_.unions) rows.push_back(unionRow(issue));
      break;
    case Panel::numericDates: {
      icon = QStringLiteral("calendar-off");
      const QString label = fixAllLabel(findings_);
      if (!label.isEmpty()) {
        auto* holder = new QWidget();
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(16, 0, 12, 0);
        line->addStretch(1);
        auto* fixAllButton = new QPushButton(app_theme::icon(QStringLiteral("checks"), ink::brown, 16), label, holder);
        fixAllButton->setObjectName(QStringLiteral("fixAll"));
        fixAllButton->setProperty("variant", QStringLiteral("text"));
        // The list as it was when the panel was built.
        connect(fixAllButton, &QPushButton::clicked, this,
                [this, fixable = findings_.fixable] { fixAll(trees_, fixable); });
        line->addWidget(fixAllButton);
        content.push_back(holder);
      }
      rows.reserve(findings_.dates.size());
      for (const NumericDateIssue& issue : findings_.dates) rows.push_back(dateRow(issue));
      break;
    }
  }
  // One list holds all rows of the panel, below the shared button if there is one. It has no
  // parent until the panel's layout takes it.
  content.push_back(new IssueList(std::move(rows), detailLines));
  const int slot = static_cast<int>(plan.panel);
  // What the user last did with this panel goes before the plan. A rebuild makes new panels, but
  // one closed by hand stays closed because `expanded_` belongs to the screen.
  auto* panel = new IssuePanel(icon, plan, std::move(content), expanded_[slot].value_or(plan.initiallyExpanded));
  panel->setObjectName(QStringLiteral("panel-%1").arg(slot));
  connect(panel, &IssuePanel::toggled, this, [this, slot](bool open) { expanded_[slot] = open; });
  return panel;
}

// The actions hold copies of the media and the id: the next scan replaces `findings_`, and a
// reference into it would be left dangling. The task from `locate` is dropped, and the coroutine
// carries on alone.
Row IssuesScreen::missingRow(const MissingMediaIssue& issue) {
  return Row{.icon = QStringLiteral("photo-off"),
             .iconColour = ink::brown,
             .badgeColour = kBeige,
             .title = QString::fromStdString(issue.personName),
             .detail = QString::fromStdString(issue.media.file()),
             .button = QStringLiteral("Locate"),
             .buttonIcon = QStringLiteral("upload"),
             .onButton = [this, media = issue.media] { locate(QPointer<QWidget>(this), &trees_, media); },
             .onTap = [this, id = issue.personId] { dashboard_screen::openPerson(this, id); }};
}

// A recorded sex that contradicts the slot turns the icon and its colours into a warning. With no
// `onTap` the row shows no hover tint or hand outside its button, and Enter does nothing.
Row IssuesScreen::unionRow(const EmptyUnionIssue& issue) {
  return Row{.icon = issue.sexContradicts ? QStringLiteral("exclamation-mark") : QStringLiteral("unlink"),
             .iconColour = issue.sexContradicts ? kBadgeRed : ink::brown,
             .badgeColour = issue.sexContradicts ? 0xFFFFEBEE : kBeige,
             .title = QString::fromStdString(issue.summary()),
             .detail = unionLine(issue),
             .button = QStringLiteral("Remove"),
             .buttonIcon = QStringLiteral("trash"),
             .onButton = [this, issue] { removeUnion(QPointer<QWidget>(this), &trees_, issue); },
             .onTap = nullptr};
}

Row IssuesScreen::dateRow(const NumericDateIssue& issue) {
  Row row;
  row.icon = QStringLiteral("calendar-off");
  row.iconColour = ink::brown;
  row.badgeColour = kBeige;
  row.title = QString::fromStdString(issue.owner);
  row.detail = dateLine(issue);
  // Without a suggestion the label stays empty, so `buttonRect` gives no button and the texts run
  // on to the row's right margin.
  if (issue.suggestion) {
    row.button = QStringLiteral("Fix");
    row.buttonIcon = QStringLiteral("check");
    row.onButton = [this, issue] { fixDate(trees_, issue); };
  }
  // A date without a `personId` has no page to open, so its row does not react to a tap.
  if (issue.personId) row.onTap = [this, id = *issue.personId] { dashboard_screen::openPerson(this, id); };
  return row;
}

QWidget* IssuesScreen::noIssues() {
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("noIssues"));
  auto* column = new QVBoxLayout(box);
  column->setSpacing(8);
  auto* icon = new QLabel(box);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("circle-check"), ink::brown, 56));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addWidget(app_theme::plainLabel(QStringLiteral("No issues found"), AppTheme::theme().text.headlineSmall, box),
                    0, Qt::AlignHCenter);
  column->addWidget(app_theme::plainLabel(QStringLiteral("Everything that needs attention will show up here."),
                                          AppTheme::theme().text.bodyMedium.withColour(ink::secondaryText), box),
                    0, Qt::AlignHCenter);
  return box;
}
