/*
 * Builds the set of screens for the shell in two steps: `screens()` first fills slots with simple
 * placeholders, then passes the set through the `shell_screens::with...` functions, which replace
 * those they have a real screen for. The placeholder pages and panels hold a function instead of a
 * fixed text and call it again on `refresh()`, so their text can follow the open tree. The picker
 * works on its own copy of the spec and reports a choice through the spec's callback.
 */
#include "screens/shell_stand_ins.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/open_tree/gedcom_provider.h"
#include "screens/add_edit_person_screen.h"
#include "screens/dashboard_screen.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

StandInPicker::StandInPicker(PersonPickerSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
  setObjectName(QStringLiteral("personPicker"));
  auto* layout = new QVBoxLayout(this);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(spec_.searchHint);
  layout->addWidget(search_);
  // Adding them to the layout makes the picker the parent of the caller's header widgets, so it
  // deletes them with itself.
  for (QWidget* item : spec_.headerItems) layout->addWidget(item);
  list_ = new QListWidget(this);
  layout->addWidget(list_, 1);
  connect(search_, &QLineEdit::textChanged, this, &StandInPicker::fill);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The item carries its index in `spec_.people`, as its row in the list changes with the
    // filter: if only people 3 and 7 match, the first visible row still hands over person 3.
    const std::size_t row = item->data(Qt::UserRole).toULongLong();
    if (spec_.onPick && row < spec_.people.size()) spec_.onPick(spec_.people[row]);
  });
  // No text has changed yet, so the first fill must be asked for; with an empty query it lists
  // everybody.
  fill();
}

void StandInPicker::fill() {
  list_->clear();
  // A query of spaces only trims to nothing and lists everybody, as an empty one does.
  const QString query = search_->text().trimmed().toLower();
  for (std::size_t i = 0; i < spec_.people.size(); ++i) {
    const QString name = QString::fromStdString(spec_.people[i].fullName());
    if (!query.isEmpty() && !name.toLower().contains(query)) continue;
    auto* item = new QListWidgetItem(name, list_);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(i));
  }
}

StandInPage::StandInPage(const QString& title, const QString& icon, std::function<QString()> text, QWidget* parent)
    : PaneScaffold(title, icon, {}, new QWidget(), parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("standInPage"));
  // The scaffold was handed an empty widget as its body. This fetches it back as the second item
  // of the scaffold's layout, so it depends on the body keeping that place.
  QWidget* body = layout()->itemAt(1)->widget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 24, 24, 24);
  label_ = new QLabel(body);
  label_->setObjectName(QStringLiteral("standInText"));
  // Names from the tree may look like markup; plain text shows them as written.
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setFont(AppTheme::theme().text.bodyLarge.font());
  column->addWidget(label_);
  column->addStretch(1);
  // Set directly and not through `refresh()`, so `refreshes()` counts only the calls made after
  // construction.
  label_->setText(text_ ? text_() : QString());
}

void StandInPage::refresh() {
  ++refreshes_;
  if (text_) label_->setText(text_());
}

QString StandInPage::text() const { return label_->text(); }

StandInPanel::StandInPanel(std::function<QString()> text, QWidget* parent) : QLabel(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("standInPanel"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setContentsMargins(20, 20, 20, 20);
  setFont(AppTheme::theme().text.bodyMedium.font());
  refresh();
}

void StandInPanel::refresh() { setText(text_ ? text_() : QString()); }

namespace shell_stand_ins {

namespace {

// The fixed text is copied into the lambda, so `refresh()` on such a page sets the same words
// again.
QWidget* page(const QString& title, const QString& icon, const QString& text) {
  return new StandInPage(title, icon, [text] { return text; });
}

QString treeSummary(GedcomProvider& trees) {
  if (!trees.document()) return QStringLiteral("No tree is open.");
  return dashboard_screen::subtitle(*trees.document(), trees.unsaved());
}

// A factory of one stand-in page.
std::function<QWidget*()> pageOf(const QString& title, const QString& icon, const QString& text) {
  return [title, icon, text] { return page(title, icon, text); };
}

// The person's name as the tree holds it, or a plain title when the id names
// nobody.
QString personTitle(GedcomProvider& trees, const std::string& id) {
  const GedcomIndividual* person = trees.document() ? trees.document()->individuals().find(id) : nullptr;
  return person ? QString::fromStdString(person->fullName()) : QStringLiteral("Person not found");
}

}  // namespace

ShellScreens screens() {
  ShellScreens s;
  s.section = [](NavItem section, GedcomProvider& trees, int) -> QWidget* {
    const QString title = dashboard_screen::sidebarLabel(section);
    // The page keeps the provider's address and reads it at each refresh, so the provider must
    // outlive the page.
    GedcomProvider* provider = &trees;
    return new StandInPage(title, dashboard_screen::icon(section), [provider] { return treeSummary(*provider); });
  };
  s.statsFeed = [](GedcomProvider& trees) -> QWidget* {
    GedcomProvider* provider = &trees;
    return new StandInPanel([provider] { return QStringLiteral("Statistics\n") + treeSummary(*provider); });
  };
  // No pictures yet: every person shows the caller's fallback.
  s.personAvatar = [](GedcomProvider&, const GedcomIndividual&, double, QWidget* fallback) { return fallback; };
  s.personPicker = [](GedcomProvider&, PersonPickerSpec spec) -> QWidget* { return new StandInPicker(std::move(spec)); };
  s.locateMissingMedia = [](QWidget*, GedcomProvider&, const GedcomMedia&) -> QCoro::Task<bool> { co_return false; };
  s.familyChart = [](GedcomProvider&, const std::string&, std::function<void(const std::string&)>) -> QWidget* {
    auto* label = new QLabel(QStringLiteral("The family chart is not available yet."));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
    return label;
  };
  s.exportFullTree = [](QWidget*, GedcomProvider&, std::string) -> QCoro::Task<std::optional<std::string>> {
    throw std::runtime_error("Exporting the whole tree is not available yet.");
    // Never reached, but its presence makes the lambda a coroutine: the exception is kept in the
    // task and thrown where the task is awaited, not at the call.
    co_return std::nullopt;
  };
  s.personDetail = [](GedcomProvider& trees, const std::string& id) {
    return page(personTitle(trees, id), QStringLiteral("users"),
                QStringLiteral("The page about a person is not available yet."));
  };
  s.addPerson = [](PersonFormIntent intent) {
    // A title in the intent wins; without one, a person id means editing and none means adding.
    return page(QString::fromStdString(intent.title.value_or(intent.personId ? "Edit Person" : "Add Person")),
                QStringLiteral("user-plus"), QStringLiteral("Adding a person is not available yet."));
  };
  s.reports = [](GedcomProvider&) {
    return page(QStringLiteral("Reports"), QStringLiteral("file-analytics"),
                QStringLiteral("Reports are not available yet."));
  };
  s.issues = pageOf(QStringLiteral("Issues"), QStringLiteral("alert-triangle"),
                    QStringLiteral("The list of issues in this tree is not available yet."));
  s.clipping = [](std::optional<std::string>) {
    return page(QStringLiteral("Clipping"), QStringLiteral("scissors"),
                QStringLiteral("Clipping part of this tree out is not available yet."));
  };
  s.review = pageOf(QStringLiteral("Review Imports"), QStringLiteral("folder-check"),
                    QStringLiteral("Reviewing imports is not available yet."));
  s = shell_screens::withChartExports(std::move(s));
  s = shell_screens::withFamilyChart(std::move(s));
  s = shell_screens::withPersonPages(std::move(s));
  s = shell_screens::withPersonForm(std::move(s));
  // The calls run from the inside out, starting with `withOpenTreeState`. As `section` is chained,
  // the finished one tries the home and list panes first, then the events pane, and leaves any
  // other pane to the function that was there before.
  return shell_screens::withAccountScreens(shell_screens::withWorkspaceScreens(shell_screens::withServerScreens(shell_screens::withMediaViews(
      shell_screens::withReports(shell_screens::withTreeMerge(shell_screens::withSharingAndConflicts(
          shell_screens::withHomeAndLists(shell_screens::withCalendarAndFeed(
              shell_screens::withOpenTreeState(std::move(s)))))))))));
}

}  // namespace shell_stand_ins
