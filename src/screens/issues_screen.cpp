/*
 * Finds problems in the open family tree (image files that can't be found, couples with neither
 * marriage nor children, dates written as numbers) and lists them in collapsible panels with
 * repair buttons. rebuild drives it: scan fills findings_, panels turns that into an ordered plan,
 * and buildPanel makes the rows. The buttons act on the GedcomProvider, not on the widgets, and
 * its changed signal comes back through refresh. A rebuild replaces findings_ and the rows, so the
 * button and tap handlers hold copies of what they need, while expanded_ carries the user's open
 * and closed panels across.
 */
#include "screens/issues_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "models/media_storage.h"
#include "screens/dashboard_screen.h"
#include "screens/veldra_app.h"
#include "theme/app_theme.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"

namespace issues_screen {

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// The document pointer may be null, as rebuild passes null when no tree is open, and it goes on to
// the three scanners as it is. The folder is used for the media check alone.
Findings scan(const GedcomDocument* document, const std::optional<std::string>& folder) {
  Findings found;
  // The scanner gets its media lookups as callbacks, so the file system rules stay in
  // media_storage and the scanner works only with what it is handed.
  const issue_scanner::MediaChecks checks{
      .isRemoteMedia = [](const GedcomMedia& media) { return media_storage::isRemoteMedia(media); },
      .resolveMediaPath = [](std::string_view reference,
                             const std::optional<std::string>& in) { return media_storage::resolveMediaPath(reference, in); }};
  found.missing = issue_scanner::scanMissingMedia(document, folder, checks);
  found.unions = issue_scanner::scanEmptyUnions(document);
  found.dates = issue_scanner::scanNumericDates(document);
  // fixable is the subset of dates that has a suggestion, in the same order. With three numeric
  // dates of which one is ambiguous, dates holds 3 and fixable holds 2. Keep the two in step,
  // because the bulk button counts and repairs from fixable.
  for (const NumericDateIssue& issue : found.dates) {
    if (issue.suggestion) found.fixable.push_back(issue);
  }
  return found;
}

// Gives one plan per non-empty kind of finding, in a fixed order: media, unions, dates. Just the
// first plan starts expanded, which is why the later kinds test that the earlier ones are empty.
// With 0 missing files, 3 unions and 5 dates, the unions panel opens and the dates panel starts
// closed. A new kind placed earlier must be added to the tests of those after it.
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

// A raw value of 13/6/1877 with the suggestion 13 JUN 1877 ends up as "13/6/1877 → 13 JUN 1877"
// after the event label. Without a suggestion the line tells the user to correct it by hand, which
// matches dateRow leaving out the Fix button.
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

// The summary stands as its own paragraph, and the family id is named so that the user can tell
// which record goes when the same couple appears more than once.
QString removeText(const EmptyUnionIssue& issue) {
  return q(issue.summary()) + QStringLiteral("\n\nThe record ") + q(issue.familyId) +
         QStringLiteral(" says they were partners and nothing else \u2014 no marriage, no children. Removing it "
                        "leaves both people untouched.");
}

// An empty string means that no bulk button is wanted, and buildPanel tests for that. A single
// fixable date already has its own Fix button, so 1 gives nothing while 3 gives "Fix all 3".
QString fixAllLabel(const Findings& found) {
  if (found.fixable.size() < 2) return {};
  return QStringLiteral("Fix all %1").arg(found.fixable.size());
}

// Expects an issue with a suggestion, since the optional is passed on unchecked. dateRow and
// fixAll keep to this: the first adds the button only when there is a suggestion, the second gets
// the fixable list. The family and individual ids both go along, and tell the provider whose event
// it is.
bool fixDate(GedcomProvider& trees, const NumericDateIssue& issue) {
  return trees.setEventDate(issue.suggestion, issue.event, issue.familyId, issue.individualId);
}

// Goes on to the next date whatever fixDate returns, so one that can't be written doesn't hold up
// the others.
void fixAll(GedcomProvider& trees, const std::vector<NumericDateIssue>& fixable) {
  for (const NumericDateIssue& issue : fixable) fixDate(trees, issue);
}

}  // namespace issues_screen

using namespace issues_screen;

namespace {

// These are 0xAARRGGBB values, and the leading FF matters: RoundBadge reads its fill with
// fromRgba, so a colour written without the alpha byte would paint nothing.
constexpr QRgb kBadgeRed = 0xFFD32F2F;
constexpr QRgb kBadgeRedFill = 0xFFFFCDD2;
constexpr QRgb kBeige = 0xFFEDE3CA;

// Icons drawn once for all rows: a thousand rows ask for a handful of pictures.
QPixmap rowIcon(const QString& name, QRgb colour, int size) {
  static QHash<QString, QPixmap> drawn;
  // Name, colour and size all belong in the key, because the same icon is drawn at 18 for a badge
  // and at 16 for a button. Returning the pixmap by value is cheap, as QPixmap shares its data.
  const QString key = QStringLiteral("%1/%2/%3").arg(name).arg(colour).arg(size);
  auto it = drawn.find(key);
  if (it == drawn.end()) it = drawn.insert(key, app_theme::iconPixmap(name, colour, size));
  return *it;
}

// A round badge with an icon in its middle, painted without a style sheet.
class RoundBadge : public QWidget {
 public:
  RoundBadge(QPixmap icon, QRgb fill, QWidget* parent) : QWidget(parent), icon_(std::move(icon)), fill_(fill) {
    setFixedSize(36, 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(fill_));
    painter.drawEllipse(rect());
    // Centring needs the size in logical units, not in raw pixels. An icon of 36 pixels at a
    // device ratio of 2 measures 18 here, so in the 36 wide badge it starts at (36 - 18) / 2 = 9;
    // the raw width would put it at 0.
    const QSizeF size = icon_.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon_);
  }

 private:
  QPixmap icon_;
  QRgb fill_;
};

// Asks for confirmation, then deletes the family record. The parameters are taken by value because
// the coroutine is suspended while the dialog is open, and references into a row or into findings_
// could be stale by the time it resumes. trees is a plain pointer and must outlive that wait.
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
  // Both buttons finish the dialog through overlay::close, and the value given there is what the
  // co_await below yields: false to keep the union, true to remove it.
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { overlay::close(dialog, false); });
  auto* remove = new QPushButton(QStringLiteral("Remove"), dialog);
  remove->setObjectName(QStringLiteral("removeUnionConfirm"));
  remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(app_theme::css(ink::claret)));
  QObject::connect(remove, &QPushButton::clicked, dialog, [dialog] { overlay::close(dialog, true); });
  buttons->addWidget(cancel);
  buttons->addWidget(remove);
  column->addLayout(buttons);
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // The removal goes through the state object, not the row, which a rebuild
  // may have replaced while the dialog was open.
  if (answer.isValid() && answer.toBool()) trees->deleteEmptyFamily(issue.familyId);
}

// Hands the missing file over to the locate screen registered in the AppScope. Without a scope, or
// with no such callback set, the button does nothing. media is a copy for the same reason as in
// removeUnion: it has to last while the coroutine waits.
QCoro::Task<void> locate(QPointer<QWidget> context, GedcomProvider* trees, GedcomMedia media) {
  AppScope* scope = AppScope::of(context);
  if (!scope || !scope->screens().locateMissingMedia) co_return;
  // The answer is not needed: an import notifies, and the next scan drops the row.
  co_await scope->screens().locateMissingMedia(context, *trees, media);
}

}  // namespace

// Lays out badge, two lines of text and then whatever addButton appends. detailLines picks the
// kind of detail label: 1 gives a single elided line, a larger number gives wrapped text capped at
// that many lines.
IssueRow::IssueRow(const QString& icon, QRgb iconColour, QRgb badgeColour, const QString& title,
                   const QString& detail, int detailLines, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("issueRow"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 6, 12, 6);
  row_->setSpacing(12);
  row_->addWidget(new RoundBadge(rowIcon(icon, iconColour, 18), badgeColour, this));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  // Palettes rather than style sheets: a style sheet per label makes a long
  // list slow to build.
  title_ = new QLabel(title, this);
  // Names and file paths come from the user's tree. Plain text keeps Qt from taking something like
  // "<b>" in them for markup.
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(AppTheme::theme().text.titleSmall.font());
  QPalette titleInk = title_->palette();
  titleInk.setColor(QPalette::WindowText, QColor::fromRgba(AppTheme::theme().text.titleSmall.colour));
  title_->setPalette(titleInk);
  title_->setObjectName(QStringLiteral("issueTitle"));
  if (detailLines == 1) {
    auto* elided = new ElidedLabel(this);
    elided->setFullText(detail);
    // detail_ may point to either kind of label, and the styling below applies to both. detailText
    // has to ask which one it is.
    detail_ = elided;
  } else {
    detail_ = new QLabel(detail, this);
    detail_->setWordWrap(true);
    // The cap is the line height times the number of lines, plus 2 pixels of slack. With a line
    // spacing of 16 and 2 lines that is 34, and text beyond it is cut off instead of making the
    // row taller.
    detail_->setMaximumHeight(QFontMetrics(AppTheme::theme().text.bodySmall.font()).lineSpacing() * detailLines + 2);
  }
  detail_->setObjectName(QStringLiteral("issueDetail"));
  detail_->setTextFormat(Qt::PlainText);
  detail_->setFont(AppTheme::theme().text.bodySmall.font());
  QPalette muted = detail_->palette();
  muted.setColor(QPalette::WindowText, QColor::fromRgba(ink::secondaryText));
  detail_->setPalette(muted);
  // With an ignored width hint, a long name or path can't push the row wider than the panel. The
  // labels take what the layout leaves them through the stretch of 1 below.
  detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row_->addLayout(texts, 1);
}

// Passing an empty function makes the row inert again and brings back the normal cursor.
void IssueRow::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Buttons are appended to the row, so they stand to the right of the text in the order of the
// calls. The caller sets the object name and connects the click.
QPushButton* IssueRow::addButton(const QString& text, const QString& icon) {
  auto* button = new QPushButton(QIcon(rowIcon(icon, ink::brown, 16)), text, this);
  button->setProperty("variant", QStringLiteral("text"));
  row_->addWidget(button);
  return button;
}

QString IssueRow::titleText() const { return title_->text(); }
QString IssueRow::detailText() const {
  // An elided label is asked for its full text, so that the caller gets the whole detail whatever
  // width the row has.
  if (auto* elided = qobject_cast<ElidedLabel*>(detail_)) return elided->fullText();
  return detail_->text();
}

void IssueRow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The tap counts on release and only inside the row, so a user can press, drag away and let go
  // to cancel. A click on one of the row's buttons is handled by that button and doesn't open the
  // person as well.
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

IssuePanel::IssuePanel(const QString& icon, const PanelPlan& plan, std::vector<QWidget*> rows, bool expanded,
                       QWidget* parent)
    : QWidget(parent) {
  // A QWidget subclass doesn't paint its style sheet background without this attribute. The
  // selector below names the class so that the border isn't inherited by the labels inside.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("IssuePanel { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(0);
  head_ = new QWidget(this);
  head_->setObjectName(QStringLiteral("panelHead"));
  head_->setCursor(Qt::PointingHandCursor);
  // The head is a plain QWidget, so its clicks are caught in eventFilter rather than in a subclass
  // of its own.
  head_->installEventFilter(this);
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
  // Adding a row to this layout makes content_ its parent and owner, so the rows are deleted
  // together with the panel.
  for (QWidget* row : rows) rowsColumn->addWidget(row);
  column->addWidget(content_);
  // Has to come last, as it uses both content_ and chevron_. A toggled signal sent from here
  // reaches nobody, because buildPanel connects after construction.
  setExpanded(expanded);
}

// Reads the hidden flag rather than isVisible, which would also be false for an open panel whose
// screen isn't on display.
bool IssuePanel::expanded() const { return !content_->isHidden(); }

void IssuePanel::setExpanded(bool expanded) {
  // Hidden and asked to expand, or shown and asked to collapse, is a change: the two booleans are
  // then equal. Asking for the current state updates the chevron but sends no signal.
  const bool changed = content_->isHidden() == expanded;
  content_->setVisible(expanded);
  chevron_->setPixmap(
      app_theme::iconPixmap(expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), ink::muted, 18));
  if (changed) emit toggled(expanded);
}

QString IssuePanel::badgeText() const { return badge_->text(); }

bool IssuePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == head_ && event->type() == QEvent::MouseButtonRelease) {
    setExpanded(!expanded());
    // Returning true ends the handling of the click here; other events on the head take their
    // normal course.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Order matters here: rebuild uses back_, which buildHeader creates, and scroll_, so both must
// exist before the last line.
IssuesScreen::IssuesScreen(GedcomProvider& trees, QWidget* parent) : QWidget(parent), trees_(trees) {
  setObjectName(QStringLiteral("issuesScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#issuesScreen { background: %1; }").arg(app_theme::css(ink::page)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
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
  // The stack is looked up at the time of the click, because the screen may not have been placed
  // in one yet when the header is built.
  connect(back, &QToolButton::clicked, this, [this] {
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  // An explicit hide keeps the button out of sight when the screen is shown, until updateBack
  // finds that there is a page to go back to.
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

// Tests the button's own hidden flag, so the answer holds even while the screen itself isn't
// visible.
bool IssuesScreen::backShown() const { return !back_->isHidden(); }

// Leaves the work to rebuildLater_ instead of calling rebuild here. The changed signal can arrive
// while a button's handler is still running, for instance in the middle of fixAll.
void IssuesScreen::refresh() { rebuildLater_.request(); }

void IssuesScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor's call may have come before the screen had a stack, so the button is worked
  // out again once the screen is shown.
  updateBack();
}

void IssuesScreen::updateBack() {
  PageStack* stack = PageStack::of(this);
  // This runs on every show and rebuild. The unique connection keeps those calls from piling up
  // duplicate connections to the same stack.
  if (stack) connect(stack, &PageStack::changed, this, &IssuesScreen::updateBack, Qt::UniqueConnection);
  QWidget* page = stack ? stack->pageOf(this) : nullptr;
  // Back needs a page beneath this one. With two pages on the stack, the button shows if this
  // screen is on the second and stays hidden if it is the first, even though the depth is 2 in
  // both cases. A null page covers a screen outside any stack.
  back_->setVisible(page && stack->depth() > 1 && stack->pageAt(0) != page);
}

void IssuesScreen::rebuild() {
  ++rebuilds_;
  updateBack();

  const std::optional<GedcomDocument>& document = trees_.document();
  // findings_ must be filled before the panels are built, because buildPanel reads its rows from
  // there and takes just the title, count and default state from the plan.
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
  // setWidget takes ownership of body. On its own it would delete the previous widget at once,
  // which is why the old one is taken out first.
  scroll_->setWidget(body);
}

// Needs findings_ from the same scan as the plan. A new Panel value needs a case here and a slot
// in expanded_, which is indexed by the enum's number.
QWidget* IssuesScreen::buildPanel(const PanelPlan& plan) {
  std::vector<QWidget*> rows;
  QString icon;
  switch (plan.panel) {
    case Panel::missingMedia:
      icon = QStringLiteral("photo-off");
      for (const MissingMediaIssue& issue : findings_.missing) rows.push_back(missingRow(issue));
      break;
    case Panel::emptyUnions:
      icon = QStringLiteral("unlink");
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
        // Pushed before the date rows, so the bulk button sits at the top of the panel.
        rows.push_back(holder);
      }
      for (const NumericDateIssue& issue : findings_.dates) rows.push_back(dateRow(issue));
      break;
    }
  }
  const int slot = static_cast<int>(plan.panel);
  // A choice made by the user wins over the plan's default. An untouched slot stays empty and
  // follows the plan, so when the last missing file is found, an untouched unions panel becomes
  // the first one and opens by itself.
  auto* panel = new IssuePanel(icon, plan, std::move(rows), expanded_[slot].value_or(plan.initiallyExpanded));
  panel->setObjectName(QStringLiteral("panel-%1").arg(slot));
  connect(panel, &IssuePanel::toggled, this, [this, slot](bool open) { expanded_[slot] = open; });
  return panel;
}

QWidget* IssuesScreen::missingRow(const MissingMediaIssue& issue) {
  auto* row = new IssueRow(QStringLiteral("photo-off"), ink::brown, kBeige, QString::fromStdString(issue.personName),
                           QString::fromStdString(issue.media.file()), 1);
  QPushButton* button = row->addButton(QStringLiteral("Locate"), QStringLiteral("upload"));
  button->setObjectName(QStringLiteral("locate"));
  // The media record is copied into the handler, since issue refers to an element of findings_
  // that the next rebuild replaces. The returned task is dropped, and QCoro lets the coroutine run
  // on without it.
  connect(button, &QPushButton::clicked, this,
          [this, media = issue.media] { locate(QPointer<QWidget>(this), &trees_, media); });
  row->setOnTap([this, id = issue.personId] { dashboard_screen::openPerson(this, id); });
  return row;
}

// A union whose recorded sexes contradict the slots gets a red badge, and unionLine adds the
// reason to its detail. Both kinds offer the same removal.
QWidget* IssuesScreen::unionRow(const EmptyUnionIssue& issue) {
  auto* row = issue.sexContradicts
                  ? new IssueRow(QStringLiteral("exclamation-mark"), kBadgeRed, 0xFFFFEBEE,
                                 QString::fromStdString(issue.summary()), unionLine(issue), 2)
                  : new IssueRow(QStringLiteral("unlink"), ink::brown, kBeige, QString::fromStdString(issue.summary()),
                                 unionLine(issue), 2);
  QPushButton* button = row->addButton(QStringLiteral("Remove"), QStringLiteral("trash"));
  button->setObjectName(QStringLiteral("removeUnion"));
  connect(button, &QPushButton::clicked, this,
          [this, issue] { removeUnion(QPointer<QWidget>(this), &trees_, issue); });
  return row;
}

QWidget* IssuesScreen::dateRow(const NumericDateIssue& issue) {
  auto* row = new IssueRow(QStringLiteral("calendar-off"), ink::brown, kBeige, QString::fromStdString(issue.owner),
                           dateLine(issue), 2);
  // An ambiguous or impossible date gets no button, as there is nothing to write. This check is
  // what lets fixDate pass the suggestion on untested.
  if (issue.suggestion) {
    QPushButton* button = row->addButton(QStringLiteral("Fix"), QStringLiteral("check"));
    button->setObjectName(QStringLiteral("fixDate"));
    connect(button, &QPushButton::clicked, this, [this, issue] { fixDate(trees_, issue); });
  }
  // An issue without a personId has no page to open, so its row gets no tap handler and keeps the
  // arrow cursor.
  if (issue.personId) row->setOnTap([this, id = *issue.personId] { dashboard_screen::openPerson(this, id); });
  return row;
}

// Returned without a parent; the layout in rebuild adopts it and centres it between two stretches.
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
