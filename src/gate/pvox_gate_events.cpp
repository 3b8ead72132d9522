// The rules of the root :events collection and the root :relations list. The
// relations rule also records who is whose parent, on what basis, and which
// pairs are called siblings, for the cross-document rules.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

constexpr std::string_view kEventKeys[] = {"type",      "participants", "date",   "place", "assertion",
                                           "of-record", "note",         "manner", "media", "framing"};
constexpr std::string_view kEventRequired[] = {"type", "participants"};
constexpr std::string_view kParticipantKeys[] = {"who", "role", "as", "note"};
constexpr std::string_view kRelationKeys[] = {"type",  "from",     "to",        "basis", "formality", "began",
                                              "ended", "ended-by", "assertion", "note",  "media",     "framing"};
constexpr std::string_view kRelationRequired[] = {"type", "from", "to"};

}  // namespace

void Checker::events(const Value* value) {
  each(value, "events", [&](const Block& event, const Path& where) {
    keys(event, kEventKeys, where);
    require(event, where, kEventRequired);
    mediaRefs(event, where);

    std::string_view type;
    if (_has(&event, "type")) type = sym(_at(&event, "type"), sets::eventTypes, dot(where, "type"));
    if (_has(&event, "manner")) {
      sym(_at(&event, "manner"), sets::separationManners, dot(where, "manner"));
      // `type` is the symbol's name whether or not the set admitted it.
      if (type != "separation") err(cat(where, ": :manner qualifies a :separation and this event is a :", type));
    }

    if (_has(&event, "participants")) {
      const auto participants = _rows(_at(&event, "participants"));
      if (participants.empty()) {
        err(cat(where, ": :participants is empty — an event nobody was at is evidence of nothing"));
      }
      const Path participantsWhere = dot(where, "participants");
      for (std::size_t i = 0; i < participants.size(); ++i) {
        const Block& participant = *participants[i];
        const Path at = index(participantsWhere, i);
        keys(participant, kParticipantKeys, at);
        if (_has(&participant, "who")) {
          ref(_at(&participant, "who"), dot(at, "who"));
        } else {
          err(cat(at, ": :who is required"));
        }
        if (_has(&participant, "role")) {
          sym(_at(&participant, "role"), sets::eventRoles, dot(at, "role"));
        } else {
          err(cat(at, ": :role is required"));
        }
        count("participants");
      }
    }

    if (_has(&event, "date")) date(_at(&event, "date"), dot(where, "date"));
    if (_has(&event, "place")) refTo(_at(&event, "place"), "place", dot(where, "place"));
    if (_has(&event, "of-record")) refTo(_at(&event, "of-record"), "record", dot(where, "of-record"));
    if (_has(&event, "assertion")) {
      assertion(_at(&event, "assertion"), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
    count("events");
  });
}

void Checker::relations(const Value* value) {
  const auto* list = _list(value);
  if (list == nullptr) {
    err("relations: expected a list");
    return;
  }
  for (std::size_t i = 0; i < list->items().size(); ++i) {
    const Path where = index("relations", i);
    const Block* relation = _block(list->items()[i].get());
    if (relation == nullptr) {
      err(cat(where, ": expected a block"));
      continue;
    }
    keys(*relation, kRelationKeys, where);
    require(*relation, where, kRelationRequired);
    mediaRefs(*relation, where);

    std::string_view type;
    if (_has(relation, "type")) type = sym(_at(relation, "type"), sets::relationTypes, dot(where, "type"));
    // The two ends: reference names, or empty when absent or not a reference.
    const std::string_view from = ref(_at(relation, "from"), dot(where, "from"));
    const std::string_view to = ref(_at(relation, "to"), dot(where, "to"));

    if (type == "parent-of") {
      std::string_view basis;
      if (_has(relation, "basis")) {
        basis = sym(_at(relation, "basis"), sets::parentageBases, dot(where, "basis"));
      } else {
        err(cat(where, ": a :parent-of with no :basis is refused — five different facts flattened into one link"));
      }
      if (!from.empty() && !to.empty()) {
        auto found = parentageIndex.find(to);
        if (found == parentageIndex.end()) {
          found = parentageIndex.emplace(std::string(to), parentage.size()).first;
          parentage.emplace_back(std::string(to), std::vector<std::pair<std::string, std::string>>{});
        }
        parentage[found->second].second.emplace_back(std::string(basis), std::string(from));
      }
    } else if (type == "spouse-of") {
      if (_has(relation, "formality")) {
        sym(_at(relation, "formality"), sets::unionFormalities, dot(where, "formality"));
      } else {
        err(cat(where, ": a :spouse-of with no :formality is refused — asserting a marriage nobody has found"));
      }
    } else if (type == "sibling-of") {
      if (!from.empty() && !to.empty()) siblingPairs.emplace_back(std::string(from), std::string(to));
    }

    if (_has(relation, "began")) date(_at(relation, "began"), dot(where, "began"));
    if (_has(relation, "ended")) date(_at(relation, "ended"), dot(where, "ended"));
    if (_has(relation, "ended-by")) refTo(_at(relation, "ended-by"), "event", dot(where, "ended-by"));
    if (_has(relation, "assertion")) {
      assertion(_at(relation, "assertion"), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
    count("relations");
  }
}

}  // namespace pvox_gate
