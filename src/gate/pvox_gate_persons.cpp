// The rules of the root :persons collection and of names, attributes and
// same-as claims. A persona's :as-named goes through the same name rule,
// without the assertion step.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

constexpr std::string_view kPersonKeys[] = {"unifies",    "names",       "sex",         "gender",
                                            "attributes", "identifiers", "sensitivity", "authority",
                                            "same-as",    "note",        "media",       "framing"};
constexpr std::string_view kPersonRequired[] = {"unifies", "names"};
constexpr std::string_view kNameKeys[] = {"parts",           "practice", "use",         "since",     "until", "script",
                                          "romanisation-of", "scheme",   "index-under", "assertion", "note"};
constexpr std::string_view kNameRequired[] = {"parts", "practice", "use"};
constexpr std::string_view kAttributeKeys[] = {"type", "value", "as-recorded", "since", "until", "place", "assertion"};
constexpr std::string_view kAttributeRequired[] = {"type", "value"};
constexpr std::string_view kSameAsKeys[] = {"claim", "other", "assertion", "note"};
constexpr std::string_view kSameAsRequired[] = {"claim", "other"};
constexpr std::string_view kClaims[] = {"sex", "gender"};

}  // namespace

void Checker::persons(const Value* value) {
  each(value, "persons", [&](const Block& person, const Path& where) {
    keys(person, kPersonKeys, where);
    require(person, where, kPersonRequired);
    mediaRefs(person, where);
    sensitivity(person, where);

    // The personas this person is the conclusion of.
    if (const auto* held = _entry(&person, "unifies")) {
      const Path unifiesWhere = dot(where, "unifies");
      if (const Block* unifies = _block(held->value.get())) {
        for (const auto& entry : unifies->entries()) {
          const std::string& key = entry.key.text();
          if (key != "of" && key != "assertion")
            err(cat(unifiesWhere, ": key :", key, " is not defined by this vocabulary"));
        }
        if (!_has(unifies, "of")) {
          err(cat(unifiesWhere, ": :of is required, and may be empty"));
        } else if (const auto* of = _list(_at(unifies, "of"))) {
          const Path ofWhere = dot(unifiesWhere, "of");
          for (const auto& item : of->items()) refTo(item.get(), "persona", ofWhere);
          count("unified-personas", static_cast<std::int64_t>(of->items().size()));
        }
        if (_has(unifies, "assertion")) {
          assertion(_at(unifies, "assertion"), dot(unifiesWhere, "assertion"));
        } else {
          err(cat(unifiesWhere,
                  ": :assertion is required — a person with no evidence of existing is a name somebody typed"));
        }
      } else {
        err(cat(unifiesWhere, ": expected a block of :of and :assertion"));
      }
    }

    if (const auto* names = _list(_at(&person, "names"))) {
      const Path namesWhere = dot(where, "names");
      if (names->items().empty()) err(cat(namesWhere, ": at least one name is required"));
      for (std::size_t i = 0; i < names->items().size(); ++i) name(names->items()[i].get(), index(namesWhere, i), true);
    }

    // Sex and gender claims.
    for (const std::string_view item : kClaims) {
      if (!_has(&person, item)) continue;
      const Path claimWhere = dot(where, item);
      const Block* claim = _block(_at(&person, item));
      if (claim == nullptr) {
        err(cat(claimWhere, ": expected a block carrying :value and :assertion"));
      } else if (!_has(claim, "assertion")) {
        err(cat(claimWhere, ": :assertion is required — an unsourced ", item, " claim is refused"));
      } else {
        assertion(_at(claim, "assertion"), dot(claimWhere, "assertion"));
      }
    }

    if (const auto* attributes = _list(_at(&person, "attributes"))) {
      const Path attributesWhere = dot(where, "attributes");
      for (std::size_t i = 0; i < attributes->items().size(); ++i) {
        attribute(attributes->items()[i].get(), index(attributesWhere, i));
      }
    }
    if (const auto* claims = _list(_at(&person, "same-as"))) {
      const Path sameAsWhere = dot(where, "same-as");
      for (std::size_t i = 0; i < claims->items().size(); ++i) sameAs(claims->items()[i].get(), index(sameAsWhere, i));
    }
    count("persons");
  });
}

void Checker::name(const Value* value, std::string_view where, bool assertionRequired) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": a name must be a block"));
    return;
  }
  keys(*block, kNameKeys, where);
  require(*block, where, kNameRequired);

  if (const auto* held = _entry(block, "parts")) {
    const auto parts = _rows(held->value.get());
    const Path partsWhere = dot(where, "parts");
    if (parts.empty()) err(cat(partsWhere, ": a name has at least one part"));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Path partWhere = index(partsWhere, i);
      if (_has(parts[i], "type")) {
        sym(_at(parts[i], "type"), sets::namePartTypes, partWhere, "type");
      } else {
        err(cat(partWhere, ": :type is required"));
      }
    }
  }

  // A practice must be one the document declares, once it declares any.
  if (const std::string* practice = _symName(_at(block, "practice"));
      practice != nullptr && !namingPractices.empty() && namingPractices.count(*practice) == 0) {
    err(cat(where, ".practice: :", *practice, " is not declared in :naming-practices"));
  }
  if (const auto* held = _entry(block, "use")) sym(held->value.get(), sets::nameUses, where, "use");
  if (_has(block, "romanisation-of") && !_has(block, "scheme")) {
    err(cat(where, ": :romanisation-of requires :scheme"));
  }
  if (assertionRequired) {
    if (const auto* held = _entry(block, "assertion")) {
      assertion(held->value.get(), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
  }
  count("names");
}

void Checker::attribute(const Value* value, std::string_view where) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": an attribute must be a block"));
    return;
  }
  keys(*block, kAttributeKeys, where);
  require(*block, where, kAttributeRequired);
  if (const auto* held = _entry(block, "type")) sym(held->value.get(), sets::attributeTypes, where, "type");
  if (const auto* held = _entry(block, "since")) date(held->value.get(), dot(where, "since"));
  if (const auto* held = _entry(block, "until")) date(held->value.get(), dot(where, "until"));
  if (const auto* held = _entry(block, "place")) refTo(held->value.get(), "place", where, "place");
  if (const auto* held = _entry(block, "assertion")) {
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
  keys(*block, kSameAsKeys, where);
  require(*block, where, kSameAsRequired);
  if (const auto* held = _entry(block, "claim")) sym(held->value.get(), sets::sameAsClaims, where, "claim");
  if (const auto* held = _entry(block, "other")) ref(held->value.get(), where, "other");
  if (const auto* held = _entry(block, "assertion")) {
    const Value* wrapper = held->value.get();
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
