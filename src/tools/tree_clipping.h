#pragma once
// Clippings of the family tree: the people a rule reaches from chosen seeds,
// the smaller tree cut around a selection, and the number of unconnected
// groups a tree falls into. Pure functions over model snapshots; they never
// change their inputs and keep no state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "documents/pvox_genealogy_reader.h"

using PersonIdSet = base::OrderedSet<std::string>;

// How a clipping is measured from its seeds. Generations: 0 none, -1 all,
// n > 0 at most n.
class ClippingRule {
 public:
  ClippingRule(PersonIdSet seeds, std::int64_t ancestors, std::int64_t descendants, bool siblings, bool spouses);

  const PersonIdSet& seeds() const { return seeds_; }
  std::int64_t ancestors() const { return ancestors_; }
  std::int64_t descendants() const { return descendants_; }
  bool siblings() const { return siblings_; }
  bool spouses() const { return spouses_; }

  // "2 generations of ancestors, no descendants, siblings".
  std::string description() const;

 private:
  PersonIdSet seeds_;
  std::int64_t ancestors_;
  std::int64_t descendants_;
  bool siblings_;
  bool spouses_;
};

// A clipped tree with what the cut left out.
class ClippingResult {
 public:
  // Family id to its partners and children that were left out.
  using CutLinks = base::OrderedMap<std::string, std::vector<std::string>>;

  ClippingResult(GedcomDocument document, PersonIdSet keptIds, CutLinks cutLinks);

  const GedcomDocument& document() const { return document_; }
  // The selected ids that are people of the source, in selection order.
  const PersonIdSet& keptIds() const { return keptIds_; }
  // Only families that stay and lost at least one member.
  const CutLinks& cutLinks() const { return cutLinks_; }

  std::size_t personCount() const { return document_.individuals().size(); }
  std::size_t familyCount() const { return document_.families().size(); }
  std::size_t cutLinkCount() const;

 private:
  GedcomDocument document_;
  PersonIdSet keptIds_;
  CutLinks cutLinks_;
};

class TreeClipping {
 public:
  TreeClipping() = delete;

  // The people the rule reaches: the seeds that are people of the document,
  // then their ancestors, then their descendants, the seeds' brothers and
  // sisters, and the partners of everyone selected, each as asked. Empty when
  // no seed is a person of the document.
  static PersonIdSet resolve(const GedcomDocument& document, const ClippingRule& rule);

  // The tree holding only the selected people (ids that name nobody are
  // ignored) and the families that still join at least two of them.
  static ClippingResult clip(const GedcomDocument& document, const PersonIdSet& selected,
                             std::optional<std::string> filename = std::nullopt);

  // The number of groups of people that no family links to each other.
  static std::size_t componentCount(const GedcomDocument& document);

  // The rule as the clipping of a genealogy document records it, with the
  // document keys of the people the rule alone reaches in `document`.
  static PvoxClipRule documentRule(const PvoxTree& tree, const ClippingRule& rule);

 private:
  // The raw lines without FAMC/FAMS lines naming a family that is not kept and
  // ASSO lines naming a person who is not kept, each with the deeper lines below
  // it; nothing when no line goes, so that an unchanged list is shared, not copied.
  static std::optional<std::vector<std::string>> pruneExtraLines(const std::vector<std::string>& lines,
                                                                 const GedcomDocument::FamilyMap& keptFamilies,
                                                                 const PersonIdSet& keptPeople);
};
