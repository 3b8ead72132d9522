#pragma once
// The one form on which the user adds a person to the open tree, or changes a
// person's names, sex, birth, death and notes. A new person can be linked at
// once: to the relatives an add-relative intent names (with a question about
// the union or the parentage), or, without one, to a father and a mother
// picked from the tree. The form reads the tree once to fill itself, changes
// it only through `GedcomProvider::addIndividual` and `updateIndividual`, and
// pops its page when the change is made. Leaving it with typed changes asks
// whether to save them. Its rules are `person_form`'s.
#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "screens/person/person_form.h"
#include "screens/shell/shell_screens.h"

class GedcomProvider;
class PaneScaffold;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;
class ShellAnimation;
class QVBoxLayout;

class AddEditPersonScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Field { givenName, surname, birthDate, birthPlace, birthTolerance, deathDate, deathPlace, deathTolerance };

  AddEditPersonScreen(GedcomProvider& trees, PersonFormIntent intent, QWidget* parent = nullptr);

  const PersonFormIntent& intent() const { return intent_; }
  bool editing() const { return intent_.personId.has_value(); }
  bool busy() const { return busy_; }
  // What the form holds now, as its fields and choices show it.
  person_form::Values values() const;

  // What the form shows.
  QString title() const;
  // The banner's line, empty without a banner.
  QString bannerText() const;
  // The error under the given-names field, empty when none shows.
  QString nameErrorText() const;
  bool toleranceShown(Field dateField) const;
  bool deathFieldsShown() const;
  // The relationship section's heading and the note under its dropdown;
  // empty when the section or the note is absent.
  QString relationshipHeading() const;
  QString relationshipNote() const;
  bool parentsShown() const;

  QLineEdit* field(Field which) const;
  QPlainTextEdit* notesField() const { return notes_; }
  QAbstractButton* sexChip(person_form::SexChip chip) const;
  // The chip's border colour as drawn now; it fades to the new look over
  // 150 ms when the selection changes.
  QRgb sexChipColour(person_form::SexChip chip) const;
  QAbstractButton* deceasedSwitch() const { return deceasedSwitch_; }
  QComboBox* relationshipDropdown() const { return relationship_; }
  QComboBox* parentDropdown(bool father) const { return father ? fatherList_ : motherList_; }
  QPushButton* saveAction() const { return saveAction_; }
  QPushButton* mainButton() const { return mainButton_; }

  // Validates and saves, as "Save" and the main button do; true when the
  // person was saved (the page is then popped).
  bool submit();
  // What the form holds differs from what it was filled with.
  bool hasChanges() const;

 private:
  QWidget* identitySection();
  QWidget* birthSection();
  QWidget* deathSection();
  QWidget* relationshipSection(const person_form::RelationshipQuestion& question);
  QWidget* parentsSection();
  QWidget* notesSection();
  QLineEdit* lineField(Field which, const QString& label, const QString& hint, QVBoxLayout* into);
  // Date and place side by side, and below them the tolerance field that
  // shows while the date is approximate.
  void eventFields(QVBoxLayout* into, QWidget* parent, Field date, const QString& dateHint, const QString& placeHint);
  void fill();
  // The chips' look for the sex held; `animate` fades to it.
  void showSex(bool animate = false);
  void paintChips();
  void setDeceased(bool on, bool animate);
  void showTolerances();
  void showRelationshipNote();
  void fillParents();
  void setBusy(bool on);
  // Before the page is dropped (Back, another section): with typed changes,
  // asks Save / Discard / Cancel; true when the page may go.
  QCoro::Task<bool> askToLeave();

  GedcomProvider& trees_;
  PersonFormIntent intent_;
  // The values the form was filled with: what an edit compares against.
  person_form::Values filled_;
  std::optional<std::string> sex_;
  bool deceased_ = false;
  std::optional<std::string> fatherId_;
  std::optional<std::string> motherId_;
  std::string parentageBasis_;
  std::string unionFormality_;
  bool busy_ = false;
  // The leave question is shown; and the user chose to discard the changes.
  bool asking_ = false;
  bool discarded_ = false;

  PaneScaffold* scaffold_ = nullptr;
  QLabel* banner_ = nullptr;
  QLineEdit* fields_[8] = {};
  QWidget* toleranceRows_[2] = {};
  QLabel* nameError_ = nullptr;
  QPushButton* chips_[3] = {};
  // Each chip's colours as the fade started and as it will end.
  struct ChipLook {
    QRgb fill = 0;
    QRgb border = 0;
    QRgb label = 0;
    QRgb icon = 0;
  };
  ChipLook chipFrom_[3];
  ChipLook chipTo_[3];
  ShellAnimation* chipFade_ = nullptr;
  QAbstractButton* deceasedSwitch_ = nullptr;
  QWidget* deathBlock_ = nullptr;
  QVariantAnimation* deathSize_ = nullptr;
  QLabel* relationshipHeading_ = nullptr;
  QComboBox* relationship_ = nullptr;
  QLabel* relationshipNote_ = nullptr;
  std::optional<person_form::RelationshipQuestion> question_;
  QWidget* parents_ = nullptr;
  QComboBox* fatherList_ = nullptr;
  QComboBox* motherList_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QPushButton* saveAction_ = nullptr;
  QPushButton* mainButton_ = nullptr;
};
