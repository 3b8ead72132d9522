#include "chart/full_tree_layout.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "chart/family_tree_svg.h"

namespace family_tree_diagram {

namespace {

constexpr std::uint32_t kNone = GedcomLinks::kNone;

// Union-find over person positions, with path compression; no recursion.
class Groups {
 public:
  explicit Groups(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0u); }

  std::uint32_t find(std::uint32_t x) {
    std::uint32_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) {
      const std::uint32_t next = parent_[x];
      parent_[x] = root;
      x = next;
    }
    return root;
  }

  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent_[a] = b;
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// The first member of a family that is a person of the tree: husband, wife,
// then the children in their order; kNone for none.
std::uint32_t firstMember(const GedcomLinks& links, std::size_t family) {
  if (links.husband(family) != kNone) return links.husband(family);
  if (links.wife(family) != kNone) return links.wife(family);
  for (std::uint32_t child : links.children(family)) {
    if (child != kNone) return child;
  }
  return kNone;
}

struct Component {
  std::vector<std::uint32_t> people;
  std::vector<std::uint32_t> families;
};

// The components in the order their first person is met, each with its
// people and its families in the tree's order.
std::vector<Component> componentsOf(const GedcomDocument& doc) {
  const GedcomLinks& links = doc.links();
  const std::size_t people = doc.individuals().size();
  const std::size_t families = doc.families().size();
  Groups groups(people);
  for (std::size_t f = 0; f < families; ++f) {
    const std::uint32_t first = firstMember(links, f);
    if (first == kNone) continue;
    const auto joinMember = [&](std::uint32_t member) {
      if (member != kNone) groups.join(first, member);
    };
    joinMember(links.wife(f));
    for (std::uint32_t child : links.children(f)) joinMember(child);
  }
  std::vector<Component> components;
  std::vector<std::uint32_t> componentOf(people, kNone);
  for (std::uint32_t p = 0; p < people; ++p) {
    const std::uint32_t root = groups.find(p);
    if (componentOf[root] == kNone) {
      componentOf[root] = static_cast<std::uint32_t>(components.size());
      components.emplace_back();
    }
    components[componentOf[root]].people.push_back(p);
  }
  // All members of a family are in one component: its first member's.
  for (std::uint32_t f = 0; f < families; ++f) {
    const std::uint32_t first = firstMember(links, f);
    if (first != kNone) components[componentOf[groups.find(first)]].families.push_back(f);
  }
  return components;
}

// The tree cut down to one component's people and families, in the tree's
// order. The layout over it is the layout over the whole tree with only the
// component visible (every link out of a component leads to a record that
// is not visible there), but its work grows with the component, not the tree.
GedcomDocument componentDocument(const GedcomDocument& doc, const Component& component) {
  GedcomDocument::Fields fields;
  const auto& individuals = doc.individuals();
  const auto& families = doc.families();
  fields.individuals = GedcomDocument::IndividualMap::build(component.people.size(), [&](auto append) {
    for (std::uint32_t p : component.people) append(individuals.entryAt(p).first, individuals.entryAt(p).second);
  });
  fields.families = GedcomDocument::FamilyMap::build(component.families.size(), [&](auto append) {
    for (std::uint32_t f : component.families) append(families.entryAt(f).first, families.entryAt(f).second);
  });
  return GedcomDocument(std::move(fields));
}

}  // namespace

std::string pickRoot(const GedcomDocument& doc, const FamilyLayout::IdSet& component) {
  if (component.empty()) return {};
  const auto inComponent = [&](const std::optional<std::string>& id) { return id && component.contains(*id); };
  for (const std::string& id : component) {
    const GedcomIndividual* person = doc.individuals().find(id);
    if (!person) return id;
    const bool hasParent = std::any_of(
        person->childFamilyIds().begin(), person->childFamilyIds().end(), [&](const std::string& familyId) {
          const GedcomFamily* family = doc.families().find(familyId);
          return family && (inComponent(family->husbandId()) || inComponent(family->wifeId()));
        });
    if (!hasParent) return id;
  }
  return component.at(0);
}

FamilyLayout computeFullLayout(const GedcomDocument& doc) {
  const auto& individuals = doc.individuals();
  const auto& families = doc.families();
  FamilyLayout::IdSet ids = FamilyLayout::IdSet::build(individuals.size(), [&](auto append) {
    for (const auto& [id, person] : individuals) append(id);
  });
  FamilyLayout::IdSet fams = FamilyLayout::IdSet::build(families.size(), [&](auto append) {
    for (const auto& [id, family] : families) append(id);
  });

  std::vector<Component> components = componentsOf(doc);
  std::stable_sort(components.begin(), components.end(),
                   [](const Component& a, const Component& b) { return a.people.size() > b.people.size(); });

  FamilyLayout::PointMap nodePos;
  FamilyLayout::PointMap unitPos;
  double widest = 0;
  double offset = kFirstOffset;
  for (const Component& component : components) {
    FamilyLayout::IdSet people = FamilyLayout::IdSet::build(component.people.size(), [&](auto append) {
      for (std::uint32_t p : component.people) append(individuals.entryAt(p).first);
    });
    FamilyLayout::IdSet itsFamilies = FamilyLayout::IdSet::build(component.families.size(), [&](auto append) {
      for (std::uint32_t f : component.families) append(families.entryAt(f).first);
    });
    const std::string root = pickRoot(doc, people);
    FamilyLayout part(componentDocument(doc, component), std::move(people), std::move(itsFamilies));
    part.compute(root);
    for (const auto& [id, at] : part.nodePos()) nodePos.insertOrAssign(id, ChartPoint{at.x, at.y + offset});
    for (const auto& [id, at] : part.unitPos()) unitPos.insertOrAssign(id, ChartPoint{at.x, at.y + offset});
    widest = std::max(widest, part.width());
    offset += part.height() + kComponentGap;
  }
  const double width = widest + kOuterMargin;
  const double height = components.empty() ? kFirstOffset + kOuterMargin : offset - kComponentGap + kOuterMargin;
  return FamilyLayout(doc, std::move(ids), std::move(fams), std::move(nodePos), std::move(unitPos), width, height);
}

std::string buildFullTreeSvg(const GedcomDocument& doc, const FitCardLine& fit) {
  const FamilyLayout layout = computeFullLayout(doc);
  return buildFamilyTreeSvg(doc, layout, "", layout.visibleFams(), layout.visibleIds(), fit);
}

}  // namespace family_tree_diagram
