#include "tools/tree_clipping.h"

#include <limits>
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
    set.reserve(order_.size());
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
    // Partners added here are not examined: only the people selected so far.
    const std::size_t selected = reached.order().size();
    for (std::size_t i = 0; i < selected; ++i) {
      const auto& [id, person] = individuals.entryAt(reached.order()[i]);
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
  PersonIdSet keptIds;
  keptIds.reserve(selected.size());
  for (const auto& id : selected) {
    if (individuals.contains(id)) keptIds.insert(id);
  }
  const auto isKept = [&](const std::string& id) { return keptIds.contains(id); };

  // The kept families, by the same ids; they are also the set that kept
  // people's family links are checked against.
  GedcomDocument::FamilyMap families;
  families.reserve(document.families().size());
  ClippingResult::CutLinks cutLinks;
  std::vector<char> childKept;
  for (const auto& [familyId, family] : document.families()) {
    const std::optional<std::string>& husbandId = family.husbandId();
    const std::optional<std::string>& wifeId = family.wifeId();
    const bool husbandKept = husbandId && isKept(*husbandId);
    const bool wifeKept = wifeId && isKept(*wifeId);
    // Count first, so that families left out or kept whole cost no allocation.
    std::size_t keptMembers = (husbandKept ? 1 : 0) + (wifeKept ? 1 : 0);
    bool anyCut = (husbandId && !husbandKept) || (wifeId && !wifeKept);
    childKept.clear();
    for (const auto& child : family.childrenIds()) {
      const bool kept = isKept(child);
      childKept.push_back(kept ? 1 : 0);
      if (kept) {
        ++keptMembers;
      } else {
        anyCut = true;
      }
    }
    if (keptMembers < 2) continue;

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
      families.insertOrAssign(familyId, family);
      continue;
    }

    std::vector<std::string> children;
    std::vector<std::string> cut;
    children.reserve(keptMembers);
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
    families.insertOrAssign(familyId, GedcomFamily(GedcomFamily::Fields{
                                          .id = family.id(),
                                          .husbandId = husbandKept ? husbandId : std::nullopt,
                                          .wifeId = wifeKept ? wifeId : std::nullopt,
                                          .childrenIds = std::move(children),
                                          .marriage = bothPartners ? family.marriage() : std::nullopt,
                                          .extraLines = family.extraLines(),
                                          .formality = bothPartners ? family.formality() : std::nullopt,
                                          .parentageBasis = std::move(basis),
                                      }));
  }

  GedcomDocument::IndividualMap people;
  people.reserve(keptIds.size());
  const auto allKept = [&](const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      if (!families.contains(id)) return false;
    }
    return true;
  };
  const auto keptOnly = [&](const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    kept.reserve(ids.size());
    for (const auto& id : ids) {
      if (families.contains(id)) kept.push_back(id);
    }
    return kept;
  };
  for (const auto& id : keptIds) {
    const GedcomIndividual& person = *individuals.find(id);
    const bool spousesWhole = allKept(person.spouseFamilyIds());
    const bool parentsWhole = allKept(person.childFamilyIds());
    std::optional<std::vector<std::string>> extraLines = pruneExtraLines(person.extraLines(), families, keptIds);
    if (spousesWhole && parentsWhole && !extraLines) {
      // Nothing to cut: the person is shared, not copied.
      people.insertOrAssign(id, person);
      continue;
    }
    GedcomIndividual::CopyOptions changes;
    if (!spousesWhole) changes.spouseFamilyIds = keptOnly(person.spouseFamilyIds());
    if (!parentsWhole) changes.childFamilyIds = keptOnly(person.childFamilyIds());
    changes.extraLines = std::move(extraLines);
    people.insertOrAssign(id, person.copyWith(std::move(changes)));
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
  // The links as positions, read once in document order (records of one
  // family usually lie together, and a run of the same family id is looked up
  // once), so that the search below is integer work over vectors. A group is
  // the set of people reached from its first person through people not seen
  // before, whatever the order of the search, so reading the links up front
  // changes no count.
  // How many records ahead the reading asks for the next ones.
  constexpr std::size_t kAhead = 8;
  std::vector<std::uint32_t> memberStart;
  std::vector<std::uint32_t> members;
  memberStart.reserve(families.size() + 1);
  members.reserve(families.size() * 4);
  for (std::size_t f = 0; f < families.size(); ++f) {
    // Each record lives in its own allocation: ask for it a few records ahead.
    if (f + kAhead < families.size()) __builtin_prefetch(&families.entryAt(f + kAhead).second.childrenIds());
    const GedcomFamily& family = families.entryAt(f).second;
    memberStart.push_back(static_cast<std::uint32_t>(members.size()));
    const auto add = [&](const std::string& id) {
      const std::size_t position = individuals.positionOf(id);
      if (position != individuals.size()) members.push_back(static_cast<std::uint32_t>(position));
    };
    if (family.husbandId()) add(*family.husbandId());
    if (family.wifeId()) add(*family.wifeId());
    for (const auto& child : family.childrenIds()) add(child);
  }
  memberStart.push_back(static_cast<std::uint32_t>(members.size()));

  std::vector<std::uint32_t> linkStart;
  std::vector<std::uint32_t> links;
  linkStart.reserve(individuals.size() + 1);
  links.reserve(individuals.size() * 2);
  const std::string* lastId = nullptr;
  std::size_t lastPosition = families.size();
  for (std::size_t p = 0; p < individuals.size(); ++p) {
    if (p + kAhead < individuals.size()) __builtin_prefetch(&individuals.entryAt(p + kAhead).second.spouseFamilyIds());
    const GedcomIndividual& person = individuals.entryAt(p).second;
    linkStart.push_back(static_cast<std::uint32_t>(links.size()));
    for (const auto* list : {&person.spouseFamilyIds(), &person.childFamilyIds()}) {
      for (const auto& familyId : *list) {
        if (lastId == nullptr || *lastId != familyId) {
          lastId = &familyId;
          lastPosition = families.positionOf(familyId);
        }
        if (lastPosition != families.size()) links.push_back(static_cast<std::uint32_t>(lastPosition));
      }
    }
  }
  linkStart.push_back(static_cast<std::uint32_t>(links.size()));

  std::vector<bool> seen(individuals.size(), false);
  std::vector<std::uint32_t> queue;
  queue.reserve(individuals.size());
  std::size_t groups = 0;
  for (std::uint32_t start = 0; start < individuals.size(); ++start) {
    if (seen[start]) continue;
    ++groups;
    seen[start] = true;
    queue.assign(1, start);
    // First in, first out: the queue is read from its front and only grows.
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const std::uint32_t person = queue[next];
      for (std::uint32_t link = linkStart[person]; link < linkStart[person + 1]; ++link) {
        const std::uint32_t family = links[link];
        for (std::uint32_t member = memberStart[family]; member < memberStart[family + 1]; ++member) {
          const std::uint32_t other = members[member];
          if (seen[other]) continue;
          seen[other] = true;
          queue.push_back(other);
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
