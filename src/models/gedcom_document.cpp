/*
 * Builds changed family-tree documents without touching the one they came from. Each change copies
 * the document, which copies only shared pointers and small fields, then swaps in a new map for
 * the part that differs. A new map also needs a new link slot, because the lazily built links
 * describe exactly one pair of maps. Storing a single record may raise its id counter, while
 * removing one leaves the counters alone.
 */
#include "models/gedcom_document.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include "base/numbers.h"
#include "base/utf8.h"

namespace gedcom_document {

// With prefix "@I" and current 5, "@I12@" gives 13. With current 20 it stays 20, and with current
// 12 it becomes 13, since 12 is now taken.
std::int64_t raisedCounter(std::string_view id, std::string_view prefix, std::int64_t current) {
  // The search resumes one character after a failed match, so a later well-formed place in the id
  // is still found.
  for (std::size_t start = id.find(prefix); start != std::string_view::npos; start = id.find(prefix, start + 1)) {
    const std::size_t digitsStart = start + prefix.size();
    std::size_t end = digitsStart;
    while (end < id.size() && id[end] >= '0' && id[end] <= '9') ++end;
    // Rejects a prefix with no digits after it, or digits not closed by "@", such as "@I12" or
    // "@I12x@".
    if (end == digitsStart || end >= id.size() || id[end] != '@') continue;
    const auto number = base::parseInt64(id.substr(digitsStart, end - digitsStart));
    // Too large to read: the counter stays.
    if (!number) return current;
    if (*number < current) return current;
    // Adding one here would overflow a signed integer.
    if (*number == std::numeric_limits<std::int64_t>::max()) return *number;
    return *number + 1;
  }
  return current;
}

}  // namespace gedcom_document

// Copies of a document share the slot, so whichever copy asks first builds the links for all of
// them. The flag sits beside the result because it must be shared as well.
struct GedcomDocument::LinkSlot {
  std::once_flag once;
  std::unique_ptr<const GedcomLinks> links;
};

GedcomDocument::GedcomDocument() : GedcomDocument(Fields{}) {}

GedcomDocument::GedcomDocument(Fields fields)
    : filename_(std::move(fields.filename)),
      individuals_(std::make_shared<const IndividualMap>(std::move(fields.individuals))),
      families_(std::make_shared<const FamilyMap>(std::move(fields.families))),
      nextIndiNum_(fields.nextIndiNum),
      nextFamNum_(fields.nextFamNum),
      headerLines_(std::make_shared<const std::vector<std::string>>(std::move(fields.headerLines))),
      passthroughRecords_(
          std::make_shared<const std::vector<std::vector<std::string>>>(std::move(fields.passthroughRecords))),
      fileForm_(std::make_shared<const FileForm>(std::move(fields.fileForm))),
      links_(std::make_shared<LinkSlot>()) {}

const GedcomLinks& GedcomDocument::links() const {
  LinkSlot& slot = *links_;
  // Concurrent callers wait until the first has finished building. If building throws, the flag
  // stays unset and the next call tries again.
  std::call_once(slot.once, [&] { slot.links = std::make_unique<const GedcomLinks>(*individuals_, *families_); });
  return *slot.links;
}

GedcomDocument GedcomDocument::empty() { return GedcomDocument(); }

GedcomDocument GedcomDocument::withIndividual(const GedcomIndividual& individual) const {
  GedcomDocument next = *this;
  // The copy is changed while only this function can see it, and becomes read-only once stored in
  // the new document.
  auto individuals = std::make_shared<IndividualMap>(*individuals_);
  individuals->insertOrAssign(individual.id(), individual);
  next.individuals_ = std::move(individuals);
  // Keeping the old slot would let the new document answer with links built from the old map.
  next.links_ = std::make_shared<LinkSlot>();
  next.nextIndiNum_ = gedcom_document::raisedCounter(individual.id(), "@I", nextIndiNum_);
  return next;
}

GedcomDocument GedcomDocument::withFamily(const GedcomFamily& family) const {
  GedcomDocument next = *this;
  auto families = std::make_shared<FamilyMap>(*families_);
  families->insertOrAssign(family.id(), family);
  next.families_ = std::move(families);
  next.links_ = std::make_shared<LinkSlot>();
  next.nextFamNum_ = gedcom_document::raisedCounter(family.id(), "@F", nextFamNum_);
  return next;
}

GedcomDocument GedcomDocument::withIndividuals(IndividualMap individuals, std::int64_t nextIndiNum) const {
  GedcomDocument next = *this;
  next.individuals_ = std::make_shared<const IndividualMap>(std::move(individuals));
  next.links_ = std::make_shared<LinkSlot>();
  // The counter is taken as given and not checked against the ids in the map, so the caller must
  // pass one that is past them.
  next.nextIndiNum_ = nextIndiNum;
  return next;
}

GedcomDocument GedcomDocument::withFamilies(FamilyMap families, std::int64_t nextFamNum) const {
  GedcomDocument next = *this;
  next.families_ = std::make_shared<const FamilyMap>(std::move(families));
  next.links_ = std::make_shared<LinkSlot>();
  next.nextFamNum_ = nextFamNum;
  return next;
}

GedcomDocument GedcomDocument::withoutIndividual(std::string_view id) const {
  // An unknown id changes nothing, so the result shares both maps and any links already built.
  if (!individuals_->contains(id)) return *this;
  GedcomDocument next = *this;
  auto individuals = std::make_shared<IndividualMap>(*individuals_);
  individuals->erase(id);
  next.individuals_ = std::move(individuals);
  next.links_ = std::make_shared<LinkSlot>();
  return next;
}

GedcomDocument GedcomDocument::withoutFamily(std::string_view id) const {
  if (!families_->contains(id)) return *this;
  GedcomDocument next = *this;
  auto families = std::make_shared<FamilyMap>(*families_);
  families->erase(id);
  next.families_ = std::move(families);
  next.links_ = std::make_shared<LinkSlot>();
  return next;
}

GedcomDocument GedcomDocument::copyWith(std::optional<std::string> filename) const {
  GedcomDocument next = *this;
  // An absent name clears the current one here; it does not mean "keep".
  next.filename_ = std::move(filename);
  return next;
}

std::vector<GedcomIndividual> GedcomDocument::sortedIndividuals() const {
  // Each sort name is computed once and kept beside its person, not recomputed at every
  // comparison.
  std::vector<std::pair<std::string, GedcomIndividual>> keyed;
  keyed.reserve(individuals_->size());
  for (const auto& [id, individual] : *individuals_) keyed.emplace_back(individual.sortName(), individual);
  // The sort is stable, so people with equal sort names stay in the order of the map.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return base::lessUtf16(a.first, b.first); });
  std::vector<GedcomIndividual> out;
  out.reserve(keyed.size());
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}
