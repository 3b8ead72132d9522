/*
 * Checks the people and families of a document and turns what it finds into plain records for a
 * list. Every scan takes the same path: a null document gives an empty list, otherwise rows are
 * gathered in document order and then stable-sorted, so rows with equal keys keep that order. The
 * records hold their own strings. The three kinds of date all pass through `checkDate`, while
 * `scanMissingMedia` leaves the verdict on each picture to `mediaFileMissing`, whose last resort
 * is a look at the disk.
 */
#include "tools/issue_scanner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "tools/media_path.h"
#include "tools/timeline_date.h"

namespace {

// Orders by a text lower-cased, compared by UTF-16 code units.
int compareLowered(std::string_view a, std::string_view b) {
  return base::compareUtf16(base::toLowerFull(a), base::toLowerFull(b));
}

struct DateCheck {
  std::optional<std::string> individualId{};
  std::optional<std::string> familyId{};
  std::optional<std::string> personId{};
};

// Appends at most one row. An event without a date, a blank date and a text that
// `TimelineDate::numeric` does not read all end quietly. A numeric date that yields no GEDCOM text
// is still listed, with an empty suggestion.
void checkDate(const std::optional<GedcomEvent>& event, std::string_view word, const std::string& owner, DateCheck ids,
               std::vector<NumericDateIssue>& issues) {
  if (!event || !event->date()) return;
  std::string raw = base::trim(*event->date());
  if (raw.empty()) return;
  auto date = TimelineDate::numeric(raw);
  if (!date) return;
  issues.push_back({std::move(ids.individualId), std::move(ids.familyId), std::move(ids.personId), owner,
                    std::string(word), std::move(raw), date->gedcom()});
}

// The bytes go through `std::u8string` so that they are read as UTF-8 on each platform; a plain
// narrow string would be taken in the native code page on Windows. With the `error_code` overload
// a failed lookup counts as "no file" instead of throwing. A directory is not a regular file, so
// it counts as absent too.
bool fileExists(const std::string& path) {
  std::u8string utf8(path.begin(), path.end());
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(utf8), error);
}

}  // namespace

std::string NumericDateIssue::eventLabel() const {
  if (event.empty()) return event;
  std::size_t pos = 0;
  // Decoding serves to find where the first character ends: for "birth" `pos` becomes 1, giving
  // "B" + "irth".
  base::decodeUtf8(event, pos);
  return base::toUpperFull(std::string_view(event).substr(0, pos)) + event.substr(pos);
}

std::string EmptyUnionIssue::summary() const { return husbandName + " + " + wifeName; }

namespace issue_scanner {

std::vector<NumericDateIssue> scanNumericDates(const GedcomDocument* document) {
  std::vector<NumericDateIssue> issues;
  if (!document) return issues;
  for (const auto& [id, person] : document->individuals()) {
    const std::string owner = person.fullName();
    checkDate(person.birth(), "birth", owner, {.individualId = id, .personId = id}, issues);
    checkDate(person.death(), "death", owner, {.individualId = id, .personId = id}, issues);
  }
  for (const auto& [id, family] : document->families()) {
    std::vector<std::string> names;
    for (const auto& partner : {family.husbandId(), family.wifeId()}) {
      if (!partner) continue;
      const GedcomIndividual* person = document->individuals().find(*partner);
      // An id that leads to no person stands in for the name, so the row can still be recognised.
      names.push_back(person ? person->fullName() : *partner);
    }
    std::string owner;
    for (const std::string& name : names) owner += (owner.empty() ? "" : " + ") + name;
    checkDate(family.marriage(), "marriage", owner,
              {.familyId = id, .personId = family.husbandId() ? family.husbandId() : family.wifeId()}, issues);
  }
  std::stable_sort(issues.begin(), issues.end(), [](const NumericDateIssue& a, const NumericDateIssue& b) {
    // Rows with a suggestion come first; names are compared only between rows of the same group.
    if (a.suggestion.has_value() != b.suggestion.has_value()) return a.suggestion.has_value();
    return compareLowered(a.owner, b.owner) < 0;
  });
  return issues;
}

std::vector<EmptyUnionIssue> scanEmptyUnions(const GedcomDocument* document) {
  std::vector<EmptyUnionIssue> issues;
  if (!document) return issues;
  const auto& people = document->individuals();
  for (const auto& [id, family] : document->families()) {
    // Both ids must be recorded, but the persons need not exist. A marriage event counts even if
    // it has neither date nor place.
    if (!family.husbandId() || !family.wifeId() || !family.childrenIds().empty() || family.marriage()) continue;
    const GedcomIndividual* husband = people.find(*family.husbandId());
    const GedcomIndividual* wife = people.find(*family.wifeId());
    // A partner who is not in the tree, or has no sex recorded, cannot contradict.
    issues.push_back({id, husband ? husband->fullName() : *family.husbandId(),
                      wife ? wife->fullName() : *family.wifeId(),
                      (husband && husband->sex() == "F") || (wife && wife->sex() == "M")});
  }
  std::stable_sort(issues.begin(), issues.end(), [](const EmptyUnionIssue& a, const EmptyUnionIssue& b) {
    if (a.sexContradicts != b.sexContradicts) return a.sexContradicts;
    return compareLowered(a.summary(), b.summary()) < 0;
  });
  return issues;
}

std::vector<MissingMediaIssue> scanMissingMedia(const GedcomDocument* document,
                                                const std::optional<std::string>& folder, const MediaChecks& checks) {
  std::vector<MissingMediaIssue> issues;
  if (!document) return issues;
  for (const auto& [id, person] : document->individuals()) {
    for (const GedcomMedia& media : person.media()) {
      if (mediaFileMissing(media, folder, checks)) issues.push_back({id, person.fullName(), media});
    }
  }
  std::stable_sort(issues.begin(), issues.end(), [](const MissingMediaIssue& a, const MissingMediaIssue& b) {
    return compareLowered(a.personName, b.personName) < 0;
  });
  return issues;
}

bool mediaFileMissing(const GedcomMedia& media, const std::optional<std::string>& folder, const MediaChecks& checks) {
  if (media.bytes() || media.preview()) return false;
  if (checks.isRemoteMedia && checks.isRemoteMedia(media)) return false;
  // This stands before the image test, so it also applies to files that are not images.
  if (media.key() && !media.digest()) return true;
  if (media.isUrl() || !media.isImage()) return false;
  const std::string path = checks.resolveMediaPath ? checks.resolveMediaPath(media.file(), folder)
                                                   : media_path::resolve(media.file(), folder);
  return !fileExists(path);
}

}  // namespace issue_scanner
