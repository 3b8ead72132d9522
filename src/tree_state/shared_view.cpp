#include <stdexcept>

#include "tree_state/tree_sharing.h"

PersonIdSet SharedView::visibleIds(const GedcomDocument&, const PersonVisibility&, ViewLevel, const PersonKeyFunction&,
                                   int) {
  throw std::logic_error("not built yet");
}
GedcomDocument SharedView::cut(const GedcomDocument&, const PersonIdSet&) { throw std::logic_error("not built yet"); }
base::OrderedSet<std::string> SharedView::pictures(const GedcomDocument&) { throw std::logic_error("not built yet"); }
std::string SharedView::encode(const GedcomDocument&, const std::string&) { throw std::logic_error("not built yet"); }
GedcomDocument SharedView::decode(std::string_view, const std::string&) { throw std::logic_error("not built yet"); }
std::vector<std::vector<std::string>> SharedView::cited(const GedcomDocument&, const GedcomDocument::IndividualMap&,
                                                        const GedcomDocument::FamilyMap&) {
  throw std::logic_error("not built yet");
}
