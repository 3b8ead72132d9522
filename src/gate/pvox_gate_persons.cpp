// The rules of the root :persons collection and of names, attributes and
// same-as claims. A persona's :as-named goes through the same name rule,
// without the assertion step.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

// Walks the persons and checks each in one pass: its fields are laid out by position in a key
// list, and nested claims go to the name, attribute and same-as rules, which work the same way.
// Each caller builds the path of the place and hands it down, so a message names the exact row.
// Checking goes on after a fault, and persons, names, attributes and identity claims are tallied
// even when faults were found inside them. The renditions and namingPractices sets are only looked
// up here, so they must be filled before the walk starts.
constexpr std::string_view kPersonKeys[] = {"unifies",    "names",       "sex",         "gender",
                                            "attributes", "identifiers", "sensitivity", "authority",
                                            "same-as",    "note",        "media",       "framing"};
constexpr std::string_view kPersonRequired[] = {"unifies", "names"};
constexpr std::string_view kNameKeys[] = {"parts",           "practice", "use",         "since",     "until", "script",
                                          "romanisation-of", "scheme",   "index-under", "assertion", "note"};
// An :assertion is left out of this list because name() asks for it only when its caller does.
constexpr std::string_view kNameRequired[] = {"parts", "practice", "use"};
constexpr std::string_view kAttributeKeys[] = {"type", "value", "as-recorded", "since", "until", "place", "assertion"};
// A missing :assertion is reported by attribute() itself, with its own message, and so is not
// listed.
constexpr std::string_view kAttributeRequired[] = {"type", "value"};
constexpr std::string_view kSameAsKeys[] = {"claim", "other", "assertion", "note"};
constexpr std::string_view kSameAsRequired[] = {"claim", "other"};
// No list of required keys goes with this one: persons() tests both keys by hand, as each has its
// own message when it is missing.
constexpr std::string_view kUnifiesKeys[] = {"of", "assertion"};

}  // namespace

void Checker::persons(const Value* value) {
  each(value, "persons", [&](const Block& person, const Path& where) {
    // Fields are found by position: f[...] gives the entry, null when the key is absent, and
    // f.at(...) gives its value. A slot must be taken from the same key list that was passed to
    // fields(): position 1 is "names" in kPersonKeys but "practice" in kNameKeys.
    const Fields f = fields(person, kPersonKeys, where);
    require(f, where, slots(kPersonKeys, kPersonRequired));
    // Both entries are passed on even when null. A person with :framing but no :media still has
    // the rows checked, and a row that names a picture is then reported as framing one that is not
    // linked.
    mediaRefs(f[slot(kPersonKeys, "media")], f[slot(kPersonKeys, "framing")], where);
    sensitivity(f[slot(kPersonKeys, "sensitivity")], f.has(slot(kPersonKeys, "authority")), where);

    // The personas this person is the conclusion of.
    if (const auto* held = f[slot(kPersonKeys, "unifies")]) {
      const Path unifiesWhere = dot(where, "unifies");
      if (const Block* unifies = _block(held->value.get())) {
        const Fields u = fields(*unifies, kUnifiesKeys, unifiesWhere);
        // Only absence is a fault. A list with no items passes and adds 0 to the tally below.
        if (!u.has(slot(kUnifiesKeys, "of"))) {
          err(cat(unifiesWhere, ": :of is required, and may be empty"));
        } else if (const auto* of = _list(u.at(slot(kUnifiesKeys, "of")))) {
          const Path ofWhere = dot(unifiesWhere, "of");
          for (const auto& item : of->items()) refTo(item.get(), "persona", ofWhere);
          // Takes the length of the list, not the number of references that held: four items with
          // one bad reference still count as four.
          count("unified-personas", static_cast<std::int64_t>(of->items().size()));
        }
        if (const auto* assertionHeld = u[slot(kUnifiesKeys, "assertion")]) {
          assertion(assertionHeld->value.get(), dot(unifiesWhere, "assertion"));
        } else {
          err(cat(unifiesWhere,
                  ": :assertion is required — a person with no evidence of existing is a name somebody typed"));
        }
      } else {
        err(cat(unifiesWhere, ": expected a block of :of and :assertion"));
      }
    }

    if (const auto* names = _list(f.at(slot(kPersonKeys, "names")))) {
      const Path namesWhere = dot(where, "names");
      if (names->items().empty()) err(cat(namesWhere, ": at least one name is required"));
      // The last argument makes name() demand an :assertion, so each name of a person needs its
      // own evidence.
      for (std::size_t i = 0; i < names->items().size(); ++i) name(names->items()[i].get(), index(namesWhere, i), true);
    }

    // Sex and gender claims.
    for (const std::size_t position : {slot(kPersonKeys, "sex"), slot(kPersonKeys, "gender")}) {
      if (!f.has(position)) continue;
      // The key is read back from its position, so one loop serves both claims and the path and
      // message still name the right one.
      const std::string_view item = kPersonKeys[position];
      const Path claimWhere = dot(where, item);
      const Block* claim = _block(f.at(position));
      // Null either because the claim is not a block or because it has no :assertion. The claim is
      // therefore tested first below; in the other order a claim of the wrong shape would be
      // reported as unsourced.
      const pelvox::MapEntry* claimAssertion = claim != nullptr ? _entry(claim, "assertion") : nullptr;
      if (claim == nullptr) {
        err(cat(claimWhere, ": expected a block carrying :value and :assertion"));
      } else if (claimAssertion == nullptr) {
        err(cat(claimWhere, ": :assertion is required — an unsourced ", item, " claim is refused"));
      } else {
        assertion(claimAssertion->value.get(), dot(claimWhere, "assertion"));
      }
    }

    if (const auto* attributes = _list(f.at(slot(kPersonKeys, "attributes")))) {
      const Path attributesWhere = dot(where, "attributes");
      for (std::size_t i = 0; i < attributes->items().size(); ++i) {
        attribute(attributes->items()[i].get(), index(attributesWhere, i));
      }
    }
    if (const auto* claims = _list(f.at(slot(kPersonKeys, "same-as")))) {
      const Path sameAsWhere = dot(where, "same-as");
      for (std::size_t i = 0; i < claims->items().size(); ++i) sameAs(claims->items()[i].get(), index(sameAsWhere, i));
    }
    count("persons");
  });
}

// Checks one name at the location its caller gives. A value that is not a block ends the check at
// once and is not tallied; other faults are reported and the remaining steps still run.
void Checker::name(const Value* value, std::string_view where, bool assertionRequired) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": a name must be a block"));
    return;
  }
  const Fields f = fields(*block, kNameKeys, where);
  require(f, where, slots(kNameKeys, kNameRequired));

  if (const auto* held = f[slot(kNameKeys, "parts")]) {
    const Path partsWhere = dot(where, "parts");
    const std::size_t n = eachRow(held->value.get(), [&](const Block& part, std::size_t i) {
      if (const auto* type = _entry(&part, "type")) {
        // The common case, a member of the set, needs no location.
        if (const std::string* symbol = _symName(type->value.get());
            symbol == nullptr || !inSet(sets::namePartTypes, *symbol)) {
          // Reached only for a type that is not a symbol or not in the set, so this call is there
          // to report it.
          sym(type->value.get(), sets::namePartTypes, index(partsWhere, i), "type");
        }
      } else {
        err(cat(index(partsWhere, i), ": :type is required"));
      }
    });
    // With no rows the callback above never ran and reported nothing, so an empty name has to be
    // caught here.
    if (n == 0) err(cat(partsWhere, ": a name has at least one part"));
  }

  // A practice must be one the document declares, once it declares any.
  if (const std::string* practice = _symName(f.at(slot(kNameKeys, "practice")));
      practice != nullptr && !namingPractices.empty() && namingPractices.count(*practice) == 0) {
    // With no practices declared the condition above fails and any symbol passes; once a single
    // one is declared, every other symbol ends up here.
    err(cat(where, ".practice: :", *practice, " is not declared in :naming-practices"));
  }
  if (const auto* held = f[slot(kNameKeys, "use")]) sym(held->value.get(), sets::nameUses, where, "use");
  // The tie runs one way: a :scheme without :romanisation-of is accepted.
  if (f.has(slot(kNameKeys, "romanisation-of")) && !f.has(slot(kNameKeys, "scheme"))) {
    err(cat(where, ": :romanisation-of requires :scheme"));
  }
  // When the caller passes false the whole step is skipped, so a missing :assertion is no fault.
  if (assertionRequired) {
    if (const auto* held = f[slot(kNameKeys, "assertion")]) {
      assertion(held->value.get(), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
  }
  count("names");
}

// Checks one attribute claim. The optional fields are looked at only when present, while a missing
// :assertion is always a fault for a block.
void Checker::attribute(const Value* value, std::string_view where) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": an attribute must be a block"));
    return;
  }
  const Fields f = fields(*block, kAttributeKeys, where);
  require(f, where, slots(kAttributeKeys, kAttributeRequired));
  if (const auto* held = f[slot(kAttributeKeys, "type")]) sym(held->value.get(), sets::attributeTypes, where, "type");
  if (const auto* held = f[slot(kAttributeKeys, "since")]) date(held->value.get(), dot(where, "since"));
  if (const auto* held = f[slot(kAttributeKeys, "until")]) date(held->value.get(), dot(where, "until"));
  if (const auto* held = f[slot(kAttributeKeys, "place")]) refTo(held->value.get(), "place", where, "place");
  if (const auto* held = f[slot(kAttributeKeys, "assertion")]) {
    assertion(held->value.get(), dot(where, "assertion"));
  } else {
    err(cat(where, ": :assertion is required"));
  }
  count("attributes");
}

void Checker::sameAs(const Value* value, std::string_view where) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": expected a block"));
    return;
  }
  const Fields f = fields(*block, kSameAsKeys, where);
  require(f, where, slots(kSameAsKeys, kSameAsRequired));
  if (const auto* held = f[slot(kSameAsKeys, "claim")]) sym(held->value.get(), sets::sameAsClaims, where, "claim");
  // Unlike refTo() for a place or persona, this call names no kind that the target must have.
  if (const auto* held = f[slot(kSameAsKeys, "other")]) ref(held->value.get(), where, "other");
  if (const auto* held = f[slot(kSameAsKeys, "assertion")]) {
    const Value* wrapper = held->value.get();
    // Only a block is tested for :confidence. A wrapper of another shape is left to assertion()
    // below, which runs in either case, so a missing confidence does not hide other faults in the
    // same assertion.
    if (const Block* wrapperBlock = _block(wrapper); wrapperBlock != nullptr && !_has(wrapperBlock, "confidence")) {
      err(cat(where, ": an identity claim with no confidence is refused"));
    }
    assertion(wrapper, dot(where, "assertion"));
  } else {
    err(cat(where, ": :assertion is required — an identity claim with no confidence is refused"));
  }
  count("identity-claims");
}

}  // namespace pvox_gate
