/*
 * Holds carried lines behind one shared pointer that stays null when there are none, so the
 * accessors answer from static empty values and still return valid references.
 */
#include "models/carried_lines.h"

#include <utility>

namespace {
const std::string kNoText;
const std::vector<std::string> kNoLines;
}  // namespace

CarriedLines::CarriedLines(std::string owner, std::vector<std::string> lines, std::vector<std::string> before) {
  // The owner is dropped here too, so empty values compare equal whatever owner they were given.
  if (lines.empty() && before.empty()) return;
  d_ = std::make_shared<const Data>(Data{std::move(owner), std::move(lines), std::move(before)});
}

const std::string& CarriedLines::owner() const { return d_ ? d_->owner : kNoText; }
const std::vector<std::string>& CarriedLines::lines() const { return d_ ? d_->lines : kNoLines; }
const std::vector<std::string>& CarriedLines::before() const { return d_ ? d_->before : kNoLines; }

bool operator==(const CarriedLines& a, const CarriedLines& b) {
  if (a.d_ == b.d_) return true;
  if (!a.d_ || !b.d_) return false;
  return a.d_->owner == b.d_->owner && a.d_->lines == b.d_->lines && a.d_->before == b.d_->before;
}
