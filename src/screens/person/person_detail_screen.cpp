/*
 * Shows one person's page: a header above three tabs, or a "missing" pane when the open tree has
 * no such person. State lives in the provider: a change signal leads to rebuild(), which looks the
 * person up again by id, replaces the header, marks the tabs stale and fills only the visible one,
 * leaving the others until they are selected. Header buttons either change the provider, whose
 * signal then brings the page up to date, or push further pages on the surrounding page stack.
 * Pointers into the tree are used at once and not stored, since any change may replace what they
 * point to.
 */
#include "screens/person/person_detail_screen.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/account/auth_provider.h"
#include "app/open_tree/gedcom_provider.h"
#include "base/text.h"
#include "models/gedcom_document.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/person/life_timeline_view.h"
#include "screens/person/person_body.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "tools/relationship_engine.h"
#include "widgets/choice_dialog.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/shell_seams.h"

namespace person_page {

// Leaving the switch for the timeline case gives the function one return at its end, so a value
// outside the enum also reads "Timeline".
QString label(Tab tab) {
  switch (tab) {
    case Tab::details:
      return QStringLiteral("Details");
    case Tab::familyTree:
      return QStringLiteral("Family Tree");
    case Tab::timeline:
      break;
  }
  return QStringLiteral("Timeline");
}

// An absent sex and any code other than "M" or "F" share the last answer, as they do in sexIcon().
QString sexText(const std::optional<std::string>& sex) {
  if (sex == "M") return QStringLiteral("Male");
  if (sex == "F") return QStringLiteral("Female");
  return QStringLiteral("Unknown sex");
}

QString sexIcon(const std::optional<std::string>& sex) {
  if (sex == "M") return QStringLiteral("gender-male");
  if (sex == "F") return QStringLiteral("gender-female");
  return QStringLiteral("gender-agender");
}

// No value means the header gets no relationship row: no tree is open, no own person is set, or
// the engine finds no term. The own person is tested before the engine is asked, so it reads
// "You"; a term such as "uncle" would give "Your uncle".
std::optional<QString> relationshipLabel(const GedcomDocument* tree, const std::optional<std::string>& meId,
                                         const std::string& personId) {
  if (!tree || !meId) return std::nullopt;
  if (*meId == personId) return QStringLiteral("You");
  const std::optional<std::string> term = RelationshipEngine::describe(*tree, *meId, personId);
  if (!term) return std::nullopt;
  return QStringLiteral("Your ") + QString::fromStdString(*term);
}

// Copies names and terms into strings of its own, so the result stays valid when the tree changes
// later. The own person comes first and each hop adds one entry: two hops give three entries.
Connection connectionPath(const GedcomDocument& tree, const std::string& meId, const std::string& personId) {
  Connection connection;
  // The own person's id may name nobody in this tree; the entry then falls back to "You" instead
  // of a name.
  const GedcomIndividual* me = tree.individuals().find(meId);
  connection.entries.push_back(
      {me ? QString::fromStdString(me->fullName()) : QStringLiteral("You"), QStringLiteral("you")});
  const std::vector<RelationshipHop> hops = RelationshipEngine::explain(tree, meId, personId);
  for (const RelationshipHop& hop : hops) {
    QString line = QString::fromStdString(hop.term);
    // A hop with term "Father" and family id "F1" reads "Father  ·  F1"; one without a family id
    // shows the term alone, with no dangling dot.
    if (!hop.familyId.empty()) line += QStringLiteral("  \u00b7  ") + QString::fromStdString(hop.familyId);
    connection.entries.push_back({QString::fromStdString(hop.name), line});
  }
  // The own person's entry is always there, so the hops and not the entries tell whether a path
  // was found.
  connection.noConnection = hops.empty();
  return connection;
}

QString deleteTitle(const GedcomIndividual& person) {
  return QStringLiteral("Delete %1?").arg(QString::fromStdString(person.fullName()));
}

}  // namespace person_page

using namespace person_page;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// The object name is how backButton(), meButton() and their siblings find the button again, so it
// must match the strings used there. The tooltip doubles as the accessible name because the button
// shows only an icon.
QToolButton* headerButton(const char* name, const QString& icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoRaise(true);
  button->setIcon(app_theme::icon(icon, kWhite, 22));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Plain text keeps markup characters in a stored name from being read as rich text. The label sets
// no colour itself: the callers in buildHeader() do that by style sheet.
QLabel* whiteLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// A row that runs `onTap` when clicked.
class TapRow : public QWidget {
 public:
  // `onTap` is called without a check, so it must not be empty. Strong focus lets the row be
  // reached by Tab and run by keyboard like a button.
  TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release counts only inside the row, so a press can be taken back by dragging off before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      onTap_();
      return;
    }
    // Other keys go to the base class, which leaves them unhandled so that parents can still act
    // on them.
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

// The delete question: "Cancel" closes with no, the red "Delete" with yes.
QWidget* deleteQuestion(const GedcomIndividual& person) {
  return new DeleteQuestion(QStringLiteral("deletePersonDialog"), deleteTitle(person), kDeleteText, 320);
}

// "How you're connected": the own person, then each hop, and "Close".
class ConnectionDialog : public QWidget {
 public:
  // Copies the connection's texts into labels, so the reference need not outlive the constructor.
  explicit ConnectionDialog(const Connection& connection) {
    setObjectName(QStringLiteral("connectionDialog"));
    // A plain QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#connectionDialog { background: %1; border-radius: 16px; }")
                      .arg(app_theme::css(ink::card)));
    setMinimumWidth(300);
    const ThemeData& theme = AppTheme::theme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(app_theme::plainLabel(kConnected, theme.text.headlineSmall, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(4);
    // Makes a label selectable and wrapping and passes it back, so it can wrap a plainLabel() call
    // in place. All path labels share one object name.
    const auto selectable = [](QLabel* label) {
      label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      label->setWordWrap(true);
      label->setObjectName(QStringLiteral("pathText"));
      return label;
    };
    for (std::size_t i = 0; i < connection.entries.size(); ++i) {
      // Arrows stand between entries only: three entries get two arrows, a single one gets none.
      if (i > 0) {
        auto* arrow = new QLabel(list);
        arrow->setPixmap(app_theme::iconPixmap(QStringLiteral("arrow-down"), ink::muted, 16));
        entries->addWidget(arrow);
      }
      TextStyle bold = theme.text.bodyMedium;
      bold.weight = 700;
      entries->addWidget(selectable(app_theme::plainLabel(connection.entries[i].name, bold, list)));
      entries->addWidget(selectable(app_theme::plainLabel(
          connection.entries[i].line, i == 0 ? theme.text.labelSmall.withColour(ink::muted) : theme.text.bodySmall,
          list)));
    }
    // Comes after the loop, so the own person's entry stays visible above the message.
    if (connection.noConnection) {
      entries->addWidget(selectable(app_theme::plainLabel(kNoConnection, theme.text.bodyMedium, list)));
    }
    entries->addStretch(1);
    scroll->setWidget(list);
    // A short path takes just the height it needs and a long one scrolls: a list 200 pixels high
    // gives 200, one of 900 gives 360.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), 360));
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("variant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, [this] { overlay::close(this); });
    column->addWidget(close, 0, Qt::AlignRight);
  }
};

}  // namespace

// Builds the fixed frame once: an empty place for the header, the tab bar and one page per tab.
// What depends on the person is left to rebuild(), which comes last because it uses all of these
// widgets.
PersonDetailScreen::PersonDetailScreen(GedcomProvider& trees, std::string personId, QWidget* parent)
    : QWidget(parent), trees_(trees), personId_(std::move(personId)) {
  setObjectName(QStringLiteral("personDetail"));
  frames_ = new QStackedLayout(this);
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The header is replaced on each rebuild; this layout of its own keeps the place above the tabs
  // for it.
  headerHolder_ = new QVBoxLayout;
  headerHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(headerHolder_);
  tabs_ = new QTabBar(content_);
  tabs_->setObjectName(QStringLiteral("personTabs"));
  tabs_->setExpanding(true);
  tabs_->setDrawBase(false);
  tabs_->setDocumentMode(true);
  // The order here, the order of the pages added below and the values of `Tab` must agree, since
  // tab indexes are cast to `Tab` and also used to pick the page and the stale flag.
  const std::pair<Tab, const char*> tabIcons[] = {
      {Tab::details, "user"}, {Tab::familyTree, "binary-tree"}, {Tab::timeline, "timeline"}};
  for (const auto& [tab, icon] : tabIcons) tabs_->addTab(app_theme::icon(QLatin1String(icon), ink::brown, 18), label(tab));
  column->addWidget(tabs_);
  pages_ = new QStackedWidget(content_);
  details_ = new QScrollArea(pages_);
  details_->setObjectName(QStringLiteral("detailsScroll"));
  details_->setFrameShape(QFrame::NoFrame);
  details_->setWidgetResizable(true);
  details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pages_->addWidget(details_);
  treeHolder_ = new QWidget(pages_);
  new QVBoxLayout(treeHolder_);
  treeHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  pages_->addWidget(treeHolder_);
  timelineHolder_ = new QWidget(pages_);
  new QVBoxLayout(timelineHolder_);
  timelineHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  pages_->addWidget(timelineHolder_);
  column->addWidget(pages_, 1);
  frames_->addWidget(content_);
  // Connected after the tabs are added: the first addTab() already emits currentChanged, when
  // `pages_` would not exist yet. A tab that went stale while hidden is filled here, on its first
  // visit after the change.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    pages_->setCurrentIndex(index);
    if (stale_[index]) buildTab(index);
  });
  connect(&trees_, &GedcomProvider::changed, this, &PersonDetailScreen::rebuild);
  // Changes of the account rebuild the page too, where the scope has an account provider.
  if (AppScope* scope = AppScope::of(this); scope && scope->hasAuthProvider()) {
    connect(&scope->authProvider(), &AuthProvider::changed, this, &PersonDetailScreen::rebuild);
  }
  rebuild();
}

// May run many times for one page, as it is hidden and shown again. The stack is looked up on each
// show because the page may have been placed in one only after its constructor ran.
void PersonDetailScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followStack();
  if (recorded_) return;
  // Set before the recording is scheduled, so a second show event arriving before that step does
  // not schedule another.
  recorded_ = true;
  // Once per opened page, a step after its first frame, if still shown.
  QPointer<PersonDetailScreen> self(this);
  // The page may be deleted or leave its stack before this runs, so it holds a guarded pointer and
  // tests both.
  const auto record = [self] {
    if (self && PageStack::isMounted(self)) self->trees_.recordIndividualView(self->personId_);
  };
  // Without the seam there is no frame to wait for, and the view is recorded at once.
  if (ShellSeams::current().afterNextFrame) {
    ShellSeams::current().afterNextFrame(this, record);
  } else {
    record();
  }
}

// Ties the back button's visibility to the stack the page now sits in. The header built in the
// constructor had no stack to ask, so its button stays hidden until this runs.
void PersonDetailScreen::followStack() {
  PageStack* stack = PageStack::of(this);
  // Leaving early when nothing changed keeps repeated show events from connecting the same stack
  // twice.
  if (stack == stack_) return;
  if (stack_) disconnect(stack_, nullptr, this, nullptr);
  stack_ = stack;
  // The button is looked up at each signal rather than captured, because every rebuild replaces
  // it; it is null while the missing pane shows.
  if (stack) connect(stack, &PageStack::changed, this, [this] {
      if (QToolButton* back = backButton()) back->setVisible(stack_ && stack_->canPop());
    });
  if (QToolButton* back = backButton()) back->setVisible(stack && stack->canPop());
}

// The second test matters before the pane is first made, when `missing_` is null and must not
// count as shown.
bool PersonDetailScreen::showsMissing() const { return frames_->currentWidget() == missing_ && missing_; }

Tab PersonDetailScreen::currentTab() const { return static_cast<Tab>(tabs_->currentIndex()); }

// Goes through the tab bar, so currentChanged switches the page and fills a stale tab just as a
// click does.
void PersonDetailScreen::selectTab(Tab tab) { tabs_->setCurrentIndex(static_cast<int>(tab)); }

// The single way from a change to the screen. It can run at any time, including from inside a
// click on a widget it is about to replace, which is why old widgets are released with
// deleteLater().
void PersonDetailScreen::rebuild() {
  ++rebuilds_;
  const GedcomDocument* tree = trees_.document() ? &*trees_.document() : nullptr;
  const GedcomIndividual* person = tree ? tree->individuals().find(personId_) : nullptr;
  if (!person) {
    showMissing();
    return;
  }
  // Brings the tabs back if the person is in the tree again after the missing pane was shown.
  frames_->setCurrentWidget(content_);
  buildHeader(*person);
  // With the details tab open, this marks all three and buildTab() clears the first; the other two
  // stay marked until they are selected.
  stale_ = {true, true, true};
  buildTab(tabs_->currentIndex());
}

// Drops the header, so its accessors return null from here on and confirmDelete() can tell that
// the person is gone. The tabs keep their old contents behind the pane; a later rebuild marks them
// stale.
void PersonDetailScreen::showMissing() {
  if (header_) {
    // Later: the click that led here may still be running in it.
    header_->hide();
    header_->deleteLater();
    header_ = nullptr;
  }
  // The pane does not depend on the person, so it is made on first need and reused.
  if (!missing_) {
    QLabel* text = app_theme::plainLabel(kMissing, AppTheme::theme().text.bodyLarge.withColour(ink::secondaryText),
                                         nullptr);
    text->setObjectName(QStringLiteral("missingText"));
    text->setAlignment(Qt::AlignCenter);
    missing_ = new PaneScaffold(kTitle, QString(), {}, text, this);
    frames_->addWidget(missing_);
  }
  frames_->setCurrentWidget(missing_);
}

// Fills one tab from the tree of the moment and clears its stale mark. The details are made anew
// each time, while the chart and the timeline are kept once made.
void PersonDetailScreen::buildTab(int index) {
  stale_[index] = false;
  const GedcomDocument* tree = trees_.document() ? &*trees_.document() : nullptr;
  const GedcomIndividual* person = tree ? tree->individuals().find(personId_) : nullptr;
  if (!person) return;
  switch (static_cast<Tab>(index)) {
    case Tab::details: {
      // Read before the swap because setWidget() puts the scroll bar back to the top; the old
      // position is set again afterwards, and the bar limits it to its range if the new content is
      // shorter.
      const int scrolled = details_->verticalScrollBar()->value();
      // Taken out first, since setWidget() would delete the old body at once, perhaps while a
      // click in it is still being handled.
      if (QWidget* old = details_->takeWidget()) old->deleteLater();
      // The accordion's open panel is kept in the page, because the body that reports it is thrown
      // away on the next rebuild.
      details_->setWidget(new PersonBody(trees_, *person, openPanel_, [this](std::optional<int> open) {
        openPanel_ = open;
      }));
      details_->verticalScrollBar()->setValue(scrolled);
      break;
    }
    case Tab::familyTree: {
      // The chart follows the tree's changes itself: it is made once.
      if (chart_) break;
      AppScope* scope = AppScope::of(this);
      // With no chart factory the tab stays empty; `chart_` remains null, so a build after the
      // next change tries again.
      if (!scope || !scope->screens().familyChart) break;
      chart_ = scope->screens().familyChart(trees_, personId_, [this](const std::string& id) { openPerson(id); });
      if (chart_) treeHolder_->layout()->addWidget(chart_);
      break;
    }
    case Tab::timeline: {
      // Made once; a rebuild keeps the rows whose cards did not change.
      if (timeline_) {
        // `tree` cannot be null here: a person was found in it above.
        timeline_->refresh(*tree);
        break;
      }
      timeline_ = new LifeTimelineView(*tree, personId_, [this](const std::string& id) { openPerson(id); },
                                       timelineHolder_);
      timelineHolder_->layout()->addWidget(timeline_);
      break;
    }
  }
}

// Builds a complete new header instead of updating the old one, so each optional part (names,
// lifespan, relationship, edit buttons) only has to be decided once, here.
void PersonDetailScreen::buildHeader(const GedcomIndividual& person) {
  if (header_) {
    // Hidden at once because deletion waits for the event loop; otherwise the old and the new
    // header would show together.
    header_->hide();
    header_->deleteLater();
  }
  const bool editable = !trees_.sharedView();
  // An unset own person compares unequal to any id, so the button then offers to set this one.
  const bool isMe = trees_.meId() == personId_;
  const QRgb sexColour = app_theme::sexColour(person.sex());
  header_ = new QWidget(content_);
  header_->setObjectName(QStringLiteral("personHeader"));
  header_->setAttribute(Qt::WA_StyledBackground);
  header_->setStyleSheet(QStringLiteral("#personHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                        "stop:0 #5C3820, stop:1 #2E1A0E); }"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(4, 12, 8, 12);
  row->setSpacing(10);
  QToolButton* back = headerButton("backButton", QStringLiteral("arrow-left"), QStringLiteral("Back"), header_);
  connect(back, &QToolButton::clicked, this, [this] {
    // The stack is asked for at click time, so the button works with whichever stack holds the
    // page then.
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  back->setVisible(stack_ && stack_->canPop());
  row->addWidget(back, 0, Qt::AlignTop);
  auto* gap = new QWidget(header_);
  gap->setFixedWidth(2);
  row->addWidget(gap);
  row->addWidget(personAvatarOrInitials(trees_, person, 56, app_theme::withOpacity(sexColour, 0.25),
                                        app_theme::withOpacity(kWhite, 0.4), kWhite, 20, header_),
                 0, Qt::AlignTop);

  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  if (!person.givenName().empty()) {
    QLabel* given = whiteLabel(QString::fromStdString(person.givenName()), header_);
    given->setObjectName(QStringLiteral("givenName"));
    QFont font(app_theme::kPlayfair);
    font.setBold(true);
    font.setPixelSize(20);
    given->setFont(font);
    given->setWordWrap(true);
    given->setStyleSheet(QStringLiteral("color: white;"));
    text->addWidget(given);
  }
  if (!person.surname().empty()) {
    QLabel* surname = whiteLabel(QString::fromStdString(base::toUpperFull(person.surname())), header_);
    surname->setObjectName(QStringLiteral("surname"));
    QFont font(app_theme::kLato);
    font.setBold(true);
    font.setPixelSize(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    surname->setFont(font);
    surname->setWordWrap(true);
    surname->setStyleSheet(QStringLiteral("color: white;"));
    text->addWidget(surname);
  }
  auto* sexRow = new QHBoxLayout;
  sexRow->setSpacing(6);
  auto* sexIconLabel = new QLabel(header_);
  sexIconLabel->setPixmap(app_theme::iconPixmap(sexIcon(person.sex()), app_theme::withOpacity(sexColour, 0.9), 16));
  sexRow->addWidget(sexIconLabel);
  QLabel* sex = whiteLabel(sexText(person.sex()), header_);
  sex->setObjectName(QStringLiteral("sexText"));
  sex->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 13px;"));
  sexRow->addWidget(sex);
  if (const std::string lifespan = person.lifespan(); !lifespan.empty()) {
    QLabel* life = whiteLabel(QStringLiteral("\u00b7 %1").arg(QString::fromStdString(lifespan)), header_);
    life->setObjectName(QStringLiteral("lifespan"));
    life->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 13px; font-style: italic;"));
    sexRow->addWidget(life);
  }
  sexRow->addStretch(1);
  text->addLayout(sexRow);
  const GedcomDocument* tree = trees_.document() ? &*trees_.document() : nullptr;
  // Also filled for the own person, whose row reads "You".
  if (const std::optional<QString> relation = relationshipLabel(tree, trees_.meId(), personId_)) {
    auto* relationRow = new TapRow([this] { showRelationshipPath(); }, header_);
    relationRow->setObjectName(QStringLiteral("relationshipRow"));
    relationRow->setToolTip(kConnected);
    auto* line = new QHBoxLayout(relationRow);
    line->setContentsMargins(0, 2, 0, 0);
    line->setSpacing(6);
    auto* people = new QLabel(relationRow);
    people->setPixmap(app_theme::iconPixmap(QStringLiteral("users"), ink::gold, 16));
    line->addWidget(people, 0, Qt::AlignTop);
    // Not made with whiteLabel(): selectable text would take the mouse clicks that have to reach
    // the row.
    auto* label = new QLabel(*relation, relationRow);
    label->setObjectName(QStringLiteral("relationshipLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(app_theme::css(0xFFE0B85A)));
    // Room for two wrapped lines and a little slack: a line spacing of 16 gives 34 pixels. Longer
    // text is cut off, with the full path one click away.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    line->addWidget(label, 1);
    auto* info = new QLabel(relationRow);
    info->setPixmap(app_theme::iconPixmap(QStringLiteral("info-circle"), 0xFFE0B85A, 16));
    line->addWidget(info, 0, Qt::AlignTop);
    text->addWidget(relationRow);
  }
  row->addLayout(text, 1);

  QToolButton* me = headerButton("meButton",
                                 isMe ? QStringLiteral("current-location-filled") : QStringLiteral("current-location"),
                                 isMe ? kThisIsYou : kSetAsMe, header_);
  connect(me, &QToolButton::clicked, this, &PersonDetailScreen::toggleMe);
  row->addWidget(me, 0, Qt::AlignTop);
  // A shared view leaves out editing, clipping and deleting together, since the menu exists only
  // inside this branch.
  if (editable) {
    QToolButton* editButton = headerButton("editButton", QStringLiteral("pencil"), QStringLiteral("Edit"), header_);
    connect(editButton, &QToolButton::clicked, this, &PersonDetailScreen::edit);
    row->addWidget(editButton, 0, Qt::AlignTop);
    QToolButton* more = headerButton("menuButton", QStringLiteral("dots-vertical"), QStringLiteral("More"), header_);
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("personMenu"));
    menu->addAction(app_theme::icon(QStringLiteral("scissors"), ink::text, 18), kClip, this, &PersonDetailScreen::clip);
    // The delete entry in red: a button inside the menu.
    auto* remove = new QWidgetAction(menu);
    remove->setText(kDeletePerson);
    auto* removeButton = new QToolButton(menu);
    removeButton->setObjectName(QStringLiteral("deleteEntry"));
    removeButton->setText(kDeletePerson);
    removeButton->setIcon(app_theme::icon(QStringLiteral("trash"), AppTheme::theme().colours.error, 18));
    removeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    removeButton->setAutoRaise(true);
    removeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    removeButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 6px 12px; text-align: left; }")
                                    .arg(app_theme::css(AppTheme::theme().colours.error)));
    remove->setDefaultWidget(removeButton);
    // A widget placed in a menu handles its own clicks, so neither the action is triggered nor the
    // menu closed unless done by hand, here and in the next connection.
    connect(removeButton, &QToolButton::clicked, remove, &QAction::trigger);
    connect(remove, &QAction::triggered, this, [this, menu] {
      // Closed first, so the popup is out of the way when the question opens.
      menu->close();
      confirmDelete();
    });
    menu->addAction(remove);
    more->setMenu(menu);
    more->setPopupMode(QToolButton::InstantPopup);
    // The open menu takes the pointer, so the button misses the pointer
    // leaving it and would keep its hover look once the menu closes.
    connect(menu, &QMenu::aboutToHide, more, [more] {
      // The signal comes just before the menu hides, so the pointer is checked one turn later.
      // With `more` as context the call is dropped if a rebuild has deleted the button by then.
      QTimer::singleShot(0, more, [more] {
        // With the pointer really over the button, the hover look is right and stays.
        if (more->rect().contains(more->mapFromGlobal(QCursor::pos()))) return;
        more->setAttribute(Qt::WA_UnderMouse, false);
        more->update();
      });
    });
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    row->addWidget(more, 0, Qt::AlignTop);
  }
  headerHolder_->addWidget(header_);
  // Shown now: the layout would show it on the next turn of the event loop,
  // a frame after the old header went.
  header_->show();
}

// Searches the current header on each call. Callers must not keep the result, as the next rebuild
// deletes the button; the same holds for the other header accessors.
QToolButton* PersonDetailScreen::backButton() const {
  return header_ ? header_->findChild<QToolButton*>(QStringLiteral("backButton")) : nullptr;
}
QToolButton* PersonDetailScreen::meButton() const {
  return header_ ? header_->findChild<QToolButton*>(QStringLiteral("meButton")) : nullptr;
}
QToolButton* PersonDetailScreen::editButton() const {
  return header_ ? header_->findChild<QToolButton*>(QStringLiteral("editButton")) : nullptr;
}
QToolButton* PersonDetailScreen::menuButton() const {
  return header_ ? header_->findChild<QToolButton*>(QStringLiteral("menuButton")) : nullptr;
}
QMenu* PersonDetailScreen::menu() const { return menuButton() ? menuButton()->menu() : nullptr; }

// The texts in reading order, with parts the header left out skipped; empty while the missing pane
// shows.
QStringList PersonDetailScreen::headerTexts() const {
  QStringList shown;
  if (!header_) return shown;
  for (const char* name : {"givenName", "surname", "sexText", "lifespan", "relationshipLabel"}) {
    if (auto* label = header_->findChild<QLabel*>(QLatin1String(name))) shown << label->text();
  }
  return shown;
}

QString PersonDetailScreen::relationshipText() const {
  auto* label = header_ ? header_->findChild<QLabel*>(QStringLiteral("relationshipLabel")) : nullptr;
  return label ? label->text() : QString();
}

QWidget* PersonDetailScreen::relationshipRow() const {
  return header_ ? header_->findChild<QWidget*>(QStringLiteral("relationshipRow")) : nullptr;
}

// Null until the details tab has been built, and a different object after each rebuild that fills
// it.
PersonBody* PersonDetailScreen::body() const { return qobject_cast<PersonBody*>(details_->widget()); }

LifeTimelineView* PersonDetailScreen::timeline() const { return timeline_; }

// Sets this person as the own one, or clears it when it already is: the id stays empty in that
// case.
void PersonDetailScreen::toggleMe() {
  std::optional<std::string> id;
  if (trees_.meId() != personId_) id = personId_;
  // Not awaited: the header follows the state object's notification.
  [](GedcomProvider* trees, std::optional<std::string> next) -> QCoro::Task<void> {
    try {
      co_await trees->setMeId(std::move(next));
    } catch (...) {
      // The own person is kept on this device whatever the server answers.
    }
  }(&trees_, std::move(id));
}

// The form is told only the id. The pushed page changes the tree through the provider, not through
// this page.
void PersonDetailScreen::edit() {
  AppScope* scope = AppScope::of(this);
  if (!scope || !scope->screens().addPerson) return;
  PersonFormIntent intent;
  intent.personId = personId_;
  push(scope->screens().addPerson(std::move(intent)));
}

void PersonDetailScreen::clip() {
  AppScope* scope = AppScope::of(this);
  if (scope && scope->screens().clipping) push(scope->screens().clipping(personId_));
}

// Shared by the chart and the timeline: the relative opens as a further page on top, and this one
// stays beneath it.
void PersonDetailScreen::openPerson(const std::string& id) {
  AppScope* scope = AppScope::of(this);
  if (scope && scope->screens().personDetail) push(scope->screens().personDetail(trees_, id));
}

// Takes over the page, which has no owner yet: the stack receives it, or it is deleted when there
// is none. Null is allowed, so a factory may decline to make a page.
void PersonDetailScreen::push(QWidget* page) {
  if (!page) return;
  if (PageStack* stack = PageStack::of(this)) {
    stack->pushPage(page);
  } else {
    delete page;
  }
}

// Asks first, then removes the person and leaves the page. The tree can change and the page can
// close while the question is open, so `person` is used only to build the dialog, and after the
// wait everything goes through `self`.
QCoro::Task<void> PersonDetailScreen::confirmDelete() {
  const GedcomDocument* tree = trees_.document() ? &*trees_.document() : nullptr;
  const GedcomIndividual* person = tree ? tree->individuals().find(personId_) : nullptr;
  if (!person) co_return;
  QPointer<PersonDetailScreen> self(this);
  const QVariant answer = co_await overlay::showDialog(this, deleteQuestion(*person));
  // A dialog closed without an answer gives an invalid value, which counts as no.
  if (!answer.isValid() || !answer.toBool()) co_return;
  // Stops if the page was deleted or left its stack meanwhile; a null header means the person has
  // already gone from the tree.
  if (!self || !PageStack::isMounted(self) || !self->header_) co_return;
  self->trees_.removeIndividual(self->personId_);
  // Removing the person can set off signals whose handlers close this page, so the pointer is
  // tested again before use.
  if (!self) co_return;
  // Pops only when this page is on top; otherwise some other page would be closed in its place.
  if (PageStack* stack = PageStack::of(self); stack && stack->top() == self.data()) stack->pop();
}

// The tree and the own person are checked again at the click rather than taken from when the row
// was built. The dialog gets copied texts, so later changes to the tree do not affect it while it
// is open.
QCoro::Task<void> PersonDetailScreen::showRelationshipPath() {
  const GedcomDocument* tree = trees_.document() ? &*trees_.document() : nullptr;
  if (!tree || !trees_.meId()) co_return;
  co_await overlay::showDialog(this, new ConnectionDialog(connectionPath(*tree, *trees_.meId(), personId_)));
}
