// The rules of the root :events collection and the root :relations list. The
// relations rule also records who is whose parent, on what basis, and which
// pairs are called siblings, for the cross-document rules.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

// Every later lookup goes through slot() on this table, so a key that events() reads has to be
// listed here too.
constexpr std::string_view kEventKeys[] = {"type",      "participants", "date",   "place", "assertion",
                                           "of-record", "note",         "manner", "media", "framing"};
// :assertion is missing on purpose: events() reports its absence itself, in the else branch of its
// check.
constexpr std::string_view kEventRequired[] = {"type", "participants"};
constexpr std::string_view kParticipantKeys[] = {"who", "role", "as", "note"};
constexpr std::string_view kRelationKeys[] = {"type",  "from",     "to",        "basis", "formality", "began",
                                              "ended", "ended-by", "assertion", "note",  "media",     "framing"};
// :basis and :formality are not listed because they are needed only for one relation type each;
// relations() demands them in the branch for that type.
constexpr std::string_view kRelationRequired[] = {"type", "from", "to"};

}  // namespace

void Checker::events(const Value* value) {
  each(value, "events", [&](const Block& event, const Path& where) {
    const Fields f = fields(event, kEventKeys, where);
    require(f, where, slots(kEventKeys, kEventRequired));
    mediaRefs(f[slot(kEventKeys, "media")], f[slot(kEventKeys, "framing")], where);

    // Read before :manner, whose check compares against it.
    std::string_view type;
    if (const auto* held = f[slot(kEventKeys, "type")]) type = sym(held->value.get(), sets::eventTypes, where, "type");
    if (const auto* held = f[slot(kEventKeys, "manner")]) {
      sym(held->value.get(), sets::separationManners, where, "manner");
      // `type` is the symbol's name whether or not the set admitted it.
      if (type != "separation") err(cat(where, ": :manner qualifies a :separation and this event is a :", type));
    }

    if (const auto* held = f[slot(kEventKeys, "participants")]) {
      const Path participantsWhere = dot(where, "participants");
      // The returned row count is kept so that an empty list can be reported after the walk.
      const std::size_t n = eachRow(held->value.get(), [&](const Block& participant, std::size_t i) {
        const Path at = index(participantsWhere, i);
        const Fields p = fields(participant, kParticipantKeys, at);
        if (const auto* who = p[slot(kParticipantKeys, "who")]) {
          ref(who->value.get(), at, "who");
        } else {
          err(cat(at, ": :who is required"));
        }
        if (const auto* role = p[slot(kParticipantKeys, "role")]) {
          sym(role->value.get(), sets::eventRoles, at, "role");
        } else {
          err(cat(at, ": :role is required"));
        }
        count("participants");
      });
      if (n == 0) err(cat(where, ": :participants is empty — an event nobody was at is evidence of nothing"));
    }

    if (const auto* held = f[slot(kEventKeys, "date")]) date(held->value.get(), dot(where, "date"));
    if (const auto* held = f[slot(kEventKeys, "place")]) refTo(held->value.get(), "place", where, "place");
    if (const auto* held = f[slot(kEventKeys, "of-record")]) refTo(held->value.get(), "record", where, "of-record");
    if (const auto* held = f[slot(kEventKeys, "assertion")]) {
      assertion(held->value.get(), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
    // No check above returns early, so an event that drew errors is still counted.
    count("events");
  });
}

// Stores one parent link as positions in parentageNames, so that the loop and sibling rules can
// work on numbers. The child comes first. For child C with parents A and B, in that order on an
// empty set, C, A and B get positions 0, 1 and 2, and the records are {0, 1} and {0, 2}.
void Checker::recordParent(std::string_view child, std::string_view parent, std::string_view basis) {
  // A child's parents are mostly listed one after the other: the child of
  // the previous record is compared before the names are looked in.
  const std::uint32_t last = parentRecords.empty() ? 0 : parentRecords.back().child;
  // The emptiness test must come first: with no records `last` is a placeholder 0, and items() may
  // hold nothing there.
  const auto childAt = !parentRecords.empty() && parentageNames.items()[last] == child
                           ? last
                           : static_cast<std::uint32_t>(parentageNames.insert(child));
  parentRecords.push_back({childAt, static_cast<std::uint32_t>(parentageNames.insert(parent)), basis});
}

// Checks each relation and fills parentRecords and siblingPairs on the way. parentageLoops() and
// siblingConflicts() read these, so they give full results only after this has run.
void Checker::relations(const Value* value) {
  const auto* list = _list(value);
  if (list == nullptr) {
    err("relations: expected a list");
    return;
  }
  // Most relations of a large tree are parent-of records between persons,
  // about two to a child, and most parents are children too.
  if (parentRecords.empty()) {
    for (const auto& [kind, collection] : defined.collections()) {
      if (kind == "person") parentageNames.reserve(collection->size());
    }
    // Each list item adds at most one parent record, so this capacity is enough for the whole
    // list.
    parentRecords.reserve(list->items().size());
  }
  for (std::size_t i = 0; i < list->items().size(); ++i) {
    const Path where = index("relations", i);
    const Block* relation = _block(list->items()[i].get());
    if (relation == nullptr) {
      err(cat(where, ": expected a block"));
      // An item that is not a block is left out of the count as well.
      continue;
    }
    const Fields f = fields(*relation, kRelationKeys, where);
    require(f, where, slots(kRelationKeys, kRelationRequired));
    mediaRefs(f[slot(kRelationKeys, "media")], f[slot(kRelationKeys, "framing")], where);

    std::string_view type;
    if (const auto* held = f[slot(kRelationKeys, "type")]) {
      type = sym(held->value.get(), sets::relationTypes, where, "type");
    }
    // The two ends: reference names, or empty when absent or not a reference.
    const std::string_view from = ref(f.at(slot(kRelationKeys, "from")), where, "from");
    const std::string_view to = ref(f.at(slot(kRelationKeys, "to")), where, "to");

    if (type == "parent-of") {
      // Stays empty when :basis is absent. The link is still recorded: an empty basis is not
      // biological, so it cannot close a parentage loop, but siblingConflicts() counts parents on
      // any basis.
      std::string_view basis;
      if (const auto* held = f[slot(kRelationKeys, "basis")]) {
        basis = sym(held->value.get(), sets::parentageBases, where, "basis");
      } else {
        err(cat(where, ": a :parent-of with no :basis is refused — five different facts flattened into one link"));
      }
      if (!from.empty() && !to.empty()) {
        // The relation reads "from is parent of to", so the ends are swapped here to put the child
        // first.
        recordParent(to, from, basis);
      }
    } else if (type == "spouse-of") {
      if (const auto* held = f[slot(kRelationKeys, "formality")]) {
        sym(held->value.get(), sets::unionFormalities, where, "formality");
      } else {
        err(cat(where, ": a :spouse-of with no :formality is refused — asserting a marriage nobody has found"));
      }
    } else if (type == "sibling-of") {
      // Only collected here, since a parent record that matters to the pair may stand further down
      // the list.
      if (!from.empty() && !to.empty()) siblingPairs.emplace_back(from, to);
    }

    // From here on the checks apply to relations of every type.
    if (const auto* held = f[slot(kRelationKeys, "began")]) date(held->value.get(), dot(where, "began"));
    if (const auto* held = f[slot(kRelationKeys, "ended")]) date(held->value.get(), dot(where, "ended"));
    if (const auto* held = f[slot(kRelationKeys, "ended-by")]) refTo(held->value.get(), "event", where, "ended-by");
    if (const auto* held = f[slot(kRelationKeys, "assertion")]) {
      assertion(held->value.get(), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
    count("relations");
  }
}

}  // namespace pvox_gate
