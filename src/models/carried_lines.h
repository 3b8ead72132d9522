#pragma once
// Raw GEDCOM lines that belong to one modelled value, their owner: the lines
// that stood under an event's DATE or PLAC, under a family's HUSB, WIFE or
// CHIL link, under a person's first NOTE or a part of the first NAME. The
// GEDCOM writer writes them right under the owner's line while the owner
// still has the value it was read with, so an edited place drops its
// coordinates and a removed child its relation codes. Immutable; copies
// share their data, and an empty value holds nothing at all.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/model_json.h"

class CarriedLines {
 public:
  CarriedLines() = default;
  // `lines`: the lines under the owner's line; `before`: repeats of the
  // owner's line with their own lines, written before it (a second DATE of
  // one event). Empty when both lists are.
  CarriedLines(std::string owner, std::vector<std::string> lines, std::vector<std::string> before = {});

  bool empty() const { return d_ == nullptr; }
  // The owner's value the lines were read with.
  const std::string& owner() const;
  const std::vector<std::string>& lines() const;
  const std::vector<std::string>& before() const;

  // Whether the lines still belong to an owner whose value is now `value`.
  bool belongsTo(std::string_view value) const { return d_ != nullptr && d_->owner == value; }
  bool belongsTo(const std::string& value) const { return belongsTo(std::string_view(value)); }
  bool belongsTo(const std::optional<std::string>& value) const { return value && belongsTo(*value); }

  friend bool operator==(const CarriedLines& a, const CarriedLines& b);

  // JSON form: "owner", "lines" and, when not empty, "before" (model_json.cpp).
  ModelJson toJson() const;
  // Throws ModelJsonException on a value of the wrong type.
  static CarriedLines fromJson(const ModelJson& object);

 private:
  struct Data {
    std::string owner;
    std::vector<std::string> lines;
    std::vector<std::string> before;
  };
  std::shared_ptr<const Data> d_;
};
