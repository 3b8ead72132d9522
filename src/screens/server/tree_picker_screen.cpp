/*
 * Lists the family trees on a server and lets the user open, create, rename, delete or import
 * them. loadTrees() fetches the user's own and the shared trees, rebuildLists() makes the row
 * widgets from them, and rebuild() picks the visible page from loading_ and error_. A schema check
 * runs beside the load and adds a banner to the list, whichever of the two ends first. The actions
 * are coroutines that wait for a dialog or a request, check that the screen is still shown, and
 * then load again or move on to the dashboard.
 */
#include "screens/server/tree_picker_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/platform/app_errors.h"
#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/server/veldra_schema.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/server/rename_tree_dialog.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/error_dialog.h"
#include "widgets/choice_dialog.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/shell_seams.h"

namespace tree_picker_screen {

// Whole units are cut off, not rounded: 5400 seconds is "1h ago" and 90000 seconds is "1d ago". A
// time ahead of now gives a negative difference and falls under "just now", as does an invalid
// date, for which secsTo() returns 0. Days are the largest unit.
QString relativeTime(const QDateTime& now, const QDateTime& updated) {
  const qint64 seconds = updated.secsTo(now);
  if (seconds < 60) return QStringLiteral("just now");
  if (seconds < 3600) return QStringLiteral("%1m ago").arg(seconds / 60);
  if (seconds >= 86400) return QStringLiteral("%1d ago").arg(seconds / 86400);
  return QStringLiteral("%1h ago").arg(seconds / 3600);
}

QString sharedSubtitle(const std::string& sharedBy) {
  if (sharedBy.empty()) return QStringLiteral("View only");
  return QStringLiteral("From %1 \u00b7 view only").arg(QString::fromStdString(sharedBy));
}

QString oldServerText(const std::string& version) {
  return QStringLiteral(
             "This server runs Dovrine %1. Veldra needs 0.22.5 or later to store family trees, so trees cannot be "
             "opened or imported until Dovrine on the server is updated.")
      .arg(QString::fromStdString(version));
}

QString driftText(const SchemaDrift& drift) {
  return QStringLiteral(
             "This database was set up for an older version of Veldra: %1. If you own it, update it; otherwise ask "
             "its owner.")
      .arg(QString::fromStdString(drift.summary()));
}

QString serverNeedsUpdatingText(const std::string& version) {
  return QStringLiteral(
             "This server runs Dovrine %1. Veldra needs 0.22.5 or later to store family trees. Update Dovrine on the "
             "server, then import again.")
      .arg(QString::fromStdString(version));
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, which rebuild()
// ensures by calling this only when error_ is set.
LoadFailure loadFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DovrineException& e) {
    // Not found is the one failure that offers the database setup; the others show their message
    // with Retry alone.
    if (e.isNotFound()) return {kSetupText, true};
    return {QString::fromStdString(e.message()), false};
  } catch (const std::exception&) {
    return {QString::fromStdString(app_errors::messageOfCurrent()), false};
  } catch (...) {
    return {QStringLiteral("Unknown error"), false};
  }
}

// One own tree and no shared ones opens by itself; one own and one shared tree shows the list. The
// last argument limits this to once per screen, so a later refresh stays on the list.
bool autoOpens(bool welcomeScreenOn, std::size_t ownTrees, std::size_t sharedTrees, bool autoOpened) {
  return !welcomeScreenOn && ownTrees == 1 && sharedTrees == 0 && !autoOpened;
}

ImportStep uploadStep(const std::string& stage, std::int64_t done, std::int64_t total) {
  // Stages other than the pictures carry no fraction, which makes the bar a busy indicator.
  if (stage != "pictures") return {QStringLiteral("Uploading the family tree\u2026"), std::nullopt};
  const QString text = QStringLiteral("Uploading pictures: %1").arg(count_text::shownOf(done, total));
  // Guards the division below. With a real total, 3 of 12 pictures gives 0.25, shown as 25
  // percent.
  if (total <= 0) return {text, std::nullopt};
  return {text, static_cast<double>(done) / static_cast<double>(total)};
}

// The strings are taken by value because they must live in the coroutine's frame while the dialog
// is open; references to a caller's temporaries could dangle.
QCoro::Task<std::optional<std::string>> askName(QWidget* context, QString hint, QString title, QString initial) {
  auto* dialog = new NameDialog(title, {}, hint, initial, QStringLiteral("OK"));
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // A dialog closed without an answer gives an invalid variant. A name of blanks is trimmed to
  // nothing and treated the same way, so callers have one case to test.
  if (!answer.isValid()) co_return std::nullopt;
  const QString trimmed = answer.toString().trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  co_return trimmed.toStdString();
}

}  // namespace tree_picker_screen

namespace {

using tree_picker_screen::ImportStep;

QWidget* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumWidth(160);
  return bar;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::divider)));
  return line;
}

QPushButton* button(const QString& text, const QString& icon, const QString& variant, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  if (!variant.isEmpty()) b->setProperty("variant", variant);
  if (!icon.isEmpty()) {
    // Buttons without a variant get a white icon, the others a brown one.
    b->setIcon(app_theme::icon(icon, variant.isEmpty() ? 0xFFFFFFFF : ink::brown, 18));
  }
  return b;
}

// One row of the list: icon, title above subtitle, an optional trailing
// control; a click outside that control activates it.
class TreeRow : public QWidget {
 public:
  TreeRow(const QString& icon, const QString& title, const QString& subtitle, std::function<void()> onActivate,
          QWidget* parent)
      : QWidget(parent), onActivate_(std::move(onActivate)) {
    setObjectName(QStringLiteral("treeRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(16);
    auto* glyph = new QLabel(this);
    glyph->setPixmap(app_theme::iconPixmap(icon, ink::brown, 24));
    row->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const ThemeData& theme = AppTheme::theme();
    title_ = app_theme::plainLabel(title, theme.text.titleMedium, this);
    title_->setObjectName(QStringLiteral("rowTitle"));
    // A long name wraps, so the row's menu stays in view at any width.
    title_->setWordWrap(true);
    subtitle_ = app_theme::plainLabel(subtitle, theme.text.bodySmall.withColour(ink::secondaryText), this);
    subtitle_->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // The trailing control goes into the same row layout. The texts have the stretch, so whatever
    // addTrailing() appends later ends up at the right edge.
    trailing_ = row;
  }
  void addTrailing(QWidget* widget) { trailing_->addWidget(widget); }
  QString title() const { return title_->text(); }
  QString subtitle() const { return subtitle_->text(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release is delivered to the widget that was pressed even when the pointer has left it, so
    // the position is checked: dragging off the row before letting go cancels the click. The menu
    // button handles its own clicks, so they do not open the tree.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onActivate_) {
      onActivate_();
    }
  }

 private:
  std::function<void()> onActivate_;
  QLabel* title_;
  QLabel* subtitle_;
  QHBoxLayout* trailing_;
};


// "Delete tree?": true only for "Delete".
QWidget* deleteQuestion(const TreeMeta& tree) {
  return new DeleteQuestion(QStringLiteral("deleteConfirmation"), QStringLiteral("Delete tree?"),
                            QStringLiteral("This will permanently delete \u201c%1\u201d and all its people.")
                                .arg(QString::fromStdString(tree.name)),
                            340);
}

}  // namespace

ImportProgressView::ImportProgressView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("importProgress"));
  setMinimumWidth(320);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  column->addWidget(bar_);
  text_ = app_theme::plainLabel({}, AppTheme::theme().text.bodyMedium, this);
  text_->setObjectName(QStringLiteral("progressText"));
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  column->addWidget(text_);
}

// Called for each step, so the bar must be able to change both ways between a percentage and the
// busy look; the range is therefore set every time.
void ImportProgressView::setStep(const ImportStep& step) {
  step_ = step;
  text_->setText(step.text);
  if (step.fraction) {
    bar_->setRange(0, 100);
    // Adding 0.5 before the cast rounds to the nearest percent: 3 of 8 is 0.375, which becomes 38.
    bar_->setValue(static_cast<int>(*step.fraction * 100 + 0.5));
  } else {
    bar_->setRange(0, 0);
  }
}

// A maximum of 0 marks the busy look, for which -1 is reported, the same value showProgress()
// sends in its signal.
int ImportProgressView::percent() const { return bar_->maximum() == 0 ? -1 : bar_->value(); }

// showProgress() installs this object as a filter on the overlay layer. Returning true swallows
// the key before the layer sees it.
bool ImportProgressView::eventFilter(QObject* watched, QEvent* event) {
  // The layer closes on Escape; this dialog is closed by its flow only.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
  return QWidget::eventFilter(watched, event);
}

TreePickerScreen::TreePickerScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("treePicker"));
  const ThemeData& theme = AppTheme::theme();
  // rebuild() selects these pages by number, so the order of adding counts: 0 is the bare spinner,
  // 1 the framed picker.
  outer_ = new QStackedLayout(this);

  auto* bare = new QWidget(this);
  bare->setObjectName(QStringLiteral("bareLoading"));
  bare->setAutoFillBackground(true);
  bare->setStyleSheet(QStringLiteral("#bareLoading { background: %1; }").arg(app_theme::css(theme.colours.background)));
  auto* bareLayout = new QVBoxLayout(bare);
  bareLayout->addWidget(spinner(bare), 0, Qt::AlignCenter);
  outer_->addWidget(bare);

  framed_ = new QWidget(this);
  auto* frame = new QVBoxLayout(framed_);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  auto* bar = new QWidget(framed_);
  bar->setObjectName(QStringLiteral("pickerBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet(QStringLiteral("#pickerBar { background: %1; }").arg(app_theme::css(theme.colours.primary)));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(6, 8, 8, 8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("backButton"));
  back->setToolTip(QStringLiteral("Back"));
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), 0xFFFFFFFF, 22));
  back->setAutoRaise(true);
  // The connection has this screen as its context, so it ends with the screen. The stack is looked
  // up at the click.
  connect(back, &QToolButton::clicked, this, [this] {
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  barRow->addWidget(back);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addWidget(app_theme::plainLabel(QStringLiteral("My Trees"), theme.text.titleLarge.withColour(0xFFFFFFFF), bar));
  TextStyle lineStyle = theme.text.bodySmall.withColour(app_theme::withOpacity(0xFFFFFFFF, 0.7));
  lineStyle.size = 12;
  serverLine_ = app_theme::plainLabel({}, lineStyle, bar);
  serverLine_->setObjectName(QStringLiteral("serverLine"));
  titles->addWidget(serverLine_);
  barRow->addLayout(titles, 1);
  admin_ = new QToolButton(bar);
  admin_->setObjectName(QStringLiteral("siteAdminButton"));
  admin_->setToolTip(QStringLiteral("Site administration"));
  admin_->setIcon(app_theme::icon(QStringLiteral("shield-cog"), 0xFFFFFFFF, 22));
  admin_->setAutoRaise(true);
  connect(admin_, &QToolButton::clicked, this, [this] {
    // Checked at the click, since the account can change after the button was shown and the page
    // factory may be unset.
    if (!scope_ || !scope_->authProvider().client() || !scope_->screens().siteAdmin) return;
    if (PageStack* stack = PageStack::of(this))
      stack->pushPage(scope_->screens().siteAdmin(scope_->authProvider().client()->address()));
  });
  barRow->addWidget(admin_);
  auto* refresh = new QToolButton(bar);
  refresh->setObjectName(QStringLiteral("refreshButton"));
  refresh->setToolTip(QStringLiteral("Refresh"));
  refresh->setIcon(app_theme::icon(QStringLiteral("refresh"), 0xFFFFFFFF, 22));
  refresh->setAutoRaise(true);
  // The returned task is dropped on purpose here and in the other click handlers: a QCoro task
  // starts at once and runs on without its handle.
  connect(refresh, &QToolButton::clicked, this, [this] { loadTrees(); });
  barRow->addWidget(refresh);
  frame->addWidget(bar);

  auto* bodyHolder = new QWidget(framed_);
  // These pages are also selected by number: 0 loading, 1 error, 2 the lists. A page inserted
  // between them would shift the numbers used in rebuild().
  body_ = new QStackedLayout(bodyHolder);
  auto* loading = new QWidget(bodyHolder);
  (new QVBoxLayout(loading))->addWidget(spinner(loading), 0, Qt::AlignCenter);
  body_->addWidget(loading);

  auto* error = new QWidget(bodyHolder);
  auto* errorColumn = new QVBoxLayout(error);
  errorColumn->setContentsMargins(32, 32, 32, 32);
  errorColumn->setSpacing(12);
  errorColumn->addStretch(1);
  QLabel* failed = app_theme::plainLabel(QStringLiteral("Failed to load trees"),
                                         theme.text.titleMedium.withColour(theme.colours.error), error);
  failed->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(failed);
  errorDetail_ = app_theme::plainLabel({}, theme.text.bodySmall.withColour(0xFF616161), error);
  errorDetail_->setObjectName(QStringLiteral("errorDetail"));
  errorDetail_->setAlignment(Qt::AlignCenter);
  errorDetail_->setWordWrap(true);
  errorColumn->addWidget(errorDetail_);
  setup_ = button(QStringLiteral("Setup Database"), QStringLiteral("tool"), {}, error);
  setup_->setObjectName(QStringLiteral("setupButton"));
  connect(setup_, &QPushButton::clicked, this, [this] { setupDatabase(); });
  errorColumn->addWidget(setup_, 0, Qt::AlignHCenter);
  retry_ = button(QStringLiteral("Retry"), {}, {}, error);
  retry_->setObjectName(QStringLiteral("retryButton"));
  connect(retry_, &QPushButton::clicked, this, [this] { loadTrees(); });
  errorColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  errorColumn->addStretch(1);
  body_->addWidget(error);

  lists_ = new QWidget(bodyHolder);
  listsLayout_ = new QVBoxLayout(lists_);
  listsLayout_->setContentsMargins(0, 0, 0, 0);
  listsLayout_->setSpacing(0);
  body_->addWidget(lists_);
  frame->addWidget(bodyHolder, 1);
  outer_->addWidget(framed_);
  // Comes last because rebuild() uses the widgets made above. There is no scope yet, so the server
  // line and the administration button start hidden.
  rebuild();
}

void TreePickerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once the scope is found, showing the screen again neither connects a second time nor reloads
  // the list.
  if (scope_) return;
  scope_ = AppScope::of(this);
  if (!scope_) return;
  // An account change refreshes the bar and the page choice only; the trees are not fetched again.
  connect(&scope_->authProvider(), &AuthProvider::changed, this, &TreePickerScreen::rebuild);
  loadTrees();
}

// A guarded pointer tells whether the screen still exists; this tells whether it is still mounted
// in a page stack. The coroutines need both answers after a wait.
bool TreePickerScreen::shown() const { return PageStack::isMounted(this); }

QString TreePickerScreen::bannerText() const { return banner_ ? banner_->text() : QString(); }
QString TreePickerScreen::errorDetail() const { return errorDetail_->text(); }
QList<QWidget*> TreePickerScreen::rows() const { return rows_; }
bool TreePickerScreen::showsEmptyView() const { return emptyView_ != nullptr; }
bool TreePickerScreen::showsBottomBar() const { return bottomBar_ != nullptr; }
// isVisible() also depends on the parents, so this is empty while the screen itself is not on
// display. isHidden() below looks at the button's own setting and does not depend on them.
QString TreePickerScreen::serverLine() const { return serverLine_->isVisible() ? serverLine_->text() : QString(); }
bool TreePickerScreen::offersSiteAdmin() const { return !admin_->isHidden(); }

// Switches between pages that already exist and makes no rows, so it can run on any account
// change. Loading wins over an error, and an error over the lists.
void TreePickerScreen::rebuild() {
  AuthProvider* auth = scope_ ? &scope_->authProvider() : nullptr;
  const bool client = auth && auth->client();
  serverLine_->setText(client ? QString::fromStdString(auth->serverUrl().value_or("")) : QString());
  serverLine_->setVisible(client);
  admin_->setVisible(client && auth->siteAdmin());
  if (loading_) {
    // Without a scope the framed page is used. With the welcome screen off a single tree may open
    // by itself, so a bare spinner stands in and the picker's frame does not appear first.
    const bool welcome = auth ? auth->welcomeScreenOn() : true;
    view_ = welcome ? View::loading : View::bare;
    outer_->setCurrentIndex(welcome ? 1 : 0);
    body_->setCurrentIndex(0);
    return;
  }
  outer_->setCurrentIndex(1);
  if (error_) {
    view_ = View::error;
    const tree_picker_screen::LoadFailure failure = tree_picker_screen::loadFailure(error_);
    errorDetail_->setText(failure.detail);
    setup_->setVisible(failure.offerSetup);
    body_->setCurrentIndex(1);
    return;
  }
  view_ = View::lists;
  body_->setCurrentIndex(2);
}

void TreePickerScreen::rebuildLists() {
  using namespace tree_picker_screen;
  const ThemeData& theme = AppTheme::theme();
  while (QLayoutItem* item = listsLayout_->takeAt(0)) {
    // Deleted later, not at once, because the rebuild can be started by a button inside these
    // widgets, as with "Update Database". The layout item itself belongs to the caller after
    // takeAt().
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // The members below point into the widgets just released. Null also has a meaning for the
  // accessors: no banner, no empty view, no bottom bar.
  rows_.clear();
  banner_ = nullptr;
  bottomBar_ = nullptr;
  emptyView_ = nullptr;
  listArea_ = nullptr;

  std::optional<QString> bannerText;
  QString bannerIcon;
  bool offerUpdate = false;
  // An old server comes before a drifted schema, and only the drift offers the update button.
  if (oldVersion_) {
    bannerText = oldServerText(*oldVersion_);
    bannerIcon = QStringLiteral("alert-triangle");
  } else if (drift_) {
    bannerText = driftText(*drift_);
    bannerIcon = QStringLiteral("refresh");
    offerUpdate = true;
  }
  if (bannerText) {
    auto* box = new QWidget(lists_);
    box->setObjectName(QStringLiteral("pickerBanner"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#pickerBanner { background: %1; }").arg(app_theme::css(theme.colours.tertiaryContainer)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* glyph = new QLabel(box);
    glyph->setPixmap(app_theme::iconPixmap(bannerIcon, theme.colours.onTertiaryContainer, 22));
    row->addWidget(glyph, 0, Qt::AlignTop);
    banner_ = app_theme::plainLabel(*bannerText, theme.text.bodyMedium.withColour(theme.colours.onTertiaryContainer),
                                    box);
    banner_->setObjectName(QStringLiteral("bannerText"));
    banner_->setWordWrap(true);
    row->addWidget(banner_, 1);
    if (offerUpdate) {
      auto* update = new QPushButton(QStringLiteral("Update Database"), box);
      update->setObjectName(QStringLiteral("updateDatabaseButton"));
      update->setProperty("variant", QStringLiteral("text"));
      connect(update, &QPushButton::clicked, this, [this] { updateDatabase(); });
      row->addWidget(update, 0, Qt::AlignVCenter);
    }
    listsLayout_->addWidget(box);
  }

  // own_ has no value until a load has succeeded, which counts as no trees.
  const std::vector<TreeMeta> own = own_.value_or(std::vector<TreeMeta>{});
  // The empty view has its own create and import buttons, so the method returns before the
  // scrolling list and the bottom bar are made.
  if (own.empty() && shared_.empty()) {
    emptyView_ = new QWidget(lists_);
    emptyView_->setObjectName(QStringLiteral("emptyView"));
    auto* outer = new QVBoxLayout(emptyView_);
    auto* inner = new QWidget(emptyView_);
    inner->setMaximumWidth(400);
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(12);
    auto* glyph = new QLabel(inner);
    glyph->setPixmap(app_theme::iconPixmap(QStringLiteral("binary-tree"), 0xFFBDBDBD, 64));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    TextStyle heading = theme.text.headlineSmall;
    heading.weight = 600;
    QLabel* title = app_theme::plainLabel(QStringLiteral("No trees yet"), heading, inner);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* text = app_theme::plainLabel(
        QStringLiteral("Create a new tree, or import a GEDCOM (.ged) or Veldra (.pvox) file to get started."),
        theme.text.bodyMedium.withColour(0xFF757575), inner);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    QPushButton* create = button(QStringLiteral("Create new tree"), QStringLiteral("plus"), {}, inner);
    create->setObjectName(QStringLiteral("createButton"));
    connect(create, &QPushButton::clicked, this, [this] { createTree(); });
    column->addWidget(create);
    QPushButton* import =
        button(QStringLiteral("Import GEDCOM or PVOX file"), QStringLiteral("upload"), QStringLiteral("outlined"), inner);
    import->setObjectName(QStringLiteral("importButton"));
    connect(import, &QPushButton::clicked, this, [this] { importFile(); });
    column->addWidget(import);
    outer->addStretch(1);
    outer->addWidget(inner, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    listsLayout_->addWidget(emptyView_, 1);
    return;
  }

  auto* scroll = new QScrollArea(lists_);
  // The list area follows the width of the viewport, so long titles wrap and the horizontal scroll
  // bar is not needed.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listArea_ = new QWidget(scroll);
  auto* column = new QVBoxLayout(listArea_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Read once, so the rows are all measured against the same moment.
  const QDateTime now = ShellSeams::current().now();
  // Puts a divider before each entry but the first. The shared header goes through here too and so
  // counts in rows_: two own trees and one shared tree give four entries and three dividers.
  const auto add = [&](QWidget* row) {
    if (!rows_.isEmpty()) column->addWidget(divider(listArea_));
    column->addWidget(row);
    rows_.append(row);
  };
  for (const TreeMeta& tree : own) {
    // The handlers copy the tree, because the vector it comes from is gone by the time a row is
    // clicked.
    auto* row = new TreeRow(QStringLiteral("binary-tree"), QString::fromStdString(tree.name),
                            QStringLiteral("Updated ") + relativeTime(now, tree.updated),
                            [this, tree] { openTree(tree); }, listArea_);
    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName(QStringLiteral("treeOptions"));
    menuButton->setToolTip(QStringLiteral("Tree options"));
    menuButton->setIcon(app_theme::icon(QStringLiteral("dots"), ink::secondaryText, 20));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu() does not take ownership; the menu then
    // goes when the row does.
    auto* menu = new QMenu(menuButton);
    QAction* rename = menu->addAction(app_theme::icon(QStringLiteral("pencil"), ink::text, 18), QStringLiteral("Rename"));
    QAction* remove = menu->addAction(app_theme::icon(QStringLiteral("trash"), theme.colours.error, 18),
                                      QStringLiteral("Delete"));
    connect(rename, &QAction::triggered, this, [this, tree] { renameTree(tree); });
    connect(remove, &QAction::triggered, this, [this, tree] { deleteTree(tree); });
    menuButton->setMenu(menu);
    row->addTrailing(menuButton);
    add(row);
  }
  if (!shared_.empty()) {
    TextStyle headerStyle = theme.text.labelSmall.withColour(theme.colours.tertiary);
    headerStyle.size = 11;
    headerStyle.weight = 700;
    headerStyle.letterSpacing = 1.5;
    QLabel* header = app_theme::plainLabel(QStringLiteral("SHARED WITH ME"), headerStyle, listArea_);
    header->setObjectName(QStringLiteral("sharedHeader"));
    header->setContentsMargins(16, 16, 16, 8);
    add(header);
    // Shared trees get no options menu, as they can be viewed but not renamed or deleted here.
    for (const SharedTreeEntry& entry : shared_) {
      add(new TreeRow(QStringLiteral("eye"), QString::fromStdString(entry.name), sharedSubtitle(entry.sharedBy),
                      [this, entry] { openShared(entry); }, listArea_));
    }
  }
  // Takes up the spare height, so a short list stays at the top.
  column->addStretch(1);
  scroll->setWidget(listArea_);
  listsLayout_->addWidget(scroll, 1);

  listsLayout_->addWidget(divider(lists_));
  bottomBar_ = new QWidget(lists_);
  bottomBar_->setObjectName(QStringLiteral("bottomBar"));
  auto* bottom = new QHBoxLayout(bottomBar_);
  bottom->setContentsMargins(16, 12, 16, 12);
  bottom->setSpacing(12);
  QPushButton* create = button(QStringLiteral("New tree"), QStringLiteral("plus"), QStringLiteral("outlined"), bottomBar_);
  create->setObjectName(QStringLiteral("newTreeButton"));
  connect(create, &QPushButton::clicked, this, [this] { createTree(); });
  QPushButton* import =
      button(QStringLiteral("Import file"), QStringLiteral("upload"), QStringLiteral("outlined"), bottomBar_);
  import->setObjectName(QStringLiteral("importFileButton"));
  connect(import, &QPushButton::clicked, this, [this] { importFile(); });
  bottom->addWidget(create, 1);
  bottom->addWidget(import, 1);
  listsLayout_->addWidget(bottomBar_);
}

QCoro::Task<void> TreePickerScreen::loadTrees() {
  if (!scope_) co_return;
  // Each load takes a new number. Pressing Refresh during load 1 starts load 2, and when load 1
  // resumes it finds 2 in generation_ and leaves the screen alone.
  const std::uint64_t generation = ++generation_;
  loading_ = true;
  error_ = nullptr;
  rebuild();
  std::shared_ptr<DovrineClient> client = scope_->authProvider().client();
  if (!client) co_return;
  QPointer<TreePickerScreen> self(this);
  AuthProvider* auth = &scope_->authProvider();
  GedcomProvider* trees = &scope_->gedcomProvider();
  // Started without waiting, so a slow or failing check does not hold up the list.
  checkSchema(client);
  // The order of the tests matters: self has to be valid before its members are read.
  const auto latest = [&] { return self && self->shown() && self->generation_ == generation; };
  try {
    // Both requests are started before either is awaited, so they run side by side and the wait is
    // about that of the slower one.
    QCoro::Task<std::vector<SharedTreeEntry>> sharing = trees->sharedWithMe(client);
    QCoro::Task<std::vector<TreeMeta>> listing = trees->listTrees(client);
    std::vector<TreeMeta> own = co_await std::move(listing);
    std::vector<SharedTreeEntry> shared = co_await std::move(sharing);
    if (!latest()) co_return;
    shared_ = std::move(shared);
    if (tree_picker_screen::autoOpens(auth->welcomeScreenOn(), own.size(), shared_.size(), autoOpened_)) {
      // Set before the wait, so a refresh during the opening, or after it failed, does not open
      // the tree again.
      autoOpened_ = true;
      co_await openTree(own.front());
      // If the tree did not open, the screen is still shown and the load goes on to build the list
      // beneath the error dialog.
      if (!latest()) co_return;
    }
    own_ = std::move(own);
    // Cleared before the rebuilds, since rebuild() would otherwise choose the spinner again. The
    // rows are made first, so the lists page comes up filled.
    loading_ = false;
    rebuildLists();
    rebuild();
  } catch (...) {
    // The failure of a load that has been overtaken is dropped, so it cannot cover the newer one's
    // result.
    if (!latest()) co_return;
    // The exception itself is kept, not its text, because rebuild() needs its type to decide
    // whether to offer the setup.
    error_ = std::current_exception();
    loading_ = false;
    rebuild();
  }
}

// Only feeds the banner, so its failures are swallowed. If the version cannot be read, the schema
// is still compared.
QCoro::Task<void> TreePickerScreen::checkSchema(std::shared_ptr<DovrineClient> client) {
  QPointer<TreePickerScreen> self(this);
  try {
    QCoro::Task<std::optional<std::string>> asking = client->serverVersion();
    const std::optional<std::string> version = co_await std::move(asking);
    if (version && !DovrineClient::versionAtLeast(*version)) {
      if (!self || !self->shown()) co_return;
      oldVersion_ = version;
      // While a load is running nothing is drawn here, because loadTrees() builds the lists,
      // banner included, when it ends. The error page has no banner.
      if (!loading_ && !error_) rebuildLists();
      // A server that is too old ends the check, so the schema is not compared.
      co_return;
    }
  } catch (...) {
  }
  try {
    const std::map<std::string, std::string> files = veldra_schema::loadVeldraConfig();
    QCoro::Task<std::vector<DovrineJson>> listing = client->collections();
    const std::vector<DovrineJson> collections = co_await std::move(listing);
    if (!self || !self->shown()) co_return;
    const SchemaDrift drift = schema_check::compareSchema(files, collections);
    // A matching schema clears the stored drift, which takes away a banner left from an earlier
    // check.
    drift_ = drift.upToDate() ? std::nullopt : std::optional<SchemaDrift>(drift);
    if (!loading_ && !error_) rebuildLists();
  } catch (...) {
  }
}

void TreePickerScreen::replaceWithDashboard() {
  // The dashboard takes the picker's place in the stack, unlike a shared tree, which openShared()
  // pushes on top.
  if (PageStack* stack = PageStack::of(this)) stack->replacePage(new DashboardScreen(*scope_));
}

// The tree is taken by value because the row whose handler passed it may be deleted by a list
// rebuild while this waits.
QCoro::Task<void> TreePickerScreen::openTree(TreeMeta tree) {
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  GedcomProvider* trees = &scope_->gedcomProvider();
  QCoro::Task<void> loading = scope_->screens().loadTree(*trees, scope_->authProvider().client(), std::move(tree));
  co_await std::move(loading);
  if (!self || !self->shown()) co_return;
  // A failed load is read from the provider's error text. The text is copied before it is cleared,
  // so a later action does not report it again.
  if (!trees->error()) {
    replaceWithDashboard();
    co_return;
  }
  const QString text = QString::fromStdString(*trees->error());
  trees->clearError();
  // Shown without waiting: an automatic opening builds the list beneath it.
  error_dialog::showErrorDialog(this, text, QStringLiteral("Failed to load tree"));
}

QCoro::Task<void> TreePickerScreen::openShared(SharedTreeEntry entry) {
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  GedcomProvider* trees = &scope_->gedcomProvider();
  QCoro::Task<void> opening = trees->openSharedTree(scope_->authProvider().client(), entry.share);
  co_await std::move(opening);
  if (!self || !self->shown()) co_return;
  if (!trees->error()) {
    // Pushed, not replaced, so the picker stays beneath and going back returns to the list.
    if (PageStack* stack = PageStack::of(this)) stack->pushPage(new DashboardScreen(*scope_));
    co_return;
  }
  const QString text = QString::fromStdString(*trees->error());
  trees->clearError();
  co_await error_dialog::showErrorDialog(this, text, QStringLiteral("Could not open the tree"));
}

QCoro::Task<void> TreePickerScreen::createTree() {
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  AppScope* scope = scope_;
  GedcomProvider* trees = &scope->gedcomProvider();
  const std::optional<std::string> name =
      co_await tree_picker_screen::askName(this, QStringLiteral("Family tree name"), QStringLiteral("New tree"));
  if (!name || !self || !self->shown()) co_return;
  // Fetched after the dialog, because the account may have changed while the name was being typed.
  std::shared_ptr<DovrineClient> client = scope->authProvider().client();
  if (!client) co_return;
  QString failure;
  try {
    QCoro::Task<TreeMeta> creating = trees->createTree(client, *name);
    TreeMeta created = co_await std::move(creating);
    if (!self || !self->shown()) co_return;
    // The new tree is loaded through the same client that created it, so an account change in
    // between cannot mix the two.
    QCoro::Task<void> loading = scope->screens().loadTree(*trees, client, std::move(created));
    co_await std::move(loading);
    if (!self || !self->shown()) co_return;
    if (!trees->error()) {
      self->replaceWithDashboard();
      co_return;
    }
    // The new tree did not open: the workspace would show no tree, or the
    // previous one.
    failure = QString::fromStdString(*trees->error());
    trees->clearError();
    // The tree exists on the server although it did not open, so the list is fetched again to
    // include it. This runs on beneath the error dialog shown at the end.
    self->loadTrees();
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !self->shown()) co_return;
  // Reached both by a creation that threw and by a new tree that did not open. It stands outside
  // the handler because co_await is not allowed in a catch block.
  co_await error_dialog::showErrorDialog(self, failure, QStringLiteral("Failed to create tree"));
}

QCoro::Task<void> TreePickerScreen::renameTree(TreeMeta tree) {
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  const std::optional<TreeMeta> renamed = co_await rename_tree_dialog::showRenameTreeDialog(
      this, scope_->gedcomProvider(), tree.name, scope_->authProvider().client(), tree.id);
  // A result without a value means nothing was renamed, and then the list is left as it is.
  if (renamed && self && self->shown()) self->loadTrees();
}

QCoro::Task<void> TreePickerScreen::deleteTree(TreeMeta tree) {
  if (!scope_) co_return;
  QPointer<TreePickerScreen> self(this);
  AppScope* scope = scope_;
  const QVariant answer =
      co_await overlay::showDialog(this, deleteQuestion(tree), true);
  // A dismissed dialog gives an invalid variant, which reads as false, so nothing is deleted
  // without an explicit yes.
  if (!answer.toBool() || !self || !self->shown()) co_return;
  QString failure;
  try {
    QCoro::Task<void> deleting = scope->gedcomProvider().deleteTree(scope->authProvider().client(), tree.id);
    co_await std::move(deleting);
    // The list is fetched again instead of removing one row, so it shows what the server now
    // holds.
    if (self && self->shown()) self->loadTrees();
    co_return;
  } catch (const std::exception&) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self || !self->shown()) co_return;
  co_await error_dialog::showErrorDialog(self, failure, QStringLiteral("Failed to delete tree"));
}

QCoro::Task<void> TreePickerScreen::updateDatabase() {
  // The setup hook may be unset, and calling an empty function would throw, so it is tested along
  // with the scope and the client.
  if (!scope_ || !scope_->authProvider().client() || !scope_->screens().databaseSetup) co_return;
  QPointer<TreePickerScreen> self(this);
  QCoro::Task<bool> setting = scope_->screens().databaseSetup(this, scope_->authProvider().client(), true);
  const bool done = co_await std::move(setting);
  if (!done || !self || !self->shown()) co_return;
  // Dropped before the lists are rebuilt, so the banner goes at once. The load that follows checks
  // the schema again and brings the banner back if a difference remains.
  self->drift_.reset();
  self->rebuildLists();
  self->loadTrees();
}

QCoro::Task<void> TreePickerScreen::setupDatabase() {
  if (!scope_ || !scope_->authProvider().client() || !scope_->screens().databaseSetup) co_return;
  QPointer<TreePickerScreen> self(this);
  // The same hook as in updateDatabase(), with false as its last argument. This call comes from
  // the error page, so a successful setup only needs a fresh load.
  QCoro::Task<bool> setting = scope_->screens().databaseSetup(this, scope_->authProvider().client(), false);
  const bool done = co_await std::move(setting);
  if (done && self && self->shown()) self->loadTrees();
}

void TreePickerScreen::showProgress(const ImportStep& step) {
  // Rounded as in setStep(), so the signal and the bar agree: 0.375 gives 38 in both. A step
  // without a fraction gives -1.
  const int percent = step.fraction ? static_cast<int>(*step.fraction * 100 + 0.5) : -1;
  emit importStepShown(step.text, percent);
  if (!progress_) {
    progress_ = new ImportProgressView();
    // Set before the dialog is shown, so it does not appear empty. Later steps reuse the same
    // dialog.
    progress_->setStep(step);
    overlay::showDialog(this, progress_, false);
    // The layer can be looked up only once showDialog() has placed the view in it, so the filter
    // is installed afterwards.
    if (OverlayLayer* layer = OverlayLayer::of(progress_)) layer->installEventFilter(progress_);
    return;
  }
  progress_->setStep(step);
}

void TreePickerScreen::closeProgress() {
  if (progress_) overlay::close(progress_);
  // Cleared so that the next showProgress() makes a new dialog. An import relies on this: it
  // closes the reading dialog, asks for the name, then shows progress again. Closing when nothing
  // is open does nothing.
  progress_ = nullptr;
}
