/*
 * Produces the searchable, sorted lists of people and families in a tree, and the titles shown for
 * a family. `ListSearch` keeps one index for people and one for families, each built from a tree
 * on first use and rebuilt when a call brings a different tree. A search narrows a list of
 * positions in the index, orders them and only then copies the matching records out. The free
 * functions at the end run the same search with an index that lasts for one call.
 */
#include "tree_state/workspace_lists.h"

#include <algorithm>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace workspace_lists {

namespace {

std::string lower(std::string_view text) { return base::toLowerFull(text); }

// The same for a text of our own, lowered in place when it is ASCII.
std::string lowered(std::string text) {
  // Avoids a second string for plain ASCII names. At the first non-ASCII byte the whole text goes
  // to the full conversion; the letters already lowered before it do no harm.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return base::toLowerFull(text);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

// A missing event or place gives an empty text, which a non-empty query cannot match.
std::string lowerPlace(const std::optional<GedcomEvent>& event) {
  return event && event->place() ? lower(*event->place()) : std::string();
}

// A plain substring test, so both sides must already be lower-cased.
bool contains(const std::string& text, std::string_view query) { return text.find(query) != std::string::npos; }

// Stands in for a missing birth year, so that people without one sort after those with smaller
// years.
constexpr int kNoYear = 9999;

}  // namespace

// Null both when the family names no partner and when the id is not found in the tree, so callers
// need only one check.
const GedcomIndividual* partner(const GedcomDocument& tree, const std::optional<std::string>& id) {
  return id ? tree.individuals().find(*id) : nullptr;
}

// The husband's surname is used unless he is missing or has none; then the wife's is taken, which
// may itself be empty.
std::string familySurname(const GedcomDocument& tree, const GedcomFamily& family) {
  const GedcomIndividual* husband = partner(tree, family.husbandId());
  if (husband && !husband->surname().empty()) return husband->surname();
  if (const GedcomIndividual* wife = partner(tree, family.wifeId())) return wife->surname();
  return {};
}

std::string familyHeading(const std::string& surname) {
  return surname.empty() ? std::string("Family") : "The " + surname + " Family";
}

std::string childCount(std::size_t children) {
  return base::formatInt(static_cast<std::int64_t>(children)) + (children == 1 ? " child" : " children");
}

// Picks the first partner who is really in the tree, so an id that leads to nobody is passed over.
// A non-null `partner` result implies that the id is set, which is what allows the dereference.
std::optional<std::string> familyOpens(const GedcomDocument& tree, const GedcomFamily& family) {
  if (partner(tree, family.husbandId())) return *family.husbandId();
  if (partner(tree, family.wifeId())) return *family.wifeId();
  return std::nullopt;
}

namespace {
// `name` applies only when both partners are found. A lone partner is shown by full name whatever
// the caller passed, so a card may read "Anna & Per" for a couple but "Anna Berg" for her alone.
template <typename Name>
std::string couple(const GedcomDocument& tree, const GedcomFamily& family, Name name) {
  const GedcomIndividual* husband = partner(tree, family.husbandId());
  const GedcomIndividual* wife = partner(tree, family.wifeId());
  if (husband && wife) return name(*husband) + " & " + name(*wife);
  if (husband) return husband->fullName();
  if (wife) return wife->fullName();
  return "Unknown Family";
}
}  // namespace

std::string familyCardTitle(const GedcomDocument& tree, const GedcomFamily& family) {
  return couple(tree, family, [](const GedcomIndividual& p) {
    return p.givenName().empty() ? p.fullName() : p.givenName();
  });
}

std::string familyRowTitle(const GedcomDocument& tree, const GedcomFamily& family) {
  return couple(tree, family, [](const GedcomIndividual& p) { return p.fullName(); });
}

// With surname "Berg", two children and the marriage date "1901" this reads "The Berg Family · 2
// children · married 1901". The surname and marriage parts drop out when unknown; the child count
// stays, even at zero.
std::string familyRowSubtitle(const GedcomDocument& tree, const GedcomFamily& family) {
  std::string out;
  const std::string surname = familySurname(tree, family);
  if (!surname.empty()) out = familyHeading(surname) + " \u00b7 ";
  out += childCount(family.childrenIds().size());
  if (family.marriage() && family.marriage()->date()) out += " \u00b7 married " + *family.marriage()->date();
  return out;
}

// The people of one tree in sort-name order; their lower-cased texts are made
// on the first search with a query. Everything read from the people is read
// walking the tree in its stored order, which is the order their data lies in
// memory; on a large tree a walk in name order misses the cache on nearly
// every person.
struct ListSearch::PeopleIndex {
  // The year is kept as decimal text so that it is searched like the other texts: the query "19"
  // finds both 1919 and 1890's neighbour 1901.
  struct Texts {
    std::string name, birthPlace, deathPlace, year;
  };
  // Holding the document keeps its containers allocated as long as the index, so the address test
  // in `holds` cannot be fooled by a later tree reusing their memory.
  GedcomDocument tree;
  std::vector<GedcomIndividual> sorted;
  // Runs parallel to `sorted`: `years[i]` belongs to `sorted[i]`.
  std::vector<int> years;
  // The place in `sorted` of each person, in the tree's stored order.
  std::vector<std::uint32_t> placeOf;
  // In the tree's stored order, like `placeOf`.
  std::vector<Texts> texts;

  explicit PeopleIndex(const GedcomDocument& t) : tree(t) {
    // The order of `GedcomDocument::sortedIndividuals`: stable, by sort name.
    struct Keyed {
      std::string key;
      int year;
      std::uint32_t stored;
      GedcomIndividual person;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(t.individuals().size());
    std::uint32_t stored = 0;
    for (const auto& [id, p] : t.individuals()) {
      // `stored` records where the person stood before sorting, the link needed to fill `placeOf`.
      keyed.push_back({p.sortName(), p.birthYear().value_or(kNoYear), stored++, p});
    }
    // Stability keeps people with equal sort names in their stored order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return base::lessUtf16(a.key, b.key); });
    sorted.reserve(keyed.size());
    years.reserve(keyed.size());
    placeOf.resize(keyed.size());
    for (std::uint32_t at = 0; at < keyed.size(); ++at) {
      // Inverts the sort. If Zed is stored first and Abe second, `sorted` is Abe, Zed and
      // `placeOf` is 1, 0.
      placeOf[keyed[at].stored] = at;
      years.push_back(keyed[at].year);
      sorted.push_back(std::move(keyed[at].person));
    }
  }
  // Compares container addresses, not contents, so the test costs the same for a tree of any size.
  bool holds(const GedcomDocument& t) const { return &t.individuals() == &tree.individuals(); }
  void prepareTexts() {
    // A non-empty `texts` marks the work as done. The second test covers a tree without people,
    // where `texts` stays empty.
    if (!texts.empty() || sorted.empty()) return;
    texts.reserve(sorted.size());
    // Must walk the people in the same order as the constructor, because `texts[s]` is paired with
    // `placeOf[s]`.
    for (const auto& [id, p] : tree.individuals()) {
      const std::optional<int> year = p.birthYear();
      texts.push_back(Texts{lowered(p.fullName()), lowerPlace(p.birth()), lowerPlace(p.death()),
                            year ? base::formatInt(*year) : std::string()});
    }
  }
};

// The families of one tree with their sort keys and the lower-cased names of
// their partners.
struct ListSearch::FamilyIndex {
  struct Entry {
    std::string key;
    std::string husband, wife;  // lower-cased full names; empty when absent
    bool hasHusband = false, hasWife = false;
  };
  GedcomDocument tree;
  std::vector<GedcomFamily> families;
  std::vector<Entry> entries;

  explicit FamilyIndex(const GedcomDocument& t) : tree(t) {
    families.reserve(t.families().size());
    entries.reserve(t.families().size());
    for (const auto& [id, family] : t.families()) {
      const GedcomIndividual* husband = partner(t, family.husbandId());
      const GedcomIndividual* wife = partner(t, family.wifeId());
      Entry e;
      e.key = lower(husband ? husband->surname() : wife ? wife->surname() : std::string());
      if (husband) e.husband = lower(husband->fullName()), e.hasHusband = true;
      if (wife) e.wife = lower(wife->fullName()), e.hasWife = true;
      families.push_back(family);
      entries.push_back(std::move(e));
    }
  }
  // Both containers must match, since the entries combine family records with names read from the
  // individuals.
  bool holds(const GedcomDocument& t) const {
    return &t.individuals() == &tree.individuals() && &t.families() == &tree.families();
  }
};

ListSearch::ListSearch() = default;
// Defined here, where both index types are complete, because destroying the owned indexes needs
// their full definitions.
ListSearch::~ListSearch() = default;

PeopleList ListSearch::people(const GedcomDocument& tree, std::string_view query, PeopleSort sort) {
  // Only the index of the latest tree is kept, so alternating between two trees rebuilds it on
  // every call.
  if (!people_ || !people_->holds(tree)) people_ = std::make_unique<PeopleIndex>(tree);
  PeopleIndex& index = *people_;
  std::vector<std::size_t> kept;
  kept.reserve(index.sorted.size());
  // Without a query the lower-cased texts are not needed, so a plain listing does not pay for
  // making them.
  if (query.empty()) {
    for (std::size_t i = 0; i < index.sorted.size(); ++i) kept.push_back(i);
  } else {
    index.prepareTexts();
    const std::string q = lower(query);
    // Matched in stored order, kept in name order.
    std::vector<char> matches(index.sorted.size(), 0);
    for (std::size_t s = 0; s < index.texts.size(); ++s) {
      const PeopleIndex::Texts& t = index.texts[s];
      if (contains(t.name, q) || contains(t.birthPlace, q) || contains(t.deathPlace, q) || contains(t.year, q)) {
        // `s` counts in stored order, and `placeOf` turns it into a position in `sorted`.
        matches[index.placeOf[s]] = 1;
      }
    }
    // Reading the marks in ascending position restores name order without another sort.
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (matches[i]) kept.push_back(i);
    }
  }
  if (sort == PeopleSort::birth) {
    // `kept` is already in name order and the sort is stable, so people born in the same year stay
    // sorted by name.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return index.years[a] < index.years[b]; });
  }
  PeopleList out;
  // Counts the whole tree, not the matches, so it can exceed the size of `shown`.
  out.total = tree.individuals().size();
  out.shown.reserve(kept.size());
  for (std::size_t i : kept) out.shown.push_back(index.sorted[i]);
  return out;
}

FamilyList ListSearch::families(const GedcomDocument& tree, std::string_view query) {
  if (!families_ || !families_->holds(tree)) families_ = std::make_unique<FamilyIndex>(tree);
  FamilyIndex& index = *families_;
  const std::string q = lower(query);
  std::vector<std::size_t> kept;
  kept.reserve(index.families.size());
  for (std::size_t i = 0; i < index.families.size(); ++i) {
    const FamilyIndex::Entry& e = index.entries[i];
    // An empty query keeps every family, including those without partners. Any other query looks
    // only at the partners' full names, so a family with neither partner found cannot match.
    if (q.empty() || (e.hasHusband && contains(e.husband, q)) || (e.hasWife && contains(e.wife, q))) kept.push_back(i);
  }
  // Positions start in stored order, and the stable sort keeps that order for families with equal
  // keys.
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    return base::lessUtf16(index.entries[a].key, index.entries[b].key);
  });
  FamilyList out;
  out.total = tree.families().size();
  out.shown.reserve(kept.size());
  for (std::size_t i : kept) out.shown.push_back(index.families[i]);
  return out;
}

// The index is built and thrown away within this call. For repeated searches of one tree, a kept
// `ListSearch` avoids that cost.
PeopleList allPeople(const GedcomDocument& tree, std::string_view query, PeopleSort sort) {
  return ListSearch().people(tree, query, sort);
}

FamilyList allFamilies(const GedcomDocument& tree, std::string_view query) {
  return ListSearch().families(tree, query);
}

}  // namespace workspace_lists
