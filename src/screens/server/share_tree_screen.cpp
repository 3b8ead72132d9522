/*
 * Edits who may open a server tree and which of its people each kind of viewer sees, then stores
 * the result. `ShareTreeState` holds a working copy of the settings and reaches the app only
 * through its hooks; the screen calls its setters and redraws itself from the state on each
 * `changed` signal. Edits stay local and mark the state dirty until `save` succeeds, and they are
 * refused while a save runs. The lists of people and the summary are cached against the open tree,
 * and the rows handed out point into that cache. Leaving with unsaved edits is held back by a veto
 * until the user confirms.
 */
#include "screens/server/share_tree_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/platform/count_text.h"
#include "app/account/auth_provider.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "app/server/dovrine_client.h"
#include "base/text.h"
#include "base/utf8.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/choice_dialog.h"
#include "widgets/error_dialog.h"
#include "widgets/form_combo_box.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"
#include "widgets/shell_seams.h"

namespace share_tree {

QString audienceTitle(TreeAudience audience) {
  switch (audience) {
    case TreeAudience::private_:
      return QStringLiteral("Only people I share it with");
    case TreeAudience::signedIn:
      return QStringLiteral("Anyone signed in to this site");
    case TreeAudience::public_:
      return QStringLiteral("Anyone with the link");
  }
  return {};
}

QString audienceExplanation(TreeAudience audience) {
  switch (audience) {
    case TreeAudience::private_:
      return QStringLiteral("Named below, by the email they sign in with.");
    case TreeAudience::signedIn:
      return QStringLiteral("Every account here sees it in their trees.");
    case TreeAudience::public_:
      return QStringLiteral("No account needed. Make it public.");
  }
  return {};
}

QString shortLabel(PersonAudience audience) {
  switch (audience) {
    case PersonAudience::everyone:
      return QStringLiteral("Everyone");
    case PersonAudience::signedIn:
      return QStringLiteral("Signed-in viewers");
    case PersonAudience::shared:
      return QStringLiteral("People I share with");
    case PersonAudience::onlyMe:
      return QStringLiteral("Only me");
  }
  return {};
}

// Puts an address into the one form the list of people is compared in, so the same address typed
// with other capitals or with blanks around it counts as a repeat.
std::string normalisedEmail(std::string_view typed) { return base::toLowerFull(base::trim(typed)); }

// A shape test only: one @ with text before it, and after it a dot with text on both sides, with
// no white space anywhere. The pattern is built once, and the Unicode option makes `\s` cover
// white space beyond ASCII.
bool looksLikeEmail(std::string_view address) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()))).hasMatch();
}

// No document, no file name and an empty file name all give the same fallback, so the result can
// be stored as it is.
std::string treeName(const GedcomDocument* document) {
  if (document && document->filename() && !document->filename()->empty()) return *document->filename();
  return kNoName.toStdString();
}

// A name made only of blanks counts as no name and gives way to the e-mail; with neither, the
// result is empty.
std::string sharedByOf(const std::optional<std::string>& name, const std::optional<std::string>& email) {
  if (name) {
    std::string trimmed = base::trim(*name);
    if (!trimmed.empty()) return trimmed;
  }
  return email.value_or(std::string());
}

// Settings without an id have no link, nor does a site whose origin is unknown. For the slug
// "veldra" the site's path becomes "/apps/veldra/", and the sharing settings build the link from
// that base.
std::optional<QString> linkFor(const TreeSharing& sharing, const std::optional<QString>& origin,
                               const std::string& slug) {
  if (!sharing.id() || !origin) return std::nullopt;
  QUrl site(*origin);
  site.setPath(QStringLiteral("/apps/") + QString::fromStdString(slug) + QStringLiteral("/"));
  return QString::fromStdString(sharing.linkFrom(site.toString().toStdString()));
}

// Words the effect of the settings as one line for each kind of viewer that applies. A public tree
// gets the first two lines, since it is also not private; a private tree gets neither, and the
// line about people appears only when addresses are listed. `currentYear` goes into each person's
// audience.
QStringList summaryLines(const GedcomDocument& document, const TreeSharing& sharing,
                         const SharedView::PersonKeyFunction& personKey, int currentYear) {
  const qsizetype n = static_cast<qsizetype>(document.individuals().size());
  // The sizes of `SharedView::visibleIds` at every level, in one walk that
  // asks each person's key and audience once and keeps no ids.
  std::array<qsizetype, 3> counts{};
  for (const auto& [id, person] : document.individuals()) {
    std::optional<std::string> key;
    if (personKey) key = personKey(id);
    const PersonAudience audience = sharing.visibility().audienceOf(person, key, currentYear);
    // The bool adds 0 or 1: a person whose audience is shown at two levels raises both of those
    // counts by one.
    for (ViewLevel level : ViewLevel::all()) counts[static_cast<std::size_t>(level.index())] += level.shows(audience);
  }
  const auto k = [&counts](ViewLevel level) { return counts[static_cast<std::size_t>(level.index())]; };
  QStringList lines;
  if (sharing.audience() == TreeAudience::public_) {
    lines << QStringLiteral("Anyone with the link sees %1 of %2 people.").arg(count_text::number(k(ViewLevel::public_)), count_text::number(n));
  }
  if (sharing.audience() != TreeAudience::private_) {
    lines << QStringLiteral("Signed-in viewers see %1 of %2.").arg(count_text::number(k(ViewLevel::signedIn)), count_text::number(n));
  }
  if (!sharing.people().empty()) {
    lines << QStringLiteral("People you share with see %1 of %2.").arg(count_text::number(k(ViewLevel::shared)), count_text::number(n));
  }
  if (!sharing.isShared()) lines << QStringLiteral("Nobody else can open this tree yet.");
  return lines;
}

// Lists the people who can have a setting of their own, in name order. People without a key are
// left out, because a setting is stored under the key. Each entry points to a person inside
// `document`, so the list must not outlive that document's individuals.
std::vector<KeyedPerson> keyedPeople(const GedcomDocument& document, const SharedView::PersonKeyFunction& personKey) {
  std::vector<KeyedPerson> people;
  if (!personKey) return people;
  for (const auto& [id, person] : document.individuals()) {
    std::optional<std::string> key = personKey(id);
    if (!key) continue;
    std::string name = person.fullName();
    // The lower-case name is made once here, so a search does not convert every name again at each
    // keystroke.
    std::string lower = base::toLowerFull(name);
    people.push_back(KeyedPerson{&person, std::move(*key), std::move(name), std::move(lower)});
  }
  // The sort is stable, so people with equal names keep the order they have in the document.
  std::stable_sort(people.begin(), people.end(),
                   [](const KeyedPerson& a, const KeyedPerson& b) { return base::lessUtf16(a.name, b.name); });
  return people;
}

// Goes through the people rather than the stored settings, so the rows come out in name order, and
// a setting whose key fits nobody in this tree gives no row although it stays stored. The rows
// point into `people` and last only as long as that vector is unchanged.
std::vector<OverrideRow> overrideRows(const std::vector<KeyedPerson>& people, const PersonVisibility& visibility) {
  std::vector<OverrideRow> rows;
  if (visibility.people().empty()) return rows;
  for (const KeyedPerson& person : people) {
    if (const PersonAudience* audience = visibility.people().find(person.key)) rows.push_back({&person, *audience});
  }
  return rows;
}

// Finds the query anywhere in the lower-case name. A blank query finds nobody instead of
// everybody, and people who already have their own setting are skipped because they have a row
// further down. The results point into `people`.
std::vector<const KeyedPerson*> searchResults(const std::vector<KeyedPerson>& people,
                                              const PersonVisibility& visibility, std::string_view query) {
  std::vector<const KeyedPerson*> results;
  const std::string q = base::toLowerFull(base::trim(query));
  if (q.empty()) return results;
  for (const KeyedPerson& person : people) {
    if (person.lowerName.find(q) == std::string::npos || visibility.people().contains(person.key)) continue;
    results.push_back(&person);
    // As `people` is in name order, the limit keeps the first matches by name; the test follows
    // the push, so the last permitted match is still included.
    if (results.size() == kMostResults) break;
  }
  return results;
}

QString shownName(const GedcomIndividual& person) {
  const std::string name = person.fullName();
  return name.empty() ? QStringLiteral("(no name)") : QString::fromStdString(name);
}

}  // namespace share_tree

ShareTreeState::ShareTreeState(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}

// Fetches the stored settings once. It ends in one of two states: `sharing_` set and ready for
// edits, or `message_` set with the reason there is nothing to edit. Without a server tree it
// finishes without awaiting, so listeners have to be connected before the call.
QCoro::Task<void> ShareTreeState::load() {
  if (!hooks_.remoteTreeId()) {
    loading_ = false;
    message_ = share_tree::kNotServerTree;
    emit changed();
    co_return;
  }
  QPointer<ShareTreeState> self(this);
  std::optional<TreeSharing> loaded;
  try {
    loaded = co_await hooks_.load();
  } catch (...) {
    // Any failure reads as settings that cannot be loaded.
    loaded.reset();
  }
  // The page that owns this state may have been closed during the await; no member may be touched
  // before this test.
  if (!self) co_return;
  loading_ = false;
  if (!loaded) {
    message_ = share_tree::kNotSetUp;
  } else {
    // Settings that come without a name take the open tree's name. `dirty_` stays unset, so this
    // alone does not count as an edit.
    if (loaded->name().empty()) loaded = loaded->copyWith({.name = share_tree::treeName(hooks_.document())});
    sharing_ = std::move(loaded);
  }
  emit changed();
}

// Stores the working copy and takes over what the server returns. `saving_` makes `edit` refuse
// changes during the await, so replacing `sharing_` afterwards cannot lose an edit made in
// between. When storing fails, `sharing_` and `dirty_` stay as they were and the user can try
// again.
QCoro::Task<void> ShareTreeState::save() {
  if (!canSave() || !sharing_) co_return;
  saving_ = true;
  emit changed();
  QPointer<ShareTreeState> self(this);
  std::optional<QString> failure;
  try {
    const std::optional<std::pair<std::string, std::string>> user = hooks_.user();
    // The name and the sharer are read afresh at each save, so a tree renamed or a user changed
    // since loading is stored as it is now. Without a user the sharer is stored empty.
    TreeSharing toStore = sharing_->copyWith({
        .name = share_tree::treeName(hooks_.document()),
        .sharedBy = user ? share_tree::sharedByOf(user->first, user->second) : std::string(),
    });
    TreeSharing stored = co_await hooks_.save(std::move(toStore));
    // Needed in addition to the test after the handler, because the next two lines already write
    // to members.
    if (!self) co_return;
    sharing_ = std::move(stored);
    dirty_ = false;
  } catch (...) {
    failure = QString::fromStdString(app_errors::messageOfCurrent());
  }
  if (!self) co_return;
  // The end of the save is announced before its outcome, so the form has been redrawn and enabled
  // again by the time a notice or an error dialog appears.
  saving_ = false;
  emit changed();
  if (failure) {
    emit saveFailed(*failure);
  } else {
    emit saved(sharing_->isShared() ? share_tree::kSavedShared : share_tree::kSavedPrivate);
  }
}

// The one way for the setters to change `sharing_`. `change` gets the current settings and returns
// complete new ones. Nothing happens before loading has succeeded or during a save; otherwise the
// state becomes dirty even when the new value equals the old one.
void ShareTreeState::edit(const std::function<TreeSharing(const TreeSharing&)>& change) {
  if (!sharing_ || saving_) return;
  sharing_ = change(*sharing_);
  dirty_ = true;
  emit changed();
}

void ShareTreeState::setAudience(TreeAudience audience) {
  edit([audience](const TreeSharing& s) { return s.copyWith({.audience = audience}); });
}

// Adds a typed address and tells the caller what became of it. The address is normalised before
// the tests, so the search for a repeat can compare exactly. Settings that are not loaded are
// reported as blank, which the screen passes over in silence.
ShareTreeState::EmailOutcome ShareTreeState::addEmail(std::string_view typed) {
  const std::string address = share_tree::normalisedEmail(typed);
  if (address.empty() || !sharing_) return EmailOutcome::blank;
  if (!share_tree::looksLikeEmail(address)) return EmailOutcome::refused;
  // This refers into the current settings, which `edit` replaces, so it must not be used after
  // that call.
  const std::vector<std::string>& people = sharing_->people();
  if (std::find(people.begin(), people.end(), address) != people.end()) return EmailOutcome::repeated;
  edit([&address](const TreeSharing& s) {
    std::vector<std::string> next = s.people();
    next.push_back(address);
    return s.copyWith({.people = std::move(next)});
  });
  return EmailOutcome::added;
}

void ShareTreeState::removeEmail(const std::string& email) {
  edit([&email](const TreeSharing& s) {
    std::vector<std::string> next = s.people();
    next.erase(std::remove(next.begin(), next.end(), email), next.end());
    return s.copyWith({.people = std::move(next)});
  });
}

void ShareTreeState::setLiving(PersonAudience audience) {
  edit([audience](const TreeSharing& s) {
    return s.copyWith({.visibility = s.visibility().copyWith({.living = audience})});
  });
}

void ShareTreeState::setOthers(PersonAudience audience) {
  edit([audience](const TreeSharing& s) {
    return s.copyWith({.visibility = s.visibility().copyWith({.others = audience})});
  });
}

// Gives the person under `key` their own audience, or with none removes it, so that the general
// rules decide again. The old entry is erased first in either case.
void ShareTreeState::setOverride(const std::string& key, std::optional<PersonAudience> audience) {
  edit([&key, audience](const TreeSharing& s) {
    PersonVisibility::Overrides next = s.visibility().people();
    next.erase(key);
    if (audience) next.insertOrAssign(key, *audience);
    return s.copyWith({.visibility = s.visibility().copyWith({.people = std::move(next)})});
  });
}

// Gives a person their own setting, starting from the audience they have at this moment. If the
// rules now give "Only me", the new setting is "Only me" too, so adding it changes nothing for
// viewers until another choice is made.
void ShareTreeState::addOverride(const share_tree::KeyedPerson& person) {
  // `edit` makes the same test, but it is needed here as well so that a refused call does not
  // clear the query.
  if (!sharing_ || saving_) return;
  const std::string key = person.key;
  const PersonAudience now = sharing_->visibility().audienceOf(*person.person, key, hooks_.currentYear());
  // Cleared directly rather than through `setQuery`, so the screen is redrawn once, by the edit
  // that follows.
  query_.clear();
  setOverride(key, now);
}

// The query is not part of the settings and does not make them dirty. An unchanged query sends no
// signal, which saves a full redraw.
void ShareTreeState::setQuery(QString query) {
  if (query == query_) return;
  query_ = std::move(query);
  emit changed();
}

std::optional<QString> ShareTreeState::link() const {
  if (!sharing_) return std::nullopt;
  const std::optional<std::pair<QString, std::string>> site = hooks_.site();
  if (!site) return std::nullopt;
  return share_tree::linkFor(*sharing_, site->first, site->second);
}

// An unsaved edit hides the link, as what the server holds then differs from what the form shows;
// a successful save clears `dirty_` and brings it back.
bool ShareTreeState::linkShown() const { return sharing_ && sharing_->isShared() && !dirty_ && link().has_value(); }

// Returns the keyed people of the open tree, built again only when the tree has changed. Trees are
// compared by the address of their individuals, so a match depends on a copied document sharing
// them with its source. A rebuild ends the life of every pointer that `overrides` and `results`
// gave out earlier.
const std::vector<share_tree::KeyedPerson>& ShareTreeState::people() {
  const GedcomDocument* document = hooks_.document();
  if (!document) {
    peopleTree_.reset();
    people_.clear();
    return people_;
  }
  if (!peopleTree_ || &peopleTree_->individuals() != &document->individuals()) {
    people_ = share_tree::keyedPeople(*document, hooks_.personKey);
    // The kept copy holds on to the individuals that `people_` points to, so their address cannot
    // pass to another tree while it serves as the cache's mark. It is replaced only after
    // `people_`, which until then points into the old tree.
    peopleTree_ = *document;
  }
  return people_;
}

// Returns the summary lines, counting again only when something they depend on has changed: the
// tree, the visibility rules, the audience, whether any address is listed, or the year. It is
// empty without a document or settings.
QStringList ShareTreeState::summary() {
  const GedcomDocument* document = hooks_.document();
  if (!document || !sharing_) return {};
  // Only the presence of addresses is part of the key, since the lines never name them: adding a
  // second address reuses the lines, while adding the first or removing the last counts again.
  SummaryKey key{sharing_->visibility(), sharing_->audience(), !sharing_->people().empty(), hooks_.currentYear()};
  if (!summaryTree_ || &summaryTree_->individuals() != &document->individuals() || summaryKey_ != key) {
    summary_ = share_tree::summaryLines(*document, *sharing_, hooks_.personKey, key.year);
    summaryTree_ = *document;
    summaryKey_ = std::move(key);
    ++summaryBuilds_;
  }
  return summary_;
}

std::vector<share_tree::OverrideRow> ShareTreeState::overrides() {
  if (!sharing_) return {};
  return share_tree::overrideRows(people(), sharing_->visibility());
}

// The pointers lead into `people_` and hold until the next call that finds another tree open; keep
// an id or a copy for later use.
std::vector<const share_tree::KeyedPerson*> ShareTreeState::results() {
  if (!sharing_) return {};
  return share_tree::searchResults(people(), sharing_->visibility(), query_.toStdString());
}

namespace {

// Connects the state to the app's providers. The lambdas keep plain pointers to the two providers,
// which must outlive the state, and ask them at each call, so a change of document, user or server
// is seen without making new hooks.
ShareTreeState::Hooks hooksOf(AppScope& scope) {
  GedcomProvider* trees = &scope.gedcomProvider();
  AuthProvider* auth = &scope.authProvider();
  return ShareTreeState::Hooks{
      .remoteTreeId = [trees] { return trees->remoteTreeId(); },
      .load = [trees] { return trees->loadSharing(); },
      .save = [trees](TreeSharing sharing) { return trees->saveSharing(std::move(sharing)); },
      .document = [trees]() -> const GedcomDocument* { return trees->document() ? &*trees->document() : nullptr; },
      .personKey = [trees](const std::string& id) { return trees->personKeyOf(id); },
      .site = [auth]() -> std::optional<std::pair<QString, std::string>> {
        if (!auth->client()) return std::nullopt;
        const DovrineAddress& address = auth->client()->address();
        return std::make_pair(address.origin().toString(), address.slug());
      },
      .user = [auth]() -> std::optional<std::pair<std::string, std::string>> {
        if (!auth->user()) return std::nullopt;
        return std::make_pair(auth->user()->name, auth->user()->email);
      },
      .currentYear = [] { return ShellSeams::current().now().date().year(); },
  };
}

QLabel* muted(const QString& text, QWidget* parent, int size = 12) {
  TextStyle style = AppTheme::theme().text.bodySmall;
  style.size = size;
  style.colour = ink::secondaryText;
  QLabel* label = app_theme::plainLabel(text, style, parent);
  label->setWordWrap(true);
  return label;
}

// Makes a framed box with an empty column inside. The caller places the returned box and fills
// `*column`, which belongs to the box. The style names the frame's id, so the border and
// background do not spread to the widgets inside.
QWidget* card(QWidget* parent, QVBoxLayout** column) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("shareCard"));
  box->setStyleSheet(QStringLiteral("#shareCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  *column = new QVBoxLayout(box);
  (*column)->setContentsMargins(16, 12, 16, 12);
  (*column)->setSpacing(8);
  return box;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(app_theme::icon(icon, ink::secondaryText, 18));
  // Qt shows a tooltip that looks like HTML as rich text, and some tooltips here contain a stored
  // e-mail address, so the text is escaped; the accessible name is plain text and is not.
  button->setToolTip(tooltip.toHtmlEscaped());
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  return button;
}

// Empties a column before it is filled again. The click that led here may come from a button in
// this very column, as when an address is removed, so widgets are deleted later, once that click
// has been dealt with. Only widgets and plain items are handled, so rows must be added as widgets,
// not as nested layouts.
void clearColumn(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

// A dense row: an optional icon, a title with an optional second line, and
// the widgets at its end.
QWidget* denseRow(const QString& icon, const QString& title, const QString& second, std::vector<QWidget*> ends,
                  QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("denseRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(10);
  if (!icon.isEmpty()) {
    auto* mark = new QLabel(row);
    mark->setPixmap(app_theme::iconPixmap(icon, ink::secondaryText, 18));
    line->addWidget(mark);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  QLabel* titleLabel = app_theme::plainLabel(title, AppTheme::theme().text.bodyMedium, row);
  // `rowTitles` finds the title by this name.
  titleLabel->setObjectName(QStringLiteral("rowTitle"));
  titleLabel->setWordWrap(true);
  titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(titleLabel);
  if (!second.isEmpty()) texts->addWidget(muted(second, row));
  line->addLayout(texts, 1);
  for (QWidget* end : ends) {
    // The row takes ownership here, which the buttons and menus created without a parent depend
    // on.
    end->setParent(row);
    line->addWidget(end);
  }
  return row;
}

// The entries follow the order of `PersonAudience::all()`. The handlers turn a chosen index back
// into an audience through that same list, and the redraw selects an entry by the audience's
// `index()`, so entries must not be sorted, left out or inserted.
QComboBox* audienceMenu(bool shortLabels, QWidget* parent) {
  auto* menu = new FormComboBox(parent);
  for (PersonAudience audience : PersonAudience::all()) {
    const std::string_view label = audience.label();
    menu->addItem(shortLabels ? share_tree::shortLabel(audience)
                              : QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  }
  return menu;
}

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::divider)));
  return line;
}

QLabel* heading(const QString& text, QWidget* parent) {
  return app_theme::plainLabel(text, AppTheme::theme().text.titleMedium, parent);
}

}  // namespace

// Passes empty hooks, which make the other constructor take its hooks from the app scope around
// `parent`.
ShareTreeScreen::ShareTreeScreen(QWidget* parent) : ShareTreeScreen(ShareTreeState::Hooks{}, parent) {}

ShareTreeScreen::ShareTreeScreen(ShareTreeState::Hooks hooks, QWidget* parent)
    : PaneScaffold(QStringLiteral("Share tree"), QString(), {new QPushButton(QStringLiteral("Save")), new QProgressBar()},
                   new QWidget(), parent) {
  setObjectName(QStringLiteral("shareTreeScreen"));
  // Missing hooks are recognised by the first one. The scope is then looked up from this widget
  // and dereferenced, so in that case the page needs a parent inside an `AppScope`.
  if (!hooks.remoteTreeId) hooks = hooksOf(*AppScope::of(this));
  state_ = new ShareTreeState(std::move(hooks), this);
  // The widgets must exist before `changed` is connected, since `rebuild` writes to nearly all of
  // them.
  build();
  connect(state_, &ShareTreeState::changed, this, &ShareTreeScreen::rebuild);
  connect(state_, &ShareTreeState::saved, this, [this](const QString& notice) { NoticeHandle(this).show(notice); });
  connect(state_, &ShareTreeState::saveFailed, this, [this](const QString& error) {
    error_dialog::showErrorDialog(this, error, QStringLiteral("Sharing was not saved"));
  });
  // Asked when the page is about to be left. With unsaved edits it answers no at once and opens
  // the question, whose answer comes later; `leaving_` lets the second attempt through.
  PageStack::setVeto(this, [this] {
    if (leaving_ || !state_->dirty()) return true;
    askToLeave();
    return false;
  });
  rebuild();
  // Comes last because loading can finish at once when there is no server tree, and its signal
  // must find the connections made; the `rebuild` before it shows the loading page in the
  // meantime.
  state_->load();
}

// Creates every fixed widget once; only the three lists of rows are made again later. The pages
// are added in the order loading, message, form, and other methods refer to the last two by their
// indexes 1 and 2, so that order has to stay.
void ShareTreeScreen::build() {
  // The button and the progress bar were handed to the scaffold by the constructor and are found
  // again by type, so the header must not hold another `QPushButton` ahead of Save.
  save_ = header()->findChild<QPushButton*>();
  save_->setObjectName(QStringLiteral("saveSharing"));
  save_->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 20px; }"));
  connect(save_, &QPushButton::clicked, this, [this] { state_->save(); });
  auto* spinner = header()->findChild<QProgressBar*>();
  // An empty range makes the bar show activity without an amount.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedWidth(48);
  saveSpinner_ = spinner;

  // Relies on the scaffold's layout having the body as its second item.
  QWidget* body = layout()->itemAt(1)->widget();
  pages_ = new QStackedLayout(body);
  loadingPage_ = new QWidget(body);
  auto* loadingColumn = new QVBoxLayout(loadingPage_);
  auto* progress = new QProgressBar(loadingPage_);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(160);
  loadingColumn->addStretch();
  loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
  loadingColumn->addStretch();
  pages_->addWidget(loadingPage_);

  auto* messagePage = new QWidget(body);
  auto* messageColumn = new QVBoxLayout(messagePage);
  messageColumn->setContentsMargins(24, 24, 24, 24);
  message_ = app_theme::plainLabel(QString(), AppTheme::theme().text.bodyLarge, messagePage);
  message_->setObjectName(QStringLiteral("shareMessage"));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  messageColumn->addStretch();
  messageColumn->addWidget(message_);
  messageColumn->addStretch();
  pages_->addWidget(messagePage);

  auto* scroll = new QScrollArea(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* centring = new QHBoxLayout(holder);
  centring->setContentsMargins(16, 16, 16, 24);
  form_ = new QWidget(holder);
  form_->setMaximumWidth(720);
  centring->addStretch();
  // The form takes the width up to its maximum and the stretches share the rest. In a viewport
  // 1000 wide the margins leave 968, the form gets 720, and the remaining 248 is split between the
  // two sides.
  centring->addWidget(form_, 100);
  centring->addStretch();
  scroll->setWidget(holder);
  pages_->addWidget(scroll);
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  // Who can open it.
  column->addWidget(heading(QStringLiteral("Who can open it"), form_));
  QVBoxLayout* whoColumn = nullptr;
  column->addWidget(card(form_, &whoColumn));
  for (TreeAudience audience : TreeAudience::all()) {
    auto* radio = new QRadioButton(share_tree::audienceTitle(audience), form_);
    radio->setObjectName(QStringLiteral("audience-") +
                         QString::fromUtf8(audience.code().data(), static_cast<qsizetype>(audience.code().size())));
    whoColumn->addWidget(radio);
    QLabel* explanation = muted(share_tree::audienceExplanation(audience), form_);
    explanation->setContentsMargins(26, 0, 0, 4);
    whoColumn->addWidget(explanation);
    // `clicked` comes from the user and not from `setChecked`, so redrawing the form does not
    // count as an edit.
    connect(radio, &QRadioButton::clicked, this, [this, audience] { state_->setAudience(audience); });
    audiences_.push_back({audience, radio});
  }

  // Shared with.
  column->addWidget(heading(QStringLiteral("Shared with"), form_));
  QVBoxLayout* withColumn = nullptr;
  column->addWidget(card(form_, &withColumn));
  auto* emailLine = new QHBoxLayout();
  email_ = new QLineEdit(form_);
  email_->setObjectName(QStringLiteral("shareEmail"));
  email_->setPlaceholderText(QStringLiteral("Email address"));
  email_->setAccessibleName(QStringLiteral("Email address"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  emailLine->addWidget(email_, 1);
  addEmail_ = new QPushButton(QStringLiteral("Add"), form_);
  addEmail_->setProperty("variant", QStringLiteral("outlined"));
  emailLine->addWidget(addEmail_);
  withColumn->addLayout(emailLine);
  connect(email_, &QLineEdit::returnPressed, this, &ShareTreeScreen::addEmail);
  connect(addEmail_, &QPushButton::clicked, this, &ShareTreeScreen::addEmail);
  peopleBox_ = new QWidget(form_);
  peopleColumn_ = new QVBoxLayout(peopleBox_);
  peopleColumn_->setContentsMargins(0, 0, 0, 0);
  withColumn->addWidget(peopleBox_);
  withColumn->addWidget(muted(QStringLiteral("They see it once they sign in to this site with that address. They can "
                                             "look, but can't change anything."),
                              form_));

  // Link.
  linkSection_ = new QWidget(form_);
  auto* linkColumn = new QVBoxLayout(linkSection_);
  linkColumn->setContentsMargins(0, 0, 0, 0);
  linkColumn->addWidget(heading(QStringLiteral("Link"), linkSection_));
  QVBoxLayout* linkCardColumn = nullptr;
  linkColumn->addWidget(card(linkSection_, &linkCardColumn));
  auto* linkLine = new QHBoxLayout();
  TextStyle linkStyle = AppTheme::theme().text.bodyMedium;
  linkStyle.size = 13;
  link_ = app_theme::plainLabel(QString(), linkStyle, linkSection_);
  link_->setObjectName(QStringLiteral("shareLink"));
  link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  link_->setWordWrap(true);
  linkLine->addWidget(link_, 1);
  copyLink_ = iconButton(QStringLiteral("copy"), QStringLiteral("Copy link"), linkSection_);
  linkLine->addWidget(copyLink_);
  linkCardColumn->addLayout(linkLine);
  connect(copyLink_, &QToolButton::clicked, this, &ShareTreeScreen::copyLink);
  column->addWidget(linkSection_);

  // Who sees whom.
  column->addWidget(heading(QStringLiteral("Who sees whom"), form_));
  QVBoxLayout* rulesColumn = nullptr;
  column->addWidget(card(form_, &rulesColumn));
  // Adds one rule to the card, made of a title, its explanation and a menu with the full labels,
  // and returns the menu so that its name and handler can be set.
  const auto rule = [&](const QString& title, const QString& explanation) {
    TextStyle titleStyle = AppTheme::theme().text.bodyMedium;
    titleStyle.weight = 600;
    rulesColumn->addWidget(app_theme::plainLabel(title, titleStyle, form_));
    rulesColumn->addWidget(muted(explanation, form_));
    QComboBox* menu = audienceMenu(false, form_);
    rulesColumn->addWidget(menu);
    return menu;
  };
  living_ = rule(QStringLiteral("Living people"),
                 QStringLiteral("No death recorded, and born in the last 100 years or on no known date."));
  living_->setObjectName(QStringLiteral("livingRule"));
  rulesColumn->addWidget(hairline(form_));
  others_ = rule(QStringLiteral("Everybody else"), QStringLiteral("The people who have died."));
  others_->setObjectName(QStringLiteral("othersRule"));
  // `activated` is sent only for a choice by the user, so `setCurrentIndex` in `rebuild` does not
  // call back into the state. The index is a position in `PersonAudience::all()`, the order in
  // which `audienceMenu` added the entries.
  connect(living_, &QComboBox::activated, this,
          [this](int index) { state_->setLiving(PersonAudience::all()[static_cast<std::size_t>(index)]); });
  connect(others_, &QComboBox::activated, this,
          [this](int index) { state_->setOthers(PersonAudience::all()[static_cast<std::size_t>(index)]); });
  summaryBox_ = new QWidget(form_);
  auto* summaryColumn = new QVBoxLayout(summaryBox_);
  summaryColumn->setContentsMargins(0, 0, 0, 0);
  summaryColumn->addWidget(hairline(summaryBox_));
  summary_ = app_theme::plainLabel(QString(), AppTheme::theme().text.bodyMedium, summaryBox_);
  summary_->setObjectName(QStringLiteral("shareSummary"));
  summary_->setWordWrap(true);
  summaryColumn->addWidget(summary_);
  rulesColumn->addWidget(summaryBox_);

  // People with their own setting.
  overridesSection_ = new QWidget(form_);
  auto* overridesOuter = new QVBoxLayout(overridesSection_);
  overridesOuter->setContentsMargins(0, 0, 0, 0);
  overridesOuter->addWidget(heading(QStringLiteral("People with their own setting"), overridesSection_));
  QVBoxLayout* overridesCard = nullptr;
  overridesOuter->addWidget(card(overridesSection_, &overridesCard));
  search_ = new QLineEdit(overridesSection_);
  search_->setObjectName(QStringLiteral("shareSearch"));
  search_->setPlaceholderText(QStringLiteral("Find a person to give their own setting"));
  search_->setAccessibleName(QStringLiteral("Find a person to give their own setting"));
  search_->addAction(app_theme::icon(QStringLiteral("search"), ink::secondaryText, 18), QLineEdit::LeadingPosition);
  overridesCard->addWidget(search_);
  // Each keystroke goes to the state and comes back as a redraw. `rebuild` never writes to this
  // field, so the text and the cursor stay as the user left them.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->setQuery(text); });
  resultsBox_ = new QWidget(overridesSection_);
  resultsColumn_ = new QVBoxLayout(resultsBox_);
  resultsColumn_->setContentsMargins(0, 0, 0, 0);
  overridesCard->addWidget(resultsBox_);
  overridesCard->addSpacing(8);
  overridesBox_ = new QWidget(overridesSection_);
  overridesColumn_ = new QVBoxLayout(overridesBox_);
  overridesColumn_->setContentsMargins(0, 0, 0, 0);
  overridesCard->addWidget(overridesBox_);
  noOverrides_ = muted(QStringLiteral("Everybody follows the rules above."), overridesSection_, 13);
  overridesCard->addWidget(noOverrides_);
  column->addWidget(overridesSection_);
  column->addStretch(1);
}

// Brings every widget into line with the state; it runs at construction and on each `changed`. It
// first picks the page and returns early for loading and message, so the code after that can rely
// on the settings being present.
void ShareTreeScreen::rebuild() {
  const ShareTreeState& s = *state_;
  const bool loaded = s.sharing().has_value() && !s.loading();
  // Save and its progress bar take turns in the header, and neither shows until the settings are
  // loaded.
  save_->setVisible(loaded && !s.saving());
  save_->setEnabled(s.canSave());
  saveSpinner_->setVisible(loaded && s.saving());
  // Tested first, because while loading there are no settings either and the next test would show
  // an empty message.
  if (s.loading()) {
    pages_->setCurrentWidget(loadingPage_);
    return;
  }
  if (s.message() || !s.sharing()) {
    message_->setText(s.message().value_or(QString()));
    pages_->setCurrentIndex(1);
    return;
  }
  pages_->setCurrentIndex(2);
  // The form takes no edits while a save runs.
  form_->setEnabled(!s.saving());
  const TreeSharing& sharing = *s.sharing();
  for (auto& [audience, radio] : audiences_) radio->setChecked(sharing.audience() == audience);
  living_->setCurrentIndex(sharing.visibility().living().index());
  others_->setCurrentIndex(sharing.visibility().others().index());
  rebuildPeople();
  const std::optional<QString> link = s.link();
  linkSection_->setVisible(s.linkShown());
  link_->setText(link.value_or(QString()));
  rebuildSummary();
  rebuildOverrides();
}

// Makes the rows for the listed addresses, or a single "Nobody yet." label, which carries no row
// title and is therefore not counted by `peopleShown`.
void ShareTreeScreen::rebuildPeople() {
  clearColumn(peopleColumn_);
  const std::vector<std::string>& people = state_->sharing()->people();
  if (people.empty()) {
    QLabel* nobody = muted(QStringLiteral("Nobody yet."), peopleBox_, 13);
    nobody->setObjectName(QStringLiteral("nobodyYet"));
    peopleColumn_->addWidget(nobody);
    return;
  }
  for (const std::string& email : people) {
    const QString text = QString::fromStdString(email);
    QToolButton* remove = iconButton(QStringLiteral("x"), QStringLiteral("Stop sharing with ") + text, peopleBox_);
    remove->setObjectName(QStringLiteral("stopSharing"));
    // The address is copied into the handler, because removing it replaces the settings that
    // `people` refers to and redraws this list during the call.
    connect(remove, &QToolButton::clicked, this, [this, email] { state_->removeEmail(email); });
    peopleColumn_->addWidget(denseRow(QStringLiteral("user"), text, QString(), {remove}, peopleBox_));
  }
}

void ShareTreeScreen::rebuildSummary() {
  // The summary has no lines when no document is open; without one there is also nobody to search,
  // so the section for single people is hidden as well.
  const bool hasTree = state_->summary().size() > 0;
  summaryBox_->setVisible(hasTree);
  summary_->setText(state_->summary().join(QLatin1Char('\n')));
  overridesSection_->setVisible(hasTree);
}

// Makes the search results and the rows of people with their own setting again. The handlers keep
// an id or a key and no pointer, because the cached people the rows point to may be replaced
// before a button is pressed.
void ShareTreeScreen::rebuildOverrides() {
  clearColumn(resultsColumn_);
  clearColumn(overridesColumn_);
  for (const share_tree::KeyedPerson* person : state_->results()) {
    auto* add = new QPushButton(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("addOverride"));
    add->setProperty("variant", QStringLiteral("text"));
    const std::string id = person->person->id();
    connect(add, &QPushButton::clicked, this, [this, id] {
      // The results are asked for again at the click and searched by id; if the person is no
      // longer among them, nothing happens.
      for (const share_tree::KeyedPerson* p : state_->results()) {
        if (p->person->id() != id) continue;
        // Copied because `addOverride` signals a redraw, which may replace the cached list that
        // `p` points into.
        const share_tree::KeyedPerson chosen = *p;
        // Without the block, clearing the field would send an empty query to the state and redraw
        // the form once more; `addOverride` clears the state's query itself.
        search_->blockSignals(true);
        search_->clear();
        search_->blockSignals(false);
        state_->addOverride(chosen);
        return;
      }
    });
    resultsColumn_->addWidget(denseRow(QString(), share_tree::shownName(*person->person),
                                       QString::fromStdString(person->person->lifespan()), {add}, resultsBox_));
  }
  const std::vector<share_tree::OverrideRow> rows = state_->overrides();
  for (const share_tree::OverrideRow& row : rows) {
    QComboBox* menu = audienceMenu(true, nullptr);
    menu->setObjectName(QStringLiteral("overrideMenu"));
    menu->setCurrentIndex(row.audience.index());
    const std::string key = row.person->key;
    connect(menu, &QComboBox::activated, this, [this, key](int index) {
      state_->setOverride(key, PersonAudience::all()[static_cast<std::size_t>(index)]);
    });
    QToolButton* close = iconButton(QStringLiteral("x"), QStringLiteral("Follow the rules above"), nullptr);
    close->setObjectName(QStringLiteral("followRules"));
    // Removing the setting takes this row away and lets the person follow the general rules, so
    // they can turn up in the search again.
    connect(close, &QToolButton::clicked, this, [this, key] { state_->setOverride(key, std::nullopt); });
    overridesColumn_->addWidget(denseRow(QString(), share_tree::shownName(*row.person->person),
                                         QString::fromStdString(row.person->person->lifespan()), {menu, close},
                                         overridesBox_));
  }
  noOverrides_->setVisible(rows.empty());
}

// A repeated address clears the field just as an added one does, since it is already in the list.
// A refused one stays in the field so that it can be corrected, and a notice says why.
void ShareTreeScreen::addEmail() {
  switch (state_->addEmail(email_->text().toStdString())) {
    case ShareTreeState::EmailOutcome::added:
    case ShareTreeState::EmailOutcome::repeated:
      email_->clear();
      break;
    case ShareTreeState::EmailOutcome::refused:
      NoticeHandle(this).show(share_tree::kNotEmail);
      break;
    case ShareTreeState::EmailOutcome::blank:
      break;
  }
}

// Takes the link from the state rather than from the label, and does nothing when there is none.
void ShareTreeScreen::copyLink() {
  const std::optional<QString> link = state_->link();
  if (!link) return;
  QApplication::clipboard()->setText(*link);
  NoticeHandle(this).show(QStringLiteral("Link copied"));
}

// Asks whether to drop the unsaved edits and, if so, leaves the page. `asking_` keeps further
// attempts to leave from opening a second dialog on top of the first.
QCoro::Task<void> ShareTreeScreen::askToLeave() {
  if (asking_) co_return;
  asking_ = true;
  QPointer<ShareTreeScreen> self(this);
  const bool leave = co_await choice_dialog::askBetween(this, QStringLiteral("Leave without saving?"),
                                                        QStringLiteral("Your changes to sharing have not been saved."),
                                                        QStringLiteral("Stay"), QStringLiteral("Leave"));
  if (!self) co_return;
  // Reset before the answer is looked at, so that after "Stay" the next attempt to leave asks
  // again.
  asking_ = false;
  if (!leave || !PageStack::isMounted(this)) co_return;
  // Set before `pop`, so that the veto, which would otherwise still see unsaved edits, now lets
  // the page go.
  leaving_ = true;
  if (PageStack* stack = PageStack::of(this)) stack->pop();
}

QRadioButton* ShareTreeScreen::audienceButton(TreeAudience audience) const {
  for (const auto& [a, radio] : audiences_) {
    if (a == audience) return radio;
  }
  return nullptr;
}

QString ShareTreeScreen::shownMessage() const { return pages_->currentIndex() == 1 ? message_->text() : QString(); }
QString ShareTreeScreen::shownLink() const { return linkVisible() ? link_->text() : QString(); }
// `isHidden` tells whether the section itself was hidden, so the answer does not depend on the
// window being on screen; the index test rules out the loading and message pages.
bool ShareTreeScreen::linkVisible() const { return pages_->currentIndex() == 2 && !linkSection_->isHidden(); }

QStringList ShareTreeScreen::summaryShown() const {
  // Splits the label at the line breaks with which `rebuildSummary` joined the lines.
  return summaryBox_->isHidden() ? QStringList() : summary_->text().split(QLatin1Char('\n'));
}

namespace {
// Goes through the layout and not through the child widgets, so rows already taken out but still
// waiting for deletion are not counted. Widgets without a row title are skipped.
QStringList rowTitles(QVBoxLayout* column) {
  QStringList titles;
  for (int i = 0; i < column->count(); ++i) {
    QWidget* w = column->itemAt(i)->widget();
    if (!w) continue;
    if (auto* title = w->findChild<QLabel*>(QStringLiteral("rowTitle"))) titles << title->text();
  }
  return titles;
}

// Finds a named widget in one row of a list. The result is null for a row out of range and for a
// row without such a widget, such as the "Nobody yet." label.
template <typename T>
T* inRow(QVBoxLayout* column, int row, const QString& name) {
  if (row < 0 || row >= column->count()) return nullptr;
  QWidget* w = column->itemAt(row)->widget();
  return w ? w->findChild<T*>(name) : nullptr;
}
}  // namespace

QStringList ShareTreeScreen::peopleShown() const {
  QStringList titles = rowTitles(peopleColumn_);
  return titles;
}
QStringList ShareTreeScreen::resultsShown() const { return rowTitles(resultsColumn_); }
QStringList ShareTreeScreen::overridesShown() const { return rowTitles(overridesColumn_); }
QString ShareTreeScreen::noOverridesShown() const { return noOverrides_->isHidden() ? QString() : noOverrides_->text(); }
QPushButton* ShareTreeScreen::resultAddButton(int row) const {
  return inRow<QPushButton>(resultsColumn_, row, QStringLiteral("addOverride"));
}
QToolButton* ShareTreeScreen::removePersonButton(int row) const {
  return inRow<QToolButton>(peopleColumn_, row, QStringLiteral("stopSharing"));
}
QComboBox* ShareTreeScreen::overrideMenu(int row) const {
  return inRow<QComboBox>(overridesColumn_, row, QStringLiteral("overrideMenu"));
}
QToolButton* ShareTreeScreen::overrideCloseButton(int row) const {
  return inRow<QToolButton>(overridesColumn_, row, QStringLiteral("followRules"));
}

namespace share_tree_screen {

void openShareTree(const QWidget* context) {
  PageStack* stack = PageStack::of(context);
  if (!stack) return;
  AppScope* scope = AppScope::of(context);
  if (!scope) return;
  // The page has no parent yet and could not find the scope from itself, so the hooks are made
  // here from the scope of `context`.
  stack->pushPage(new ShareTreeScreen(hooksOf(*scope), nullptr));
}

}  // namespace share_tree_screen
