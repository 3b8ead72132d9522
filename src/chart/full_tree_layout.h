#pragma once
// The whole tree in one chart: every connected group of relatives (a
// component) laid out on its own with the family chart's layout, the groups
// stacked top to bottom, largest first. Pure, like the layout it builds on.
#include <string>
#include <string_view>

#include "chart/family_layout.h"
#include "chart/family_tree_svg.h"
#include "models/gedcom_document.h"

namespace family_tree_diagram {

// Gaps of the stack: below each component's own canvas, before the first
// one, and added to the widest component and the stacked height.
inline constexpr double kComponentGap = 120;
inline constexpr double kFirstOffset = 48;
inline constexpr double kOuterMargin = 48;

// A layout of every person and family of the tree (visible sets in the
// tree's order) whose positions stack the components' own layouts: people
// joined by a family (partners and children) form one component; components
// stand largest first, equal sizes in the order of their first person, each
// rooted at `pickRoot`; every component moves down by the heights of those
// above it plus 120 each, the first by 48. The canvas is the widest
// component's width + 48 by the stacked height + 48 (48 x 96 without people).
FamilyLayout computeFullLayout(const GedcomDocument& doc);

// The root a component is laid out from: its first id that names no person of
// the tree or none of whose child families has a partner in the component;
// the first id when every one has. "" for an empty component.
std::string pickRoot(const GedcomDocument& doc, const FamilyLayout::IdSet& component);

// The whole tree as an SVG document (buildFamilyTreeSvg over
// computeFullLayout, the cards' lines fitted by `fit`), no card drawn as the
// root.
std::string buildFullTreeSvg(const GedcomDocument& doc, const FitCardLine& fit = {});

}  // namespace family_tree_diagram
