#include "models/gedcom_event.h"

#include <utility>

namespace {
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

GedcomEvent GedcomEvent::copyWith(std::optional<std::string> date) const {
  Fields fields = f_;
  fields.date = std::move(date);
  return GedcomEvent(std::move(fields));
}

std::string GedcomEvent::summary() const {
  std::string out;
  if (hasText(f_.date)) out = *f_.date;
  if (hasText(f_.place)) {
    if (!out.empty()) out += " \u00B7 ";
    out += *f_.place;
  }
  return out;
}

bool GedcomEvent::isEmpty() const { return !hasText(f_.date) && !hasText(f_.place); }
