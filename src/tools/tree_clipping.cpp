#include "tools/tree_clipping.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "base/numbers.h"

namespace {

// "all ancestors", "no ancestors", "1 generation of ancestors", "3 generations of ancestors".
std::string generationsText(std::int64_t generations, std::string_view word) {
  if (generations == -1) return "all " + std::string(word);
  if (generations == 0) return "no " + std::string(word);
  return base::formatInt(generations) + (generations == 1 ? " generation of " : " generations of ") +
         std::string(word);
}

// The people a rule has reached so far, by position in the document, in the
// order reached.
class Reached {
 public:
  explicit Reached(const GedcomDocument::IndividualMap& individuals)
      : individuals_(individuals), marked_(individuals.size(), false) {
    order_.reserve(individuals.size());
  }

  // Marks a person of the document not reached before; true when added.
  bool add(std::uint32_t position) {
    if (position == GedcomLinks::kNone || marked_[position]) return false;
    marked_[position] = true;
    order_.push_back(position);
    return true;
  }
  bool add(std::string_view id) {
    const std::size_t position = individuals_.positionOf(id);
    return position != individuals_.size() && add(static_cast<std::uint32_t>(position));
  }
  const std::vector<std::uint32_t>& order() const { return order_; }

  PersonIdSet ids() const {
    constexpr std::size_t kAhead = 8;
    return PersonIdSet::build(order_.size(), [&](auto append) {
      for (std::size_t i = 0; i < order_.size(); ++i) {
        if (i + kAhead < order_.size()) __builtin_prefetch(&individuals_.entryAt(order_[i + kAhead]));
        append(individuals_.entryAt(order_[i]).first);
      }
    });
  }

 private:
  const GedcomDocument::IndividualMap& individuals_;
  std::vector<bool> marked_;
  std::vector<std::uint32_t> order_;
};

// Walks up or down from the seeds one generation at a time, adding everyone
// new to `reached`; only people added in one generation are expanded in the next.
template <typename Neighbours>
void expand(const std::vector<std::uint32_t>& seeds, std::int64_t generations, Reached& reached,
            Neighbours neighbours) {
  if (generations == 0) return;
  std::vector<std::uint32_t> frontier = seeds;
  std::vector<std::uint32_t> next;
  std::int64_t taken = 0;
  while (!frontier.empty() && (generations == -1 || taken < generations)) {
    next.clear();
    for (const std::uint32_t position : frontier) {
      neighbours(position, [&](std::uint32_t other) {
        if (reached.add(other)) next.push_back(other);
      });
    }
    frontier.swap(next);
    ++taken;
  }
}

// The largest n of the first "<prefix><digits>@" in each id, plus one; 1 when
// no id holds one. A number too large to read counts 0.
template <typename Ids>
std::int64_t nextNumber(const Ids& ids, std::string_view prefix) {
  std::int64_t highest = 0;
  for (const auto& item : ids) {
    const std::string_view id = item;
    for (std::size_t start = id.find(prefix); start != std::string_view::npos; start = id.find(prefix, start + 1)) {
      const std::size_t digits = start + prefix.size();
      std::size_t end = digits;
      while (end < id.size() && id[end] >= '0' && id[end] <= '9') ++end;
      if (end == digits || end >= id.size() || id[end] != '@') continue;
      const std::int64_t number = base::parseInt64(id.substr(digits, end - digits)).value_or(0);
      if (number > highest) highest = number;
      break;
    }
  }
  return highest == std::numeric_limits<std::int64_t>::max() ? highest : highest + 1;
}

// The level at the start of a raw GEDCOM line (after optional blanks); 0 when
// the line does not start with a number.
std::int64_t levelOf(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\n' ||
                               line[pos] == '\v' || line[pos] == '\f')) {
    ++pos;
  }
  std::size_t end = pos;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == pos) return 0;
  return base::parseInt64(line.substr(pos, end - pos)).value_or(std::numeric_limits<std::int64_t>::max());
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// For a line "1 <tag> @id@…" with one of `tags`: the id with its at signs.
std::optional<std::string_view> linkOf(std::string_view line, std::initializer_list<std::string_view> tags) {
  std::size_t pos = 0;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != '1') return std::nullopt;
  ++pos;
  const std::size_t gap = pos;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos == gap) return std::nullopt;
  std::string_view rest = line.substr(pos);
  bool tagFound = false;
  for (const auto tag : tags) {
    if (rest.substr(0, tag.size()) == tag) {
      rest.remove_prefix(tag.size());
      tagFound = true;
      break;
    }
  }
  if (!tagFound) return std::nullopt;
  std::size_t at = 0;
  while (at < rest.size() && isBlank(rest[at])) ++at;
  if (at == 0 || at >= rest.size() || rest[at] != '@') return std::nullopt;
  const std::size_t close = rest.find('@', at + 1);
  if (close == std::string_view::npos || close == at + 1) return std::nullopt;
  return rest.substr(at, close - at + 1);
}

// The lines carried under CHIL links of the children that stay.
std::vector<CarriedLines> keptChildLines(const GedcomFamily& family, const std::vector<std::string>& children) {
  std::vector<CarriedLines> kept;
  for (const CarriedLines& lines : family.childLines()) {
    if (std::find(children.begin(), children.end(), lines.owner()) != children.end()) kept.push_back(lines);
  }
  return kept;
}

}  // namespace

ClippingRule::ClippingRule(PersonIdSet seeds, std::int64_t ancestors, std::int64_t descendants, bool siblings,
                           bool spouses)
    : seeds_(std::move(seeds)),
      ancestors_(ancestors),
      descendants_(descendants),
      siblings_(siblings),
      spouses_(spouses) {}

std::string ClippingRule::description() const {
  std::string text = generationsText(ancestors_, "ancestors") + ", " + generationsText(descendants_, "descendants");
  if (siblings_) text += ", siblings";
  if (spouses_) text += ", spouses";
  return text;
}

ClippingResult::ClippingResult(GedcomDocument document, PersonIdSet keptIds, CutLinks cutLinks)
    : document_(std::move(document)), keptIds_(std::move(keptIds)), cutLinks_(std::move(cutLinks)) {}

std::size_t ClippingResult::cutLinkCount() const {
  std::size_t count = 0;
  for (const auto& [family, members] : cutLinks_) count += members.size();
  return count;
}

PersonIdSet TreeClipping::resolve(const GedcomDocument& document, const ClippingRule& rule) {
  const auto& individuals = document.individuals();
  Reached reached(individuals);
  for (const auto& seed : rule.seeds()) reached.add(std::string_view(seed));
  if (reached.order().empty()) return {};
  const GedcomLinks& links = document.links();
  const std::vector<std::uint32_t> seeds = reached.order();

  expand(seeds, rule.ancestors(), reached, [&](std::uint32_t person, auto add) {
    for (const std::uint32_t family : links.childFamilies(person)) {
      if (family == GedcomLinks::kNone) continue;
      add(links.husband(family));
      add(links.wife(family));
    }
  });
  expand(seeds, rule.descendants(), reached, [&](std::uint32_t person, auto add) {
    for (const std::uint32_t family : links.spouseFamilies(person)) {
      if (family == GedcomLinks::kNone) continue;
      for (const std::uint32_t child : links.children(family)) add(child);
    }
  });
  if (rule.siblings()) {
    for (const std::uint32_t seed : seeds) {
      for (const std::uint32_t family : links.childFamilies(seed)) {
        if (family == GedcomLinks::kNone) continue;
        for (const std::uint32_t child : links.children(family)) reached.add(child);
      }
    }
  }
  if (rule.spouses()) {
    // Partners added here are not examined: only the people selected so far.
    const std::size_t selected = reached.order().size();
    for (std::size_t i = 0; i < selected; ++i) {
      const std::uint32_t person = reached.order()[i];
      for (const std::uint32_t family : links.spouseFamilies(person)) {
        if (family == GedcomLinks::kNone) continue;
        // Ids name one position each, so the partner is the other slot.
        reached.add(links.husband(family) == person ? links.wife(family) : links.husband(family));
      }
    }
  }
  return reached.ids();
}

std::optional<std::vector<std::string>> TreeClipping::pruneExtraLines(const std::vector<std::string>& lines,
                                                                      const GedcomDocument::FamilyMap& keptFamilies,
                                                                      const PersonIdSet& keptPeople) {
  std::optional<std::vector<std::string>> kept;
  std::optional<std::int64_t> droppedLevel;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    bool drop = false;
    std::int64_t level = 0;
    // Only a line with a link can start a dropped run, and only a dropped run
    // needs the level of every line.
    if (droppedLevel) {
      level = levelOf(line);
      if (level > *droppedLevel) continue;
      droppedLevel.reset();
    }
    if (const auto family = linkOf(line, {"FAMC", "FAMS"})) {
      drop = !keptFamilies.contains(*family);
    } else if (const auto person = linkOf(line, {"ASSO"})) {
      drop = !keptPeople.contains(*person);
    }
    if (drop) {
      if (!kept) kept.emplace(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
      droppedLevel = levelOf(line);
    } else if (kept) {
      kept->push_back(line);
    }
  }
  return kept;
}

ClippingResult TreeClipping::clip(const GedcomDocument& document, const PersonIdSet& selected,
                                  std::optional<std::string> filename) {
  const auto& individuals = document.individuals();
  const auto& documentFamilies = document.families();
  const GedcomLinks& links = document.links();
  // The kept people by position (for the links), in selection order, and by
  // id (for the result and the lines that name them). The selection names
  // each id once, so when every id is a person the kept ids are the
  // selection itself, copied whole.
  std::vector<std::uint32_t> keptPositions;
  keptPositions.reserve(selected.size());
  individuals.forEachPosition(
      selected, [&](std::size_t position) { keptPositions.push_back(static_cast<std::uint32_t>(position)); });
  const auto missing = static_cast<std::uint32_t>(individuals.size());
  std::vector<char> personKept(individuals.size(), 0);
  PersonIdSet keptIds;
  if (std::find(keptPositions.begin(), keptPositions.end(), missing) == keptPositions.end()) {
    keptIds = selected;
  } else {
    keptIds.reserve(selected.size());
    std::size_t i = 0;
    for (const auto& id : selected) {
      if (keptPositions[i++] != missing) keptIds.insert(id);
    }
    std::erase(keptPositions, missing);
  }
  for (const std::uint32_t position : keptPositions) personKept[position] = 1;
  const auto isKept = [&](std::uint32_t position) { return position != GedcomLinks::kNone && personKept[position]; };

  // The kept families, from the links alone: those that join at least two
  // kept people. Families left out cost no read of their record.
  std::vector<char> familyKept(documentFamilies.size(), 0);
  std::vector<std::uint32_t> keptFamilyPositions;
  for (std::size_t f = 0; f < documentFamilies.size(); ++f) {
    std::size_t keptMembers = (isKept(links.husband(f)) ? 1 : 0) + (isKept(links.wife(f)) ? 1 : 0);
    for (const std::uint32_t child : links.children(f)) keptMembers += isKept(child) ? 1 : 0;
    if (keptMembers < 2) continue;
    familyKept[f] = 1;
    keptFamilyPositions.push_back(static_cast<std::uint32_t>(f));
  }

  // The kept families by the same ids; they are also the set that kept
  // people's family links are checked against. Each record lives in its own
  // allocation: the records are asked for a few families ahead.
  constexpr std::size_t kAhead = 8;
  ClippingResult::CutLinks cutLinks;
  std::vector<char> childKept;
  auto families = GedcomDocument::FamilyMap::build(keptFamilyPositions.size(), [&](auto append) {
    for (std::size_t k = 0; k < keptFamilyPositions.size(); ++k) {
      if (k + kAhead < keptFamilyPositions.size()) {
        __builtin_prefetch(&documentFamilies.entryAt(keptFamilyPositions[k + kAhead]).second.fields());
      }
      const std::uint32_t f = keptFamilyPositions[k];
      const bool husbandKept = isKept(links.husband(f));
      const bool wifeKept = isKept(links.wife(f));
      bool anyCut = false;
      childKept.clear();
      for (const std::uint32_t child : links.children(f)) {
        const bool kept = isKept(child);
        childKept.push_back(kept ? 1 : 0);
        anyCut = anyCut || !kept;
      }

      const auto& [familyId, family] = documentFamilies.entryAt(f);
      const std::optional<std::string>& husbandId = family.husbandId();
      const std::optional<std::string>& wifeId = family.wifeId();
      anyCut = anyCut || (husbandId && !husbandKept) || (wifeId && !wifeKept);
      const auto basisKept = [&](const std::string& key) {
        const std::size_t bar = key.find('|');
        if (bar == std::string::npos || key.find('|', bar + 1) != std::string::npos) return false;
        return keptIds.contains(std::string_view(key).substr(0, bar)) &&
               keptIds.contains(std::string_view(key).substr(bar + 1));
      };
      bool basisWhole = true;
      for (const auto& [key, code] : family.parentageBasis()) {
        if (!basisKept(key)) {
          basisWhole = false;
          break;
        }
      }
      const bool bothPartners = husbandKept && wifeKept;
      const bool unionWhole = bothPartners || (!family.marriage() && !family.formality());
      if (!anyCut && basisWhole && unionWhole) {
        // Nobody was left out and nothing is dropped: the family stays as it is.
        append(familyId, family);
        continue;
      }

      std::vector<std::string> children;
      std::vector<std::string> cut;
      children.reserve(family.childrenIds().size());
      if (husbandId && !husbandKept) cut.push_back(*husbandId);
      if (wifeId && !wifeKept) cut.push_back(*wifeId);
      for (std::size_t i = 0; i < family.childrenIds().size(); ++i) {
        (childKept[i] ? children : cut).push_back(family.childrenIds()[i]);
      }
      GedcomFamily::BasisMap basis;
      for (const auto& [key, code] : family.parentageBasis()) {
        if (basisKept(key)) basis.insertOrAssign(key, code);
      }
      if (!cut.empty()) cutLinks.insertOrAssign(familyId, std::move(cut));
      // Lines read under a kept member's link stay with it; those of members
      // left out go with them.
      std::vector<CarriedLines> childLines = keptChildLines(family, children);
      GedcomFamily::Fields fields{
          .id = family.id(),
          .husbandId = husbandKept ? husbandId : std::nullopt,
          .wifeId = wifeKept ? wifeId : std::nullopt,
          .childrenIds = std::move(children),
          .marriage = bothPartners ? family.marriage() : std::nullopt,
          .extraLines = family.extraLines(),
          .formality = bothPartners ? family.formality() : std::nullopt,
          .parentageBasis = std::move(basis),
          .husbandLines = husbandKept ? family.husbandLines() : CarriedLines{},
          .wifeLines = wifeKept ? family.wifeLines() : CarriedLines{},
          .childLines = std::move(childLines),
      };
      append(familyId, GedcomFamily(std::move(fields)));
    }
  });

  const auto familyIsKept = [&](std::uint32_t position) {
    return position != GedcomLinks::kNone && familyKept[position];
  };
  const auto allKept = [&](std::span<const std::uint32_t> positions) {
    for (const std::uint32_t position : positions) {
      if (!familyIsKept(position)) return false;
    }
    return true;
  };
  const auto keptOnly = [&](const std::vector<std::string>& ids, std::span<const std::uint32_t> positions) {
    std::vector<std::string> kept;
    kept.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (familyIsKept(positions[i])) kept.push_back(ids[i]);
    }
    return kept;
  };
  // Sharing a person writes its count and checking it reads its lines: the
  // map entries are asked for well ahead, the records (found through the
  // entries) a few people ahead.
  auto people = GedcomDocument::IndividualMap::build(keptPositions.size(), [&](auto append) {
    for (std::size_t k = 0; k < keptPositions.size(); ++k) {
      if (k + 2 * kAhead < keptPositions.size()) {
        __builtin_prefetch(&individuals.entryAt(keptPositions[k + 2 * kAhead]));
      }
      if (k + kAhead < keptPositions.size()) {
        const GedcomIndividual& ahead = individuals.entryAt(keptPositions[k + kAhead]).second;
        __builtin_prefetch(&ahead.id());
      }
      const std::uint32_t position = keptPositions[k];
      const auto& [id, person] = individuals.entryAt(position);
      const std::span<const std::uint32_t> spouseFamilies = links.spouseFamilies(position);
      const std::span<const std::uint32_t> childFamilies = links.childFamilies(position);
      const bool spousesWhole = allKept(spouseFamilies);
      const bool parentsWhole = allKept(childFamilies);
      std::optional<std::vector<std::string>> extraLines;
      if (!person.extraLines().empty()) extraLines = pruneExtraLines(person.extraLines(), families, keptIds);
      if (spousesWhole && parentsWhole && !extraLines) {
        // Nothing to cut: the person is shared, not copied.
        append(id, person);
        continue;
      }
      GedcomIndividual::CopyOptions changes;
      if (!spousesWhole) changes.spouseFamilyIds = keptOnly(person.spouseFamilyIds(), spouseFamilies);
      if (!parentsWhole) changes.childFamilyIds = keptOnly(person.childFamilyIds(), childFamilies);
      changes.extraLines = std::move(extraLines);
      append(id, person.copyWith(std::move(changes)));
    }
  });

  std::vector<std::string_view> familyIds;
  familyIds.reserve(families.size());
  for (const auto& [familyId, family] : families) familyIds.push_back(familyId);
  const std::int64_t nextIndiNum = nextNumber(keptIds, "@I");
  const std::int64_t nextFamNum = nextNumber(familyIds, "@F");
  GedcomDocument clipped(GedcomDocument::Fields{
      .filename = std::move(filename),
      .individuals = std::move(people),
      .families = std::move(families),
      .nextIndiNum = nextIndiNum,
      .nextFamNum = nextFamNum,
      .headerLines = document.headerLines(),
      .passthroughRecords = document.passthroughRecords(),
  });
  return ClippingResult(std::move(clipped), std::move(keptIds), std::move(cutLinks));
}

std::size_t TreeClipping::componentCount(const GedcomDocument& document) {
  const std::size_t people = document.individuals().size();
  const GedcomLinks& links = document.links();
  std::vector<bool> seen(people, false);
  std::vector<std::uint32_t> queue;
  queue.reserve(people);
  std::size_t groups = 0;
  for (std::uint32_t start = 0; start < people; ++start) {
    if (seen[start]) continue;
    ++groups;
    seen[start] = true;
    queue.assign(1, start);
    const auto visit = [&](std::uint32_t other) {
      if (other == GedcomLinks::kNone || seen[other]) return;
      seen[other] = true;
      queue.push_back(other);
    };
    const auto visitFamily = [&](std::uint32_t family) {
      if (family == GedcomLinks::kNone) return;
      visit(links.husband(family));
      visit(links.wife(family));
      for (const std::uint32_t child : links.children(family)) visit(child);
    };
    // First in, first out: the queue is read from its front and only grows.
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t person = queue[next];
      for (const std::uint32_t family : links.spouseFamilies(person)) visitFamily(family);
      for (const std::uint32_t family : links.childFamilies(person)) visitFamily(family);
    }
  }
  return groups;
}

PvoxClipRule TreeClipping::documentRule(const PvoxTree& tree, const ClippingRule& rule) {
  PvoxClipRule result;
  result.seeds.assign(rule.seeds().begin(), rule.seeds().end());
  result.ancestors = rule.ancestors();
  result.descendants = rule.descendants();
  result.siblings = rule.siblings();
  result.spouses = rule.spouses();
  result.description = rule.description();
  for (const auto& id : resolve(tree.gedcom(), rule)) {
    if (const std::string* key = tree.personKeyOfXref().find(id)) result.reach.push_back(*key);
  }
  return result;
}
