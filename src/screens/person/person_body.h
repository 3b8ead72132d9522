#pragma once
// The "Details" tab of the person page: birth, death, photos, the families
// as an accordion of panels whose tiles open relatives, the notes and the
// GEDCOM id; while the tree may be edited, the buttons that add photos and
// relatives. `person_body` holds what needs no widget: which sections show,
// the panels with their tiles and actions, the badges and the form intents.
#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "screens/shell/shell_screens.h"

class GedcomProvider;
class QVBoxLayout;

namespace person_body {

inline constexpr QRgb kBlue = 0xFF4A6FA5;
inline constexpr QRgb kRose = 0xFF9B4A6A;
inline constexpr QRgb kBirthColour = 0xFF4A6FA5;
inline constexpr QRgb kDeathColour = 0xFF9B2335;

// The sex a partner of someone of this sex starts with: "F" for "M", "M" for
// "F", none for anything else.
std::optional<std::string> oppositeSex(const std::optional<std::string>& sex);

enum class Role { father, mother, sibling, spouse, child };
// "Father", "Mother", "Brother"/"Sister"/"Sibling", "Spouse",
// "Son"/"Daughter"/"Child" by the relative's sex.
QString roleLabel(Role role, const std::optional<std::string>& sex);
// Blue for fathers and for men in the other roles, rose otherwise.
QRgb roleColour(Role role, const std::optional<std::string>& sex);

// The badge of a parent-child pair of the family: none for a presumed birth
// (stored or not), the basis's label, or an unknown code as stored.
std::optional<QString> parentageBadge(const GedcomFamily& family, const std::string& parentId,
                                      const std::string& childId);
// The badge of a union: none for none or "undetermined", the formality's
// label, or an unknown code as stored.
std::optional<QString> formalityBadge(const std::optional<std::string>& formality);

// One relative's tile.
struct Member {
  Role role;
  std::string personId;
  std::optional<QString> badge;
  // The marriage summary of a spouse.
  std::optional<QString> detail;
};

enum class AddKind { sibling, father, mother, child, spouse };
QString label(AddKind kind);
QString icon(AddKind kind);

// An add-relative button and the form it opens.
struct AddRelative {
  AddKind kind;
  PersonFormIntent intent;
};

struct Panel {
  QString title;
  std::optional<QString> subtitle;
  // Parents then siblings, or the partner then the children.
  std::vector<Member> members;
  std::vector<AddRelative> actions;
};

// The families section: left out entirely (`shown` false) when there is no
// panel and the tree is view-only; else the panels and the buttons below.
struct FamilySection {
  bool shown = false;
  std::vector<Panel> panels;
  std::vector<AddRelative> below;
};
FamilySection familySection(const GedcomDocument& tree, const GedcomIndividual& person, bool editable);

// What the tab shows above the families.
enum class DeathShown { none, event, unknownDate };
enum class PhotoButton { none, add, manage };
struct Sections {
  bool birth = false;
  DeathShown death = DeathShown::none;
  // The "Photos & Media" heading, the strip of pictures, the button.
  bool photos = false;
  bool gallery = false;
  PhotoButton photoButton = PhotoButton::none;
  bool notes = false;
};
Sections sectionsFor(const GedcomIndividual& person, bool mayManagePhotos);
QString label(PhotoButton button);

// What a tap on a thumbnail does, chosen when it is built.
enum class ThumbTap { locate, view, nothing };
ThumbTap thumbTap(bool fileMissing, bool viewable);

inline const QString kFamilies = QStringLiteral("Families");
inline const QString kPhotos = QStringLiteral("Photos & Media");

}  // namespace person_body

// The person's portrait through the `personAvatar` entry, else a circle
// `size` across filled with `fill`, ringed with `ring` and showing the
// initials in `ink`, bold Playfair Display `pixelSize`.
QWidget* personAvatarOrInitials(GedcomProvider& trees, const GedcomIndividual& person, int size, QRgb fill, QRgb ring,
                                QRgb ink, int pixelSize, QWidget* parent);

// A relative's tile: avatar, name, role, badge, lifespan and detail, and a
// chevron; a click opens the relative's page.
class PersonTile : public QFrame {
  Q_OBJECT

 public:
  PersonTile(GedcomProvider& trees, const GedcomIndividual& relative, const person_body::Member& member,
             std::function<void()> onTap, QWidget* parent = nullptr);
  const std::string& personId() const { return personId_; }
  // The name, the role line and the detail line as shown.
  QStringList lines() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string personId_;
  std::function<void()> onTap_;
  std::vector<class QLabel*> lines_;
};

// The accordion of family panels: a click on a header opens that panel and
// closes the open one; a click on the open one closes it.
class FamilyPanels : public QWidget {
  Q_OBJECT

 public:
  struct Built {
    QString title;
    std::optional<QString> subtitle;
    QWidget* body;
  };
  FamilyPanels(std::vector<Built> panels, std::optional<int> open, std::function<void(std::optional<int>)> onOpen,
               QWidget* parent = nullptr);
  std::optional<int> openPanel() const { return open_; }
  int count() const { return static_cast<int>(headers_.size()); }
  QWidget* header(int index) const { return headers_.at(index); }
  QWidget* body(int index) const { return bodies_.at(index); }
  void toggle(int index);

 private:
  void show(std::optional<int> open);
  std::vector<QWidget*> headers_;
  std::vector<class QLabel*> arrows_;
  std::vector<QWidget*> bodies_;
  std::optional<int> open_;
  std::function<void(std::optional<int>)> onOpen_;
};

// The tab's content for one person, built from the tree of the moment; the
// page builds it again after every change. `openPanel` is the accordion's open
// panel, which the page keeps across rebuilds.
class PersonBody : public QWidget {
  Q_OBJECT

 public:
  PersonBody(GedcomProvider& trees, const GedcomIndividual& person, std::optional<int> openPanel,
             std::function<void(std::optional<int>)> onOpenPanel, QWidget* parent = nullptr);

  FamilyPanels* panels() const { return panels_; }
  // The add-relative buttons below the panels and inside them, by label.
  std::vector<class QPushButton*> buttons() const;
  std::vector<PersonTile*> tiles() const;
  std::vector<QWidget*> thumbnails() const { return thumbs_; }

 private:
  void addSections(QVBoxLayout* column, const GedcomIndividual& person);
  void addFamilies(QVBoxLayout* column, const GedcomIndividual& person, const GedcomDocument& tree);
  QPushButton* addRelativeButton(const person_body::AddRelative& add, QWidget* parent);
  QWidget* thumbnail(const GedcomMedia& media, const std::optional<std::string>& folder, QWidget* parent);
  void push(QWidget* page);

  GedcomProvider& trees_;
  FamilyPanels* panels_ = nullptr;
  std::vector<QWidget*> thumbs_;
  std::optional<int> openPanel_;
  std::function<void(std::optional<int>)> onOpenPanel_;
};
