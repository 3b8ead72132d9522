// Any bytes read as a GEDCOM file and merged into a small open tree: the
// comparison and the merge finish, and every person of the open tree is in
// the merged tree whatever the answers (all left, all right, or every
// incoming person left out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gedcom/gedcom_service.h"
#include "tools/tree_merge_service.h"

namespace {

[[noreturn]] void broken(const char* law, const std::string& id) {
  std::fprintf(stderr, "broken: %s (%s)\n", law, id.c_str());
  std::abort();
}

constexpr std::string_view kOpenTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 BIRT\n2 DATE 5 MAR 1850\n2 PLAC york, england\n1 FAMS @F1@\n"
    "0 @I2@ INDI\n1 NAME Mary /Jones/\n1 SEX F\n1 BIRT\n2 DATE ABT 1852\n1 FAMS @F1@\n"
    "0 @I3@ INDI\n1 NAME Tom /Smith/\n1 SEX M\n1 BIRT\n2 DATE 1875\n1 DEAT\n2 DATE 1940\n1 FAMC @F1@\n"
    "0 @I4@ INDI\n1 NAME /Smith/\n1 FAMC @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n1 MARR\n2 DATE 1872\n"
    "0 TRLR\n";

CalendarDate today() { return CalendarDate{2024, 5, 1}; }

void checkKept(const GedcomDocument& open, const GedcomDocument& merged) {
  for (std::size_t i = 0; i < open.individuals().size(); ++i) {
    const std::string& id = open.individuals().entryAt(i).first;
    if (!merged.individuals().find(id)) broken("every person of the open tree survives the merge", id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const GedcomDocument open = GedcomService::parse(kOpenTree, std::nullopt);
  const GedcomDocument incoming = GedcomService::parse(text, std::nullopt);

  const TreeMergePlan plan = TreeMergeService::compare(open, incoming);
  checkKept(open, TreeMergeService::apply(plan, {}, {}, {}, {}, today));

  // Every conflict answered with the incoming value and written to the history.
  TreeMergeService::Choices right;
  TreeMergeService::KeySet history;
  for (const MergePersonMatch& match : plan.toReview) {
    for (const MergeFieldConflict& conflict : match.conflicts) {
      const std::string key = match.incoming.id() + ":" + conflict.field();
      right.insertOrAssign(key, MergeSides{MergeSide::right});
      history.insert(key);
    }
  }
  checkKept(open, TreeMergeService::apply(plan, right, {}, {}, history, today));

  // Every incoming person left out.
  TreeMergeService::KeySet excluded;
  for (std::size_t i = 0; i < incoming.individuals().size(); ++i) excluded.insert(incoming.individuals().entryAt(i).first);
  checkKept(open, TreeMergeService::apply(plan, {}, {}, excluded, {}, today));
  return 0;
}
