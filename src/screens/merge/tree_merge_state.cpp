/*
 * Holds the decisions behind a merge of two family trees and turns them into the arguments for
 * applying it. MergeState keeps a side or both sides per conflict, under a key of incoming id and
 * field. When both sides are kept, a Composition cuts the two values into a palette of parts, of
 * which the selected ones, in palette order, join into the merged text. Changing the normalisation
 * compares the opened documents afresh, then carries choices, history flags and compositions over
 * by key. The free functions supply the sorted new people and the texts shown for people and
 * matches.
 */
#include "screens/merge/tree_merge_state.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace merge_composer {

namespace {

bool isPlace(std::string_view field) { return field == "birthPlace" || field == "deathPlace"; }

// Cuts at every character `cut` says ends a part; parts trimmed, empty ones
// dropped. White space around a comma is trimmed with the part, which is what
// cutting at "\s*,\s*" and trimming gives.
template <typename Cut>
std::vector<std::string> cutInto(std::string_view value, Cut cut) {
  // The start index marks where the open part begins and at marks the separator just decoded, so
  // the separator belongs to neither part. Decoding whole characters lets cut recognise separators
  // longer than one byte.
  std::vector<std::string> parts;
  std::size_t start = 0;
  std::size_t pos = 0;
  const auto flush = [&](std::size_t end) {
    std::string part = base::trim(value.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
  };
  while (pos < value.size()) {
    const std::size_t at = pos;
    const char32_t cp = base::decodeUtf8(value, pos);
    if (cut(cp)) {
      flush(at);
      start = pos;
    }
  }
  // The last part has no separator after it and needs its own flush.
  flush(value.size());
  return parts;
}

std::string lower(std::string_view text) { return base::toLowerFull(text); }

bool containsText(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

void removeText(std::vector<std::string>& list, std::string_view text) {
  const auto it = std::find(list.begin(), list.end(), text);
  if (it != list.end()) list.erase(it);
}

}  // namespace

std::vector<std::string> extractComponents(std::string_view value, std::string_view field) {
  // A line ends at "\n" (a "\r" before it is trimmed with the line).
  if (field == "notes") return cutInto(value, [](char32_t cp) { return cp == U'\n'; });
  // "Leeds, , Yorkshire" gives "Leeds" and "Yorkshire": blanks inside a place part stay, and the
  // empty part between the commas goes.
  if (isPlace(field)) return cutInto(value, [](char32_t cp) { return cp == U','; });
  return cutInto(value, [](char32_t cp) { return base::isWhiteSpace(cp); });
}

// The counterpart of extractComponents: the separator must be one that function cuts at for the
// same field. An empty list gives an empty string.
std::string joinComponents(const std::vector<std::string>& components, std::string_view field) {
  const std::string_view separator = isPlace(field) ? ", " : field == "notes" ? "\n" : " ";
  std::string joined;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) joined += separator;
    joined += components[i];
  }
  return joined;
}

bool isPostcodeOrSuperfluous(std::string_view component, std::string_view field) {
  if (!isPlace(field)) return false;
  // A postcode group ("LS1") always holds a digit, so the digit test covers it.
  const std::string_view part = base::trimView(component);
  // Testing single bytes is enough, since UTF-8 uses no ASCII byte inside a longer character. One
  // digit or bracket anywhere marks the whole part, as in "Leeds LS1" or "(city)".
  return std::any_of(part.begin(), part.end(),
                     [](char c) { return c == '(' || c == ')' || (c >= '0' && c <= '9'); });
}

// Builds the palette from the current value's parts followed by the incoming ones, then preselects
// a subset. Parts that differ just in case count as one, and the first spelling wins. The
// composition can start empty, for example when a place's single part is a postcode.
Composition Composition::initial(std::string_view currentValue, std::string_view incomingValue,
                                 std::string_view field) {
  Composition c;
  std::vector<std::string> lowered;
  for (std::string_view value : {currentValue, incomingValue}) {
    for (std::string& part : extractComponents(value, field)) {
      std::string key = lower(part);
      if (containsText(lowered, key)) continue;
      // Pushed in step with the palette, so lowered[i] is the lower-case form of palette[i]; the
      // loop below relies on that.
      lowered.push_back(std::move(key));
      c.palette.push_back(std::move(part));
    }
  }
  for (std::size_t i = 0; i < c.palette.size(); ++i) {
    bool holdsShorter = false;
    for (std::size_t j = 0; j < c.palette.size() && !holdsShorter; ++j) {
      // A part that contains a shorter one is left unselected, so the same name is not written
      // twice. With "John" and "Johnny Paul" the palette is John, Johnny, Paul, and the
      // composition is John, Paul because "johnny" contains "john".
      holdsShorter = j != i && lowered[j].size() < lowered[i].size() && lowered[i].find(lowered[j]) != std::string::npos;
    }
    if (!holdsShorter && !isPostcodeOrSuperfluous(c.palette[i], field)) c.composition.push_back(c.palette[i]);
  }
  return c;
}

// Selection goes by text, not by position, so palette entries with equal text read as selected
// together. An index past the end is not selected.
bool Composition::selected(std::size_t index) const {
  return index < palette.size() && containsText(composition, palette[index]);
}

// Restores the rule that the composition follows the palette's order. A text missing from the
// palette ranks as palette.size() and sorts last, and equal ranks keep their order.
void Composition::sortByPalette() {
  const auto rank = [this](const std::string& text) {
    return static_cast<std::size_t>(std::find(palette.begin(), palette.end(), text) - palette.begin());
  };
  std::stable_sort(composition.begin(), composition.end(),
                   [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
}

// Deselecting leaves the part in the palette, from where it can be selected again. An index past
// the end changes nothing.
void Composition::toggle(std::size_t index) {
  if (index >= palette.size()) return;
  const std::string text = palette[index];
  if (containsText(composition, text)) {
    removeText(composition, text);
    return;
  }
  // Its place: after every selected item that stands before it in the palette.
  std::size_t at = 0;
  for (const std::string& item : composition) {
    const auto found = std::find(palette.begin(), palette.end(), item);
    // With palette A, B, C, D and A and D selected, toggling C counts A (0 < 2) but not D (3), so
    // C goes in at 1 and gives A, C, D.
    if (static_cast<std::size_t>(found - palette.begin()) < index) ++at;
  }
  composition.insert(composition.begin() + static_cast<std::ptrdiff_t>(at), text);
}

// The target index counts in the list after the item has been taken out, so moving 0 to 2 in A, B,
// C gives B, C, A. A target past the end is cut to the end.
void Composition::move(std::size_t from, std::size_t to) {
  if (from >= palette.size() || from == to) return;
  std::string item = std::move(palette[from]);
  palette.erase(palette.begin() + static_cast<std::ptrdiff_t>(from));
  palette.insert(palette.begin() + static_cast<std::ptrdiff_t>(std::min(to, palette.size())), std::move(item));
  sortByPalette();
}

// Here the target is a gap in the list before removal. Taking out an item above the gap shifts it
// up by one: from 0 to 2 in A, B, C becomes move(0, 1) and gives B, A, C. A drop just below the
// item itself changes nothing.
void Composition::moveRow(std::size_t from, std::size_t to) { move(from, from < to ? to - 1 : to); }

// Joins the dragged part behind the target with a blank and leaves one palette entry in the
// target's place. The joined part is selected exactly when the target was; whether the dragged
// part was selected does not count.
void Composition::appendTo(std::size_t dragged, std::size_t target) {
  if (dragged >= palette.size() || target >= palette.size() || dragged == target) return;
  const std::string draggedText = palette[dragged];
  palette.erase(palette.begin() + static_cast<std::ptrdiff_t>(dragged));
  // The erase has shifted later entries down by one. Dragging 0 onto 1 in Mary, Ann, Lee leaves
  // Ann, Lee, so the target is now at 0 and becomes "Ann Mary".
  const std::size_t t = dragged < target ? target - 1 : target;
  const std::string targetText = palette[t];
  const std::string joined = targetText + " " + draggedText;
  palette[t] = joined;
  removeText(composition, draggedText);
  if (containsText(composition, targetText)) {
    removeText(composition, targetText);
    // Appended at the end for now; sortByPalette below puts it in its place.
    if (!containsText(composition, joined)) composition.push_back(joined);
  }
  sortByPalette();
}

// Splits at the plain blank, not at other white space, and skips runs of blanks. The word
// positions that split takes count in this list.
std::vector<std::string> chipWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > start) words.emplace_back(text.substr(start, end - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return words;
}

// The given word is the last one of the left half: "Mary Ann Lee" at word 0 becomes "Mary" and
// "Ann Lee". Both halves are rejoined with single blanks.
void Composition::split(std::size_t index, std::size_t word) {
  if (index >= palette.size()) return;
  const std::string item = palette[index];
  const std::vector<std::string> words = chipWords(item);
  // After the last word there is nothing left for a right half, so a one-word part cannot be
  // split.
  if (word + 1 >= words.size()) return;
  std::string left;
  std::string right;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string& side = i <= word ? left : right;
    if (!side.empty()) side += ' ';
    side += words[i];
  }
  const bool wasSelected = containsText(composition, item);
  palette[index] = left;
  palette.insert(palette.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
  removeText(composition, item);
  // Both halves inherit the selection. The checks avoid listing a text twice when an equal part is
  // already selected.
  if (wasSelected) {
    if (!containsText(composition, left)) composition.push_back(left);
    if (!containsText(composition, right)) composition.push_back(right);
  }
  sortByPalette();
}

// Makes the typed parts the whole composition and puts them first in the palette, followed by the
// parts that were unselected. With palette John, Paul, Lee and John and Paul selected, typing
// "Paul Mark" gives the palette Paul, Mark, Lee; John was selected but not retyped, so it leaves
// the palette too.
void Composition::applyTyped(std::string_view text, std::string_view field) {
  std::vector<std::string> typed;
  std::vector<std::string> lowered;
  for (std::string& part : extractComponents(text, field)) {
    std::string key = lower(part);
    if (containsText(lowered, key)) continue;
    lowered.push_back(std::move(key));
    typed.push_back(std::move(part));
  }
  // Collected before the composition is overwritten below, since these are the parts that the old
  // composition does not hold.
  std::vector<std::string> leftovers;
  for (const std::string& item : palette) {
    if (!containsText(composition, item)) leftovers.push_back(item);
  }
  std::vector<std::string> next = typed;
  for (std::string& item : leftovers) {
    std::string key = lower(item);
    // An unselected part that was typed again, in whatever case, is already in the list with the
    // typed spelling.
    if (containsText(lowered, key)) continue;
    lowered.push_back(std::move(key));
    next.push_back(std::move(item));
  }
  palette = std::move(next);
  composition = std::move(typed);
}

}  // namespace merge_composer

namespace tree_merge {

// The key under which choices, history flags, compositions and custom values are stored.
// fieldOfKey takes the field back out of it.
std::string choiceKey(const MergePersonMatch& match, const MergeFieldConflict& conflict) {
  return match.incoming.id() + ":" + conflict.field();
}

std::string fieldOfKey(std::string_view key) {
  // Searching from the right lets the id contain colons itself; the field must not. A key without
  // a colon is returned whole.
  const std::size_t colon = key.rfind(':');
  return std::string(colon == std::string_view::npos ? key : key.substr(colon + 1));
}

bool isNewPerson(const TreeMergePlan& plan, const std::string& id) {
  return plan.incomingDocument.individuals().contains(id) && !plan.matchedIds.contains(id);
}

// Counts the same people that newPeople lists, without the cost of lowering and sorting their
// names.
std::size_t newPeopleCount(const TreeMergePlan& plan) {
  std::size_t count = 0;
  for (const auto& entry : plan.incomingDocument.individuals()) count += plan.matchedIds.contains(entry.first) ? 0 : 1;
  return count;
}

// Sorts by surname, then given name, ignoring case; people with equal names keep the document's
// order. The pointers lead into the plan's incoming document, so the plan must outlive the list.
std::vector<const GedcomIndividual*> newPeople(const TreeMergePlan& plan) {
  struct Entry {
    std::string surname;
    std::string given;
    const GedcomIndividual* person;
  };
  std::vector<Entry> entries;
  for (const auto& [id, person] : plan.incomingDocument.individuals()) {
    if (plan.matchedIds.contains(id)) continue;
    // The lower-case names are made once per person here rather than in every comparison of the
    // sort.
    entries.push_back({base::toLowerFull(person.surname()), base::toLowerFull(person.givenName()), &person});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int bySurname = base::compareUtf16(a.surname, b.surname);
    return bySurname != 0 ? bySurname < 0 : base::lessUtf16(a.given, b.given);
  });
  std::vector<const GedcomIndividual*> people;
  people.reserve(entries.size());
  for (const Entry& e : entries) people.push_back(e.person);
  return people;
}

std::string newPeopleHeading(std::size_t included, std::size_t listed) {
  // The noun follows the listed count, not the included one: "1 OF 5 PEOPLE" but "0 OF 1 PERSON".
  return std::to_string(included) + " OF " + std::to_string(listed) + (listed == 1 ? " PERSON" : " PEOPLE") +
         " WILL BE ADDED";
}

// Missing details are skipped before joining, so no separator stands alone. Someone with just a
// birthplace gets "b. Leeds", and someone with no details an empty line.
std::string personDetails(const GedcomIndividual& person) {
  std::vector<std::string> parts;
  if (std::string lifespan = person.lifespan(); !lifespan.empty()) parts.push_back(std::move(lifespan));
  const auto placeOf = [](const std::optional<GedcomEvent>& event) -> std::string {
    return event && event->place() ? *event->place() : std::string();
  };
  if (std::string place = placeOf(person.birth()); !place.empty()) parts.push_back("b. " + place);
  if (std::string place = placeOf(person.death()); !place.empty()) parts.push_back("d. " + place);
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? "   \u00B7   " : "") + parts[i];
  return line;
}

std::string matchTitle(const MergePersonMatch& match) {
  return match.current.fullName() + " \u2194 " + match.incoming.fullName();
}

// Compares the two ids, the title and the conflicts' fields, labels and values. Conflicts are
// matched by position, so the same ones in another order make a different card. The default side
// is not compared.
bool sameCard(const MergePersonMatch& shown, const MergePersonMatch& next) {
  if (shown.incoming.id() != next.incoming.id() || shown.current.id() != next.current.id() ||
      shown.conflicts.size() != next.conflicts.size() || matchTitle(shown) != matchTitle(next)) {
    return false;
  }
  for (std::size_t i = 0; i < shown.conflicts.size(); ++i) {
    const MergeFieldConflict& a = shown.conflicts[i];
    const MergeFieldConflict& b = next.conflicts[i];
    if (a.field() != b.field() || a.label() != b.label() || a.currentValue() != b.currentValue() ||
        a.incomingValue() != b.incomingValue()) {
      return false;
    }
  }
  return true;
}

namespace {

std::size_t conflictCount(const TreeMergePlan& plan) {
  std::size_t count = 0;
  for (const MergePersonMatch& match : plan.toReview) count += match.conflicts.size();
  return count;
}

}  // namespace

// An empty set would read as left, but setChoice refuses to store one.
ShownChoice shownChoice(const MergeSides& sides) {
  if (sides.size() == 2) return ShownChoice::both;
  return sides.count(MergeSide::right) ? ShownChoice::right : ShownChoice::left;
}

// Both pointers start on one shared plan. updateNormalization later replaces plan_ and keeps
// opened_, whose documents are the input of each new comparison.
MergeState::MergeState(TreeMergePlan plan, Compare compare)
    : opened_(std::make_shared<const TreeMergePlan>(std::move(plan))), plan_(opened_), compare_(std::move(compare)) {
  resetChoices();
}

// Puts each conflict of the present plan back on its default side and forgets the other decisions.
// The plan stays, so the normalisation in force is not undone.
void MergeState::resetChoices() {
  choices_.clear();
  historyKeys_.clear();
  compositions_.clear();
  excludedIds_.clear();
  endDrag();
  choices_ = TreeMergeService::Choices::build(conflictCount(*plan_), [this](const auto& append) {
    for (const MergePersonMatch& match : plan_->toReview) {
      for (const MergeFieldConflict& conflict : match.conflicts) {
        append(choiceKey(match, conflict), MergeSides{conflict.defaultSide()});
      }
    }
  });
}

void MergeState::setChoice(const std::string& key, const MergeSides& sides, const MergeFieldConflict& conflict) {
  // A conflict needs at least one side, so an empty set leaves the stored choice standing.
  if (sides.empty()) return;
  choices_.insertOrAssign(key, sides);
  // History goes with a single chosen side, as historyEnabled tests, so keeping both drops the
  // flag.
  if (sides.size() != 1) historyKeys_.erase(key);
  // An existing composition is kept, so going from both to one side and back to both brings the
  // user's arrangement back.
  if (sides.size() == 2 && !compositions_.contains(key)) {
    compositions_.insertOrAssign(
        key, merge_composer::Composition::initial(conflict.currentValue(), conflict.incomingValue(), conflict.field()));
  }
}

bool MergeState::historyEnabled(const std::string& key) const {
  const MergeSides* sides = choices_.find(key);
  return sides && sides->size() == 1;
}

bool MergeState::setHistory(const std::string& key, bool keep) {
  // False tells the caller that nothing changed, because the key is unknown or both sides are
  // kept. This holds for clearing the flag too.
  if (!historyEnabled(key)) return false;
  if (keep) {
    historyKeys_.insert(key);
  } else {
    historyKeys_.erase(key);
  }
  return true;
}

void MergeState::toggleExcluded(const std::string& id) {
  // The erase doubles as the test: if it removed nothing, the id was not excluded and is added.
  if (!excludedIds_.erase(id)) excludedIds_.insert(id);
}

// Creates the composition on first use. The reference must not be kept across updateNormalization
// or resetChoices, which replace or clear the map.
merge_composer::Composition& MergeState::composer(const std::string& key, const MergeFieldConflict& conflict) {
  if (merge_composer::Composition* found = compositions_.findMutable(key)) return *found;
  compositions_.insertOrAssign(
      key, merge_composer::Composition::initial(conflict.currentValue(), conflict.incomingValue(), conflict.field()));
  return *compositions_.findMutable(key);
}

// Unlike composer, this creates nothing: the result is null while the key has no composition.
merge_composer::Composition* MergeState::findComposer(const std::string& key) { return compositions_.findMutable(key); }

void MergeState::startDrag(std::size_t index, const std::string& key) {
  draggingIndex_ = index;
  draggingKey_ = key;
}

void MergeState::endDrag() {
  draggingIndex_.reset();
  draggingKey_.reset();
}

// Parts can be dropped within their own conflict, on a position other than their own. Without a
// drag in progress the answer is false.
bool MergeState::acceptsDrop(const std::string& key, std::size_t index) const {
  return draggingKey_ && *draggingKey_ == key && draggingIndex_ && *draggingIndex_ != index;
}

// Compares again under the new options and carries over decisions whose key still exists. A
// conflict that disappears loses its choice and starts from the default side if a later comparison
// brings it back.
void MergeState::updateNormalization(const NormalizationOptions& options) {
  // Starts from the documents as opened, not those of the present plan, so the effects of
  // successive switches do not pile up.
  TreeMergePlan next = compare_ ? compare_(opened_->currentDocument, opened_->incomingDocument, options)
                                : TreeMergeService::compare(opened_->currentDocument, opened_->incomingDocument, options);
  // The conflicts shown so far, found by their place in the choices, which
  // hold one key per conflict in the plan's order.
  std::vector<const MergeFieldConflict*> before;
  before.reserve(choices_.size());
  for (const MergePersonMatch& match : plan_->toReview) {
    for (const MergeFieldConflict& conflict : match.conflicts) before.push_back(&conflict);
  }
  // Positions line up just when the counts agree. If conflicts share a key, the choices can be
  // fewer, and the old conflict is searched for by key instead.
  const bool placed = before.size() == choices_.size();
  const auto oldConflict = [&](const std::string& key) -> const MergeFieldConflict* {
    const std::size_t at = choices_.positionOf(key);
    if (at == choices_.size()) return nullptr;
    if (placed) return before[at];
    for (const MergePersonMatch& match : plan_->toReview) {
      for (const MergeFieldConflict& conflict : match.conflicts) {
        if (choiceKey(match, conflict) == key) return &conflict;
      }
    }
    return nullptr;
  };
  // Built as a separate object because the callback still reads the old choices_ while it fills
  // the new one.
  TreeMergeService::Choices choices = TreeMergeService::Choices::build(conflictCount(next), [&](const auto& append) {
    for (const MergePersonMatch& match : next.toReview) {
      for (const MergeFieldConflict& conflict : match.conflicts) {
        std::string key = choiceKey(match, conflict);
        const MergeSides* kept = choices_.find(key);
        const MergeFieldConflict* old = kept ? oldConflict(key) : nullptr;
        // A palette cut from the old values no longer fits once either value changes, so it is
        // dropped. The choice itself survives, and a both-sides one gets a fresh palette further
        // down.
        if (!old || old->currentValue() != conflict.currentValue() ||
            old->incomingValue() != conflict.incomingValue()) {
          compositions_.erase(key);
        }
        MergeSides sides = kept ? *kept : MergeSides{conflict.defaultSide()};
        append(std::move(key), std::move(sides));
      }
    }
  });
  choices_ = std::move(choices);
  TreeMergeService::KeySet history;
  for (const std::string& key : historyKeys_) {
    // Must run after choices_ has been replaced: historyEnabled then rejects keys that are gone
    // from the new plan.
    if (historyEnabled(key)) history.insert(key);
  }
  historyKeys_ = std::move(history);
  base::OrderedMap<std::string, merge_composer::Composition> compositions;
  for (const auto& [key, composition] : compositions_) {
    if (choices_.contains(key)) compositions.insertOrAssign(key, composition);
  }
  compositions_ = std::move(compositions);
  // Every both-sides key without a composition gets its palette now, so the
  // merged value never waits for its composer to be built.
  const bool oneKeyEach = choices_.size() == conflictCount(next);
  std::size_t at = 0;
  for (const MergePersonMatch& match : next.toReview) {
    for (const MergeFieldConflict& conflict : match.conflicts) {
      if (oneKeyEach) {
        // The new choices were appended in the order of this loop, so walking both together saves
        // building the key and looking it up.
        const auto& entry = choices_.entryAt(at++);
        if (entry.second.size() == 2) composer(entry.first, conflict);
      } else if (const std::string key = choiceKey(match, conflict); choices_.at(key).size() == 2) {
        composer(key, conflict);
      }
    }
  }
  endDrag();
  // Comes last because the pointers gathered in before lead into the old plan, which this
  // assignment may free.
  plan_ = std::make_shared<const TreeMergePlan>(std::move(next));
}

TreeMergeService::CustomValues MergeState::customValues() const {
  TreeMergeService::CustomValues values;
  for (const auto& [key, sides] : choices_) {
    // A composition can outlive a return to one side, so the choice decides, not the presence of a
    // composition.
    if (sides.size() != 2) continue;
    if (const merge_composer::Composition* c = compositions_.find(key)) {
      // If no part is selected, the custom value is an empty string, and it is still passed on.
      values.insertOrAssign(key, merge_composer::joinComponents(c->composition, fieldOfKey(key)));
    }
  }
  return values;
}

MergeArguments MergeState::mergeArguments() const {
  return MergeArguments{choices_, customValues(), excludedIds_, historyKeys_};
}

}  // namespace tree_merge
