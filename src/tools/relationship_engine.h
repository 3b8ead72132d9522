#pragma once
// Names how one person of a tree is related to another in English kinship
// words ("father", "great-grandmother", "2nd cousin once removed",
// "sister-in-law", "step-son"), or as a chain of them joined by possessives
// ("wife's 2nd cousin once removed"), along a shortest path of at most 16
// parent, child and spouse steps.
//
// Pure over an immutable tree. The first question about a snapshot is
// answered by a direct, bounded search of the tree; from the second question
// on (or when the first one reaches too many people) a link index of the
// snapshot answers, kept per thread for the last snapshot asked about (with a
// reference to that snapshot).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"

// One hop of an explained path.
struct RelationshipHop {
  // The person the hop reaches.
  std::string personId;
  // That person's full name, or the id when the tree has no such person.
  std::string name;
  // A possessive, a blank and the kinship word: "your wife", "her half-brother".
  std::string term;
  // The family through which the hop goes.
  std::string familyId;
};

class RelationshipEngine {
 public:
  RelationshipEngine() = delete;

  // What `toId` is to `fromId`: "yourself" for equal ids; nothing when no path
  // of at most 16 steps joins them.
  static std::optional<std::string> describe(const GedcomDocument& document, std::string_view fromId,
                                             std::string_view toId);

  // The same path hop by hop ("your wife", "her brother"); a parent step and
  // the child step after it are one sibling hop. Empty for equal ids or when
  // no path exists.
  static std::vector<RelationshipHop> explain(const GedcomDocument& document, std::string_view fromId,
                                              std::string_view toId);

 private:
  enum class StepType { parent, child, spouse };

  // One step from the previous person to the next.
  struct Step {
    StepType type;
    // The person the step reaches.
    std::string personId;
    // "M" into a husband or father slot, "F" into a wife or mother slot,
    // nothing for a child.
    std::optional<std::string> sexHint;
    // The family the step goes through.
    std::string familyId;
  };
  using Path = std::vector<Step>;

  enum class SegKind { parent, child, sibling, spouse, other };

  // One named segment of a path.
  struct Seg {
    std::string term;
    SegKind kind;
    std::optional<std::string> sex;
  };

  // The first shortest path of at most 16 steps in the search's expansion
  // order; nothing when there is none.
  static std::optional<Path> findPath(const GedcomDocument& document, std::string_view fromId, std::string_view toId);
  static std::vector<Seg> segment(const Path& path, const GedcomDocument& document);
  static std::vector<std::string> merge(const std::vector<Seg>& segments);
  static std::optional<std::string> combine(const Seg& previous, const Seg& current);
  static std::optional<std::string> describePath(const Path& path, const GedcomDocument& document);
  static std::string bloodName(int up, int down, const std::optional<std::string>& sex);
  static std::string ord(int n);
  static std::string greats(int n);
  static std::string stepTerm(const Step& step, const GedcomDocument& document);
  static std::optional<std::string> sexOf(const GedcomDocument& document, const Step& step);
};
