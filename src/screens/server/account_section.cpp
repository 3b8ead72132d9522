/*
 * Turns the sign-in state into a column of account entries and carries out the one clicked.
 * entries() decides what is shown and in which order, the AccountSection constructor builds a row
 * for each, and run() opens a sheet, changes the page or alters the server state. The flows are
 * coroutines, and a widget may be gone after a wait, so code that touches one afterwards holds it
 * in a QPointer. AccountSection and MePanel read their state once, when built, and do not listen
 * for changes. MePanel leads to the person's page or to pickMe(), which stores the user's own
 * person.
 */
#include "screens/server/account_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/server/login_screen.h"
#include "screens/server/rename_tree_dialog.h"
#include "screens/workspace/save_menu_button.h"
#include "screens/server/server_config_screen.h"
#include "screens/workspace/sidebar_item.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/progress_ring.h"

namespace account_section {

// The order of the vector is the order on screen. A signed-in user with a client and an own server
// tree, outside icon and view-only mode and not a site admin, gets email, myTrees, renameTree,
// shareTree, signOut; view-only mode cuts that to email and signOut.
std::vector<Entry> entries(const AccountView& view) {
  switch (view.state) {
    case AuthState::unknown:
      return {};
    case AuthState::offline:
      return {Entry::connect};
    case AuthState::unauthenticated:
      return {Entry::signIn, Entry::disconnect};
    case AuthState::authenticated:
      break;
  }
  std::vector<Entry> shown;
  if (!view.iconMode) shown.push_back(Entry::email);
  if (!view.viewOnly) shown.push_back(Entry::myTrees);
  if (view.hasClient && view.ownServerTree && !view.viewOnly) {
    shown.push_back(Entry::renameTree);
    shown.push_back(Entry::shareTree);
  }
  if (view.hasClient && view.siteAdmin) shown.push_back(Entry::siteAdmin);
  shown.push_back(Entry::signOut);
  return shown;
}

QString label(Entry entry) {
  switch (entry) {
    case Entry::connect:
      return QStringLiteral("Connect to server");
    case Entry::signIn:
      return QStringLiteral("Sign in");
    case Entry::disconnect:
      return QStringLiteral("Disconnect");
    case Entry::email:
      // Empty because this entry is a text line showing the user's address, not a button with a
      // fixed label.
      return {};
    case Entry::myTrees:
      return QStringLiteral("My trees");
    case Entry::renameTree:
      return QStringLiteral("Rename tree");
    case Entry::shareTree:
      return QStringLiteral("Share tree");
    case Entry::siteAdmin:
      return QStringLiteral("Site administration");
    case Entry::signOut:
      return QStringLiteral("Sign out");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators points here when Entry grows.
  return {};
}

QString icon(Entry entry) {
  switch (entry) {
    case Entry::connect:
      return QStringLiteral("cloud");
    case Entry::signIn:
      return QStringLiteral("login");
    case Entry::disconnect:
      return QStringLiteral("cloud-off");
    case Entry::email:
      return {};
    case Entry::myTrees:
      return QStringLiteral("tree");
    case Entry::renameTree:
      return QStringLiteral("pencil");
    case Entry::shareTree:
      return QStringLiteral("user-plus");
    case Entry::siteAdmin:
      return QStringLiteral("shield");
    case Entry::signOut:
      return QStringLiteral("logout");
  }
  return {};
}

// Null covers three cases alike: no tree, no id set, and an id that names nobody in this tree. The
// result is not a copy, so use it before the document can change.
const GedcomIndividual* ownPerson(const GedcomDocument* tree, const std::optional<std::string>& meId) {
  if (!tree || !meId) return nullptr;
  return tree->individuals().find(*meId);
}

// Only the front id counts: if it names nobody in the tree, the result is none and later ids are
// not tried. The person is copied, so the result does not depend on the tree staying as it is.
std::optional<GedcomIndividual> personViewed(const GedcomDocument& tree, const std::vector<std::string>& recentIds) {
  if (recentIds.empty()) return std::nullopt;
  const GedcomIndividual* person = tree.individuals().find(recentIds.front());
  if (!person) return std::nullopt;
  return *person;
}

namespace {

// The application's page stack: the window's navigator, whichever layer the
// widget lies in.
PageStack* appStack(const QWidget* widget) {
  // The named stack is looked for from the window down, so it is found from a sheet too; the stack
  // around the widget is only the fallback.
  if (auto* stack = widget->window()->findChild<PageStack*>(QStringLiteral("navigator"))) return stack;
  return PageStack::of(widget);
}

// Where a page opened from `widget` goes: above the page the widget lies in,
// or, from a sheet, above the application's top page.
QWidget* pageContext(QWidget* widget) {
  // A widget outside any overlay is returned unchanged, and run() relies on that: a result other
  // than the widget itself tells it that it sits in a sheet. A sheet without a stack or top page
  // also gets itself back.
  if (!OverlayLayer::of(widget)) return widget;
  PageStack* stack = appStack(widget);
  return stack && stack->top() ? stack->top() : widget;
}

// A sheet's frame: the window's card colour with 24 points of margin.
QWidget* sheetFrame(const QString& name) {
  // The frame has no parent until it is handed to showSheet(). Its layout must stay a QVBoxLayout,
  // since showLogin() and showServerConfig() cast it to one to add their stretch.
  auto* frame = new QWidget();
  frame->setObjectName(name);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  return frame;
}

}  // namespace

QCoro::Task<void> signOut(QWidget* context) {
  AppScope* scope = AppScope::of(context);
  if (!scope) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  AuthProvider& auth = scope->authProvider();
  // Going home leaves a local tree: its unsaved edits are asked about first.
  QPointer<QWidget> self(context);
  // A false answer ends the sign-out with nothing changed. The QPointer is tested after the wait
  // because the widget may have been destroyed meanwhile.
  if (!co_await save_menu::settleUnsavedEdits(context, trees) || !self) co_return;
  // Found before the overlay closes, while the widget can still be traced to its window.
  PageStack* stack = appStack(self);
  overlay::close(self);
  if (stack) stack->popToFirst();
  // The state objects outlive every screen: the rest needs none.
  co_await trees.finishBeforeQuit();
  co_await auth.signOut();
}

QCoro::Task<void> pickMe(QWidget* context) {
  AppScope* scope = AppScope::of(context);
  if (!scope) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  if (!trees.document()) co_return;
  const GedcomDocument& tree = *trees.document();
  const std::optional<std::string> meId = trees.meId();
  // An id that names nobody in this tree counts as no own person, so the row for clearing it is
  // left out.
  const bool hasOwnPerson = ownPerson(&tree, meId) != nullptr;

  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("mePickerSheet"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#mePickerSheet { background: %1; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(app_theme::css(0xFFFCF8EF)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 8, 16, 0);
  column->setSpacing(8);
  auto* header = new QHBoxLayout();
  auto* mark = new QLabel(sheet);
  mark->setPixmap(app_theme::iconPixmap(QStringLiteral("user-circle"), AppTheme::theme().colours.primary, 24));
  header->addWidget(mark);
  header->addWidget(app_theme::plainLabel(QStringLiteral("Who are you?"),
                                          TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}, sheet));
  header->addStretch(1);
  column->addLayout(header);

  PersonPickerSpec spec;
  spec.people = tree.sortedIndividuals();
  // Both ids are the same here, so marksOf() gives the user's own row the check mark and the "YOU"
  // badge does not appear in this sheet.
  spec.selectedId = meId;
  spec.meId = meId;
  spec.currentPerson = personViewed(tree, trees.recentIndividualIds());
  spec.searchHint = QStringLiteral("Search name\u2026");
  // A new counter for each opening, so the list starts at the top; the position is not carried
  // over to the next sheet.
  spec.scrollPosition = std::make_shared<int>(0);
  GedcomProvider* provider = &trees;
  QPointer<QWidget> sheetAlive(sheet);
  // The id is stored first and the sheet closed second. The QPointer covers the case that storing
  // the id has already taken the sheet away.
  spec.onPick = [provider, sheetAlive](const GedcomIndividual& person) {
    provider->setMeId(person.id());
    if (sheetAlive) overlay::close(sheetAlive);
  };
  if (hasOwnPerson) {
    auto* clear = new QPushButton(sheet);
    clear->setObjectName(QStringLiteral("clearMe"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setIcon(app_theme::icon(QStringLiteral("user-off"), ink::muted, 20));
    clear->setText(kClearMe);
    clear->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent;"
                                        " color: %1; font-family: '%2'; font-size: 14px; padding: 10px 8px; }"
                                        " QPushButton:hover, QPushButton:focus { background: %3; }")
                             .arg(app_theme::css(ink::muted), app_theme::kLato,
                                  app_theme::css(AppTheme::theme().colours.surfaceVariant)));
    // The button is the connection's context, so the lambda cannot run once the button is gone.
    QObject::connect(clear, &QPushButton::clicked, clear, [provider, clear] {
      provider->setMeId(std::nullopt);
      overlay::close(clear);
    });
    spec.headerItems.push_back(clear);
  }
  // The spec is moved away here, so everything that fills it, the clear button included, has to
  // come before.
  column->addWidget(scope->screens().personPicker(trees, std::move(spec)), 1);
  co_await overlay::showSheet(context, sheet, SheetFractions{0.65, 0.4, 0.9});
}

QCoro::Task<void> showLogin(QWidget* context) {
  AppScope* scope = AppScope::of(context);
  if (!scope) co_return;
  QWidget* sheet = sheetFrame(QStringLiteral("loginSheet"));
  auto* form = new SignInForm(scope->authProvider(), SignInForm::Options{.page = false}, sheet);
  sheet->layout()->addWidget(form);
  // The stretch takes up the spare height and keeps the form at the top of the sheet.
  static_cast<QVBoxLayout*>(sheet->layout())->addStretch(1);
  // Closes on a sign-in only; a failure leaves the sheet with its text.
  QObject::connect(form, &SignInForm::signedIn, form, [form] { overlay::close(form); });
  co_await overlay::showSheet(context, sheet, SheetFractions{0.75, 0.25, 1.0});
}

QCoro::Task<void> showServerConfig(QWidget* context) {
  AppScope* scope = AppScope::of(context);
  if (!scope) co_return;
  QWidget* sheet = sheetFrame(QStringLiteral("serverSheet"));
  // No closing signal is connected, because the sheet's connectToServer() closes the overlay
  // itself.
  sheet->layout()->addWidget(new ServerConfigSheet(scope->authProvider(), sheet));
  static_cast<QVBoxLayout*>(sheet->layout())->addStretch(1);
  co_await overlay::showSheet(context, sheet, SheetFractions{0.5, 0.25, 1.0});
}

}  // namespace account_section

using namespace account_section;

AccountSection::AccountSection(AuthProvider& auth, bool iconMode, bool viewOnly, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accountSection"));
  AppScope* scope = AppScope::of(nullptr);
  // Without a scope there is no tree provider, ownServerTree is false, and the rename and share
  // entries are left out.
  const GedcomProvider* trees = scope ? &scope->gedcomProvider() : nullptr;
  shown_ = entries(AccountView{.state = auth.state(),
                               .iconMode = iconMode,
                               .viewOnly = viewOnly,
                               .hasClient = auth.client() != nullptr,
                               .ownServerTree = trees && trees->remoteTreeId().has_value(),
                               .siteAdmin = auth.siteAdmin()});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  for (Entry entry : shown_) {
    if (entry == Entry::email) {
      email_ = new ElidedLabel(this);
      email_->setObjectName(QStringLiteral("accountEmail"));
      // A missing user gives an empty line, not a missing one. emailLine() casts email_ back to
      // ElidedLabel, so the widget made here must stay of that type.
      static_cast<ElidedLabel*>(email_)->setFullText(auth.user() ? QString::fromStdString(auth.user()->email)
                                                                  : QString());
      email_->setFont(TextStyle{app_theme::kLato, 11, 400, {}, 0xFF9E9E9E}.font());
      email_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(0xFF9E9E9E)));
      email_->setContentsMargins(20, 4, 16, 4);
      column->addWidget(email_);
      continue;
    }
    auto* button = new SidebarItem(icon(entry), label(entry), false, iconMode, this);
    connect(button, &QPushButton::clicked, this, [this, entry] { run(entry); });
    buttons_.emplace_back(entry, button);
    column->addWidget(button);
  }
}

// Null for an entry that is not shown, and for the email entry, which has a label and is not in
// buttons_.
QPushButton* AccountSection::button(Entry entry) const {
  for (const auto& [e, b] : buttons_) {
    if (e == entry) return b;
  }
  return nullptr;
}

QString AccountSection::emailLine() const {
  return email_ ? static_cast<ElidedLabel*>(email_)->fullText() : QString();
}

void AccountSection::run(Entry entry) {
  AppScope* scope = AppScope::of(this);
  if (!scope) return;
  AuthProvider& auth = scope->authProvider();
  GedcomProvider& trees = scope->gedcomProvider();
  ShellScreens& screens = scope->screens();
  // From the compact bar's sheet, the sheet goes first and the page opens
  // above the application's top page.
  QWidget* context = pageContext(this);
  // The context is worked out before the sheet closes, because the lookup starts from this
  // widget's place in it.
  const bool inSheet = context != this;
  if (inSheet) overlay::close(this);
  switch (entry) {
    case Entry::connect:
      // The returned task is not awaited: a QCoro task starts at once and runs on after its handle
      // is dropped, so the click handler returns while the sheet is open.
      showServerConfig(context);
      break;
    case Entry::signIn:
      showLogin(context);
      break;
    case Entry::disconnect:
      // On the next turn: the change rebuilds the sidebar that holds this button.
      QTimer::singleShot(0, &auth, [&auth] { auth.disconnectServer(); });
      break;
    case Entry::email:
      break;
    case Entry::myTrees:
      // Replaces the current page, whereas site administration is pushed on top and leaves the
      // page below in place.
      if (PageStack* stack = appStack(this); stack && screens.treePicker) stack->replacePage(screens.treePicker());
      break;
    case Entry::renameTree: {
      const std::optional<std::string> treeId = trees.remoteTreeId();
      // Checked again at the click, since the entries were chosen when the section was built and
      // the tree or client may have gone since.
      if (!treeId || !auth.client() || !trees.document()) break;
      const std::optional<std::string> name = trees.document()->filename();
      rename_tree_dialog::showRenameTreeDialog(context, trees, name.value_or("New Family Tree"), auth.client(),
                                               *treeId);
      break;
    }
    case Entry::shareTree:
      if (screens.openShareTree) screens.openShareTree(context);
      break;
    case Entry::siteAdmin:
      if (PageStack* stack = appStack(this); stack && auth.client() && screens.siteAdmin) {
        stack->pushPage(screens.siteAdmin(auth.client()->address()));
      }
      break;
    case Entry::signOut: {
      // On the next turn, for the same reason.
      QTimer::singleShot(0, &auth, [from = QPointer<QWidget>(context)] {
        if (from) signOut(from);
      });
      break;
    }
  }
}

namespace {

// The own-person panel's round mark: initials, or a person icon, on the
// primary colour at 15 %.
class MeDisc : public QWidget {
 public:
  MeDisc(QString initials, QWidget* parent = nullptr) : QWidget(parent), initials_(std::move(initials)) {
    setFixedSize(28, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb primary = AppTheme::theme().colours.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(app_theme::withOpacity(primary, 0.15)));
    p.drawEllipse(rect());
    if (initials_.isEmpty()) {
      const QPixmap person = app_theme::iconPixmap(QStringLiteral("user"), ink::muted, 16);
      // Centres the 16-wide icon in the 28-wide disc: (28 - 16) / 2 = 6 on each side.
      p.drawPixmap(QRect(6, 6, 16, 16), person);
      return;
    }
    p.setPen(QColor::fromRgba(primary));
    p.setFont(TextStyle{app_theme::kLato, 11, 700, {}, primary}.font());
    p.drawText(rect(), Qt::AlignCenter, initials_);
  }

 private:
  QString initials_;
};

}  // namespace

MePanel::MePanel(GedcomProvider& trees, QWidget* parent) : QPushButton(parent), trees_(trees) {
  setObjectName(QStringLiteral("mePanel"));
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("#mePanel { border: none; background: transparent; text-align: left; }"
                               " #mePanel:hover, #mePanel:focus { background: %1; }")
                    .arg(app_theme::css(app_theme::withOpacity(AppTheme::theme().colours.primary, 0.08))));
  const GedcomIndividual* own = ownPerson(trees.document() ? &*trees.document() : nullptr, trees.meId());
  // The id is copied for the click handler, because the pointer into the tree is only good while
  // the panel is being built.
  if (own) ownId_ = own->id();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 4, 12, 12);
  row->setSpacing(10);
  QWidget* disc = new MeDisc(own ? QString::fromStdString(own->initials()) : QString());
  QWidget* avatar = disc;
  if (own) {
    // The plain disc stays the avatar unless there is an own person and the scope supplies a
    // personAvatar function, which is then given the disc.
    if (AppScope* scope = AppScope::of(nullptr); scope && scope->screens().personAvatar) {
      avatar = scope->screens().personAvatar(trees, *own, 28, disc);
    }
  }
  avatar->setParent(this);
  // Lets clicks through to the panel, which is itself the button; the two text lines get the same
  // attribute below. The pencil button does not, so its clicks reach pickMe() and not the panel's
  // own handler.
  avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(avatar, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout();
  lines->setSpacing(0);
  QLabel* you = app_theme::plainLabel(QStringLiteral("YOU"),
                                      TextStyle{app_theme::kLato, 9, 700, 2, AppTheme::theme().colours.tertiary}, this);
  you->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(AppTheme::theme().colours.tertiary)));
  lines->addWidget(you);
  auto* name = new ElidedLabel(this);
  name->setObjectName(QStringLiteral("meName"));
  const QRgb nameColour = own ? ink::text : ink::muted;
  name->setFont(TextStyle{app_theme::kLato, 12, 600, {}, nameColour}.font());
  name->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(nameColour)));
  name->setFullText(own ? QString::fromStdString(own->fullName()) : kNotSet);
  name_ = name;
  lines->addWidget(name);
  for (QWidget* w : {static_cast<QWidget*>(you), static_cast<QWidget*>(name)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  row->addLayout(lines, 1);
  if (own) {
    change_ = new QPushButton(this);
    change_->setObjectName(QStringLiteral("changeMe"));
    change_->setFlat(true);
    change_->setCursor(Qt::PointingHandCursor);
    change_->setIcon(app_theme::icon(QStringLiteral("pencil"), ink::muted, 14));
    change_->setIconSize(QSize(14, 14));
    change_->setToolTip(QStringLiteral("Change who you are"));
    change_->setAccessibleName(QStringLiteral("Change who you are"));
    change_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px; }"));
    connect(change_, &QPushButton::clicked, this, [this] { pickMe(this); });
    row->addWidget(change_, 0, Qt::AlignVCenter);
  }
  setAccessibleName(own ? QStringLiteral("You: ") + name->fullText() : kNotSet);
  // QPushButton works out its size hint from its text and icon, not from a layout inside it, so
  // without this the panel could be squeezed below its content.
  setMinimumHeight(row->sizeHint().height());
  // The choice rests on the id read at construction: with an own person the click opens their
  // page, without one it asks who the user is.
  connect(this, &QPushButton::clicked, this, [this] {
    if (ownId_) {
      dashboard_screen::openPerson(this, *ownId_);
    } else {
      pickMe(this);
    }
  });
}

QString MePanel::nameText() const { return static_cast<ElidedLabel*>(name_)->fullText(); }

ServerConfigSheet::ServerConfigSheet(AuthProvider& auth, QWidget* parent) : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("serverConfigSheet"));
  const ThemeData& theme = AppTheme::theme();
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addWidget(app_theme::plainLabel(QStringLiteral("Connect to server"), theme.text.headlineSmall, this));
  form->addSpacing(24);
  const server_config_screen::AddressInputs inputs = server_config_screen::addAddressInputs(form, this);
  address_ = inputs.field;
  message_ = inputs.message;
  form->addSpacing(24);
  connect_ = new QPushButton(QStringLiteral("Connect"), this);
  connect_->setObjectName(QStringLiteral("connectButton"));
  connect(connect_, &QPushButton::clicked, this, [this] { connectToServer(); });
  // Return in the field takes the same path as the button, so busy_ has to guard against a second
  // attempt in connectToServer() itself.
  connect(address_, &QLineEdit::returnPressed, this, [this] { connectToServer(); });
  form->addWidget(connect_);
}

QCoro::Task<void> ServerConfigSheet::connectToServer() {
  // An address that fails the check leaves the sheet open and busy_ unset, so the user can correct
  // it and try again.
  if (busy_ || !server_config_screen::checkAddress({address_, message_})) co_return;
  busy_ = true;
  progress_ring::setBusy(connect_, true);
  QPointer<ServerConfigSheet> self(this);
  AuthProvider* auth = &auth_;
  // The text is read before the wait, and the provider is held by its own pointer, so nothing
  // after this point touches the sheet except through self. busy_ is never cleared, since the
  // sheet closes after this one attempt.
  co_await auth->setServerUrl(address_->text().trimmed().toStdString());
  // Closes whatever the outcome; the section shows what the state calls for.
  if (self) overlay::close(self);
}
