// Tree merge apply: the merged tree from a merge plan and the user's answers.
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "tools/timeline_date.h"
#include "tools/tree_merge_service.h"
#include "tools/tree_merge_text.h"

namespace {

using tree_merge_text::trimmed;

// "5 MAR 2026": the day without a leading zero, the month, the year. A clock
// that gives no real day leaves the year alone.
std::string todayGedcom(const CalendarDate& today) {
  return TimelineDate(today.year, today.month, today.day).gedcom().value_or(base::formatInt(today.year));
}

// Text that trims to nothing counts as a gap, so a field holding only blanks is replaced just like
// a missing one.
bool hasText(const std::optional<std::string>& text) { return text && !trimmed(*text).empty(); }

// A free "@<prefix><n>@" id from `counter` on; the counter moves past it.
std::string freshId(std::string_view prefix, std::int64_t& counter,
                    const GedcomDocument::IndividualMap* people,
                    const GedcomDocument::FamilyMap* families) {
  // Only one map is consulted: people when it is given, otherwise families, which must then not be
  // null. With prefix "I" and counter 7 the first try is "@I7@".
  while (true) {
    std::string stem(1, '@');
    stem += prefix;
    std::string id = stem;
    id += base::formatInt(counter);
    id += '@';
    // Raised before the lookup, so a taken id is passed as well; otherwise the next round would
    // build the same id again and never end.
    counter = gedcom_document::raisedCounter(id, stem, counter);
    const bool used = people != nullptr ? people->contains(id) : families->contains(id);
    if (!used) return id;
  }
}

// The open event with its gaps filled from the incoming one.
std::optional<GedcomEvent> fillEvent(const std::optional<GedcomEvent>& open, const std::optional<GedcomEvent>& incoming) {
  if (!open) return incoming;
  if (!incoming) return open;
  // Each part is chosen on its own, so the result can mix both events: an open event with date
  // "1900" and no place, and an incoming one with "1901" and "Paris", give "1900" in "Paris".
  // Extra lines are taken from one side as a whole, never interleaved.
  return GedcomEvent(GedcomEvent::Fields{
      .date = hasText(open->date()) ? open->date() : incoming->date(),
      .place = hasText(open->place()) ? open->place() : incoming->place(),
      .extraLines = open->extraLines().empty() ? incoming->extraLines() : open->extraLines(),
      .withinYears = open->withinYears() ? open->withinYears() : incoming->withinYears(),
  });
}

// The open person's pictures, then each incoming picture that is not there
// yet: the same file text (trimmed) or, for pictures without a file, the same
// digest. Two pictures without file or digest are both kept.
std::vector<GedcomMedia> mergeMedia(const std::vector<GedcomMedia>& open, const std::vector<GedcomMedia>& incoming) {
  std::vector<GedcomMedia> merged = open;
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> digests;
  const auto remember = [&](const GedcomMedia& picture) {
    std::string file = trimmed(picture.file());
    if (!file.empty()) {
      files.insert(std::move(file));
    } else if (picture.digest()) {
      // A digest is remembered only for a picture without a file, so a picture that has a file
      // never makes a file-less one count as present.
      digests.insert(*picture.digest());
    }
  };
  for (const auto& picture : merged) remember(picture);
  for (const auto& picture : incoming) {
    const std::string file = trimmed(picture.file());
    const bool present =
        !file.empty() ? files.count(file) != 0 : picture.digest() && digests.count(*picture.digest()) != 0;
    if (present) continue;
    merged.push_back(picture);
    // Added pictures are remembered too, so a picture repeated within the incoming list is added
    // once. Repeats already in the open list stay.
    remember(picture);
  }
  return merged;
}

// Starts from the open person's fields, so the id and family lists stay the open ones and a filled
// value is never overwritten. Where both sides hold different values the open one stands here, and
// apply settles the conflict afterwards through resolve.
GedcomIndividual fillMissing(const GedcomIndividual& open, const GedcomIndividual& incoming) {
  GedcomIndividual::Fields f = open.fields();
  if (f.givenName.empty()) f.givenName = incoming.givenName();
  if (f.surname.empty()) f.surname = incoming.surname();
  if (!f.sex) f.sex = incoming.sex();
  if (!f.changeDate) f.changeDate = incoming.changeDate();
  if (!hasText(f.notes)) f.notes = incoming.notes();
  f.birth = fillEvent(open.birth(), incoming.birth());
  f.death = fillEvent(open.death(), incoming.death());
  // Change notes are united rather than chosen: the open person's first, then the incoming ones,
  // each exact text once, keeping its first position.
  std::vector<std::string> notes;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&open.changeNotes(), &incoming.changeNotes()}) {
    for (const auto& note : *list) {
      if (seen.insert(note).second) notes.push_back(note);
    }
  }
  f.changeNotes = std::move(notes);
  f.media = mergeMedia(open.media(), incoming.media());
  if (f.nameExtraLines.empty()) f.nameExtraLines = incoming.nameExtraLines();
  if (f.extraLines.empty()) f.extraLines = incoming.extraLines();
  // The raw NAME value no longer says the name once a part was taken from
  // the incoming person; the writer then builds it from the parts.
  if (f.givenName != open.givenName() || f.surname != open.surname()) f.nameValue.reset();
  return GedcomIndividual(std::move(f));
}

std::string valueOr(const std::optional<std::string>& text) { return text ? *text : std::string(); }

// The value settling one conflict takes: a custom value as typed; with both
// sides, both values (trimmed) joined " / " unless equal; else the chosen side's.
std::string choose(const std::optional<std::string>& x, const std::optional<std::string>& y, const MergeSides& sides,
                   const std::string* custom) {
  // A custom value wins over the sides even when it is empty, and is not trimmed, unlike the
  // values below.
  if (custom != nullptr) return *custom;
  const std::string a = trimmed(valueOr(x));
  const std::string b = trimmed(valueOr(y));
  // Both sides of "Ann" and "Anna" give "Ann / Anna"; when one side is blank the other stands
  // alone, without a stray separator.
  if (sides.count(MergeSide::left) != 0 && sides.count(MergeSide::right) != 0) {
    if (a == b) return a;
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " / " + b;
  }
  return sides.count(MergeSide::right) != 0 ? b : a;
}

std::optional<std::string> dateOf(const std::optional<GedcomEvent>& event) {
  return event ? event->date() : std::nullopt;
}
std::optional<std::string> placeOf(const std::optional<GedcomEvent>& event) {
  return event ? event->place() : std::nullopt;
}

// The event with the chosen date (or place); the other part stays the
// person's own, or the incoming one when the person has none.
GedcomEvent settledEvent(const std::optional<GedcomEvent>& x, const std::optional<GedcomEvent>& y, bool date,
                         std::string chosen) {
  // Copying all of x's fields keeps its extra lines and year span; without an event of its own the
  // person gets a new one holding just the date and place set below.
  GedcomEvent::Fields fields = x ? x->fields() : GedcomEvent::Fields{};
  if (date) {
    fields.date = std::move(chosen);
    if (!fields.place) fields.place = placeOf(y);
  } else {
    fields.place = std::move(chosen);
    if (!fields.date) fields.date = dateOf(y);
  }
  return GedcomEvent(std::move(fields));
}

// Settles one conflict in x, picked by the field name; a name not listed here leaves x unchanged.
// Here x is the open person's working copy and y the incoming person, matching the left and right
// sides.
void resolve(GedcomIndividual::Fields& x, const GedcomIndividual& y, std::string_view field, const MergeSides& sides,
             const std::string* custom) {
  if (field == "givenName") {
    x.givenName = choose(x.givenName, y.givenName(), sides, custom);
  } else if (field == "surname") {
    x.surname = choose(x.surname, y.surname(), sides, custom);
  } else if (field == "sex") {
    // A sex cannot be joined as text, so the open value stays whenever the left side is among
    // those chosen, and only right alone takes the incoming one.
    if (sides.count(MergeSide::left) == 0) x.sex = y.sex();
  } else if (field == "birthDate" || field == "birthPlace") {
    const bool date = field == "birthDate";
    // Date and place of one event are separate conflicts. Each call replaces one part and carries
    // the other over, so settling the date first and the place next keeps both answers.
    x.birth = settledEvent(x.birth, y.birth(), date,
                           choose(date ? dateOf(x.birth) : placeOf(x.birth), date ? dateOf(y.birth()) : placeOf(y.birth()),
                                  sides, custom));
  } else if (field == "deathDate" || field == "deathPlace") {
    const bool date = field == "deathDate";
    x.death = settledEvent(x.death, y.death(), date,
                           choose(date ? dateOf(x.death) : placeOf(x.death), date ? dateOf(y.death()) : placeOf(y.death()),
                                  sides, custom));
  } else if (field == "notes") {
    x.notes = choose(x.notes, y.notes(), sides, custom);
  }
}

// The trailing letters tell an absent partner from one with an empty id, and the separators keep
// two ids from running together. The roles count: the same two people with husband and wife
// swapped give a different key.
std::string coupleKey(const std::optional<std::string>& husband, const std::optional<std::string>& wife) {
  return valueOr(husband) + '\x1f' + valueOr(wife) + '\x1f' + (husband ? "h" : "") + (wife ? "w" : "");
}

}  // namespace

// Builds the merged tree on copies of the open tree's people and families; the plan is only read.
// The order of the steps matters: new people need their ids before families can be translated,
// gaps are filled before conflicts are settled, and family lists are rebuilt last, once no family
// changes any more.
GedcomDocument TreeMergeService::apply(const TreeMergePlan& plan, const Choices& choices,
                                       const CustomValues& customValues, const KeySet& excludedIds,
                                       const KeySet& historyKeys, const GedcomService::TodayFunction& today) {
  const GedcomDocument& base = plan.currentDocument;
  const GedcomDocument& incoming = plan.incomingDocument;
  GedcomDocument::IndividualMap people = base.individuals();
  GedcomDocument::FamilyMap families = base.families();
  std::int64_t nextIndiNum = base.nextIndiNum();
  std::int64_t nextFamNum = base.nextFamNum();
  // Maps incoming ids to ids of the merged tree. It starts with the matched people and grows in
  // step 1; whoever is not in it by step 4 drops out of the incoming families.
  base::OrderedMap<std::string, std::string> idMap = plan.matchedIds;

  // 1. New people.
  for (const auto& [id, person] : incoming.individuals()) {
    if (idMap.contains(id) || excludedIds.contains(id)) continue;
    // An incoming id is never reused, because the same text may already name somebody else in the
    // open tree.
    std::string newId = freshId("I", nextIndiNum, &people, nullptr);
    idMap.insertOrAssign(id, newId);
    GedcomIndividual::Fields fields = person.fields();
    fields.id = newId;
    // These lists hold family ids of the incoming tree, which mean nothing here; step 5 fills them
    // with merged ids.
    fields.spouseFamilyIds.clear();
    fields.childFamilyIds.clear();
    people.insertOrAssign(std::move(newId), GedcomIndividual(std::move(fields)));
  }

  // 2. Gaps of matched people filled from their partners.
  for (const auto& [incomingId, openId] : plan.matchedIds) {
    GedcomIndividual* open = people.findMutable(openId);
    const GedcomIndividual* other = incoming.individuals().find(incomingId);
    if (open == nullptr || other == nullptr) throw std::logic_error("merge plan names a person its trees lack");
    *open = fillMissing(*open, *other);
  }

  // 3. Conflicts, settled as chosen.
  std::optional<std::string> todayText;
  for (const MergePersonMatch& match : plan.toReview) {
    // Read from the working map rather than from match.current, so that the gaps filled in step 2
    // are not lost.
    GedcomIndividual* stored = people.findMutable(match.current.id());
    if (stored == nullptr) throw std::logic_error("merge plan names a person its trees lack");
    GedcomIndividual::Fields x = stored->fields();
    const std::string givenBefore = x.givenName;
    const std::string surnameBefore = x.surname;
    for (const MergeFieldConflict& conflict : match.conflicts) {
      // Choices, custom values and history keys share this form: the incoming id, a colon and the
      // field, such as "@I5@:birthDate".
      const std::string key = match.incoming.id() + ":" + conflict.field();
      // No answer, or an empty one, keeps the open tree's value; only an
      // answer of one side (none counts as the open side) writes history.
      MergeSides sides{MergeSide::left};
      const MergeSides* chosen = choices.find(key);
      if (chosen != nullptr && !chosen->empty()) sides = *chosen;
      const std::string* custom = customValues.find(key);
      resolve(x, match.incoming, conflict.field(), sides, custom);
      // A missing answer counts as one side, but an answer that is present and empty has size 0,
      // so it keeps the open value without writing history.
      const bool oneSide = chosen == nullptr || chosen->size() == 1;
      if (historyKeys.contains(key) && oneSide) {
        // The day is asked for at the first history note and then reused, so all notes of one
        // merge carry the same date, and a merge without history never reads the clock.
        if (!todayText) todayText = todayGedcom(today ? today() : CalendarDate::systemToday());
        x.changeDate = *todayText;
        const bool left = sides.count(MergeSide::left) != 0;
        // The note keeps the value of the side not chosen: with "1900" open and "1901" incoming,
        // choosing right records "1900" and choosing left records "1901".
        x.changeNotes.push_back("Merge history \u2014 previous " + conflict.label() + ": " +
                                (left ? conflict.incomingValue() : conflict.currentValue()));
      }
    }
    // Compared once after all conflicts, so a name that ends up with the same text keeps its raw
    // NAME value.
    if (x.givenName != givenBefore || x.surname != surnameBefore) x.nameValue.reset();
    *stored = GedcomIndividual(std::move(x));
  }

  // 4. Families: joined to the open family of the same couple, else added.
  std::unordered_map<std::string, std::string> familyOfCouple;
  for (const auto& [id, family] : families) {
    // When several open families have the same couple, emplace keeps the first, and that one
    // receives the incoming children.
    if (family.husbandId() || family.wifeId()) familyOfCouple.emplace(coupleKey(family.husbandId(), family.wifeId()), id);
  }
  // Gives nothing for an absent partner as well as for an id without a place in the merged tree,
  // such as an excluded person.
  const auto mapped = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
    if (!id) return std::nullopt;
    const std::string* to = idMap.find(*id);
    return to != nullptr ? std::optional<std::string>(*to) : std::nullopt;
  };
  for (const auto& [id, family] : incoming.families()) {
    std::optional<std::string> husband = mapped(family.husbandId());
    std::optional<std::string> wife = mapped(family.wifeId());
    std::vector<std::string> children;
    std::unordered_set<std::string> seen;
    for (const auto& child : family.childrenIds()) {
      const auto to = mapped(child);
      // Two incoming children matched to the same open person become one entry.
      if (to && seen.insert(*to).second) children.push_back(*to);
    }
    // A family with no partner joins no other: its children are not made
    // brothers and sisters of strangers.
    if (husband || wife) {
      // The key is built from the translated partners: if the wife was excluded, the family is
      // looked up as one with a husband alone.
      if (const auto found = familyOfCouple.find(coupleKey(husband, wife)); found != familyOfCouple.end()) {
        // Not tested for null: the couple map holds only ids of families already in the working
        // map, whether open ones or ones added below.
        GedcomFamily* target = families.findMutable(found->second);
        GedcomFamily::Fields fields = target->fields();
        std::unordered_set<std::string> present(fields.childrenIds.begin(), fields.childrenIds.end());
        for (const auto& child : children) {
          if (present.insert(child).second) fields.childrenIds.push_back(child);
        }
        // A marriage is taken whole and only when the open family has none; its parts are not
        // filled one by one as births and deaths are.
        if (!fields.marriage) fields.marriage = family.marriage();
        *target = GedcomFamily(std::move(fields));
        continue;
      }
    }
    // A family whose members all dropped out is not added; a single partner or child is enough to
    // keep it.
    if (!husband && !wife && children.empty()) continue;
    std::string newId = freshId("F", nextFamNum, nullptr, &families);
    // Registered so that a later incoming family of the same couple joins this one, and done
    // before the partners are moved from below.
    if (husband || wife) familyOfCouple.emplace(coupleKey(husband, wife), newId);
    families.insertOrAssign(newId, GedcomFamily(GedcomFamily::Fields{
                                       .id = newId,
                                       .husbandId = std::move(husband),
                                       .wifeId = std::move(wife),
                                       .childrenIds = std::move(children),
                                       .marriage = family.marriage(),
                                   }));
  }

  // 5. Every person's family lists from the families.
  std::unordered_map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> lists;
  // In each pair of lists the first holds the families where the person is a partner, the second
  // those where the person is a child, both in the order of the family map.
  for (const auto& entry : families) {
    const std::string& id = entry.first;
    const auto& family = entry.second;
    const auto add = [&](std::vector<std::string>& list) {
      // Looking at the last entry is enough to avoid repeats, since all additions for one family
      // come together; a child listed twice in it still gets one entry.
      if (list.empty() || list.back() != id) list.push_back(id);
    };
    if (family.husbandId()) add(lists[*family.husbandId()].first);
    if (family.wifeId()) add(lists[*family.wifeId()].first);
    for (const auto& child : family.childrenIds()) add(lists[child].second);
  }
  static const std::vector<std::string> kNone;
  GedcomDocument::IndividualMap result;
  result.reserve(people.size());
  for (const auto& [id, person] : people) {
    const auto found = lists.find(id);
    // A person whom no family names gets empty lists, which also clears stale links.
    const std::vector<std::string>& spouse = found != lists.end() ? found->second.first : kNone;
    const std::vector<std::string>& child = found != lists.end() ? found->second.second : kNone;
    // The person is stored as is when both lists already agree, order included, which saves
    // rebuilding the record.
    if (person.spouseFamilyIds() == spouse && person.childFamilyIds() == child) {
      result.insertOrAssign(id, person);
      continue;
    }
    GedcomIndividual::Fields fields = person.fields();
    fields.spouseFamilyIds = spouse;
    fields.childFamilyIds = child;
    result.insertOrAssign(id, GedcomIndividual(std::move(fields)));
  }

  // File name, header lines, passthrough records and file form come from the open tree alone. The
  // raised counters go along, so ids made later continue after those given out here.
  return GedcomDocument(GedcomDocument::Fields{
      .filename = base.filename(),
      .individuals = std::move(result),
      .families = std::move(families),
      .nextIndiNum = nextIndiNum,
      .nextFamNum = nextFamNum,
      .headerLines = base.headerLines(),
      .passthroughRecords = base.passthroughRecords(),
      .fileForm = base.fileForm(),
  });
}
