#pragma once
// A birth, death or marriage of the family-tree model. Immutable.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/model_json.h"

class GedcomEvent {
 public:
  struct Fields {
    // The GEDCOM date text as written, such as "12 MAR 1901" or "ABT 1850".
    std::optional<std::string> date{};
    std::optional<std::string> place{};
    // Raw lines that stood under the event other than DATE and PLAC.
    std::vector<std::string> extraLines{};
    // Tolerance of an approximate date, in years.
    std::optional<std::int64_t> withinYears{};
  };

  GedcomEvent() = default;
  explicit GedcomEvent(Fields fields) : f_(std::move(fields)) {}

  const Fields& fields() const { return f_; }
  const std::optional<std::string>& date() const { return f_.date; }
  const std::optional<std::string>& place() const { return f_.place; }
  const std::vector<std::string>& extraLines() const { return f_.extraLines; }
  const std::optional<std::int64_t>& withinYears() const { return f_.withinYears; }

  // A new event with that date (which may be absent); place, extra lines and
  // tolerance are kept.
  GedcomEvent copyWith(std::optional<std::string> date) const;

  // The non-empty ones of date and place joined by " · ".
  std::string summary() const;

  // True when date and place are both absent or empty; extra lines do not count.
  bool isEmpty() const;

  // JSON form: "date" and "place" when non-empty, "extraLines" when not empty,
  // "withinYears" when present (model_json.cpp).
  ModelJson toJson() const;
  // Throws ModelJsonException on a value of the wrong type.
  static GedcomEvent fromJson(const ModelJson& object);

 private:
  Fields f_;
};
