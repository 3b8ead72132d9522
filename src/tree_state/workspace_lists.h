#pragma once
// What the workspace's people and family lists and the home pane's family
// cards show, without widgets: the filtered and sorted lists with their
// counts, and the texts of a family. Lower-casing is the full Unicode mapping;
// comparisons are by UTF-16 code unit.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"

namespace workspace_lists {

// ---- Families ----

// The partner an id names, or null when there is no id or it names no one.
const GedcomIndividual* partner(const GedcomDocument& tree, const std::optional<std::string>& id);
// The husband's surname when he is in the tree and it is not empty, else the
// wife's when she is in the tree, else empty.
std::string familySurname(const GedcomDocument& tree, const GedcomFamily& family);
// "The <surname> Family", or "Family" without a surname.
std::string familyHeading(const std::string& surname);
// "1 child" for exactly one, else "<n> children".
std::string childCount(std::size_t children);
// The person a tap on the family opens: the husband, else the wife, each
// only when in the tree; none without either.
std::optional<std::string> familyOpens(const GedcomDocument& tree, const GedcomFamily& family);
// The home pane's card: "<husband> & <wife>" with each given name (the full
// name when it is empty), the one partner's full name, or "Unknown Family".
std::string familyCardTitle(const GedcomDocument& tree, const GedcomFamily& family);
// The list's row: "<husband> & <wife>" with full names, the one partner's
// full name, or "Unknown Family".
std::string familyRowTitle(const GedcomDocument& tree, const GedcomFamily& family);
// "The <surname> Family · " when there is a surname, the children, and
// " · married <date text as stored>" when the marriage has a date text.
std::string familyRowSubtitle(const GedcomDocument& tree, const GedcomFamily& family);

// ---- Lists ----


enum class PeopleSort { name, birth };

struct PeopleList {
  std::vector<GedcomIndividual> shown;
  std::size_t total = 0;
};

struct FamilyList {
  std::vector<GedcomFamily> shown;
  std::size_t total = 0;
};

// All People: every person in sort-name order; a query (lower-cased, not
// trimmed) keeps those whose lower-cased full name, birth place or death
// place, or whose birth year in decimal, contains it. Sorted by birth, the
// kept list is ordered by birth year with no year counting as 9999; equal
// years keep name order.
PeopleList allPeople(const GedcomDocument& tree, std::string_view query, PeopleSort sort);

// All Families: the families in stored order; a query keeps those whose
// husband's or wife's lower-cased full name contains it (partners in the tree
// only). Sorted by the lower-cased sort surname: the husband's surname
// whenever he is in the tree (even an empty one), else the wife's, else
// empty; equal keys keep stored order.
FamilyList allFamilies(const GedcomDocument& tree, std::string_view query);

// The same lists for repeated searches of one tree: the sorted people and
// their lower-cased texts are kept while the tree's maps are the same, so a
// keystroke walks prepared texts only. Results equal the functions above.
class ListSearch {
 public:
  ListSearch();
  ~ListSearch();
  ListSearch(const ListSearch&) = delete;
  ListSearch& operator=(const ListSearch&) = delete;

  PeopleList people(const GedcomDocument& tree, std::string_view query, PeopleSort sort);
  FamilyList families(const GedcomDocument& tree, std::string_view query);

 private:
  struct PeopleIndex;
  struct FamilyIndex;
  std::unique_ptr<PeopleIndex> people_;
  std::unique_ptr<FamilyIndex> families_;
};

}  // namespace workspace_lists
