#pragma once
// Scans a tree snapshot for three kinds of data issue and returns each kind
// as a sorted list of plain records: dates written as numbers (GEDCOM has no
// form for them), empty unions (couples with no children and no marriage)
// and pictures whose files are missing.
//
// Pure over an immutable tree, apart from one file-existence test per
// picture. Whether a picture comes from the storage server and how a picture
// reference becomes a file path are decided by the caller's functions.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"

// A birth, death or marriage date written as numbers.
struct NumericDateIssue {
  // The person whose birth or death it is.
  std::optional<std::string> individualId;
  // The family whose marriage it is.
  std::optional<std::string> familyId;
  // The person to open for it: the person, or for a marriage the husband,
  // else the wife.
  std::optional<std::string> personId;
  // The person's full name, or the couple's names joined by " + ".
  std::string owner;
  // "birth", "death" or "marriage".
  std::string event;
  // The date text, trimmed.
  std::string raw;
  // The same date as GEDCOM text ("13 JUN 1877"); nothing when the numbers do
  // not settle day and month or name no real day.
  std::optional<std::string> suggestion;

  // "Birth", "Death" or "Marriage".
  std::string eventLabel() const;
};

// A couple with no children and no marriage.
struct EmptyUnionIssue {
  std::string familyId;
  // The partner's full name, or the id when the tree has no such person.
  std::string husbandName;
  std::string wifeName;
  // The husband is recorded "F" or the wife "M".
  bool sexContradicts = false;

  // "<husband> + <wife>".
  std::string summary() const;
};

// A picture whose file cannot be found.
struct MissingMediaIssue {
  std::string personId;
  std::string personName;
  GedcomMedia media;
};

namespace issue_scanner {

// How pictures are found. Empty functions mean: no picture comes from a
// server; references resolve by `media_path::resolve` with the host's rules.
struct MediaChecks {
  // Whether the picture has to come from the storage server.
  std::function<bool(const GedcomMedia&)> isRemoteMedia{};
  // A picture reference as a file path, against an optional folder.
  std::function<std::string(std::string_view reference, const std::optional<std::string>& folder)> resolveMediaPath{};
};

// Birth and death dates of every person, then marriage dates of every
// family, that `TimelineDate::numeric` reads; those with a suggestion first,
// each group by owner (lower-cased, by UTF-16 code units). Empty for no tree.
std::vector<NumericDateIssue> scanNumericDates(const GedcomDocument* document);

// Families with a husband and a wife, no children and no marriage event;
// contradicting sexes first, each group by summary (lower-cased). Empty for
// no tree.
std::vector<EmptyUnionIssue> scanEmptyUnions(const GedcomDocument* document);

// Every picture of every person for which `mediaFileMissing` holds, by the
// person's name (lower-cased). `folder` is what relative references resolve
// against. Empty for no tree.
std::vector<MissingMediaIssue> scanMissingMedia(const GedcomDocument* document,
                                                const std::optional<std::string>& folder,
                                                const MediaChecks& checks = {});

// Whether a picture's file is missing, in this order: one carried in memory
// (bytes or preview) is not; one served by the storage server is not; a
// document picture with a media key and no digest is; an image that is not
// a web address is when no regular file exists at its resolved path;
// anything else is not.
bool mediaFileMissing(const GedcomMedia& media, const std::optional<std::string>& folder,
                      const MediaChecks& checks = {});

}  // namespace issue_scanner
