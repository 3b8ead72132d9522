/*
 * Merges duplicate people or families into one record and returns a new document, leaving the
 * given one unchanged. applyUncertainty turns a chosen candidate into a pair of kept and dropped
 * ids and calls mergeIndividuals or mergeFamilies. mergeFamilies first settles each partner place
 * through mergeSlot, which may itself merge two people, then joins the children and the marriage
 * and removes the dropped family last. Links are stored on both sides, in the family and in the
 * person's family lists, so each step has to update both.
 */
#include "tree_state/record_merge.h"

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "tree_state/tree_edits.h"

namespace record_merge {

namespace {

using Ids = std::vector<std::string>;

bool contains(const Ids& ids, std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The ids with `from` replaced by `to`, each id kept at its first place.
Ids mappedOnce(const Ids& ids, std::string_view from, const std::string& to) {
  // Mapping b to a in a, b, c gives a, c: the replacement meets the a already there and is not
  // added twice.
  Ids out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    const std::string& mapped = id == from ? to : id;
    if (!contains(out, mapped)) out.push_back(mapped);
  }
  return out;
}

bool hasDateOrPlace(const std::optional<GedcomEvent>& event) { return event && !event->isEmpty(); }

// The kept event unless it is missing or says nothing and the other exists.
const std::optional<GedcomEvent>& keptEvent(const std::optional<GedcomEvent>& kept,
                                            const std::optional<GedcomEvent>& other) {
  // An event that exists without date or place still gives way to the other, but stays when there
  // is no other. The result refers to one of the two arguments and must not outlive them.
  return !hasDateOrPlace(kept) && other ? other : kept;
}

FieldChange<GedcomEvent> eventChange(const std::optional<GedcomEvent>& event) {
  return event ? FieldChange<GedcomEvent>::set(*event) : FieldChange<GedcomEvent>::clear();
}

// Only the family record changes here; the person's own list of families is left to
// setFamilySpouse.
GedcomFamily withSlot(const GedcomFamily& family, bool husband, const std::string& personId) {
  GedcomFamily::Fields fields = family.fields();
  (husband ? fields.husbandId : fields.wifeId) = personId;
  return GedcomFamily(std::move(fields));
}

const std::optional<std::string>& slotOf(const GedcomFamily& family, bool husband) {
  return husband ? family.husbandId() : family.wifeId();
}

// Both partners of one place: the dropped family's fills an empty place, two
// different ones are merged as people.
GedcomDocument mergeSlot(GedcomDocument doc, const std::string& keptId, const std::string& droppedId, bool husband) {
  const GedcomFamily* kept = doc.families().find(keptId);
  const GedcomFamily* dropped = doc.families().find(droppedId);
  // Without both families there is nothing to compare, and the document goes back as it came.
  if (!kept || !dropped) return doc;
  const std::optional<std::string> keptPartner = slotOf(*kept, husband);
  const std::optional<std::string> droppedPartner = slotOf(*dropped, husband);
  if (!droppedPartner) return doc;
  if (!keptPartner) return setFamilySpouse(doc, keptId, *droppedPartner, husband);
  if (*keptPartner != *droppedPartner) {
    // When the merge yields nothing, for example because a partner's id has no record, the kept
    // family's partner simply stays.
    if (auto merged = mergeIndividuals(doc, *keptPartner, *droppedPartner)) return std::move(*merged);
  }
  return doc;
}

}  // namespace

std::optional<GedcomDocument> mergeIndividuals(const GedcomDocument& doc, std::string_view keptId,
                                               std::string_view droppedId) {
  // Merging a person with itself would end in removing that person, so it is refused.
  if (keptId == droppedId) return std::nullopt;
  const std::string kept(keptId);
  const GedcomIndividual* keptPerson = doc.individuals().find(kept);
  const GedcomIndividual* droppedPerson = doc.individuals().find(std::string(droppedId));
  if (!keptPerson || !droppedPerson) return std::nullopt;

  // The families, with the dropped person's places given to the kept one.
  GedcomDocument::FamilyMap families = doc.families();
  bool familiesChanged = false;
  Ids spouseFamilies;
  Ids childFamilies;
  // The loop reads the original map and writes into the copy, so replacing a family does not
  // disturb the iteration.
  for (const auto& [familyId, family] : doc.families()) {
    GedcomFamily::Fields fields = family.fields();
    bool changed = false;
    if (fields.husbandId == droppedId) fields.husbandId = kept, changed = true;
    if (fields.wifeId == droppedId) fields.wifeId = kept, changed = true;
    if (contains(fields.childrenIds, droppedId)) {
      // When both people were children of this family, the kept one ends up listed once, at the
      // earlier of the two places.
      fields.childrenIds = mappedOnce(fields.childrenIds, droppedId, kept);
      changed = true;
    }
    // These tests run after the replacement and also for unchanged families. The kept person's
    // lists are thus rebuilt from the family records, in their stored order, instead of being
    // joined from the two people's own lists. A family enters each list at most once.
    if (fields.husbandId == kept || fields.wifeId == kept) spouseFamilies.push_back(familyId);
    if (contains(fields.childrenIds, kept)) childFamilies.push_back(familyId);
    if (!changed) continue;
    families.insertOrAssign(familyId, GedcomFamily(std::move(fields)));
    familiesChanged = true;
  }

  const GedcomIndividual& k = *keptPerson;
  const GedcomIndividual& d = *droppedPerson;
  // The longer given name wins, so "Anna Maria" replaces "Anna", and a tie keeps the kept
  // person's. Surname, sex, birth and death come from the dropped person only where the kept one
  // has nothing to say.
  GedcomIndividual::CopyOptions merged{
      .givenName = base::utf16Length(d.givenName()) > base::utf16Length(k.givenName()) ? d.givenName() : k.givenName(),
      .surname = k.surname().empty() ? d.surname() : k.surname(),
      .sex = k.sex() ? FieldChange<std::string>::keep() : FieldChange<std::string>::setOrClear(d.sex()),
      .birth = eventChange(keptEvent(k.birth(), d.birth())),
      .death = eventChange(keptEvent(k.death(), d.death())),
      .spouseFamilyIds = std::move(spouseFamilies),
      .childFamilyIds = std::move(childFamilies),
  };
  std::string notes;
  // The kept person's notes come first. Blank ones are skipped, so the line break appears only
  // between two real texts.
  for (const std::optional<std::string>& text : {k.notes(), d.notes()}) {
    if (!text || text->empty()) continue;
    if (!notes.empty()) notes += '\n';
    notes += *text;
  }
  if (!notes.empty()) merged.notes = FieldChange<std::string>::set(std::move(notes));
  // A stored NAME value would be written instead of the parts it no longer matches.
  merged.clearNameValue = *merged.givenName != k.givenName() || *merged.surname != k.surname();

  // The family counter is passed on as it was, because no family is added.
  GedcomDocument out = familiesChanged ? doc.withFamilies(std::move(families), doc.nextFamNum()) : doc;
  // The dropped person goes last, when no family names that id any more.
  return out.withIndividual(k.copyWith(std::move(merged))).withoutIndividual(droppedId);
}

GedcomDocument setFamilySpouse(const GedcomDocument& doc, std::string_view familyId, std::string_view personId,
                               bool husband) {
  const GedcomFamily* family = doc.families().find(std::string(familyId));
  if (!family) return doc;
  GedcomDocument out = doc.withFamily(withSlot(*family, husband, std::string(personId)));
  const GedcomIndividual* person = out.individuals().find(std::string(personId));
  // A person who already lists the family gets no second entry, and an id without a record still
  // fills the family's place.
  if (!person || contains(person->spouseFamilyIds(), familyId)) return out;
  Ids spouseFamilies = person->spouseFamilyIds();
  spouseFamilies.emplace_back(familyId);
  return out.withIndividual(person->copyWith({.spouseFamilyIds = std::move(spouseFamilies)}));
}

std::optional<GedcomDocument> mergeFamilies(const GedcomDocument& doc, std::string_view keptId,
                                            std::string_view droppedId) {
  if (keptId == droppedId) return std::nullopt;
  const std::string kept(keptId);
  const std::string dropped(droppedId);
  if (!doc.families().find(kept) || !doc.families().find(dropped)) return std::nullopt;

  GedcomDocument out = mergeSlot(doc, kept, dropped, true);
  // The second call works on the result of the first, because merging the husbands may already
  // have rewritten the ids that the wife places hold.
  out = mergeSlot(std::move(out), kept, dropped, false);

  // A merge of partners never removes a family, so both are still there.
  const GedcomFamily keptFamily = *out.families().find(kept);
  // Both families are copied, since out is replaced below while they are still being read.
  const GedcomFamily droppedFamily = *out.families().find(dropped);
  Ids children;
  for (const Ids* list : {&keptFamily.childrenIds(), &droppedFamily.childrenIds()}) {
    for (const std::string& child : *list) {
      // With kept children A, B, dropped children B, C and C as the kept family's wife, the result
      // is A, B. A merged partner can turn up among the children, and nobody may be a child of
      // their own family.
      if (contains(children, child) || child == keptFamily.husbandId() || child == keptFamily.wifeId()) continue;
      children.push_back(child);
    }
  }
  GedcomFamily::Fields fields = keptFamily.fields();
  // Copied and not moved, because the loop below still checks against this list.
  fields.childrenIds = children;
  // The dropped family's marriage is taken whole or not at all; the two are not mixed field by
  // field.
  if (!hasDateOrPlace(fields.marriage) && droppedFamily.marriage()) fields.marriage = droppedFamily.marriage();
  out = out.withFamily(GedcomFamily(std::move(fields)));

  // The dropped family's children now belong to the kept one; one left out
  // of it (a partner of the kept family) only loses the dropped family,
  // which its removal below takes care of.
  for (const std::string& child : droppedFamily.childrenIds()) {
    const GedcomIndividual* person = out.individuals().find(child);
    if (!person || !contains(children, child)) continue;
    // A child that already listed both families keeps the kept one once.
    out = out.withIndividual(person->copyWith({.childFamilyIds = mappedOnce(person->childFamilyIds(), dropped, kept)}));
  }
  return tree_edits::removeFamily(out, dropped);
}

std::optional<GedcomDocument> applyUncertainty(const GedcomDocument& doc, const UncertaintyItem& item) {
  const std::int64_t chosen = item.chosen();
  // The sign is checked before the cast, so a negative choice counts as no choice and changes
  // nothing.
  if (chosen < 0 || static_cast<std::uint64_t>(chosen) >= item.candidates().size()) return std::nullopt;
  const Candidate& candidate = item.candidates()[static_cast<std::size_t>(chosen)];

  std::optional<std::string> keptId;
  std::optional<std::string> droppedId;
  bool families = false;
  // The type decides which side survives. For parentage the subject stays and the candidate is
  // merged into it; for the other two the candidate stays and absorbs the item's own record.
  if (item.type() == "parentage") {
    keptId = item.subjectIndividualId();
    droppedId = candidate.individualId();
  } else if (item.type() == "death-identity") {
    keptId = candidate.individualId();
    droppedId = item.deathIndividualId();
  } else if (item.type() == "marriage-family") {
    keptId = candidate.familyId();
    droppedId = item.marriageFamilyId();
    families = true;
  } else {
    return std::nullopt;
  }
  // A candidate without the id its type needs leaves nothing to merge.
  if (!keptId || !droppedId) return std::nullopt;
  return families ? mergeFamilies(doc, *keptId, *droppedId) : mergeIndividuals(doc, *keptId, *droppedId);
}

std::pair<std::int64_t, std::int64_t> coverageFor(const GedcomDocument* doc, const std::vector<UncertaintyItem>& items) {
  const auto total = static_cast<std::int64_t>(items.size());
  std::int64_t covered = 0;
  for (const UncertaintyItem& item : items) {
    // Every id is read, so that one that is not a text fails wherever it stands.
    std::vector<std::optional<std::string>> ids{item.subjectIndividualId(), item.deathIndividualId(),
                                                item.marriageFamilyId()};
    for (const Candidate& candidate : item.candidates()) {
      ids.push_back(candidate.individualId());
      ids.push_back(candidate.familyId());
    }
    // Without a document no item is covered, but the total still counts them all.
    if (!doc) continue;
    // One id found among the people or the families is enough, and an item counts once however
    // many match: three items of which two are named give 2 and 3.
    const bool named = std::any_of(ids.begin(), ids.end(), [&](const std::optional<std::string>& id) {
      return id && (doc->individuals().find(*id) || doc->families().find(*id));
    });
    if (named) ++covered;
  }
  return {covered, total};
}

}  // namespace record_merge
