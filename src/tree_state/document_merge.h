#pragma once
// The three-way merge of a genealogy document's bodies, with every spot the
// value merge could not settle described in words a person can read: what it
// is about (a person, a union, a place, a picture), which detail, and how the
// original, the user's and the other version read. Answers to those spots come
// back through `DocumentMerge::resolve`, which writes them into both sides and
// merges again.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/merge.h"
#include "pelvox/model.h"

// The answer for one conflict, in the order the conflict screen offers them.
enum class MergePick { mine, theirs, original };

// One unresolved spot and its readable texts.
class MergeConflictItem {
 public:
  MergeConflictItem(pelvox::MergeConflict conflict, std::string subject, std::string detail,
                    std::string originalText, std::string mineText, std::string theirsText);

  // The spot's path (the syntax of `pelvox::valueAt`) and its base, ours and
  // theirs values, each possibly absent.
  const pelvox::MergeConflict& conflict() const { return conflict_; }
  // What the conflict is about: a person's name, a union, "Place: …", or
  // "The whole tree".
  const std::string& subject() const { return subject_; }
  // Which part of it, labels joined by " › ", or "The whole entry".
  const std::string& detail() const { return detail_; }
  const std::string& originalText() const { return originalText_; }
  const std::string& mineText() const { return mineText_; }
  const std::string& theirsText() const { return theirsText_; }

  // True when the original value equals neither side (absent equals only
  // absent): only then is keeping the original a choice of its own.
  bool originalDiffers() const;

 private:
  pelvox::MergeConflict conflict_;
  std::string subject_;
  std::string detail_;
  std::string originalText_;
  std::string mineText_;
  std::string theirsText_;
};

// The outcome of merging three bodies of one document. Immutable; built by
// `of` (and by `resolve`, which calls it).
class DocumentMerge {
 public:
  // Merges with `pelvox::mergeValues` (its failures propagate) and describes
  // each conflict. `original` may be null (no common start).
  static DocumentMerge of(pelvox::ValuePtr original, pelvox::ValuePtr mine, pelvox::ValuePtr theirs);

  const pelvox::ValuePtr& original() const { return original_; }
  const pelvox::ValuePtr& mine() const { return mine_; }
  const pelvox::ValuePtr& theirs() const { return theirs_; }
  // The merged body; null as soon as one conflict remains.
  const pelvox::ValuePtr& merged() const { return merged_; }
  const std::vector<MergeConflictItem>& items() const { return items_; }

  // Writes the picked value of every conflict (answers keyed by conflict path)
  // into both sides and merges again. Throws std::invalid_argument
  // "No answer for <path>" when an item has no answer; a refused set or drop
  // propagates as pelvox::PatchException, a refused add leaves that side as it
  // was (and drops the spot from the original).
  DocumentMerge resolve(const std::map<std::string, MergePick>& answers) const;

 private:
  DocumentMerge(pelvox::ValuePtr original, pelvox::ValuePtr mine, pelvox::ValuePtr theirs, pelvox::ValuePtr merged,
                std::vector<MergeConflictItem> items);

  pelvox::ValuePtr original_;
  pelvox::ValuePtr mine_;
  pelvox::ValuePtr theirs_;
  pelvox::ValuePtr merged_;
  std::vector<MergeConflictItem> items_;
};

namespace document_merge {

// One step of a conflict path: exactly one of key, identity (such as "@p12"
// or "->person/p12", as written) and index is set.
struct Step {
  std::optional<std::string> key{};
  std::optional<std::string> identity{};
  std::optional<long long> index{};
  bool operator==(const Step&) const = default;
};

// The steps of a path: quoted keys (backslash escapes undone), bracketed parts
// (an index when the content is an integer, else an identity) and bare keys.
std::vector<Step> steps(std::string_view path);

// The value's text form on one line (white-space runs made one space,
// trimmed), cut to 157 code units and "…" when longer than 160.
std::string compact(const pelvox::ValuePtr& value);

}  // namespace document_merge
