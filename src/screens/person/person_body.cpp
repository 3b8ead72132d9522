/*
 * Builds the scrolling content of one person's page. The functions in the first part hold no
 * widgets: they turn a tree and a person into plain descriptions, saying which sections appear,
 * which relatives go in which panel and which add buttons are offered with which prefilled form.
 * PersonBody then turns those descriptions into widgets, from events and photos through family
 * panels to notes. Taps on tiles and buttons go out through the screen hooks of AppScope or
 * through dashboard_screen. The index of the open panel comes in through the constructor and goes
 * back through a callback, so the owner can keep it when the body is rebuilt.
 */
#include "screens/person/person_body.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "models/parentage.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/heritage_divider.h"
#include "widgets/media_view.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/section_label.h"

namespace person_body {

// An unrecorded sex compares unequal to both letters, so it gives no opposite, just like a value
// other than M or F.
std::optional<std::string> oppositeSex(const std::optional<std::string>& sex) {
  if (sex == "M") return "F";
  if (sex == "F") return "M";
  return std::nullopt;
}

QString roleLabel(Role role, const std::optional<std::string>& sex) {
  // Picks one of three words by the recorded sex. An absent sex matches neither letter and takes
  // the neutral word, so a sibling without one is labelled "Sibling".
  const auto bySex = [&sex](const char* man, const char* woman, const char* other) {
    return QString::fromLatin1(sex == "M" ? man : sex == "F" ? woman : other);
  };
  switch (role) {
    case Role::father:
      return QStringLiteral("Father");
    case Role::mother:
      return QStringLiteral("Mother");
    case Role::sibling:
      return bySex("Brother", "Sister", "Sibling");
    case Role::spouse:
      return QStringLiteral("Spouse");
    // Child leaves the switch and is answered by the final return, which gives the function a
    // result on every path.
    case Role::child:
      break;
  }
  return bySex("Son", "Daughter", "Child");
}

// Parents are coloured by their role, so their recorded sex plays no part. For the other roles M
// gives blue and everything else, an absent sex included, gives rose.
QRgb roleColour(Role role, const std::optional<std::string>& sex) {
  if (role == Role::father) return kBlue;
  if (role == Role::mother) return kRose;
  return sex == "M" ? kBlue : kRose;
}

// Works out the badge for the link between one parent and one child in this family. The presumed
// default gives no badge, a known code gives its label, and an unknown code is shown as stored so
// that the information is not lost.
std::optional<QString> parentageBadge(const GedcomFamily& family, const std::string& parentId,
                                      const std::string& childId) {
  const std::string code = family.basisFor(parentId, childId);
  if (code == parentage::kPresumedBirth) return std::nullopt;
  if (const auto basis = ParentageBasis::of(code)) {
    // The length is passed explicitly, so the conversion does not depend on a terminating zero
    // after the label.
    return QString::fromUtf8(basis->label.data(), static_cast<qsizetype>(basis->label.size()));
  }
  return QString::fromStdString(code);
}

// Follows the same pattern as parentageBadge: nothing to show when the value is absent or
// undetermined, the label for a known value, and the stored text for one that is not recognised.
std::optional<QString> formalityBadge(const std::optional<std::string>& formality) {
  if (!formality || *formality == "undetermined") return std::nullopt;
  if (const auto known = UnionFormality::of(*formality)) {
    return QString::fromUtf8(known->label.data(), static_cast<qsizetype>(known->label.size()));
  }
  return QString::fromStdString(*formality);
}

QString label(AddKind kind) {
  switch (kind) {
    case AddKind::sibling:
      return QStringLiteral("Add sibling");
    case AddKind::father:
      return QStringLiteral("Add father");
    case AddKind::mother:
      return QStringLiteral("Add mother");
    case AddKind::child:
      return QStringLiteral("Add child");
    case AddKind::spouse:
      break;
  }
  return QStringLiteral("Add spouse");
}

QString icon(AddKind kind) {
  switch (kind) {
    case AddKind::sibling:
      return QStringLiteral("user-plus");
    case AddKind::father:
      return QStringLiteral("man");
    case AddKind::mother:
      return QStringLiteral("woman");
    case AddKind::child:
      return QStringLiteral("baby-carriage");
    case AddKind::spouse:
      break;
  }
  return QStringLiteral("heart");
}

namespace {

// Gives null both when there is no id and when the id leads to no individual in the tree. Callers
// that must tell an empty slot from a dangling id have to test the id itself.
const GedcomIndividual* personIn(const GedcomDocument& tree, const std::optional<std::string>& id) {
  return id ? tree.individuals().find(*id) : nullptr;
}

// The family's children in stored order without the person and ids the tree
// does not hold.
std::vector<std::string> othersOf(const GedcomDocument& tree, const GedcomFamily& family, const std::string& self) {
  std::vector<std::string> ids;
  for (const std::string& id : family.childrenIds()) {
    // Ids that lead to nobody are dropped here, so counts and member lists made from the result
    // cover the people who can really be shown.
    if (id != self && tree.individuals().find(id)) ids.push_back(id);
  }
  return ids;
}

PersonFormIntent formFor(std::string title, std::string subtitle) {
  PersonFormIntent intent;
  intent.title = std::move(title);
  intent.subtitle = std::move(subtitle);
  return intent;
}

// Prepares the form for a new father or mother, with the sex preset by the kind. The intent has no
// link to the tree yet: the caller must add either the family to join or the person whose parent
// this will be.
AddRelative addParent(AddKind kind, const std::string& name) {
  const bool father = kind == AddKind::father;
  PersonFormIntent intent = formFor(father ? "Add Father" : "Add Mother", (father ? "Father of " : "Mother of ") + name);
  intent.presetSex = father ? "M" : "F";
  return {kind, std::move(intent)};
}

// Leaves the link open as well. The caller sets spouseFamilyId to fill the free place in an
// existing family, or spouseOfId to name the person directly. Without a recorded sex no sex is
// preset.
AddRelative addSpouse(const GedcomIndividual& person) {
  PersonFormIntent intent = formFor("Add Spouse", "Spouse of " + person.fullName());
  intent.presetSex = oppositeSex(person.sex());
  return {AddKind::spouse, std::move(intent)};
}

// Describes one family in which the person is a child. Members are added in the order father,
// mother, siblings, which addFamilies relies on to put its one "Siblings" heading in the right
// place.
std::optional<Panel> parentsPanel(const GedcomDocument& tree, const GedcomIndividual& person,
                                  const GedcomFamily& family, bool editable) {
  const GedcomIndividual* father = personIn(tree, family.husbandId());
  const GedcomIndividual* mother = personIn(tree, family.wifeId());
  const std::vector<std::string> siblings = othersOf(tree, family, person.id());
  // A family that holds nobody but the person gives no panel. familySection then offers the parent
  // buttons below the panels instead.
  if (!father && !mother && siblings.empty()) return std::nullopt;
  Panel panel{QStringLiteral("Parents & siblings"), std::nullopt, {}, {}};
  QStringList names;
  if (father) {
    names << QString::fromStdString(father->fullName());
    panel.members.push_back({Role::father, father->id(), parentageBadge(family, father->id(), person.id()), {}});
  }
  if (mother) {
    names << QString::fromStdString(mother->fullName());
    panel.members.push_back({Role::mother, mother->id(), parentageBadge(family, mother->id(), person.id()), {}});
  }
  // With siblings but no known parent the subtitle stays absent rather than becoming an empty
  // line.
  if (!names.isEmpty()) panel.subtitle = names.join(QStringLiteral(" & "));
  for (const std::string& id : siblings) panel.members.push_back({Role::sibling, id, {}, {}});
  if (editable) {
    const std::string name = person.fullName();
    PersonFormIntent sibling = formFor("Add Sibling", "Sibling of " + name);
    // The new sibling is entered as a child of this same family, which is what makes the two
    // siblings.
    sibling.childOfFamilyId = family.id();
    panel.actions.push_back({AddKind::sibling, std::move(sibling)});
    for (const AddKind kind : {AddKind::father, AddKind::mother}) {
      // Tests the stored id, not the person found for it. A place whose id leads to nobody counts
      // as taken, so no button is offered that would fill it a second time.
      if ((kind == AddKind::father ? family.husbandId() : family.wifeId())) continue;
      AddRelative add = addParent(kind, name);
      add.intent.spouseFamilyId = family.id();
      panel.actions.push_back(std::move(add));
    }
  }
  return panel;
}

// Describes one family in which the person is a partner. Unlike parentsPanel it gives a panel even
// when nobody else is found, titled "Family", so that the add buttons have a place.
Panel spousePanel(const GedcomDocument& tree, const GedcomIndividual& person, const GedcomFamily& family,
                  bool editable) {
  // If the person is stored as husband the partner is the wife, and otherwise the husband. The id
  // may be absent, or may lead to nobody, in which case partner is null while partnerId is set.
  const std::optional<std::string>& partnerId =
      family.husbandId() == person.id() ? family.wifeId() : family.husbandId();
  const GedcomIndividual* partner = personIn(tree, partnerId);
  const std::vector<std::string> children = othersOf(tree, family, person.id());
  Panel panel{partner ? QStringLiteral("With %1").arg(QString::fromStdString(partner->fullName()))
                      : QStringLiteral("Family"),
              std::nullopt,
              {},
              {}};
  // Kept apart from the subtitle because the same text is used twice: in the panel's subtitle and
  // as the detail line on the partner's tile.
  std::optional<QString> marriage;
  if (family.marriage() && !family.marriage()->summary().empty()) {
    marriage = QString::fromStdString(family.marriage()->summary());
  }
  QStringList parts;
  if (marriage) parts << *marriage;
  if (!children.empty()) {
    parts << count_text::of(children.size(), QStringLiteral("child"), QStringLiteral("children"));
  }
  // The parts that exist are joined by a middle dot. With a marriage and two children there are
  // two parts and one dot; with children alone there is the count and no dot.
  if (!parts.isEmpty()) panel.subtitle = parts.join(QStringLiteral(" \u00b7 "));
  if (partner) panel.members.push_back({Role::spouse, partner->id(), formalityBadge(family.formality()), marriage});
  for (const std::string& id : children) {
    // The badge describes the child's link to the person on this page, not to the partner. The
    // same child can therefore carry a different badge on the partner's page.
    panel.members.push_back({Role::child, id, parentageBadge(family, person.id(), id), {}});
  }
  if (editable) {
    std::string subtitle = "Child of " + person.fullName();
    if (partner) subtitle += " & " + partner->fullName();
    PersonFormIntent child = formFor("Add Child", std::move(subtitle));
    child.childOfFamilyId = family.id();
    panel.actions.push_back({AddKind::child, std::move(child)});
    // The spouse button appears only while the place is empty. It carries this family's id, so the
    // new spouse joins the children already here instead of starting another family.
    if (!partnerId) {
      AddRelative spouse = addSpouse(person);
      spouse.intent.spouseFamilyId = family.id();
      panel.actions.push_back(std::move(spouse));
    }
  }
  return panel;
}

}  // namespace

// Collects the panels in stored order, the families the person was born or brought up in first,
// then those in which the person is a partner. Add buttons that belong to a family sit in its
// panel, and the rest go into below. With editable false there are no buttons at all.
FamilySection familySection(const GedcomDocument& tree, const GedcomIndividual& person, bool editable) {
  FamilySection section;
  bool parentsPanelShown = false;
  std::optional<std::string> firstParentFamily;
  for (const std::string& id : person.childFamilyIds()) {
    const GedcomFamily* family = tree.families().find(id);
    if (!family) continue;
    // Remembers the first parent family that exists in the tree, even if it gives no panel. New
    // parents can then join that family rather than create a second one.
    if (!firstParentFamily) firstParentFamily = id;
    if (auto panel = parentsPanel(tree, person, *family, editable)) {
      section.panels.push_back(std::move(*panel));
      parentsPanelShown = true;
    }
  }
  for (const std::string& id : person.spouseFamilyIds()) {
    if (const GedcomFamily* family = tree.families().find(id)) {
      section.panels.push_back(spousePanel(tree, person, *family, editable));
    }
  }
  // A read-only view without panels has nothing to put under the heading, so the section stays
  // hidden. An editable one is shown even when empty, because it still has its add buttons.
  if (section.panels.empty() && !editable) return section;
  section.shown = true;
  if (!editable) return section;
  const std::string name = person.fullName();
  // Once a parents panel is shown, its own actions cover the missing parents, and buttons here
  // would repeat them.
  if (!parentsPanelShown) {
    for (const AddKind kind : {AddKind::father, AddKind::mother}) {
      AddRelative add = addParent(kind, name);
      // The form gets one of two links. With a known family the parent takes a place in it;
      // without one the form is told whose parent is being added.
      if (firstParentFamily) {
        add.intent.spouseFamilyId = firstParentFamily;
      } else {
        add.intent.parentOfId = person.id();
      }
      section.below.push_back(std::move(add));
    }
  }
  AddRelative spouse = addSpouse(person);
  // This button stays even when the person already has partners, since it names the person and not
  // a family, and so serves for a further union.
  spouse.intent.spouseOfId = person.id();
  section.below.push_back(std::move(spouse));
  // With a partner family on record, children are added inside that family's panel. This button
  // serves the person who has none yet, and passes the person as mother when the sex is F and as
  // father otherwise.
  if (person.spouseFamilyIds().empty()) {
    PersonFormIntent child = formFor("Add Child", "Child of " + name);
    (person.sex() == "F" ? child.motherId : child.fatherId) = person.id();
    section.below.push_back({AddKind::child, std::move(child)});
  }
  return section;
}

// Decides which sections appear, without touching widgets. For a person with no pictures, photos
// is false for a viewer who may not add any, while one who may gets the heading, no gallery and
// the add button.
Sections sectionsFor(const GedcomIndividual& person, bool mayManagePhotos) {
  Sections shown;
  shown.birth = person.birth() && !person.birth()->isEmpty();
  // A death record without content still says that the person died, so it is shown as a death of
  // unknown date. An empty birth record says nothing and is left out by the line above.
  if (person.death()) shown.death = person.death()->isEmpty() ? DeathShown::unknownDate : DeathShown::event;
  shown.gallery = !person.media().empty();
  shown.photos = shown.gallery || mayManagePhotos;
  if (mayManagePhotos) shown.photoButton = shown.gallery ? PhotoButton::manage : PhotoButton::add;
  shown.notes = person.notes() && !person.notes()->empty();
  return shown;
}

QString label(PhotoButton button) {
  return button == PhotoButton::add ? QStringLiteral("Add photos") : QStringLiteral("Manage photos");
}

// A missing file wins over everything else, because finding it again has to come before viewing. A
// file that is present but not viewable gets no action.
ThumbTap thumbTap(bool fileMissing, bool viewable) {
  if (fileMissing) return ThumbTap::locate;
  return viewable ? ThumbTap::view : ThumbTap::nothing;
}

}  // namespace person_body

using namespace person_body;

namespace {

// Selectable text can be marked with mouse or keyboard and copied, which is meant for values such
// as dates, places, notes and the id.
QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent, bool selectable = false) {
  QLabel* label = app_theme::plainLabel(text, style, parent);
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

void addShadow(QWidget* widget) {
  // An effect belongs to a single widget, and installing it on another removes it from the first.
  // So each call makes a new one, owned by the widget.
  auto* shadow = new QGraphicsDropShadowEffect(widget);
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 1);
  // The colour is black with an alpha of 0x18, that is 24 of 255 or about 9 percent. fromRgba
  // keeps the alpha, which the plain QColor constructor would ignore.
  shadow->setColor(QColor::fromRgba(0x18000000));
  widget->setGraphicsEffect(shadow);
}

QFrame* card(const char* name, QRgb background, QRgb border, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  // The rule is tied to the object name, so background and border stay on this frame. Without the
  // selector the labels inside would inherit a border of their own. Renaming the frame later would
  // detach the style.
  frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                           .arg(QLatin1String(name), app_theme::css(background), app_theme::css(border)));
  return frame;
}

// A card that reacts to a click or to Space and Enter.
class TapCard : public QFrame {
 public:
  TapCard(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
    // Strong focus lets the card be reached with Tab as well as by click. Without focus the key
    // handler below would receive nothing.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the card, so a press can still be called off by
    // dragging away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        onTap_) {
      onTap_();
      return;
    }
    // Other keys go on to the base class, which leaves them unhandled so that a parent, such as a
    // scroll area, can use them.
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

// A round fallback portrait: the initials on a tinted circle with a ring.
class InitialsCircle : public QWidget {
 public:
  InitialsCircle(const QString& initials, int size, QRgb fill, QRgb ring, QRgb ink, int pointSize, QWidget* parent)
      : QWidget(parent), initials_(initials), fill_(fill), ring_(ring), ink_(ink), pointSize_(pointSize) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The two pixel pen is centred on the outline and reaches one pixel beyond it. Shrinking the
    // box by one on each side keeps the ring whole: at size 36 the box is 34 wide and the ring
    // ends exactly at the edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(QColor::fromRgba(ring_), 2));
    painter.setBrush(QColor::fromRgba(fill_));
    painter.drawEllipse(box);
    QFont font(app_theme::kPlayfair);
    font.setBold(true);
    font.setPixelSize(pointSize_);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(ink_));
    painter.drawText(box, Qt::AlignCenter, initials_);
  }

 private:
  QString initials_;
  QRgb fill_, ring_, ink_;
  int pointSize_;
};

// Lets the personAvatar hook supply the portrait and gives it the fallback to use when it has no
// picture. Without a scope or hook the fallback itself is shown. Whichever widget results is
// handed to the parent, which then owns it.
QWidget* avatarOf(GedcomProvider& trees, const GedcomIndividual& person, QWidget* fallback, int size, QWidget* parent) {
  QWidget* shown = fallback;
  if (AppScope* scope = AppScope::of(parent); scope && scope->screens().personAvatar) {
    shown = scope->screens().personAvatar(trees, person, size, fallback);
  }
  shown->setParent(parent);
  return shown;
}

}  // namespace

QWidget* personAvatarOrInitials(GedcomProvider& trees, const GedcomIndividual& person, int size, QRgb fill, QRgb ring,
                                QRgb ink, int pointSize, QWidget* parent) {
  auto* fallback =
      new InitialsCircle(QString::fromStdString(person.initials()), size, fill, ring, ink, pointSize, nullptr);
  return avatarOf(trees, person, fallback, size, parent);
}

// Builds one relative's tile and, alongside, fills lines_ with the texts that lines() returns: the
// name, the role line and, if there is one, the detail.
PersonTile::PersonTile(GedcomProvider& trees, const GedcomIndividual& relative, const Member& member,
                       std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), personId_(relative.id()), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("personTile"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("#personTile { background: %1; border-radius: 10px; }").arg(app_theme::css(ink::card)));
  addShadow(this);
  const ThemeData& theme = AppTheme::theme();
  const QRgb colour = roleColour(member.role, relative.sex());
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(10);
  row->addWidget(personAvatarOrInitials(trees, relative, 36, app_theme::withOpacity(colour, 0.15),
                                        app_theme::withOpacity(colour, 0.3), colour, 13, this),
                 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  QLabel* name = textLabel(QString::fromStdString(relative.fullName()), theme.text.titleSmall.withSize(14), this);
  name->setWordWrap(true);
  text->addWidget(name);
  lines_.push_back(name);
  auto* roleRow = new QHBoxLayout;
  roleRow->setSpacing(6);
  QLabel* role = textLabel(roleLabel(member.role, relative.sex()),
                           theme.text.labelSmall.withColour(ink::gold).withSize(11), this);
  roleRow->addWidget(role);
  // Gathers the same words as the labels of the role row. Any label added to the row must be added
  // here too, or lines() will no longer match what is seen.
  QString roleLine = role->text();
  if (member.badge) {
    QLabel* badge = textLabel(*member.badge, theme.text.labelSmall.withColour(ink::gold).withSize(10), this);
    badge->setObjectName(QStringLiteral("badge"));
    // Setting a style sheet replaces the old one, so the badge's rules are appended to the text
    // style the label already has.
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px; padding: 1px 6px;")
                                                   .arg(app_theme::css(app_theme::withOpacity(ink::gold, 0.12))));
    roleRow->addWidget(badge);
    roleLine += QStringLiteral(" ") + *member.badge;
  }
  if (const std::string lifespan = relative.lifespan(); !lifespan.empty()) {
    QLabel* life = textLabel(QStringLiteral("\u00b7 %1").arg(QString::fromStdString(lifespan)),
                             theme.text.labelSmall.withColour(ink::secondaryText).withSize(11), this);
    roleRow->addWidget(life);
    roleLine += QStringLiteral(" ") + life->text();
  }
  roleRow->addStretch(1);
  text->addLayout(roleRow);
  // The role row is spread over several labels, so this hidden one holds it as a single text for
  // lines(). A son with the badge "Adopted" and the lifespan "1900-1950" gives "Son Adopted ·
  // 1900-1950".
  auto* roleText = new QLabel(roleLine, this);
  roleText->hide();
  lines_.push_back(roleText);
  if (member.detail) {
    QLabel* detail = textLabel(*member.detail, theme.text.bodySmall.withColour(ink::secondaryText), this);
    QFont italic = detail->font();
    italic.setItalic(true);
    detail->setFont(italic);
    detail->setWordWrap(true);
    text->addWidget(detail);
    lines_.push_back(detail);
  }
  row->addLayout(text, 1);
  auto* chevron = new QLabel(this);
  chevron->setPixmap(app_theme::iconPixmap(QStringLiteral("chevron-right"), ink::muted, 18));
  row->addWidget(chevron, 0, Qt::AlignVCenter);
}

QStringList PersonTile::lines() const {
  QStringList shown;
  for (QLabel* line : lines_) shown << line->text();
  return shown;
}

void PersonTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void PersonTile::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onTap_) {
    onTap_();
    return;
  }
  QFrame::keyPressEvent(event);
}

// Builds a list of collapsible panels of which at most one is open. headers_, arrows_ and bodies_
// are filled together and share the panel's index, so they must stay the same length and order.
FamilyPanels::FamilyPanels(std::vector<Built> panels, std::optional<int> open,
                           std::function<void(std::optional<int>)> onOpen, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
  const ThemeData& theme = AppTheme::theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    QFrame* panel = card("familyPanel", ink::card, ink::hairline, this);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    const int index = static_cast<int>(i);
    // The handler captures the index by value, since the loop variable is gone by the time of a
    // click.
    auto* header = new TapCard([this, index] { toggle(index); }, panel);
    header->setObjectName(QStringLiteral("panelHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 12, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = textLabel(panels[i].title, theme.text.titleSmall.withSize(15), header);
    title->setWordWrap(true);
    titles->addWidget(title);
    if (panels[i].subtitle) {
      QLabel* subtitle = textLabel(*panels[i].subtitle, theme.text.bodySmall.withColour(ink::secondaryText), header);
      subtitle->setWordWrap(true);
      titles->addWidget(subtitle);
    }
    headerRow->addLayout(titles, 1);
    auto* arrow = new QLabel(header);
    headerRow->addWidget(arrow, 0, Qt::AlignVCenter);
    inside->addWidget(header);
    // The body arrives without a parent from addFamilies, and from here on the panel owns it.
    panels[i].body->setParent(panel);
    inside->addWidget(panels[i].body);
    column->addWidget(panel);
    headers_.push_back(header);
    arrows_.push_back(arrow);
    bodies_.push_back(panels[i].body);
  }
  // A remembered index can lie past the end, for instance 3 when there are two panels, and then
  // everything starts closed. Calling show directly, not toggle, avoids reporting the starting
  // state back to the owner as if the user had clicked.
  show(open && *open < count() ? open : std::nullopt);
}

// Clicking the open panel closes it, and clicking another opens that one and closes the first. The
// owner is told after the change, with an empty value when nothing is open.
void FamilyPanels::toggle(int index) {
  show(open_ == index ? std::nullopt : std::optional<int>(index));
  if (onOpen_) onOpen_(open_);
}

void FamilyPanels::show(std::optional<int> open) {
  open_ = open;
  for (int i = 0; i < count(); ++i) {
    // An empty open_ equals no index, so every panel comes out closed. Going through the whole
    // list is what closes the one that was open before.
    const bool isOpen = open_ == i;
    bodies_[i]->setVisible(isOpen);
    arrows_[i]->setPixmap(
        app_theme::iconPixmap(isOpen ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), ink::muted, 18));
  }
}

// Lays the sections out from top to bottom. The person's own data needs no tree, but the families
// do, so that part is skipped while no document is open.
PersonBody::PersonBody(GedcomProvider& trees, const GedcomIndividual& person, std::optional<int> openPanel,
                       std::function<void(std::optional<int>)> onOpenPanel, QWidget* parent)
    : QWidget(parent), trees_(trees), openPanel_(openPanel), onOpenPanel_(std::move(onOpenPanel)) {
  setObjectName(QStringLiteral("personBody"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 0);
  column->setSpacing(16);
  addSections(column, person);
  if (trees.document()) addFamilies(column, person, *trees.document());
  if (person.notes() && !person.notes()->empty()) {
    column->addWidget(new HeritageDivider(QStringLiteral("Notes"), this));
    QFrame* box = card("notesBox", ink::card, ink::hairline, this);
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(14, 12, 14, 12);
    QLabel* notes = textLabel(QString::fromStdString(*person.notes()), AppTheme::theme().text.bodyMedium, box, true);
    notes->setObjectName(QStringLiteral("notes"));
    notes->setWordWrap(true);
    QFont italic(app_theme::kLato);
    italic.setPixelSize(14);
    italic.setItalic(true);
    notes->setFont(italic);
    notes->setText(notes->text());
    inside->addWidget(notes);
    column->addWidget(box);
  }
  QLabel* id = textLabel(QStringLiteral("GEDCOM ID: %1").arg(QString::fromStdString(person.id())),
                         AppTheme::theme().text.labelSmall.withColour(ink::muted), this, true);
  id->setObjectName(QStringLiteral("gedcomId"));
  column->addWidget(id);
  column->addSpacing(16);
  // Takes up the spare height, so that on a tall window the sections keep their size and stay at
  // the top.
  column->addStretch(1);
}

void PersonBody::addSections(QVBoxLayout* column, const GedcomIndividual& person) {
  const ThemeData& theme = AppTheme::theme();
  const bool editable = !trees_.sharedView();
  // Managing photos takes three things: a view that is not shared, an open document and a storage
  // that accepts imports. The storage is fetched for this one question and released again at the
  // end of the block.
  bool mayManage = false;
  if (editable && trees_.document()) {
    const std::unique_ptr<MediaStorage> storage = trees_.mediaStorage();
    mayManage = storage && storage->canImport();
  }
  const Sections shown = sectionsFor(person, mayManage);
  // Builds a birth or death tile and appends it to the column. It captures by reference, so it may
  // be called only while this method is running.
  const auto eventTile = [&](const GedcomEvent& event, QRgb colour) {
    // The border has the colour of the background and so does not show. The shadow marks the edge
    // instead.
    QFrame* tile = card("eventTile", ink::card, ink::card, this);
    addShadow(tile);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* bar = new QWidget(tile);
    bar->setFixedSize(3, 36);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(app_theme::css(colour)));
    row->addWidget(bar, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    if (event.date() && !event.date()->empty()) {
      QLabel* date = textLabel(QString::fromStdString(*event.date()), theme.text.titleSmall.withSize(15), tile, true);
      date->setObjectName(QStringLiteral("eventDate"));
      text->addWidget(date);
    }
    if (event.place() && !event.place()->empty()) {
      QLabel* place =
          textLabel(QString::fromStdString(*event.place()), theme.text.bodySmall.withSize(13), tile, true);
      place->setObjectName(QStringLiteral("eventPlace"));
      place->setWordWrap(true);
      text->addWidget(place);
    }
    row->addLayout(text, 1);
    column->addWidget(tile);
  };
  if (shown.birth) {
    column->addWidget(new SectionLabel(QStringLiteral("Birth"), QStringLiteral("baby-carriage"), this));
    // The event may be dereferenced here because sectionsFor sets birth only for a record that
    // exists. The death tile below relies on the same rule.
    eventTile(*person.birth(), kBirthColour);
  }
  if (shown.death != DeathShown::none) {
    column->addWidget(new SectionLabel(QStringLiteral("Death"), QStringLiteral("flower"), this));
    if (shown.death == DeathShown::event) {
      eventTile(*person.death(), kDeathColour);
    } else {
      QFrame* tile = card("infoTile", ink::card, ink::hairline, this);
      auto* row = new QHBoxLayout(tile);
      row->setContentsMargins(12, 10, 12, 10);
      row->setSpacing(8);
      row->addWidget(textLabel(QStringLiteral("Deceased"), theme.text.labelSmall.withColour(ink::muted), tile));
      QLabel* value = textLabel(QStringLiteral("Date unknown"), theme.text.bodyMedium, tile);
      QFont italic = value->font();
      italic.setItalic(true);
      value->setFont(italic);
      row->addWidget(value);
      row->addStretch(1);
      column->addWidget(tile);
    }
  }
  if (shown.photos) {
    column->addWidget(new HeritageDivider(kPhotos, this));
    if (shown.gallery) {
      auto* strip = new QScrollArea(this);
      strip->setObjectName(QStringLiteral("mediaStrip"));
      strip->setFrameShape(QFrame::NoFrame);
      // The strip is as high as a thumbnail, 108, plus the scroll bar, so the bar does not cover
      // the bottom of the pictures when it appears.
      strip->setFixedHeight(108 + strip->horizontalScrollBar()->sizeHint().height());
      strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // The row must keep its own width to be scrolled sideways. That is also why it is sized with
      // adjustSize, after the thumbnails are in, before being handed to the scroll area, which
      // then owns it.
      strip->setWidgetResizable(false);
      auto* row = new QWidget;
      row->setStyleSheet(QStringLiteral("background: transparent;"));
      auto* thumbs = new QHBoxLayout(row);
      thumbs->setContentsMargins(0, 0, 0, 0);
      thumbs->setSpacing(10);
      const std::optional<std::string> folder = trees_.gedcomDirectory();
      for (const GedcomMedia& media : person.media()) thumbs->addWidget(thumbnail(media, folder, row));
      row->adjustSize();
      strip->setWidget(row);
      column->addWidget(strip);
    }
    if (shown.photoButton != PhotoButton::none) {
      auto* button = new QPushButton(label(shown.photoButton), this);
      button->setObjectName(QStringLiteral("photosButton"));
      button->setProperty("variant", QStringLiteral("text"));
      button->setIcon(app_theme::icon(
          shown.photoButton == PhotoButton::add ? QStringLiteral("photo-plus") : QStringLiteral("pencil"), ink::brown,
          18));
      // The id is copied for the click handler, because the person is only a reference into the
      // tree and may be gone by the time of the click.
      const std::string id = person.id();
      connect(button, &QPushButton::clicked, this, [this, id] {
        if (AppScope* scope = AppScope::of(this); scope && scope->screens().manageMedia) {
          push(scope->screens().manageMedia(trees_, id));
        }
      });
      column->addWidget(button, 0, Qt::AlignLeft);
    }
  }
}

// Builds one picture of the strip. What a tap does is settled now, from the state of the file at
// this moment, so a file found or lost later changes the tap only when the tile is built again.
QWidget* PersonBody::thumbnail(const GedcomMedia& media, const std::optional<std::string>& folder, QWidget* parent) {
  const ThumbTap tap = thumbTap(media_view::fileMissing(media, folder), media_view::mediaIsViewable(media));
  GedcomProvider* trees = &trees_;
  auto* tile = new TapCard(
      [this, tap, media, folder, trees] {
        AppScope* scope = AppScope::of(this);
        if (!scope) return;
        if (tap == ThumbTap::locate && scope->screens().locateMissingMedia) {
          // This lambda is a coroutine and captures nothing on purpose. Parameters are copied into
          // the coroutine's frame and last until it ends, while captures would vanish with the
          // temporary lambda at the first suspension. New data it needs must therefore be passed
          // as a parameter.
          [](QWidget* context, std::function<QCoro::Task<bool>(QWidget*, GedcomProvider&, const GedcomMedia&)> locate,
             GedcomProvider* provider, GedcomMedia item) -> QCoro::Task<void> {
            // Nothing awaits the task, so an exception leaving the coroutine would reach no
            // caller.
            try {
              co_await locate(context, *provider, item);
            } catch (...) {
              // The lookup shows its own failures.
            }
          }(this, scope->screens().locateMissingMedia, trees, media);
        } else if (tap == ThumbTap::view && scope->screens().mediaViewer) {
          // The viewer fills the window: it goes on the outermost stack.
          PageStack* stack = PageStack::of(this);
          while (stack && PageStack::of(stack)) stack = PageStack::of(stack);
          // The viewer is created only once a stack is found, so unlike in push there is no unused
          // page to delete.
          if (stack) stack->pushPage(scope->screens().mediaViewer(media, folder));
        }
      },
      parent);
  tile->setObjectName(QStringLiteral("mediaThumb"));
  tile->setFixedSize(108, 108);
  tile->setStyleSheet(QStringLiteral("#mediaThumb { background: %1; border-radius: 10px; }").arg(app_theme::css(ink::headerBand)));
  QPainterPath round;
  round.addRoundedRect(QRectF(0, 0, 108, 108), 10, 10);
  // The rounded corners of the style sheet shape the background alone, and the square picture on
  // top would cover them. The mask cuts the tile together with its children.
  tile->setMask(QRegion(round.toFillPolygon().toPolygon()));
  QWidget* image = media_view::buildMediaImage(media, folder, media_view::Fit::cover, media_view::deviceBox(QSize(108, 108)));
  image->setParent(tile);
  image->setGeometry(0, 0, 108, 108);
  if (media.title() && !media.title()->empty()) {
    // The caption is created after the picture and so lies above it. It fills the lowest 18 of the
    // 108 pixels, starting at 90.
    auto* caption = new ElidedLabel(tile);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setStyleSheet(QStringLiteral("color: white; font-size: 10px; background: rgba(0,0,0,0.45); padding: 0 6px;"));
    caption->setGeometry(0, 108 - 18, 108, 18);
    caption->setFullText(QString::fromStdString(*media.title()));
  }
  thumbs_.push_back(tile);
  return tile;
}

// Turns the description from familySection into widgets. panels_ is set only if there is at least
// one panel, so a section with buttons alone leaves it as it was.
void PersonBody::addFamilies(QVBoxLayout* column, const GedcomIndividual& person, const GedcomDocument& tree) {
  const FamilySection section = familySection(tree, person, !trees_.sharedView());
  if (!section.shown) return;
  column->addWidget(new HeritageDivider(kFamilies, this));
  if (!section.panels.empty()) {
    std::vector<FamilyPanels::Built> built;
    for (const Panel& panel : section.panels) {
      auto* body = new QWidget;
      auto* members = new QVBoxLayout(body);
      members->setContentsMargins(12, 0, 12, 12);
      members->setSpacing(6);
      // These flags put each heading once, before the first member of its kind. That works because
      // the panel lists parents before siblings and the partner before the children.
      bool siblingsLabelled = false, childrenLabelled = false;
      for (const Member& member : panel.members) {
        const GedcomIndividual* relative = tree.individuals().find(member.personId);
        if (!relative) continue;
        if (member.role == Role::sibling && !siblingsLabelled) {
          members->addWidget(new SectionLabel(QStringLiteral("Siblings"), QStringLiteral("users"), body));
          siblingsLabelled = true;
        }
        if (member.role == Role::child && !childrenLabelled) {
          members->addWidget(new SectionLabel(QStringLiteral("Children"), QStringLiteral("mood-kid"), body));
          childrenLabelled = true;
        }
        // The panel description is a local value that ends with this method, so the tile's handler
        // keeps its own copy of the id.
        const std::string id = member.personId;
        members->addWidget(
            new PersonTile(trees_, *relative, member, [this, id] { dashboard_screen::openPerson(this, id); }, body));
      }
      if (!panel.actions.empty()) {
        auto* line = new QFrame(body);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(ink::divider)));
        members->addWidget(line);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(4);
        for (const AddRelative& add : panel.actions) actions->addWidget(addRelativeButton(add, body));
        actions->addStretch(1);
        members->addLayout(actions);
      }
      built.push_back({panel.title, panel.subtitle, body});
    }
    panels_ = new FamilyPanels(std::move(built), openPanel_, onOpenPanel_, this);
    column->addWidget(panels_);
  }
  // These are the buttons that belong to no panel. They are children of the body itself and stay
  // visible whichever panel is open.
  for (const AddRelative& add : section.below) column->addWidget(addRelativeButton(add, this), 0, Qt::AlignLeft);
}

QPushButton* PersonBody::addRelativeButton(const AddRelative& add, QWidget* parent) {
  auto* button = new QPushButton(label(add.kind), parent);
  button->setObjectName(QStringLiteral("addRelative"));
  button->setProperty("variant", QStringLiteral("text"));
  button->setIcon(app_theme::icon(icon(add.kind), ink::brown, 18));
  button->setIconSize(QSize(18, 18));
  // The handler keeps a copy of the intent, since the description it comes from does not outlive
  // addFamilies. Each click opens a form with the same prefilled values.
  PersonFormIntent intent = add.intent;
  connect(button, &QPushButton::clicked, this, [this, intent] {
    if (AppScope* scope = AppScope::of(this); scope && scope->screens().addPerson) {
      push(scope->screens().addPerson(intent));
    }
  });
  return button;
}

// Takes over the page it is given: the nearest page stack gets it, and without a stack it is
// deleted here. Callers must not use the pointer afterwards.
void PersonBody::push(QWidget* page) {
  if (PageStack* stack = PageStack::of(this)) {
    stack->pushPage(page);
  } else {
    delete page;
  }
}

// Finds the add buttons by object name at any depth, both in the panels, closed ones included, and
// below them. The photos button has another name and is left out.
std::vector<QPushButton*> PersonBody::buttons() const {
  const QList<QPushButton*> all = findChildren<QPushButton*>(QStringLiteral("addRelative"));
  return {all.begin(), all.end()};
}

// Searches by type through the whole body, so tiles in closed panels are returned as well as the
// visible ones.
std::vector<PersonTile*> PersonBody::tiles() const {
  const QList<PersonTile*> all = findChildren<PersonTile*>();
  return {all.begin(), all.end()};
}
