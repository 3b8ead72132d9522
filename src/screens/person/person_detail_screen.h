#pragma once
// The person page: a header band (Back, portrait, names, sex and lifespan,
// how the person is related to the user's own person; "Set as me", and while
// the tree may be edited "Edit" and a menu with "Clip from here…" and
// "Delete Person") over the tabs "Details", "Family Tree" and "Timeline".
// Everything shown is read from the open tree again at every change; an id
// the tree does not hold shows "This person no longer exists." under
// "Person". `person_page` holds the texts and decisions that need no widget.
#include <QCoro/QCoroTask>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class FamilyPanels;
class GedcomDocument;
class GedcomIndividual;
class GedcomProvider;
class LifeTimelineView;
class PersonBody;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace person_page {

inline const QString kTitle = QStringLiteral("Person");
inline const QString kMissing = QStringLiteral("This person no longer exists.");
inline const QString kConnected = QStringLiteral("How you're connected");
inline const QString kNoConnection = QStringLiteral("No connection found.");
inline const QString kDeleteText = QStringLiteral("This will permanently remove this person from the family tree.");
inline const QString kSetAsMe = QStringLiteral("Set as me");
inline const QString kThisIsYou = QStringLiteral("This is you (tap to clear)");
inline const QString kClip = QStringLiteral("Clip from here\u2026");
inline const QString kDeletePerson = QStringLiteral("Delete Person");

enum class Tab { details, familyTree, timeline };
QString label(Tab tab);

// "Male", "Female" or "Unknown sex".
QString sexText(const std::optional<std::string>& sex);
QString sexIcon(const std::optional<std::string>& sex);

// "You" for the own person, "Your " and what the engine calls the person
// from the own person, or none (no own person, no tree, no path).
std::optional<QString> relationshipLabel(const GedcomDocument* tree, const std::optional<std::string>& meId,
                                         const std::string& personId);

// One entry of the "How you're connected" list: a name in bold and a line
// beneath it.
struct PathEntry {
  QString name;
  QString line;
};
// The own person ("you" beneath; "You" when the tree lacks them), then one
// entry per hop (its term, and "  ·  " and the family's id when it has one);
// `noConnection` when the path is empty.
struct Connection {
  std::vector<PathEntry> entries;
  bool noConnection = false;
};
Connection connectionPath(const GedcomDocument& tree, const std::string& meId, const std::string& personId);

// "Delete <full name>?".
QString deleteTitle(const GedcomIndividual& person);

}  // namespace person_page

class PersonDetailScreen : public QWidget {
  Q_OBJECT

 public:
  PersonDetailScreen(GedcomProvider& trees, std::string personId, QWidget* parent = nullptr);

  const std::string& personId() const { return personId_; }
  bool showsMissing() const;
  QTabBar* tabBar() const { return tabs_; }
  person_page::Tab currentTab() const;
  void selectTab(person_page::Tab tab);

  // The header's parts; null when not shown.
  QWidget* header() const { return header_; }
  QToolButton* backButton() const;
  QToolButton* meButton() const;
  QToolButton* editButton() const;
  QToolButton* menuButton() const;
  QMenu* menu() const;
  // The header's texts as shown, in order, and the relationship label.
  QStringList headerTexts() const;
  QString relationshipText() const;
  QWidget* relationshipRow() const;
  PersonBody* body() const;
  LifeTimelineView* timeline() const;
  QWidget* familyChart() const { return chart_; }
  int rebuilds() const { return rebuilds_; }

  // The actions, as the header runs them.
  void toggleMe();
  void edit();
  void clip();
  QCoro::Task<void> confirmDelete();
  QCoro::Task<void> showRelationshipPath();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void buildHeader(const GedcomIndividual& person);
  void buildTab(int index);
  void showMissing();
  void followStack();
  void openPerson(const std::string& id);
  void push(QWidget* page);

  GedcomProvider& trees_;
  std::string personId_;
  bool recorded_ = false;
  int rebuilds_ = 0;
  QStackedLayout* frames_;
  QWidget* missing_ = nullptr;
  QWidget* content_;
  QVBoxLayout* headerHolder_;
  QWidget* header_ = nullptr;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  QScrollArea* details_;
  QWidget* treeHolder_;
  QWidget* chart_ = nullptr;
  QWidget* timelineHolder_;
  LifeTimelineView* timeline_ = nullptr;
  // Tabs built from an older tree, built again when shown.
  std::vector<bool> stale_{true, true, true};
  std::optional<int> openPanel_{0};
  QPointer<class PageStack> stack_;
};
