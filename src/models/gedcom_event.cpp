/*
 * Stores an event as a date, a place and an optional shared block for the rarer fields. The
 * constructor allocates that block only when one of those fields is present, and the accessors
 * read a static empty block otherwise. Summary and emptiness look at date and place alone.
 */
#include "models/gedcom_event.h"

#include <utility>

namespace {
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

GedcomEvent::GedcomEvent(Fields fields) : date_(std::move(fields.date)), place_(std::move(fields.place)) {
  // The tolerance and line value are tested for presence, not content, so a tolerance of 0 or an
  // empty line value is still kept.
  if (!fields.extraLines.empty() || fields.withinYears || fields.lineValue || !fields.dateLines.empty() ||
      !fields.placeLines.empty()) {
    auto rest = std::make_unique<Rest>();
    rest->extraLines = std::move(fields.extraLines);
    rest->withinYears = fields.withinYears;
    rest->lineValue = std::move(fields.lineValue);
    rest->dateLines = std::move(fields.dateLines);
    rest->placeLines = std::move(fields.placeLines);
    rest_ = base::CountedRef<Rest>(std::move(rest));
  }
}

GedcomEvent& GedcomEvent::operator=(GedcomEvent&& other) noexcept {
  // Moving an event onto itself keeps it whole.
  if (this != &other) {
    date_ = std::move(other.date_);
    place_ = std::move(other.place_);
    rest_ = std::move(other.rest_);
  }
  return *this;
}

const GedcomEvent::Rest& GedcomEvent::noRest() {
  // Static, because the accessors hand out references into it.
  static const Rest empty;
  return empty;
}

GedcomEvent::Fields GedcomEvent::fields() const {
  const Rest& r = rest();
  return Fields{.date = date_,
                .place = place_,
                .extraLines = r.extraLines,
                .withinYears = r.withinYears,
                .lineValue = r.lineValue,
                .dateLines = r.dateLines,
                .placeLines = r.placeLines};
}

GedcomEvent GedcomEvent::copyWith(std::optional<std::string> date) const {
  GedcomEvent copy(*this);
  copy.date_ = std::move(date);
  return copy;
}

std::string GedcomEvent::summary() const {
  std::string out;
  if (hasText(date_)) out = *date_;
  if (hasText(place_)) {
    // "12 MAR 1901" and "Oslo" give "12 MAR 1901 · Oslo"; a place alone gets no separator.
    if (!out.empty()) out += " \u00B7 ";
    out += *place_;
  }
  return out;
}

bool GedcomEvent::isEmpty() const { return !hasText(date_) && !hasText(place_); }
