#pragma once
// The loss check run before a genealogy document is written: what the new
// document no longer holds that the loaded one held. It compares the entries
// of the twelve keyed collections by key and the relations by type and end
// points, and excuses what goes with persons the user deleted. The check only
// reports; the writer refuses the save with `PvoxDataLossException`.
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "pelvox/model.h"

// What a save would drop. Both lists are sorted by UTF-16 code units.
class PvoxLossReport {
 public:
  PvoxLossReport() = default;
  PvoxLossReport(std::vector<std::string> entities, std::vector<std::string> relations);

  // Entity keys such as "persons/p12" or "dna-matches/m3".
  const std::vector<std::string>& entities() const { return entities_; }
  // Relation lines such as "parent-of|person/p1|person/p2".
  const std::vector<std::string>& relations() const { return relations_; }
  bool isEmpty() const { return entities_.empty() && relations_.empty(); }
  // "2 entities (places/p9, sources/s1) and 1 relations (…)"; at most five
  // items of each list are shown, then ", …". Empty for an empty report.
  std::string toString() const;

 private:
  std::vector<std::string> entities_;
  std::vector<std::string> relations_;
};

// A refused save: carries the report that explains it.
class PvoxDataLossException : public std::exception {
 public:
  explicit PvoxDataLossException(PvoxLossReport report);
  const PvoxLossReport& report() const { return report_; }
  // "this save would silently drop <report>. Nothing was written."
  std::string toString() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  PvoxLossReport report_;
  std::string text_;
};

class PvoxIntegrity {
 public:
  // What `after` no longer holds of `before` (two document root values),
  // excusing the persons whose keys are in `removedPersonIds`, the personas
  // they unify and the events only they took part in, and every relation
  // that names one of them. A part of either document without the expected
  // shape counts as absent. Never throws for any value.
  static PvoxLossReport losses(const pelvox::ValuePtr& before, const pelvox::ValuePtr& after,
                               const std::unordered_set<std::string>& removedPersonIds);
};

namespace pvox_integrity {

// The value of the document's subject entry with annotations removed, when it
// is a block; null otherwise. Points into `value`.
const pelvox::UMap* pvoxBody(const pelvox::ValuePtr& value);

// The entity keys ("<collection>/<key>") of the twelve keyed collections.
std::unordered_set<std::string> entityKeys(const pelvox::ValuePtr& value);

// The relation lines ("<type>|<from>|<to>", "?" for a missing or odd part),
// one per item of :relations, repeats kept, sorted by UTF-16 code units.
std::vector<std::string> relationLines(const pelvox::ValuePtr& value);

}  // namespace pvox_integrity
