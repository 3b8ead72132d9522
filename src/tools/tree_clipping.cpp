#include "tools/tree_clipping.h"

#include <limits>
#include <utility>

#include "base/numbers.h"

namespace {

using FamilyIdSet = base::OrderedSet<std::string>;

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
      : individuals_(individuals), marked_(individuals.size(), false) {}

  // The position of a person of the document not reached before, now marked;
  // nothing for anyone else.
  std::optional<std::size_t> add(std::string_view id) {
    const std::size_t position = individuals_.positionOf(id);
    if (position == individuals_.size() || marked_[position]) return std::nullopt;
    marked_[position] = true;
    order_.push_back(position);
    return position;
  }
  const std::vector<std::size_t>& order() const { return order_; }
  const GedcomIndividual& person(std::size_t position) const { return individuals_.entryAt(position).second; }

  PersonIdSet ids() const {
    PersonIdSet set;
    for (const std::size_t position : order_) set.insert(individuals_.entryAt(position).first);
    return set;
  }

 private:
  const GedcomDocument::IndividualMap& individuals_;
  std::vector<bool> marked_;
  std::vector<std::size_t> order_;
};

// Walks up or down from the seeds one generation at a time, adding everyone
// new to `reached`; only people added in one generation are expanded in the next.
template <typename Neighbours>
void expand(const std::vector<std::size_t>& seeds, std::int64_t generations, Reached& reached,
            Neighbours neighbours) {
  if (generations == 0) return;
  std::vector<std::size_t> frontier = seeds;
  std::int64_t taken = 0;
  while (!frontier.empty() && (generations == -1 || taken < generations)) {
    std::vector<std::size_t> next;
    for (const std::size_t position : frontier) {
      neighbours(reached.person(position), [&](const std::string& other) {
        if (const auto added = reached.add(other)) next.push_back(*added);
      });
    }
    frontier = std::move(next);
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
  const auto& families = document.families();
  Reached reached(individuals);
  for (const auto& seed : rule.seeds()) reached.add(seed);
  if (reached.order().empty()) return {};
  const std::vector<std::size_t> seeds = reached.order();

  expand(seeds, rule.ancestors(), reached, [&](const GedcomIndividual& person, auto add) {
    for (const auto& familyId : person.childFamilyIds()) {
      const GedcomFamily* family = families.find(familyId);
      if (family == nullptr) continue;
      if (family->husbandId()) add(*family->husbandId());
      if (family->wifeId()) add(*family->wifeId());
    }
  });
  expand(seeds, rule.descendants(), reached, [&](const GedcomIndividual& person, auto add) {
    for (const auto& familyId : person.spouseFamilyIds()) {
      const GedcomFamily* family = families.find(familyId);
      if (family == nullptr) continue;
      for (const auto& child : family->childrenIds()) add(child);
    }
  });
  if (rule.siblings()) {
    for (const std::size_t seed : seeds) {
      for (const auto& familyId : reached.person(seed).childFamilyIds()) {
        const GedcomFamily* family = families.find(familyId);
        if (family == nullptr) continue;
        for (const auto& child : family->childrenIds()) reached.add(child);
      }
    }
  }
  if (rule.spouses()) {
    const std::vector<std::size_t> selected = reached.order();
    for (const std::size_t position : selected) {
      const auto& [id, person] = individuals.entryAt(position);
      for (const auto& familyId : person.spouseFamilyIds()) {
        const GedcomFamily* family = families.find(familyId);
        if (family == nullptr) continue;
        const auto& partner = family->husbandId() == id ? family->wifeId() : family->husbandId();
        if (partner) reached.add(*partner);
      }
    }
  }
  return reached.ids();
}

std::vector<std::string> TreeClipping::pruneExtraLines(const std::vector<std::string>& lines,
                                                       const base::OrderedSet<std::string>& keptFamilies,
                                                       const PersonIdSet& keptPeople) {
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  std::optional<std::int64_t> droppedLevel;
  for (const auto& line : lines) {
    const std::int64_t level = levelOf(line);
    if (droppedLevel && level > *droppedLevel) continue;
    droppedLevel.reset();
    bool drop = false;
    if (const auto family = linkOf(line, {"FAMC", "FAMS"})) {
      drop = !keptFamilies.contains(*family);
    } else if (const auto person = linkOf(line, {"ASSO"})) {
      drop = !keptPeople.contains(*person);
    }
    if (drop) {
      droppedLevel = level;
    } else {
      kept.push_back(line);
    }
  }
  return kept;
}

ClippingResult TreeClipping::clip(const GedcomDocument& document, const PersonIdSet& selected,
                                  std::optional<std::string> filename) {
  const auto& individuals = document.individuals();
  PersonIdSet keptIds;
  for (const auto& id : selected) {
    if (individuals.contains(id)) keptIds.insert(id);
  }

  GedcomDocument::FamilyMap families;
  FamilyIdSet keptFamilies;
  ClippingResult::CutLinks cutLinks;
  for (const auto& [familyId, family] : document.families()) {
    const auto keptPartner = [&](const std::optional<std::string>& id) -> std::optional<std::string> {
      return id && keptIds.contains(*id) ? id : std::nullopt;
    };
    std::optional<std::string> husband = keptPartner(family.husbandId());
    std::optional<std::string> wife = keptPartner(family.wifeId());
    std::vector<std::string> children;
    std::vector<std::string> cut;
    if (family.husbandId() && !husband) cut.push_back(*family.husbandId());
    if (family.wifeId() && !wife) cut.push_back(*family.wifeId());
    for (const auto& child : family.childrenIds()) {
      if (keptIds.contains(child)) {
        children.push_back(child);
      } else {
        cut.push_back(child);
      }
    }
    if ((husband ? 1 : 0) + (wife ? 1 : 0) + children.size() < 2) continue;
    keptFamilies.insert(familyId);
    if (cut.empty() && family.parentageBasis().empty()) {
      // Nobody was left out: the family stays as it is.
      families.insertOrAssign(familyId, family);
      continue;
    }
    GedcomFamily::BasisMap basis;
    for (const auto& [key, code] : family.parentageBasis()) {
      const std::size_t bar = key.find('|');
      if (bar == std::string::npos || key.find('|', bar + 1) != std::string::npos) continue;
      if (keptIds.contains(std::string_view(key).substr(0, bar)) &&
          keptIds.contains(std::string_view(key).substr(bar + 1))) {
        basis.insertOrAssign(key, code);
      }
    }
    const bool bothPartners = husband && wife;
    if (!cut.empty()) cutLinks.insertOrAssign(familyId, std::move(cut));
    families.insertOrAssign(familyId, GedcomFamily(GedcomFamily::Fields{
                                          .id = family.id(),
                                          .husbandId = std::move(husband),
                                          .wifeId = std::move(wife),
                                          .childrenIds = std::move(children),
                                          .marriage = bothPartners ? family.marriage() : std::nullopt,
                                          .extraLines = family.extraLines(),
                                          .formality = bothPartners ? family.formality() : std::nullopt,
                                          .parentageBasis = std::move(basis),
                                      }));
  }

  GedcomDocument::IndividualMap people;
  people.reserve(keptIds.size());
  const auto keptOnly = [&](const std::vector<std::string>& ids, bool& changed) {
    std::vector<std::string> kept;
    kept.reserve(ids.size());
    for (const auto& id : ids) {
      if (keptFamilies.contains(id)) {
        kept.push_back(id);
      } else {
        changed = true;
      }
    }
    return kept;
  };
  for (const auto& id : keptIds) {
    const GedcomIndividual& person = *individuals.find(id);
    bool changed = false;
    std::vector<std::string> spouseFamilies = keptOnly(person.spouseFamilyIds(), changed);
    std::vector<std::string> childFamilies = keptOnly(person.childFamilyIds(), changed);
    std::vector<std::string> extraLines = pruneExtraLines(person.extraLines(), keptFamilies, keptIds);
    if (extraLines.size() != person.extraLines().size()) changed = true;
    if (!changed) {
      people.insertOrAssign(id, person);
      continue;
    }
    people.insertOrAssign(id, person.copyWith({.spouseFamilyIds = std::move(spouseFamilies),
                                               .childFamilyIds = std::move(childFamilies),
                                               .extraLines = std::move(extraLines)}));
  }

  std::vector<std::string_view> familyIds;
  familyIds.reserve(families.size());
  for (const auto& [familyId, family] : families) familyIds.push_back(familyId);
  std::vector<std::string_view> personIds(keptIds.begin(), keptIds.end());
  const std::int64_t nextIndiNum = nextNumber(personIds, "@I");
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
  const auto& individuals = document.individuals();
  const auto& families = document.families();
  constexpr std::size_t kUnread = static_cast<std::size_t>(-1);
  // Each family's members (positions of people of the document), looked up
  // the first time a member reaches the family.
  std::vector<std::size_t> membersStart(families.size(), kUnread);
  std::vector<std::size_t> membersEnd(families.size(), 0);
  std::vector<std::size_t> members;
  const auto membersOf = [&](std::size_t familyPosition) {
    if (membersStart[familyPosition] == kUnread) {
      membersStart[familyPosition] = members.size();
      const GedcomFamily& family = families.entryAt(familyPosition).second;
      const auto add = [&](const std::string& id) {
        const std::size_t position = individuals.positionOf(id);
        if (position != individuals.size()) members.push_back(position);
      };
      if (family.husbandId()) add(*family.husbandId());
      if (family.wifeId()) add(*family.wifeId());
      for (const auto& child : family.childrenIds()) add(child);
      membersEnd[familyPosition] = members.size();
    }
    return std::pair(membersStart[familyPosition], membersEnd[familyPosition]);
  };

  std::vector<bool> seen(individuals.size(), false);
  std::vector<std::size_t> queue;
  std::size_t groups = 0;
  for (std::size_t start = 0; start < individuals.size(); ++start) {
    if (seen[start]) continue;
    ++groups;
    seen[start] = true;
    queue.assign(1, start);
    // First in, first out: the queue is read from its front and only grows.
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const GedcomIndividual& person = individuals.entryAt(queue[next]).second;
      for (const auto* list : {&person.spouseFamilyIds(), &person.childFamilyIds()}) {
        for (const auto& familyId : *list) {
          const std::size_t familyPosition = families.positionOf(familyId);
          if (familyPosition == families.size()) continue;
          const auto [from, to] = membersOf(familyPosition);
          for (std::size_t i = from; i < to; ++i) {
            if (seen[members[i]]) continue;
            seen[members[i]] = true;
            queue.push_back(members[i]);
          }
        }
      }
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
