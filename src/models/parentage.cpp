/*
 * Two fixed tables hold the codes and labels of union formalities and parentage bases, and both
 * are searched by one shared template. The tables are compile-time constants whose texts are
 * string literals, so the spans and the entries handed out stay usable for the whole run. The key
 * builder stands apart from the tables and checks neither id.
 */
#include "models/parentage.h"

#include <array>

namespace {

constexpr std::array<UnionFormality, 8> kFormalities{{
    {"undetermined", "Undetermined"},
    {"civil", "Civil marriage"},
    {"religious", "Religious marriage"},
    {"customary", "Customary"},
    {"common-law", "Common law"},
    {"cohabiting", "Cohabiting"},
    {"concubinage", "Concubinage"},
    {"irregular", "Irregular"},
}};

// The array size is spelled out, so it has to change together with the entries: one entry too many
// does not compile, while one too few leaves a last entry with an empty code and label.
constexpr std::array<ParentageBasis, 10> kBases{{
    {"presumed-birth", "Birth parent (presumed)",
     "the record treats this person as the birth parent and nothing distinguishes the finer claims"},
    {"gestational", "Gave birth", "gave birth to the child"},
    {"genetic", "Genetic", "contributed genetic material"},
    {"legal", "Legal", "the law held this person to be the parent, whatever the biology"},
    {"adoptive", "Adoptive", "adopted, by whatever the jurisdiction's process was"},
    {"step", "Step", "a parent's spouse who was not otherwise a parent"},
    {"foster", "Foster", "raised the child without adopting"},
    {"donor", "Donor", "contributed genetic material with no other parental relation"},
    {"reputed", "Reputed",
     "the record names this person as the reputed or alleged parent, which is what the record says and not "
     "what happened"},
    {"unspecified", "Unspecified",
     "a parent-child relation is evidenced and its kind is not. A declared unknown"},
}};

// Scans in table order and returns a copy of the first match. The comparison is exact, so "Civil"
// does not find "civil".
template <typename Entry, std::size_t N>
std::optional<Entry> lookUp(const std::array<Entry, N>& table, std::string_view code) {
  for (const Entry& entry : table) {
    if (entry.code == code) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::span<const UnionFormality> UnionFormality::all() { return kFormalities; }
std::optional<UnionFormality> UnionFormality::of(std::string_view code) { return lookUp(kFormalities, code); }

std::span<const ParentageBasis> ParentageBasis::all() { return kBases; }
std::optional<ParentageBasis> ParentageBasis::of(std::string_view code) { return lookUp(kBases, code); }

namespace parentage {

// The order of the ids matters: swapping parent and child gives a different key. The reserved
// length covers both ids and the separator.
std::string parentageKey(std::string_view parentId, std::string_view childId) {
  std::string key;
  key.reserve(parentId.size() + 1 + childId.size());
  key.append(parentId);
  key.push_back('|');
  key.append(childId);
  return key;
}

}  // namespace parentage
