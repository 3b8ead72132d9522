#pragma once
// Merging another family tree into the open one, in two steps: `compare`
// normalises both trees, pairs each incoming person with at most one open
// person, settles some differences itself and lists the fields a pair still
// disagrees on; `apply` builds the merged tree from that plan and the user's
// answers. Pure functions over model snapshots; neither input is changed.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "models/gedcom_individual.h"
#include "gedcom/gedcom_service.h"

// Which normalisations `compare` applies before matching.
class NormalizationOptions {
 public:
  struct Fields {
    // Date texts upper-cased.
    bool dateCapitalization = true;
    // A leading zero of a date's first number dropped ("05 MAR" → "5 MAR").
    bool dateLeadingZeros = true;
    // Every word of a place capitalised.
    bool placeNamesPascalCase = true;
    // Place parts trimmed, empty ones dropped, joined with ", ".
    bool placePunctuation = true;
    // A pair whose names differ only in case takes the capitalised spelling.
    bool namesPascalCase = true;
    // Punctuation, ordinals and full month names in dates rewritten.
    bool nonStandardDates = true;
    // A numeric and an alphabetic date of the same day settle to the alphabetic one.
    bool autoAcceptNumericDates = true;
    // Of two dates where one contains the other, the longer one taken.
    bool autoAcceptSpecificDates = false;
  };

  // The default options: every flag on except `autoAcceptSpecificDates`.
  NormalizationOptions() = default;
  explicit NormalizationOptions(Fields fields) : f_(fields) {}

  // Arguments of `copyWith`: an absent flag keeps its value.
  struct CopyOptions {
    std::optional<bool> dateCapitalization{};
    std::optional<bool> dateLeadingZeros{};
    std::optional<bool> placeNamesPascalCase{};
    std::optional<bool> placePunctuation{};
    std::optional<bool> namesPascalCase{};
    std::optional<bool> nonStandardDates{};
    std::optional<bool> autoAcceptNumericDates{};
    std::optional<bool> autoAcceptSpecificDates{};
  };
  NormalizationOptions copyWith(CopyOptions options) const;

  const Fields& fields() const { return f_; }
  bool dateCapitalization() const { return f_.dateCapitalization; }
  bool dateLeadingZeros() const { return f_.dateLeadingZeros; }
  bool placeNamesPascalCase() const { return f_.placeNamesPascalCase; }
  bool placePunctuation() const { return f_.placePunctuation; }
  bool namesPascalCase() const { return f_.namesPascalCase; }
  bool nonStandardDates() const { return f_.nonStandardDates; }
  bool autoAcceptNumericDates() const { return f_.autoAcceptNumericDates; }
  bool autoAcceptSpecificDates() const { return f_.autoAcceptSpecificDates; }

 private:
  Fields f_;
};

// The side of a conflict: `left` the open tree's value, `right` the incoming one.
enum class MergeSide { left, right };

// The sides chosen for one conflict; both means both values are kept.
using MergeSides = std::set<MergeSide>;

// One field on which a matched pair disagrees.
class MergeFieldConflict {
 public:
  MergeFieldConflict(std::string field, std::string label, std::string currentValue, std::string incomingValue);

  // "givenName", "surname", "sex", "birthDate", "birthPlace", "deathDate", "deathPlace" or "notes".
  const std::string& field() const { return field_; }
  // "Given name", "Surname", …
  const std::string& label() const { return label_; }
  // Both trimmed, never empty, never equal.
  const std::string& currentValue() const { return currentValue_; }
  const std::string& incomingValue() const { return incomingValue_; }

  // The side preselected on the merge screen: `right` for a date, place or
  // note whose incoming value contains the current one (ignoring case) and
  // says more; `left` otherwise.
  MergeSide defaultSide() const;

 private:
  std::string field_;
  std::string label_;
  std::string currentValue_;
  std::string incomingValue_;
};

// A matched pair that still has conflicts.
struct MergePersonMatch {
  // Both as normalised and settled.
  GedcomIndividual current;
  GedcomIndividual incoming;
  std::vector<MergeFieldConflict> conflicts;
};

// The result of `compare`.
struct TreeMergePlan {
  // The open tree and the incoming tree after normalisation and settling.
  GedcomDocument currentDocument;
  GedcomDocument incomingDocument;
  // Incoming person id to open person id, in the order the incoming people were visited.
  base::OrderedMap<std::string, std::string> matchedIds;
  // Matched pairs with at least one conflict, in the same order.
  std::vector<MergePersonMatch> toReview;
  // Matched pairs without conflicts.
  std::int64_t exactMatchCount = 0;
  // Incoming people minus matched pairs.
  std::int64_t newPeopleCount = 0;
  NormalizationOptions normalizationOptions;
};

class TreeMergeService {
 public:
  TreeMergeService() = delete;

  // The answers, keyed by the incoming person id, ":" and the conflict's field
  // ("@I12@:birthDate").
  using Choices = base::OrderedMap<std::string, MergeSides>;
  using CustomValues = base::OrderedMap<std::string, std::string>;
  using KeySet = base::OrderedSet<std::string>;

  // Normalises both trees with the options, pairs each incoming person with
  // the open person whose names agree and whose birth year does not differ
  // (the first of the best), settles what the options allow and lists the
  // remaining conflicts. Never fails.
  static TreeMergePlan compare(const GedcomDocument& current, const GedcomDocument& incoming,
                               const NormalizationOptions& normalizationOptions = NormalizationOptions());

  // The merged tree: the plan's open tree with the unmatched incoming people
  // added under new ids (except `excludedIds`), every matched person's gaps
  // filled from its partner, every conflict settled as chosen (`left` when
  // there is no choice, a custom value whatever the sides say, except for the
  // sex), the incoming families carried over or joined to the open family of
  // the same couple, and every person's family lists rebuilt. A conflict in
  // `historyKeys` with one side chosen writes a change-history note dated
  // `today` (empty: the system's local date). The plan must come from
  // `compare`.
  static GedcomDocument apply(const TreeMergePlan& plan, const Choices& choices, const CustomValues& customValues,
                              const KeySet& excludedIds, const KeySet& historyKeys,
                              const GedcomService::TodayFunction& today = {});
};
