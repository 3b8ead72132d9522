/*
 * Turns decoded JSON into the review model and checks types on the way. Small helpers share one
 * rule: a missing key and a null count as absent, while a value of another type throws. Items and
 * the document are checked as they are read, so one malformed item refuses the whole document.
 * Candidates are stored as raw JSON after a check that they are objects, so a wrong type inside
 * one shows up later, when a getter or the summary line reads it.
 */
#include "models/uncertainty.h"

#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "base/text.h"
#include "models/uncertainty_file.h"

namespace {

using Json = UncertaintyJson;

// Being noreturn, it lets callers use a value straight after the check without an else branch.
[[noreturn]] void fail(std::string message) { throw UncertaintyFormatException(std::move(message)); }

// The value under `key`, or null when the key is missing or holds null.
const Json* member(const Json& object, std::string_view key) {
  // The returned pointer leads into `object`, so it is good only while that object lives and is
  // not changed.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail("\"" + std::string(key) + "\" is not a text");
  return value->get<std::string>();
}

// Null means absent here, so callers test the pointer and need no type check of their own.
const Json* optionalObject(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value && !value->is_object()) fail("\"" + std::string(key) + "\" is not an object");
  return value;
}

const Json* optionalArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value && !value->is_array()) fail("\"" + std::string(key) + "\" is not an array");
  return value;
}

// A JSON number as an integer: the fraction dropped, clamped to the range of
// 64-bit integers.
std::int64_t truncatedInteger(const Json& number) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Must come before the signed test, because the library counts unsigned numbers as integers too,
  // and reading one above 2^63 - 1 as signed would not keep its value.
  if (number.is_number_unsigned()) {
    const auto value = number.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
  }
  if (number.is_number_integer()) return number.get<std::int64_t>();
  // Truncation goes towards zero: 2.9 gives 2 and -2.9 gives -2.
  const double value = std::trunc(number.get<double>());
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  if (value >= 9223372036854775808.0) return kMax;
  // The bounds are tested before the cast because converting a double outside the integer range is
  // undefined behaviour.
  if (value <= -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::string toString(UncertaintyDecision decision) {
  switch (decision) {
    case UncertaintyDecision::pending: return "UncertaintyDecision.pending";
    case UncertaintyDecision::confirmed: return "UncertaintyDecision.confirmed";
    case UncertaintyDecision::rejected: return "UncertaintyDecision.rejected";
    case UncertaintyDecision::skipped: return "UncertaintyDecision.skipped";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  return "UncertaintyDecision.pending";
}

// ---- Candidate ----

std::optional<std::string> Candidate::individualId() const { return optionalText(data_, "id"); }
std::optional<std::string> Candidate::familyId() const { return optionalText(data_, "familyId"); }
std::optional<std::string> Candidate::birth() const { return optionalText(data_, "birth"); }
std::optional<std::string> Candidate::marriage() const { return optionalText(data_, "marriage"); }

std::string Candidate::name() const {
  auto text = optionalText(data_, "name");
  // Trimming serves the blank test alone; a name that passes is returned with its surrounding
  // spaces.
  if (text && !base::trimView(*text).empty()) return std::move(*text);
  return "Unknown";
}

std::optional<std::int64_t> Candidate::children() const {
  const Json* value = member(data_, "children");
  if (!value) return std::nullopt;
  // Stricter than the counts of the document: 2.0 is a floating-point number in JSON terms and is
  // refused here, whereas a count of 2.9 is read as 2.
  if (!value->is_number_integer()) fail("\"children\" is not an integer");
  return truncatedInteger(*value);
}

// The presence of "familyId" picks the form. Absent parts are skipped, so a family with no spouse,
// child count or marriage gives an empty line. Throws when a part it reads has the wrong type.
std::string Candidate::summaryLine() const {
  std::vector<std::string> parts;
  if (!familyId()) {
    parts.push_back(name());
    if (auto born = birth()) parts.push_back("b. " + *born);
  } else {
    const auto husband = optionalText(data_, "husband");
    const auto wife = optionalText(data_, "wife");
    if (husband && wife) {
      parts.push_back(*husband + " & " + *wife);
    } else if (husband || wife) {
      // With one spouse known, the name stands alone without the "&".
      parts.push_back(husband ? *husband : *wife);
    }
    // A count of 0 is still shown, as "0 children"; only an absent count is left out.
    if (const auto count = children()) {
      parts.push_back(base::formatInt(*count) + (*count == 1 ? " child" : " children"));
    }
    if (auto married = marriage()) parts.push_back("m. " + *married);
  }
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += " \u00B7 ";
    line += parts[i];
  }
  return line;
}

// ---- UncertaintyItem ----

UncertaintyItem UncertaintyItem::fromJson(const Json& object) {
  if (!object.is_object()) fail("an item is not an object");
  UncertaintyItem item;
  // Absent keys leave the member defaults in place, so an item without "type" stays "unknown" and
  // one without "score" stays 0.
  if (auto id = optionalText(object, "id")) item.id_ = std::move(*id);
  if (auto type = optionalText(object, "type")) item.type_ = std::move(*type);
  if (auto summary = optionalText(object, "summary")) item.summary_ = std::move(*summary);
  if (const Json* score = member(object, "score")) {
    if (!score->is_number()) fail("\"score\" is not a number");
    item.score_ = score->get<double>();
  }
  // Without a subject the member remains an empty object, and the subject id getters then return
  // nothing.
  if (const Json* subject = optionalObject(object, "subject")) item.subject_ = *subject;
  if (const Json* candidates = optionalArray(object, "candidates")) {
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object()) fail("a candidate is not an object");
      item.candidates_.emplace_back(candidate);
    }
  }
  if (const Json* evidence = optionalArray(object, "evidence")) {
    for (const Json& source : *evidence) {
      if (!source.is_string()) fail("an evidence entry is not a text");
      item.evidence_.push_back(source.get<std::string>());
    }
  }
  return item;
}

// The three subject getters read the stored JSON on each call and throw if the id is not a text.
std::optional<std::string> UncertaintyItem::subjectIndividualId() const { return optionalText(subject_, "id"); }
std::optional<std::string> UncertaintyItem::deathIndividualId() const {
  return optionalText(subject_, "deathIndividualId");
}
std::optional<std::string> UncertaintyItem::marriageFamilyId() const {
  return optionalText(subject_, "marriageFamilyId");
}

// The match is exact, so the default type "unknown" is not applicable.
bool UncertaintyItem::isApplicable() const {
  return type_ == "parentage" || type_ == "marriage-family" || type_ == "death-identity";
}

// ---- UncertaintyDoc ----

UncertaintyDoc UncertaintyDoc::fromJson(const Json& object) {
  if (!object.is_object()) fail("the uncertainty file is not an object");
  UncertaintyDoc doc;
  if (auto schema = optionalText(object, "schema")) doc.schema_ = std::move(*schema);
  // Called for its check alone: "meta" may be absent, but if present it must be an object. Its
  // content is not kept.
  optionalObject(object, "meta");
  if (const Json* counts = optionalObject(object, "counts")) {
    if (const Json* byType = optionalObject(*counts, "byType")) {
      for (const auto& [type, count] : byType->items()) {
        // The type name comes from the file and can be of any length, so the message quotes an
        // excerpt of it.
        if (!count.is_number()) fail("\"byType\" value \"" + uncertainty_file::excerpt(type) + "\" is not a number");
        doc.byType_.insertOrAssign(type, truncatedInteger(count));
      }
    }
  }
  if (const Json* items = optionalArray(object, "items")) {
    for (const Json& item : *items) doc.items_.push_back(UncertaintyItem::fromJson(item));
  }
  return doc;
}
