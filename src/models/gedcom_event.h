#pragma once
// A birth, death or marriage of the family-tree model. Immutable.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/counted_ref.h"
#include "models/carried_lines.h"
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
    // The text on the event line itself, as read ("Y", or a remark such as
    // "Birth date needs to be confirmed"). Absent when the line had none,
    // except for an event with nothing under its line ("1 DEAT" alone): the
    // empty text then says that the line stood bare, and is written so.
    std::optional<std::string> lineValue{};
    // Lines under the DATE line and earlier DATE lines of the event, carried
    // while `date` is unchanged; the same for the PLAC lines and `place`.
    CarriedLines dateLines{};
    CarriedLines placeLines{};
  };

  GedcomEvent() = default;
  explicit GedcomEvent(Fields fields);
  GedcomEvent(const GedcomEvent& other) = default;
  GedcomEvent(GedcomEvent&& other) noexcept = default;
  GedcomEvent& operator=(const GedcomEvent& other) = default;
  GedcomEvent& operator=(GedcomEvent&& other) noexcept;
  ~GedcomEvent() = default;

  // A copy of the fields, for building a changed event.
  Fields fields() const;
  const std::optional<std::string>& date() const { return date_; }
  const std::optional<std::string>& place() const { return place_; }
  const std::vector<std::string>& extraLines() const { return rest().extraLines; }
  const std::optional<std::int64_t>& withinYears() const { return rest().withinYears; }
  const std::optional<std::string>& lineValue() const { return rest().lineValue; }
  const CarriedLines& dateLines() const { return rest().dateLines; }
  const CarriedLines& placeLines() const { return rest().placeLines; }

  // A new event with that date (which may be absent); everything else is
  // kept (the lines carried under the old date are then no longer written).
  GedcomEvent copyWith(std::optional<std::string> date) const;

  // The non-empty ones of date and place joined by " · ".
  std::string summary() const;

  // True when date and place are both absent or empty; extra lines do not count.
  bool isEmpty() const;

  // JSON form: "date" and "place" when non-empty, "extraLines" when not empty,
  // "withinYears" when present, then "lineValue", "dateLines" and
  // "placeLines" when present (model_json.cpp).
  ModelJson toJson() const;
  // Throws ModelJsonException on a value of the wrong type.
  static GedcomEvent fromJson(const ModelJson& object);

 private:
  // What most events do not have, held apart and shared by copies, which
  // count their holders in it; absent when all of it is empty, so a plain
  // date and place take no more room.
  struct Rest {
    mutable std::atomic<std::uint32_t> refs{1};
    std::vector<std::string> extraLines;
    std::optional<std::int64_t> withinYears;
    std::optional<std::string> lineValue;
    CarriedLines dateLines;
    CarriedLines placeLines;
  };
  static const Rest& noRest();
  const Rest& rest() const { return rest_ ? *rest_ : noRest(); }

  std::optional<std::string> date_;
  std::optional<std::string> place_;
  base::CountedRef<Rest> rest_;
};
