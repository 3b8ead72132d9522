#pragma once
// The published view of one audience level (SharedView): choosing its people,
// cutting it, listing its pictures, and the "veldra-shared-view/1" file. Pure:
// the current year and the person keys come in as arguments.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "tools/tree_clipping.h"
#include "tree_state/tree_sharing.h"

// A shared-view file that cannot be read: "This is not a shared family
// tree.", or what was wrong with its UTF-8 or JSON.
class SharedViewFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The published view of one audience level: its people, the cut tree, its
// pictures and the "veldra-shared-view/1" file.
class SharedView {
 public:
  SharedView() = delete;

  static constexpr std::string_view kFormat = "veldra-shared-view/1";
  static constexpr std::string_view kNotSharedView = "This is not a shared family tree.";

  // A person id to the person's key in the tree's genealogy document; none
  // when unknown. An empty function means the tree has no such keys.
  using PersonKeyFunction = std::function<std::optional<std::string>(const std::string& personId)>;

  // The ids of the people shown at `level`, in document order.
  static PersonIdSet visibleIds(const GedcomDocument& document, const PersonVisibility& visibility, ViewLevel level,
                                const PersonKeyFunction& personKey, int currentYear);
  // The view of the selected people: families of at least two of them, a
  // family that lost a partner without its marriage, formality and extra
  // lines, the header without submitter lines, the records they cite.
  static GedcomDocument cut(const GedcomDocument& document, const PersonIdSet& ids);
  // The digests of the view's pictures, in first-seen order.
  static base::OrderedSet<std::string> pictures(const GedcomDocument& view);
  // The UTF-8 bytes of the shared-view file.
  static std::string encode(const GedcomDocument& view, const std::string& name);
  // The view read from a file; the tree's name is `name`. Throws
  // SharedViewFormatError for anything that is not a shared view.
  static GedcomDocument decode(std::string_view bytes, const std::string& name);

 private:
  // The passthrough records the view's people and families cite, directly or
  // through other cited records, in source order.
  static std::vector<std::vector<std::string>> cited(const GedcomDocument& source,
                                                     const GedcomDocument::IndividualMap& people,
                                                     const GedcomDocument::FamilyMap& families);
};
