#pragma once
// The clipping page: the people a clipping is about, how far it reaches from
// them, what comes out (counts, cut links, unconnected pieces, every member
// with a box to tick anybody in or out by hand), and the export as a genealogy
// document. `ClippingState` holds the page's choices and computes the
// clipping, cached by the tree object and the rule; `TreeClippingScreen`
// shows it.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/shell/shell_screens.h"
#include "widgets/posted_call.h"
#include "tools/tree_clipping.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The page's choices and its cached clipping, without widgets.
class ClippingState {
 public:
  // How the rule is applied; tests count the calls.
  struct Tools {
    std::function<PersonIdSet(const GedcomDocument&, const ClippingRule&)> resolve;
    std::function<ClippingResult(const GedcomDocument&, const PersonIdSet&)> clip;
  };
  enum class Badge { none, about, byHand };

  explicit ClippingState(std::optional<std::string> seedId = std::nullopt, Tools tools = {});

  // On the first call only: the starting seed (`seedId`, else `meId`) when it
  // names a person of the tree.
  void seedOnce(const GedcomDocument& tree, const std::optional<std::string>& meId);
  // The clipping of the tree; none while there is no seed. Resolving and
  // cutting run only when the tree object or the rule key changed.
  const ClippingResult* clipping(const GedcomDocument& tree);
  // Who goes into the clipping: the rule's people, plus those ticked in,
  // minus those ticked out that are not seeds.
  PersonIdSet selection(const GedcomDocument& tree) const;
  ClippingRule rule() const;
  // The seven parts that decide the clipping; the order of picking and
  // ticking does not count.
  std::string ruleKey() const;

  void addSeed(const std::string& id) { seeds_.insert(id); }
  void removeSeed(const std::string& id) { seeds_.erase(id); }
  // A hand tick (true) or untick (false).
  void toggle(const std::string& id, bool ticked);
  void setAncestors(int value) { ancestors_ = value; }
  void setDescendants(int value) { descendants_ = value; }
  void setSiblings(bool on) { siblings_ = on; }
  void setSpouses(bool on) { spouses_ = on; }
  void setThumbnails(bool on) { thumbnails_ = on; }
  void setShowEveryone(bool on) { showEveryone_ = on; }
  void setQuery(std::string query) { query_ = std::move(query); }
  void setExporting(bool on) { exporting_ = on; }

  const PersonIdSet& seeds() const { return seeds_; }
  const PersonIdSet& added() const { return added_; }
  const PersonIdSet& removed() const { return removed_; }
  int ancestors() const { return ancestors_; }
  int descendants() const { return descendants_; }
  bool siblings() const { return siblings_; }
  bool spouses() const { return spouses_; }
  bool thumbnails() const { return thumbnails_; }
  bool showEveryone() const { return showEveryone_; }
  bool exporting() const { return exporting_; }
  const std::string& query() const { return query_; }

  // The seeds that are people of the tree, by sort name (the chips).
  std::vector<GedcomIndividual> seedPeople(const GedcomDocument& tree) const;
  // The tree's people by sort name less the seeds (the picker).
  std::vector<GedcomIndividual> pickable(const GedcomDocument& tree) const;
  // The rows of the member list: the clipping's people, or everyone, whose
  // full name holds the trimmed, lower-cased query. The people in name order
  // and their lower-cased names are kept while the people are the same, so a
  // keystroke only walks prepared names.
  std::vector<GedcomIndividual> members(const GedcomDocument& tree, const ClippingResult& clipping) const;
  Badge badge(const std::string& id) const;
  // "A clipping of <tree>: <seeds in the order added> with <rule>."
  std::string scopeNote(const GedcomDocument& tree) const;

 private:
  std::optional<std::string> seedId_;
  Tools tools_;
  PersonIdSet seeds_, added_, removed_;
  int ancestors_ = 2;
  int descendants_ = 2;
  bool siblings_ = true;
  bool spouses_ = true;
  bool thumbnails_ = false;
  bool seeded_ = false;
  bool exporting_ = false;
  // The tree itself is kept, so that a later tree can never be taken for it.
  std::optional<GedcomDocument> cacheDocument_;
  std::optional<std::string> cacheKey_;
  std::optional<ClippingResult> cacheResult_;
  PersonIdSet resolved_;
  bool showEveryone_ = false;
  std::string query_;
  // The people of one document by sort name with their lower-cased full
  // names. The document is kept, so that its people cannot be taken for
  // those of a later document at the same address.
  struct MemberIndex {
    GedcomDocument document;
    std::vector<GedcomIndividual> sorted;
    std::vector<std::string> names;
  };
  // The whole tree's and the clipping's.
  mutable std::optional<MemberIndex> everyoneIndex_, clippedIndex_;
};

namespace tree_clipping_screen {

// The tree's name, or "New Family Tree".
QString treeName(const GedcomDocument& tree);
QString seedCountText(std::size_t seeds);
QString previewSubtitle(const ClippingResult* clipping, std::size_t total);
// The note on links cut at the edge; empty without any.
QString cutLinksNote(std::size_t cutLinks);
// The warning on unconnected pieces; empty for one piece or none.
QString piecesWarning(std::size_t pieces);
QString exportLabel(const ClippingResult* clipping);
bool exportEnabled(const ClippingResult* clipping, bool exporting);
QString searchHint(bool showEveryone);
// The thumbnails switch is offered for a genealogy document with pictures.
bool offersThumbnails(bool pvoxTree, bool hasMedia);
inline constexpr int kErrorMs = 4000;
inline constexpr int kDoneMs = 5000;

}  // namespace tree_clipping_screen

class TreeClippingScreen : public QWidget, public PanePage {
  Q_OBJECT

 public:
  TreeClippingScreen(GedcomProvider& trees, std::optional<std::string> seedId = std::nullopt,
                     ClippingState::Tools tools = {}, QWidget* parent = nullptr);

  // Rebuilds on a later turn; requests before it runs make one rebuild.
  void refresh() override;
  void rebuild();
  ClippingState& state() { return state_; }
  bool showsNoDocument() const;
  bool backShown() const;
  QPushButton* exportButton() const { return export_; }
  QLineEdit* searchField() const { return search_; }
  // The seed picker; the person picked, none when closed otherwise.
  QCoro::Task<void> addSeed();
  QCoro::Task<void> exportClipping();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void updateBack();
  void build();
  QWidget* card(const QString& icon, const QString& title, const QString& subtitle, QWidget* content,
                const char* name);
  QWidget* seedList(const GedcomDocument& tree);
  QWidget* reach();
  QWidget* preview(const GedcomDocument& tree, const ClippingResult* clipping);
  QWidget* memberList(const GedcomDocument& tree, const ClippingResult& clipping);
  QWidget* generationRow(const QString& title, const QString& subtitle, int value, std::function<void(int)> onChanged);
  QWidget* switchRow(const QString& title, const QString& subtitle, bool value, std::function<void(bool)> onChanged,
                     const char* name);
  QWidget* note(const QString& text, bool warning, const char* name);
  // A state update: change, then rebuild on a later turn.
  void update(const std::function<void()>& change);

  GedcomProvider& trees_;
  ClippingState state_;
  QScrollArea* scroll_ = nullptr;
  QWidget* frame_ = nullptr;
  class QToolButton* back_ = nullptr;
  QPushButton* export_ = nullptr;
  QLineEdit* search_ = nullptr;
  class QListView* members_ = nullptr;
  PostedCall rebuildLater_{this, [this] { rebuild(); }};
};
