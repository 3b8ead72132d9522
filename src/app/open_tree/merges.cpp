// Copy merges of the open tree: the user's genealogy document combined with
// another person's copy through the three-way DocumentMerge, and the
// combined document (also a settled server conflict, sync.cpp) loaded off the
// user-interface thread.
#include <algorithm>
#include <tuple>
#include <utility>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/worker.h"
#include "base/text_decoding.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"

namespace {

// The text of a picked copy: the bytes the dialog delivered, else the file at
// the picked path.
std::string pickedText(const PickedFile& picked) {
  if (picked.bytes) return base::decodeText(*picked.bytes);
  return base::decodeText(data_files::readLocalFile(picked.path));
}

// Whether both are the same tree value: an edit or an adoption builds new
// record maps, so shared maps mean nothing replaced the tree in between.
bool sameTree(const GedcomDocument& a, const GedcomDocument& b) {
  return &a.individuals() == &b.individuals() && &a.families() == &b.families();
}

}  // namespace

QCoro::Task<std::optional<CopyMerge>> GedcomProvider::prepareCopyMerge() {
  if (!state_.pvoxTree || !state_.document) {
    throw StateError(
        "Only a genealogy document (.pvox) can combine changes from another copy. Save this tree as one first.");
  }
  const QStringList extensions{QString::fromLatin1("pvox"), QString::fromLatin1("PVOX")};
  const QString theirTitle = QString::fromUtf8("Their copy of the tree — the one with their changes");
  std::optional<PickedFile> theirs = co_await services_.dialogs->pickFile(theirTitle, extensions);
  if (!theirs) co_return std::nullopt;
  const QString baseTitle = QString::fromLatin1("The copy you both started from");
  std::optional<PickedFile> common = co_await services_.dialogs->pickFile(baseTitle, extensions);
  if (!common) co_return std::nullopt;
  // The tree may have been closed while a dialog was open.
  if (!state_.pvoxTree || !state_.document) co_return std::nullopt;

  const pelvox::ValuePtr mine = PvoxGenealogyReader::writeDocument(*state_.pvoxTree, *state_.document, false).body;
  const pelvox::ValuePtr base = pelvox::parse(pickedText(*common)).body;
  const pelvox::ValuePtr their = pelvox::parse(pickedText(*theirs)).body;
  co_return CopyMerge{DocumentMerge::of(base, mine, their), theirs->name, *state_.document};
}

QCoro::Task<bool> GedcomProvider::adoptMergedCopy(pelvox::ValuePtr combinedBody, GedcomDocument comparedTree) {
  if (state_.importing) throw viewOnlyError();
  if (!state_.pvoxTree || !state_.document) co_return false;
  // The combination holds the tree as it was when the copies were picked; what
  // replaced that tree since (an edit, a server copy the poll adopted) is not
  // in it and would be set back.
  if (!sameTree(*state_.document, comparedTree)) co_return false;
  pelvox::PelvoxDocument document{state_.pvoxTree->document().header, std::move(combinedBody)};
  QCoro::Task<bool> adopting = adoptMerged(std::move(document));
  if (!co_await std::move(adopting)) co_return false;
  state_.unsaved = true;
  server_->edited();
  notify();
  co_return true;
}

QCoro::Task<bool> GedcomProvider::adoptMerged(pelvox::PelvoxDocument document) {
  if (!state_.document) co_return false;
  GedcomDocument before = *state_.document;
  std::optional<std::string> fileName = state_.document->filename();
  QCoro::Task<PvoxTree> loading = worker::run([document = std::move(document), fileName]() {
    return PvoxGenealogyReader::load(pelvox::formatDocument(document), fileName);
  });
  PvoxTree loaded = co_await std::move(loading);
  // An open, an edit or an adopted server copy while the worker ran would be
  // overwritten by a merge made from the older tree.
  if (!state_.document || !sameTree(*state_.document, before)) {
    worker::releaseElsewhere(std::make_tuple(std::move(before), std::move(loaded)));
    co_return false;
  }
  // The replaced tree is freed on a worker: for a large tree that takes
  // longer than the window may wait.
  std::optional<GedcomDocument> replacedDocument = std::exchange(state_.document, loaded.gedcom());
  std::optional<PvoxTree> replacedTree = std::exchange(state_.pvoxTree, std::move(loaded));
  worker::releaseElsewhere(std::make_tuple(std::move(before), std::move(replacedDocument), std::move(replacedTree)));
  if (state_.meId && !state_.document->individuals().find(*state_.meId)) {
    state_.meId.reset();
    saveMeId();
  }
  co_return true;
}

std::vector<std::string> GedcomProvider::mergeObjections(const DocumentMerge& merge,
                                                         const pelvox::ValuePtr& combinedBody) {
  const PvoxGateResult mine = PvoxGate::check(merge.mine());
  const PvoxGateResult theirs = PvoxGate::check(merge.theirs());
  const PvoxGateResult combined = PvoxGate::check(combinedBody);
  const auto within = [](const std::vector<std::string>& list, const std::string& violation) {
    return std::find(list.begin(), list.end(), violation) != list.end();
  };
  std::vector<std::string> objections;
  for (const std::string& violation : combined.violations()) {
    if (!within(mine.violations(), violation) && !within(theirs.violations(), violation)) {
      objections.push_back(violation);
    }
  }
  return objections;
}
