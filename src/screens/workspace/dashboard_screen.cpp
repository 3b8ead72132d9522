/*
 * Runs the frame around an open tree: an app bar of actions, a busy row, a notice band, and a body
 * that holds the navigation, a stack of pages and a feed. The constructor builds the lasting
 * widgets once; after that, signals from GedcomProvider and AuthProvider run rebuild, which reads
 * the tree again, updates the bars, remakes the navigation and refreshes the pages. The body's
 * width picks the arrangement, and a change of arrangement remakes the navigation too. Switching
 * section or drawing new picks goes through afterPaneAgrees, because it drops pages, while opening
 * a page just pushes it. Leaving passes a veto that pops the pane first and then asks about
 * unsaved edits.
 */
#include "screens/workspace/dashboard_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/sidebar_item.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "screens/workspace/save_menu_button.h"
#include "widgets/shell_seams.h"

namespace dashboard_screen {

// Both limits are exclusive: 901 gives the sidebar, 900 and 601 the icon sidebar, 600 the compact
// bar. Callers pass the body's width, and placeBody's fixed column widths count on these limits.
Arrangement arrangementFor(int width) {
  if (width > 900) return Arrangement::sidebar;
  if (width > 600) return Arrangement::iconSidebar;
  return Arrangement::compact;
}

// The fallback stands in for an absent filename only; a filename that is present but empty is
// shown as it is.
QString title(const GedcomDocument& tree) {
  return tree.filename() ? QString::fromStdString(*tree.filename()) : QStringLiteral("New Family Tree");
}

QString subtitle(const GedcomDocument& tree, bool unsaved) {
  QString text = count_text::of(tree.individuals().size(), QStringLiteral("person"), QStringLiteral("people")) +
                 QStringLiteral(" \u00b7 ") +
                 count_text::of(tree.families().size(), QStringLiteral("family"), QStringLiteral("families"));
  if (unsaved) text += QStringLiteral(" \u00b7 unsaved");
  return text;
}

// The order here is the order of the buttons in the app bar. The view-only list must stay a subset
// of the full one, because buildFrame makes buttons from the full list and rebuild merely hides
// those missing from the shorter one.
std::vector<Action> actionsShown(bool viewOnly) {
  if (viewOnly) return {Action::refresh, Action::exportImage, Action::reports};
  return {Action::refresh, Action::exportImage, Action::reports, Action::issues, Action::clip, Action::merge,
          Action::save};
}

// The text also serves as the accessible name of the icon-only buttons. The switch has no default,
// so that a compiler can warn when a new action lacks a case; the return after it covers values
// outside the enum.
QString tooltip(Action action) {
  switch (action) {
    case Action::refresh:
      return QStringLiteral("Refresh random picks");
    case Action::exportImage:
      return QStringLiteral("Export family chart as image");
    case Action::reports:
      return QStringLiteral("Reports");
    case Action::issues:
      return QStringLiteral("Issues");
    case Action::clip:
      return QStringLiteral("Clip part of this tree out");
    case Action::merge:
      return QStringLiteral("Merge another tree, or another copy of this one");
    case Action::save:
      return QStringLiteral("Save or export");
  }
  return {};
}

namespace {
QString actionIcon(Action action) {
  switch (action) {
    case Action::refresh:
      return QStringLiteral("refresh");
    case Action::exportImage:
      return QStringLiteral("share");
    case Action::reports:
      return QStringLiteral("file-analytics");
    case Action::issues:
      return QStringLiteral("alert-triangle");
    case Action::clip:
      return QStringLiteral("scissors");
    case Action::merge:
      return QStringLiteral("git-merge");
    case Action::save:
      return QStringLiteral("device-floppy");
  }
  return {};
}
}  // namespace

// View-only wins when both apply. The test on the conflicts is for presence, not for the number,
// so an optional that holds 0 still gives the merge bar. Bar::pendingMerge therefore implies that
// the optional has a value, which rebuild relies on.
Bar barFor(bool viewOnly, std::optional<int> pendingConflicts) {
  if (viewOnly) return Bar::viewOnly;
  if (pendingConflicts) return Bar::pendingMerge;
  return Bar::none;
}

// An empty name leaves out the " by " part: "Ann" gives "Shared with you by Ann · view only", an
// empty string gives "Shared with you · view only".
QString viewOnlyText(const std::string& sharedBy) {
  QString text = QStringLiteral("Shared with you");
  if (!sharedBy.empty()) text += QStringLiteral(" by ") + QString::fromStdString(sharedBy);
  return text + QStringLiteral(" \u00b7 view only");
}

// A fragment for use inside a sentence: 1 gives "the same detail", 3 gives "the same 3 details".
QString sameDetailsText(int conflicts) {
  return conflicts == 1 ? QStringLiteral("the same detail") : QStringLiteral("the same %1 details").arg(conflicts);
}

QString pendingMergeText(int conflicts) {
  return QStringLiteral("You and someone else changed ") + sameDetailsText(conflicts) +
         QStringLiteral(". Your changes are not saved yet.");
}

QRgb viewOnlyBackground() { return app_theme::withOpacity(AppTheme::theme().colours.tertiary, 0.25); }

// White on the pale gold band would not read; the theme's ink for text on
// tertiary tints does.
QRgb viewOnlyInk() { return AppTheme::theme().colours.onTertiaryContainer; }

QString sidebarLabel(NavItem item) {
  switch (item) {
    case NavItem::dashboard:
      return QStringLiteral("Dashboard");
    case NavItem::events:
      return QStringLiteral("Events");
    case NavItem::allPeople:
      return QStringLiteral("All People");
    case NavItem::allFamilies:
      return QStringLiteral("All Families");
  }
  return {};
}

// Shortens just the two labels that differ in the compact bar. The default hands the others to
// sidebarLabel, so a new section shows its sidebar name here until it gets a case of its own.
QString chipLabel(NavItem item) {
  switch (item) {
    case NavItem::allPeople:
      return QStringLiteral("People");
    case NavItem::allFamilies:
      return QStringLiteral("Families");
    default:
      return sidebarLabel(item);
  }
}

QString icon(NavItem item) {
  switch (item) {
    case NavItem::dashboard:
      return QStringLiteral("home");
    case NavItem::events:
      return QStringLiteral("calendar");
    case NavItem::allPeople:
      return QStringLiteral("users");
    case NavItem::allFamilies:
      return QStringLiteral("users-group");
  }
  return {};
}

// Prefers the pane of the dashboard around the context, so that the person opens beside the
// navigation; outside a dashboard the nearest page stack takes the page. Both the stack and the
// scope are looked up before the page is built, so a missing one leaves no page without an owner.
// Without either of them nothing happens.
void openPerson(const QWidget* context, const std::string& personId) {
  PageStack* stack = DashboardScreen::paneOf(context);
  if (!stack) stack = PageStack::of(context);
  if (!stack) return;
  AppScope* scope = AppScope::of(context);
  if (!scope) return;
  stack->pushPage(scope->screens().personDetail(scope->gedcomProvider(), personId));
}

}  // namespace dashboard_screen

using namespace dashboard_screen;

namespace {

// The body lays its parts out by hand, so that the pane keeps its identity
// whatever the arrangement.
class DashboardBody : public QWidget {
 public:
  using QWidget::QWidget;
  // May be empty. It runs after the base class has handled the resize, when width() and height()
  // already give the new size.
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onResize) onResize();
  }
};

// The order of the sections in both the sidebar and the compact bar.
constexpr NavItem kSections[] = {NavItem::dashboard, NavItem::events, NavItem::allPeople, NavItem::allFamilies};

// The one-pixel side is fixed and the other stays free. A caller that wants to turn a line round
// later has to lift the fixed side first, as placeBody does for the compact arrangement.
QWidget* line(Qt::Orientation orientation, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_StyledBackground);
  w->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(AppTheme::theme().colours.outline)));
  if (orientation == Qt::Horizontal) {
    w->setFixedHeight(1);
  } else {
    w->setFixedWidth(1);
  }
  return w;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(TextStyle{app_theme::kLato, 10, 700, 2, ink::gold}.font());
  label->setStyleSheet(QStringLiteral("color: %1; padding: 8px 16px 4px 16px;")
                           .arg(app_theme::css(AppTheme::theme().colours.tertiary)));
  return label;
}

// The selected look is baked into the icon, the colour and the style sheet, so a chip cannot
// change it later; showSection remakes the whole bar instead. An unselected chip keeps a
// transparent two-pixel bottom border, without which the chips would differ in height.
QToolButton* chip(const QString& label, const QString& icon, bool selected, QWidget* parent) {
  const ColourScheme& c = AppTheme::theme().colours;
  const QRgb colour = selected ? c.primary : c.onSurfaceVariant;
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("navChip"));
  button->setText(label);
  button->setIcon(app_theme::icon(icon, colour, 18));
  button->setIconSize(QSize(18, 18));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  button->setProperty("selected", selected);
  button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-bottom: 2px solid %1;"
                                       " color: %2; font-family: '%3'; font-size: 11px; font-weight: %4;"
                                       " padding: 6px 2px; }"
                                       " QToolButton:focus { border: 2px solid %5; border-radius: 4px; }")
                            .arg(selected ? app_theme::css(c.primary) : QStringLiteral("transparent"),
                                 app_theme::css(colour), app_theme::kLato,
                                 selected ? QStringLiteral("700") : QStringLiteral("400"), app_theme::css(c.primary)));
  button->setAccessibleName(button->text());
  return button;
}

// The button has no text, so the tip is also set as the accessible name; without it a screen
// reader would have nothing to read out.
QToolButton* barButton(const QString& icon, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(app_theme::icon(icon, 0xFFFFFFFF, 22));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

}  // namespace

DashboardScreen::DashboardScreen(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("dashboardScreen"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes Qt
  // draw it. The selector in the sheet below keeps the colour from spreading to the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#dashboardScreen { background: %1; }").arg(app_theme::css(ink::page)));
  // The dashboard is not popped directly: a back request pops the pane first,
  // as the pane's own back does (a page with unsaved edits asks).
  PageStack::setVeto(this, [this] {
    // Returning false keeps the dashboard in place while the pane deals with the request. Once the
    // pane has nothing to pop, or there is no pane, the request reaches mayLeave.
    if (pane_ && pane_->canPop()) {
      pane_->maybePop();
      return false;
    }
    return mayLeave();
  });
  // Without a tree neither the frame nor the signal connections are made, so the members that
  // buildFrame sets stay unset. That is why the accessors and several methods below test them for
  // null.
  if (!scope_.gedcomProvider().document()) {
    buildNoDocument();
    return;
  }
  buildFrame();
  connect(&scope_.gedcomProvider(), &GedcomProvider::changed, this, &DashboardScreen::rebuild);
  connect(&scope_.authProvider(), &AuthProvider::changed, this, &DashboardScreen::rebuild);
  // The first rebuild has to follow buildFrame directly: it makes nav_, which placeBody uses
  // without a test, so it must exist before the body gets its first resize.
  rebuild();
}

void DashboardScreen::buildNoDocument() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QWidget(this);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::brown)));
  auto* row = new QHBoxLayout(bar);
  auto* back = barButton(QStringLiteral("arrow-left"), QStringLiteral("Back"), bar);
  connect(back, &QToolButton::clicked, this, &DashboardScreen::back);
  row->addWidget(back);
  row->addStretch(1);
  column->addWidget(bar);
  noDocument_ = new QLabel(QStringLiteral("No document loaded"), this);
  noDocument_->setObjectName(QStringLiteral("noDocument"));
  static_cast<QLabel*>(noDocument_)->setAlignment(Qt::AlignCenter);
  column->addWidget(noDocument_, 1);
}

// Builds the parts that live as long as the screen and connects them; text and visibility are left
// to rebuild. The parts of the body have no layout, and placeBody sets their geometry.
void DashboardScreen::buildFrame() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  appBar_ = new QWidget(this);
  appBar_->setObjectName(QStringLiteral("appBar"));
  appBar_->setAttribute(Qt::WA_StyledBackground);
  // A button under the pointer or pressed is tinted white, so its white icon
  // still reads on the bar.
  appBar_->setStyleSheet(QStringLiteral("#appBar { background: %1; }"
                                        " #appBar QToolButton:hover, #appBar QToolButton:pressed {"
                                        " background: rgba(255, 255, 255, 38); border-radius: 4px; }"
                                        " #appBar QToolButton:focus { border: 2px solid white; border-radius: 4px; }")
                             .arg(app_theme::css(ink::brown)));
  auto* bar = new QHBoxLayout(appBar_);
  bar->setContentsMargins(8, 6, 8, 6);
  bar->setSpacing(2);
  appBack_ = barButton(QStringLiteral("arrow-left"), QStringLiteral("Back"), appBar_);
  appBack_->setObjectName(QStringLiteral("appBack"));
  connect(appBack_, &QToolButton::clicked, this, &DashboardScreen::back);
  bar->addWidget(appBack_);
  auto* titles = new QVBoxLayout();
  titles->setContentsMargins(8, 0, 8, 0);
  titles->setSpacing(0);
  title_ = new ElidedLabel(appBar_);
  title_->setObjectName(QStringLiteral("dashboardTitle"));
  title_->setFont(TextStyle{app_theme::kPlayfair, 22, 600, {}, 0xFFFFFFFF}.font());
  title_->setStyleSheet(QStringLiteral("color: white;"));
  subtitle_ = new ElidedLabel(appBar_);
  subtitle_->setObjectName(QStringLiteral("dashboardSubtitle"));
  subtitle_->setFont(TextStyle{app_theme::kLato, 12, 400, {}, 0xFFFFFFFF}.font());
  subtitle_->setStyleSheet(QStringLiteral("color: white;"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  bar->addLayout(titles, 1);
  GedcomProvider& trees = scope_.gedcomProvider();
  // Buttons are made for the full list whatever the tree allows, since the same screen can later
  // show a view-only tree; rebuild then hides or shows them.
  for (Action action : actionsShown(false)) {
    QToolButton* button = nullptr;
    if (action == Action::save) {
      button = new SaveMenuButton(trees, appBar_);
    } else {
      button = barButton(actionIcon(action), tooltip(action), appBar_);
    }
    bar->addWidget(button);
    actions_.emplace_back(action, button);
    // The lambdas below capture this reference by reference, which binds them to the ShellScreens
    // object itself and not to the local name, so they remain valid after the loop ends as long as
    // that object lives.
    ShellScreens& screens = scope_.screens();
    switch (action) {
      case Action::refresh:
        connect(button, &QToolButton::clicked, this, &DashboardScreen::refresh);
        break;
      case Action::exportImage:
        connect(button, &QToolButton::clicked, this, [this] { scope_.screens().openExportSheet(this); });
        break;
      case Action::reports:
        connect(button, &QToolButton::clicked, this, [this, &screens] { openInPane(screens.reports(scope_.gedcomProvider())); });
        break;
      case Action::issues:
        connect(button, &QToolButton::clicked, this, [this, &screens] { openInPane(screens.issues()); });
        break;
      case Action::clip:
        connect(button, &QToolButton::clicked, this, [this, &screens] { openInPane(screens.clipping(std::nullopt)); });
        break;
      case Action::merge:
        connect(button, &QToolButton::clicked, this, [this] { scope_.screens().chooseMerge(this); });
        break;
      case Action::save:
        // Nothing to connect: SaveMenuButton is handed the provider when it is made.
        break;
    }
  }
  bar->addSpacing(8);
  column->addWidget(appBar_);
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, this, [this] { saveByKey(save_menu::SaveTarget::ownFile); });
  // Ctrl+Shift+S on every platform (some have no standard key for it).
  auto* saveAs = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
  connect(saveAs, &QShortcut::activated, this, [this] { saveByKey(save_menu::SaveTarget::askForName); });

  // While a save or an export works: what it does, over a busy bar.
  busy_ = new QWidget(this);
  busy_->setObjectName(QStringLiteral("saveBusy"));
  auto* busyRow = new QHBoxLayout(busy_);
  busyRow->setContentsMargins(16, 4, 16, 4);
  busyRow->setSpacing(12);
  busyLabel_ = new QLabel(busy_);
  busyLabel_->setTextFormat(Qt::PlainText);
  busyLabel_->setFont(AppTheme::theme().text.bodySmall.font());
  busyRow->addWidget(busyLabel_);
  auto* busyBar = new QProgressBar(busy_);
  // A range from 0 to 0 turns the progress bar into Qt's moving busy indicator, as there is no
  // known share of work done to show.
  busyBar->setRange(0, 0);
  busyBar->setTextVisible(false);
  busyBar->setMaximumHeight(6);
  busyRow->addWidget(busyBar, 1);
  busy_->hide();
  column->addWidget(busy_);

  barHolder_ = new QWidget(this);
  barHolder_->setObjectName(QStringLiteral("frameBar"));
  barHolder_->setAttribute(Qt::WA_StyledBackground);
  auto* barRow = new QHBoxLayout(barHolder_);
  barRow->setContentsMargins(16, 0, 8, 0);
  barRow->setSpacing(8);
  // This label must stay the first item of the row, because rebuild finds it by its position 0 in
  // the layout.
  barRow->addWidget(new QLabel(barHolder_));  // icon
  barText_ = new QLabel(barHolder_);
  barText_->setObjectName(QStringLiteral("frameBarText"));
  // The name of the sharer ends up in this label. With the format left to Qt's guess, a name
  // containing tags would be drawn as markup instead of as the characters typed.
  barText_->setTextFormat(Qt::PlainText);
  barText_->setWordWrap(true);
  barRow->addWidget(barText_, 1);
  auto* choose = new QPushButton(QStringLiteral("Choose versions"), barHolder_);
  choose->setObjectName(QStringLiteral("chooseVersions"));
  choose->setProperty("variant", QStringLiteral("text"));
  connect(choose, &QPushButton::clicked, this, [this] { scope_.screens().settlePendingMerge(this); });
  barRow->addWidget(choose);
  column->addWidget(barHolder_);

  auto* body = new DashboardBody(this);
  body->onResize = [this] { placeBody(); };
  body_ = body;
  column->addWidget(body_, 1);
  pane_ = new PageStack(body_);
  pane_->setObjectName(QStringLiteral("pane"));
  navLine_ = line(Qt::Vertical, body_);
  feedLine_ = line(Qt::Vertical, body_);
  // The feed is made once and kept. Giving it a new parent hides it, so it appears only when
  // placeBody shows it in the sidebar arrangement.
  feed_ = scope_.screens().statsFeed(trees);
  feed_->setParent(body_);
  // The pane starts with the current section's root page.
  pane_->pushPage(sectionWidget(section_));
}

// The refresh counter goes along to the factory, so a page built after refresh() receives a
// different number from the one before.
QWidget* DashboardScreen::sectionWidget(NavItem section) {
  return scope_.screens().section(section, scope_.gedcomProvider(), refreshCounter_);
}

QString DashboardScreen::titleText() const { return title_ ? title_->fullText() : QString(); }
QString DashboardScreen::subtitleText() const { return subtitle_ ? subtitle_->fullText() : QString(); }
// Asks isHidden and not isVisible, because isVisible is also false while the window itself is not
// shown; the text is thus available before the first show.
QString DashboardScreen::busyText() const { return busy_ && !busy_->isHidden() ? busyLabel_->text() : QString(); }
QString DashboardScreen::barText() const { return barText_ && !barHolder_->isHidden() ? barText_->text() : QString(); }

// Null when there is no tree, since the list of buttons is then empty. A hidden button is still
// returned, so callers that care must test for that.
QToolButton* DashboardScreen::actionButton(Action action) const {
  for (const auto& [a, button] : actions_) {
    if (a == action) return button;
  }
  return nullptr;
}

// Brings everything shown into line with the provider. It may run at any change signal, so it
// keeps the pane, its pages and the feed, and sets every other part from the present state instead
// of from what changed.
void DashboardScreen::rebuild() {
  GedcomProvider& trees = scope_.gedcomProvider();
  ShellScreens& screens = scope_.screens();
  // The tree can be gone by the time a signal arrives. The screen then keeps what it last showed,
  // as there is nothing to read.
  if (!trees.document()) return;
  const GedcomDocument& tree = *trees.document();
  const bool viewOnly = trees.sharedView().has_value();
  title_->setFullText(dashboard_screen::title(tree));
  subtitle_->setFullText(dashboard_screen::subtitle(tree, trees.unsaved()));
  const std::vector<Action> shown = actionsShown(viewOnly);
  for (const auto& [action, button] : actions_) {
    button->setVisible(std::find(shown.begin(), shown.end(), action) != shown.end());
  }
  showBackWhenBelow();
  busyLabel_->setText(trees.progress() ? QString::fromStdString(*trees.progress()) : QString());
  busy_->setVisible(trees.progress().has_value());

  const std::optional<int> conflicts = screens.pendingMergeConflicts(trees);
  barShown_ = barFor(viewOnly, conflicts);
  // Relies on the icon label being the first item that buildFrame put into the row.
  auto* icon = static_cast<QLabel*>(barHolder_->layout()->itemAt(0)->widget());
  QWidget* choose = barHolder_->findChild<QPushButton*>(QStringLiteral("chooseVersions"));
  switch (barShown_) {
    case Bar::none:
      barHolder_->hide();
      break;
    case Bar::viewOnly:
      barHolder_->setFixedHeight(36);
      barHolder_->setStyleSheet(
          QStringLiteral("#frameBar { background: %1; } #frameBarText { color: %2; font-size: 13px; }")
              .arg(app_theme::css(viewOnlyBackground()), app_theme::css(viewOnlyInk())));
      icon->setPixmap(app_theme::iconPixmap(QStringLiteral("eye"), viewOnlyInk(), 16));
      barText_->setWordWrap(false);
      // sharedView has a value here, because barFor gives this bar only when viewOnly is true.
      // Likewise the merge case may dereference conflicts, since that bar needs a value in it.
      barText_->setText(viewOnlyText(trees.sharedView()->sharedBy));
      choose->hide();
      barHolder_->show();
      break;
    case Bar::pendingMerge:
      barHolder_->setFixedHeight(48);
      barHolder_->setStyleSheet(
          QStringLiteral("#frameBar { background: #fff3cd; } #frameBarText { color: #5c4813; font-size: 13px; }"));
      icon->setPixmap(app_theme::iconPixmap(QStringLiteral("git-merge"), 0xFF8A6D1B, 18));
      barText_->setWordWrap(true);
      barText_->setText(pendingMergeText(*conflicts));
      choose->show();
      barHolder_->show();
      break;
  }

  rebuildNavigation();
  // The pane's pages show the current tree again, keeping their own state.
  for (int i = 0; i < pane_->depth(); ++i) {
    if (auto* page = dynamic_cast<PanePage*>(pane_->pageAt(i))) page->refresh();
  }
  if (auto* feedPage = dynamic_cast<PanePage*>(feed_)) feedPage->refresh();
  showSyncNotice();
}

// Shows a waiting sync message once. The display is put off to the next frame, so the screen may
// have been closed or taken off its stack by then, which the guarded pointer and the mounted test
// catch.
void DashboardScreen::showSyncNotice() {
  GedcomProvider& trees = scope_.gedcomProvider();
  ShellScreens& screens = scope_.screens();
  const std::optional<std::string> text = screens.syncNotice(trees);
  if (!text) return;
  // Cleared at once, so that later rebuilds do not show it again.
  screens.clearSyncNotice(trees);
  QPointer<DashboardScreen> self(this);
  ShellSeams::current().afterNextFrame(this, [self, message = QString::fromStdString(*text)] {
    if (!PageStack::isMounted(self)) return;
    Notice notice{message, kSyncNoticeMs, {}, {}};
    // Asked at the moment of showing and not when the message was read, so the Choose button
    // appears only while there is still a merge to settle.
    if (self->scope_.screens().pendingMergeConflicts(self->scope_.gedcomProvider())) {
      notice.actionLabel = QStringLiteral("Choose");
      notice.action = [self] {
        // The notice can outlive the screen, so its action tests the pointer again.
        if (self) self->scope_.screens().settlePendingMerge(self);
      };
    }
    NoticeHandle(self).show(std::move(notice));
  });
}

// Throws the navigation away and builds it for the present width, section and rights. It runs on
// each rebuild, when the width crosses a limit, and on a section change in the compact bar.
// Nothing that must last may be kept inside nav_.
void DashboardScreen::rebuildNavigation() {
  const bool viewOnly = scope_.gedcomProvider().sharedView().has_value();
  // The entries are children of nav_, so deleting it would leave these pointers dangling. The list
  // stays empty in the compact arrangement, and showSection takes that as its sign to rebuild.
  sectionItems_.clear();
  delete nav_;
  nav_ = new QWidget(body_);
  nav_->setObjectName(QStringLiteral("navigation"));
  nav_->setAttribute(Qt::WA_StyledBackground);
  nav_->setStyleSheet(
      QStringLiteral("#navigation { background: %1; }").arg(app_theme::css(AppTheme::theme().colours.surfaceVariant)));
  // On the first call the body has not been laid out, so the choice is provisional; the resize
  // that follows corrects it through placeBody.
  arrangement_ = arrangementFor(body_->width());
  if (arrangement_ == Arrangement::compact) {
    auto* row = new QHBoxLayout(nav_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (NavItem item : kSections) {
      QToolButton* c = chip(chipLabel(item), icon(item), item == section_, nav_);
      connect(c, &QToolButton::clicked, this, [this, item] { onNavSelect(item); });
      row->addWidget(c, 1);
    }
    // What the sidebar holds beyond the sections stays one tap away.
    QToolButton* more = chip(kMoreLabel, QStringLiteral("dots"), false, nav_);
    more->setObjectName(QStringLiteral("moreChip"));
    connect(more, &QToolButton::clicked, this, &DashboardScreen::openMore);
    row->addWidget(more, 1);
  } else {
    const bool iconMode = arrangement_ == Arrangement::iconSidebar;
    auto* column = new QVBoxLayout(nav_);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(0);
    ShellScreens& screens = scope_.screens();
    if (!iconMode) {
      column->addWidget(screens.mePanel(scope_.gedcomProvider(), false));
      column->addWidget(line(Qt::Horizontal, nav_));
      column->addWidget(caption(QStringLiteral("NAVIGATE"), nav_));
    }
    for (NavItem item : kSections) {
      auto* entry = new SidebarItem(icon(item), sidebarLabel(item), item == section_, iconMode, nav_);
      connect(entry, &QPushButton::clicked, this, [this, item] { onNavSelect(item); });
      column->addWidget(entry);
      sectionItems_.emplace_back(item, entry);
    }
    if (!viewOnly) {
      column->addWidget(line(Qt::Horizontal, nav_));
      if (!iconMode) column->addWidget(caption(QStringLiteral("ADD NEW"), nav_));
      for (SidebarItem* button : addNewButtons(iconMode, nav_)) column->addWidget(button);
    }
    column->addStretch(1);
    column->addWidget(line(Qt::Horizontal, nav_));
    column->addWidget(screens.accountSection(scope_.authProvider(), iconMode, viewOnly));
  }
  // A child added to a parent that is already visible stays hidden until it is shown, which is the
  // case at every rebuild after the first show.
  nav_->show();
  // This does not loop: arrangement_ was just set from the same width, so placeBody finds no
  // difference and goes straight on to the geometry.
  placeBody();
  orderTabs();
}

// Makes the two buttons for the sidebar and for the compact bar's sheet alike; the caller puts
// them into its layout. The page is built inside the click handler, so each click gets a new one
// and none is made in advance.
std::vector<SidebarItem*> DashboardScreen::addNewButtons(bool iconMode, QWidget* parent) {
  auto* add = new SidebarItem(QStringLiteral("user-plus"), QStringLiteral("Add Person"), false, iconMode, parent);
  add->setObjectName(QStringLiteral("addPerson"));
  auto* review =
      new SidebarItem(QStringLiteral("folder-check"), QStringLiteral("Review Imports"), false, iconMode, parent);
  review->setObjectName(QStringLiteral("reviewImports"));
  // In the compact bar's sheet a button first closes the sheet.
  const auto opener = [this](SidebarItem* button, std::function<QWidget*()> page) {
    connect(button, &QPushButton::clicked, this, [this, button, page = std::move(page)] {
      overlay::close(button);
      openInPane(page());
    });
  };
  ShellScreens& screens = scope_.screens();
  opener(add, [&screens] { return screens.addPerson(PersonFormIntent{}); });
  opener(review, [&screens] { return screens.review(); });
  return {add, review};
}

void DashboardScreen::openMore() {
  const bool viewOnly = scope_.gedcomProvider().sharedView().has_value();
  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("moreSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(0);
  if (!viewOnly) {
    column->addWidget(caption(QStringLiteral("ADD NEW"), sheet));
    for (SidebarItem* button : addNewButtons(false, sheet)) column->addWidget(button);
    column->addWidget(line(Qt::Horizontal, sheet));
  }
  column->addWidget(scope_.screens().accountSection(scope_.authProvider(), false, viewOnly));
  column->addStretch(1);
  // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
  // while captures would live in the temporary lambda, which is gone at the end of this statement
  // although the coroutine is still waiting for the sheet. The discarded task does not stop it.
  [](QWidget* context, QWidget* content) -> QCoro::Task<void> {
    co_await overlay::showSheet(context, content, SheetFractions{0.5, 0.2, 0.9});
  }(this, sheet);
  // The keyboard starts in the sheet.
  if (QWidget* first = sheet->findChild<SidebarItem*>()) first->setFocus(Qt::PopupFocusReason);
}

void DashboardScreen::saveByKey(save_menu::SaveTarget target) {
  // The key runs the menu's save: the format the tree was opened from.
  if (!OverlayLayer::layersOf(this).isEmpty()) return;
  auto* menu = qobject_cast<SaveMenuButton*>(actionButton(Action::save));
  // rebuild hides the save button for a view-only tree, so this test also keeps the keys from
  // saving one.
  if (!menu || menu->isHidden()) return;
  save_menu::saveTree(this, scope_.gedcomProvider(), target);
}

// The veto needs its answer at once, but the question to the user takes time. So this refuses the
// present request and starts the question, and askBeforeLeaving asks for the pop again if the user
// agrees. leaving_ lets that second request through.
bool DashboardScreen::mayLeave() {
  if (leaving_ || !save_menu::mustAskBeforeLeaving(scope_.gedcomProvider())) return true;
  askBeforeLeaving();
  return false;
}

QCoro::Task<void> DashboardScreen::askBeforeLeaving() {
  // A second back request while the question is open would otherwise bring up another one.
  if (asking_) co_return;
  asking_ = true;
  QPointer<DashboardScreen> self(this);
  const bool goOn = co_await save_menu::settleUnsavedEdits(this, scope_.gedcomProvider());
  // The screen may have been deleted while the question was open, so no member may be touched
  // before this test.
  if (!self) co_return;
  asking_ = false;
  if (!goOn || !PageStack::isMounted(self)) co_return;
  leaving_ = true;
  if (PageStack* root = PageStack::of(self)) root->maybePop();
  // The pop may have deleted the screen. If it still exists, the flag is cleared so that the next
  // attempt to leave asks again.
  if (self) leaving_ = false;
}

// Links the widgets in pairs: back, the actions, Choose versions, the navigation, then the pane.
// It has to run after each rebuild of the navigation, because newly made widgets join the end of
// Qt's focus chain and would come after the pane.
void DashboardScreen::orderTabs() {
  QList<QWidget*> chain{appBack_};
  for (const auto& [action, button] : actions_) chain << button;
  chain << barHolder_->findChild<QPushButton*>(QStringLiteral("chooseVersions"));
  for (QWidget* widget : nav_->findChildren<QWidget*>()) {
    if (widget->focusPolicy() & Qt::TabFocus) chain << widget;
  }
  chain << pane_;
  for (qsizetype i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

void DashboardScreen::placeBody() {
  if (!body_) return;
  const int w = body_->width(), h = body_->height();
  const Arrangement now = arrangementFor(w);
  // rebuildNavigation stores the new arrangement and calls this method again, so the geometry is
  // set there and this call must stop.
  if (now != arrangement_) {
    // The navigation's form follows the width; the pane stays the same.
    rebuildNavigation();
    return;
  }
  switch (arrangement_) {
    case Arrangement::sidebar: {
      nav_->setGeometry(0, 0, 220, h);
      navLine_->setGeometry(220, 0, 1, h);
      const int paneWidth = qMax(0, w - 221 - 1 - 268);
      pane_->setGeometry(221, 0, paneWidth, h);
      feedLine_->setGeometry(221 + paneWidth, 0, 1, h);
      feed_->setGeometry(222 + paneWidth, 0, 268, h);
      navLine_->setFixedSize(1, qMax(0, h));
      feedLine_->show();
      feed_->show();
      break;
    }
    case Arrangement::iconSidebar:
      nav_->setGeometry(0, 0, 64, h);
      navLine_->setGeometry(64, 0, 1, h);
      pane_->setGeometry(65, 0, qMax(0, w - 65), h);
      feedLine_->hide();
      feed_->hide();
      break;
    case Arrangement::compact: {
      // The chips decide the height, with 56 as the least. For a body 600 high and a bar of 56,
      // the line lies at 56 and the pane starts at 57 with a height of 543.
      const int navHeight = qMax(56, nav_->sizeHint().height());
      nav_->setGeometry(0, 0, w, navHeight);
      // The line was made one pixel wide for the side arrangements. Here it lies across the body,
      // and Qt would hold setGeometry to the old fixed width unless both limits were lifted first.
      navLine_->setMinimumSize(0, 0);
      navLine_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      navLine_->setGeometry(0, navHeight, w, 1);
      pane_->setGeometry(0, navHeight + 1, w, qMax(0, h - navHeight - 1));
      feedLine_->hide();
      feed_->hide();
      break;
    }
  }
  navLine_->show();
}

bool DashboardScreen::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) followStack();
  return QWidget::event(event);
}

void DashboardScreen::followStack() {
  // The dashboard is built before it is pushed: the stack's change after the
  // push is the first moment it can tell whether a page lies below.
  if (PageStack* root = PageStack::of(this)) {
    // A unique connection, since the parent can change more than once under the same stack. Qt can
    // detect duplicates only for member functions, so a lambda would not do here.
    connect(root, &PageStack::changed, this, &DashboardScreen::showBackWhenBelow, Qt::UniqueConnection);
  }
}

void DashboardScreen::showBackWhenBelow() {
  if (!appBack_) return;
  PageStack* root = PageStack::of(this);
  // The button shows when this screen lies in a stack and its page is not the bottom one. Without
  // a stack there is nothing to go back to.
  appBack_->setVisible(root && root->pageOf(this) && root->pageAt(0) != root->pageOf(this));
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (body_) placeBody();
}

// Takes over the page: it goes to the pane, or is deleted when there is none, so callers need not
// check. Pushing drops no page, hence no question is asked first.
void DashboardScreen::openInPane(QWidget* page) {
  if (!pane_) {
    delete page;
    return;
  }
  pane_->pushPage(page);
}

// Choosing the section already shown is not skipped: it takes the pane back to that section's root
// page.
void DashboardScreen::onNavSelect(NavItem section) {
  afterPaneAgrees([this, section] { showSection(section); });
}

// Runs the step unless a page objects. The step is taken by value so that the coroutine owns it
// while the question is open, and it is dropped if the screen is deleted meanwhile. Code after a
// call must not assume that the step has already run.
QCoro::Task<void> DashboardScreen::afterPaneAgrees(std::function<void()> step) {
  // The pages the pane drops are asked first (a form with typed changes asks
  // the user); without a question the step runs at once.
  if (pane_) {
    const QPointer<DashboardScreen> self(this);
    QCoro::Task<bool> asking = pane_->mayDropPages();
    if (!co_await std::move(asking) || !self) co_return;
  }
  step();
}

void DashboardScreen::showSection(NavItem section) {
  section_ = section;
  // An empty list means the compact bar, whose chips cannot change their look in place.
  if (sectionItems_.empty()) {
    rebuildNavigation();
  } else {
    // The sidebar stays; its items change their look in place.
    for (const auto& [item, entry] : sectionItems_) entry->setCurrent(item == section);
  }
  if (pane_) pane_->replaceAll(sectionWidget(section));
}

// The counter goes up even while another section is shown, so the next home page built gets the
// new number although nothing is redrawn now.
void DashboardScreen::refresh() {
  ++refreshCounter_;
  if (section_ != NavItem::dashboard || !pane_) return;
  afterPaneAgrees([this] {
    // The section is tested again because the user may have moved elsewhere while a question was
    // open; replacing the pages then would throw out the wrong section.
    if (section_ == NavItem::dashboard && pane_) pane_->replaceAll(sectionWidget(NavItem::dashboard));
  });
}

// Goes to the stack around the dashboard and not to the pane. The veto set in the constructor then
// sends the request on to the pane as long as that has a page to pop.
void DashboardScreen::back() {
  if (PageStack* root = PageStack::of(this)) root->maybePop();
}

// Walks up from the widget itself, so the nearest dashboard wins. Null comes back outside a
// dashboard.
PageStack* DashboardScreen::paneOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* dashboard = qobject_cast<const DashboardScreen*>(w)) return dashboard->pane_;
  }
  return nullptr;
}
