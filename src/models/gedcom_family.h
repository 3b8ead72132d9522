#pragma once
// One couple or family of the family-tree model. Immutable; copies share their data.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/carried_lines.h"
#include "models/gedcom_event.h"
#include "models/model_json.h"
#include "models/record_source.h"

class GedcomFamily {
 public:
  // Parentage-basis code per parent-child key (`parentage::parentageKey`).
  using BasisMap = base::OrderedMap<std::string, std::string>;

  struct Fields {
    // Cross-reference id, such as "@F3@".
    std::string id{};
    // The first partner.
    std::optional<std::string> husbandId{};
    // The second partner.
    std::optional<std::string> wifeId{};
    std::vector<std::string> childrenIds{};
    std::optional<GedcomEvent> marriage{};
    // Raw lines of level-1 structures the model does not interpret.
    std::vector<std::string> extraLines{};
    // A union-formality code; absent when not stated.
    std::optional<std::string> formality{};
    // A pair without an entry has the basis "presumed-birth".
    BasisMap parentageBasis{};
    // Lines under the HUSB and WIFE links, carried while the partner is the
    // same person; the owner is the partner's id.
    CarriedLines husbandLines{};
    CarriedLines wifeLines{};
    // Lines under CHIL links (relation codes, citations), one entry per link
    // that had any, in file order; the owner is the child's id. The lines of
    // a child no longer in `childrenIds` are not written.
    std::vector<CarriedLines> childLines{};
    // The record's text in the file it was read from.
    RecordSource source{};
  };

  // Arguments of `copyWith`: an absent argument keeps the current value.
  struct CopyOptions {
    std::optional<std::string> husbandId{};
    std::optional<std::string> wifeId{};
    std::optional<std::vector<std::string>> childrenIds{};
    std::optional<GedcomEvent> marriage{};
    std::optional<std::string> formality{};
    std::optional<BasisMap> parentageBasis{};
  };

  GedcomFamily();
  explicit GedcomFamily(Fields fields);
  // A family as the GEDCOM reader read it from `fields.source`: until it is
  // changed (any family built from `Fields` is a changed one), the writer
  // gives back that text.
  static GedcomFamily asRead(Fields fields);

  const Fields& fields() const { return *d_; }
  const std::string& id() const { return d_->id; }
  const std::optional<std::string>& husbandId() const { return d_->husbandId; }
  const std::optional<std::string>& wifeId() const { return d_->wifeId; }
  const std::vector<std::string>& childrenIds() const { return d_->childrenIds; }
  const std::optional<GedcomEvent>& marriage() const { return d_->marriage; }
  const std::vector<std::string>& extraLines() const { return d_->extraLines; }
  const std::optional<std::string>& formality() const { return d_->formality; }
  const BasisMap& parentageBasis() const { return d_->parentageBasis; }
  const CarriedLines& husbandLines() const { return d_->husbandLines; }
  const CarriedLines& wifeLines() const { return d_->wifeLines; }
  const std::vector<CarriedLines>& childLines() const { return d_->childLines; }
  const RecordSource& source() const { return d_->source; }
  // Whether this is the family the reader read from `source`, unchanged.
  bool unchangedSinceRead() const { return asRead_; }

  // The id and extra lines are always kept.
  GedcomFamily copyWith(CopyOptions options) const;

  // The stored basis code of the pair, or "presumed-birth" when none is stored.
  std::string basisFor(std::string_view parentId, std::string_view childId) const;

  // JSON form without the id (model_json.cpp).
  ModelJson toJson() const;
  // A family from its JSON form and the id under "gedcomId", which must be a
  // text. Throws ModelJsonException on a value of the wrong type.
  static GedcomFamily fromServerData(const ModelJson& object);

 private:
  std::shared_ptr<const Fields> d_;
  bool asRead_ = false;
};
