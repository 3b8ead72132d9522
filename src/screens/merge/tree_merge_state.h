#pragma once
// What the tree merge screen decides, without widgets: the plan on show, the
// side chosen for every conflicting field, the rejected values kept in change
// history, the custom values composed from both sides and the new people left
// out; with the composer's edits of a palette and its composition and the
// texts the screen shows. The screen renders this state and hands it to
// `GedcomProvider::applyMerge`.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_individual.h"
#include "tools/tree_merge_service.h"

namespace merge_composer {

// A field's value cut into components: a place at its commas, a note at its
// line ends, any other field at its white space; each part trimmed, empty
// parts dropped.
std::vector<std::string> extractComponents(std::string_view value, std::string_view field);
// Components joined back: ", " for a place, a line feed for a note, one blank
// otherwise.
std::string joinComponents(const std::vector<std::string>& components, std::string_view field);
// A place part not worth pre-selecting: one holding a bracket or a digit
// (a postcode such as "LS1 4AP"). False for every field but a place.
bool isPostcodeOrSuperfluous(std::string_view component, std::string_view field);

// The parts a composer offers (`palette`, in display order) and those chosen
// (`composition`, always in palette order). Every edit works on both lists.
struct Composition {
  std::vector<std::string> palette;
  std::vector<std::string> composition;

  // The palette of both values (current first, a component equal to an
  // earlier one ignoring case skipped) and its pre-selection: every part that
  // contains no other part and is not a postcode.
  static Composition initial(std::string_view currentValue, std::string_view incomingValue, std::string_view field);

  bool selected(std::size_t index) const;
  // Adds the palette item at `index` to the composition in palette order, or
  // removes it when it is there.
  void toggle(std::size_t index);
  // Moves the palette item at `from` to `to` (counted after its removal).
  void move(std::size_t from, std::size_t to);
  // A reorderable list's move: `to` is counted before the removal.
  void moveRow(std::size_t from, std::size_t to);
  // Appends the item at `dragged` to the item at `target` with a blank; the
  // joined item is selected exactly when the target was.
  void appendTo(std::size_t dragged, std::size_t target);
  // Splits the item at `index` after its word `word` into two items, both
  // selected when it was.
  void split(std::size_t index, std::size_t word);
  // The typed text becomes the composition, leading the palette; the items
  // that were not selected stay after it, unselected.
  void applyTyped(std::string_view text, std::string_view field);
  // Sorts the composition by palette position.
  void sortByPalette();
};

// The words of a chip's text, cut at its blanks.
std::vector<std::string> chipWords(std::string_view text);

}  // namespace merge_composer

namespace tree_merge {

// The key of a conflict's choice: the incoming person's id, ":" and the field.
std::string choiceKey(const MergePersonMatch& match, const MergeFieldConflict& conflict);
// The field a key names: its text after the last ":".
std::string fieldOfKey(std::string_view key);

// The incoming people without a match (the plan's own, not copies), sorted by
// lower-cased surname, then lower-cased given name (code unit order); equal
// ones keep the file's order.
std::vector<const GedcomIndividual*> newPeople(const TreeMergePlan& plan);
// Whether the incoming person `id` is one of the plan's new people.
bool isNewPerson(const TreeMergePlan& plan, const std::string& id);
// How many new people `newPeople` lists, without sorting them.
std::size_t newPeopleCount(const TreeMergePlan& plan);
// "2 OF 3 PEOPLE WILL BE ADDED", "0 OF 1 PERSON WILL BE ADDED".
std::string newPeopleHeading(std::size_t included, std::size_t listed);
// A new person's details: the lifespan, "b. <place>" and "d. <place>"
// joined by "   ·   "; empty when there is none.
std::string personDetails(const GedcomIndividual& person);
// "<current> ↔ <incoming>".
std::string matchTitle(const MergePersonMatch& match);
// Whether a card built for `shown` shows `next` as it is: the same people by
// id and title, the same conflicts with the same texts, in the same order.
bool sameCard(const MergePersonMatch& shown, const MergePersonMatch& next);

// What a choice switch shows for a set of sides.
enum class ShownChoice { left, both, right };
ShownChoice shownChoice(const MergeSides& sides);

// The arguments of the merge, as the screen hands them over.
struct MergeArguments {
  TreeMergeService::Choices choices;
  TreeMergeService::CustomValues customValues;
  TreeMergeService::KeySet excludedIds;
  TreeMergeService::KeySet historyKeys;
};

class MergeState {
 public:
  // The comparison a change of the normalisation runs (empty:
  // `TreeMergeService::compare`).
  using Compare = std::function<TreeMergePlan(const GedcomDocument& current, const GedcomDocument& incoming,
                                              const NormalizationOptions& options)>;

  // The state of a screen opened with `plan`: default choices, nothing else.
  explicit MergeState(TreeMergePlan plan, Compare compare = {});

  const TreeMergePlan& plan() const { return *plan_; }
  const TreeMergePlan& openedPlan() const { return *opened_; }
  // The plan on show, held: the same object until a re-comparison.
  std::shared_ptr<const TreeMergePlan> sharedPlan() const { return plan_; }
  const TreeMergeService::Choices& choices() const { return choices_; }
  const TreeMergeService::KeySet& historyKeys() const { return historyKeys_; }
  const TreeMergeService::KeySet& excludedIds() const { return excludedIds_; }
  const base::OrderedMap<std::string, merge_composer::Composition>& compositions() const { return compositions_; }
  std::optional<std::size_t> draggingIndex() const { return draggingIndex_; }
  const std::optional<std::string>& draggingKey() const { return draggingKey_; }

  // The default choices (each conflict's default side); everything else
  // cleared.
  void resetChoices();
  // Stores the sides; more than one side drops the history tick, and both
  // sides build the composer's palette the first time.
  void setChoice(const std::string& key, const MergeSides& sides, const MergeFieldConflict& conflict);
  // Ticks or unticks the history box; refused unless one side is chosen.
  bool setHistory(const std::string& key, bool keep);
  bool historyEnabled(const std::string& key) const;
  // Leaves the incoming person out of the new people, or takes them back.
  void toggleExcluded(const std::string& id);
  bool included(const std::string& id) const { return !excludedIds_.contains(id); }

  // The composer of a key, made from the conflict's values when it has none
  // (its first build); the same object until a re-comparison drops it.
  merge_composer::Composition& composer(const std::string& key, const MergeFieldConflict& conflict);
  merge_composer::Composition* findComposer(const std::string& key);
  void startDrag(std::size_t index, const std::string& key);
  void endDrag();
  // Whether a chip of `key` at `index` takes the chip being dragged.
  bool acceptsDrop(const std::string& key, std::size_t index) const;

  // Compares the opened plan's documents again with `options`: choices kept
  // by key, history ticks kept with one side, compositions kept only for a
  // conflict whose values did not change; left-out people stay.
  void updateNormalization(const NormalizationOptions& options);

  // The custom value of every key with both sides chosen and a composition.
  TreeMergeService::CustomValues customValues() const;
  MergeArguments mergeArguments() const;

 private:
  // The plan on show is the opened one, not a copy, until a re-comparison.
  std::shared_ptr<const TreeMergePlan> opened_;
  std::shared_ptr<const TreeMergePlan> plan_;
  Compare compare_;
  TreeMergeService::Choices choices_;
  TreeMergeService::KeySet historyKeys_;
  base::OrderedMap<std::string, merge_composer::Composition> compositions_;
  TreeMergeService::KeySet excludedIds_;
  std::optional<std::size_t> draggingIndex_;
  std::optional<std::string> draggingKey_;
};

}  // namespace tree_merge
