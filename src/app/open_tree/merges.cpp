// Copy merges and pending merges of the open tree: the user's genealogy
// document combined with another person's copy, or with the server copy a
// background push found in conflict, through the three-way DocumentMerge; the
// combined document is loaded off the user-interface thread.
#include "app/open_tree/gedcom_provider.h"

#include <QPointer>
#include <algorithm>

#include "app/platform/data_files.h"
#include "app/server/session.h"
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

}  // namespace

QCoro::Task<std::optional<CopyMerge>> GedcomProvider::prepareCopyMerge() {
  if (!pvoxTree_ || !document_) {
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
  if (!pvoxTree_ || !document_) co_return std::nullopt;

  const pelvox::ValuePtr mine = PvoxGenealogyReader::writeDocument(*pvoxTree_, *document_, false).body;
  const pelvox::ValuePtr base = pelvox::parse(pickedText(*common)).body;
  const pelvox::ValuePtr their = pelvox::parse(pickedText(*theirs)).body;
  co_return CopyMerge{DocumentMerge::of(base, mine, their), theirs->name};
}

QCoro::Task<void> GedcomProvider::adoptMergedCopy(pelvox::ValuePtr combinedBody) {
  if (importing_) throw viewOnlyError();
  if (!pvoxTree_) co_return;
  pelvox::PelvoxDocument document{pvoxTree_->document().header, std::move(combinedBody)};
  QCoro::Task<bool> adopting = adoptMerged(std::move(document));
  if (!co_await std::move(adopting)) co_return;
  unsaved_ = true;
  scheduleDirtyFlush();
  notify();
}

QCoro::Task<bool> GedcomProvider::adoptMerged(pelvox::PelvoxDocument document) {
  if (!document_) co_return false;
  const GedcomDocument before = *document_;
  std::optional<std::string> fileName = document_->filename();
  QCoro::Task<PvoxTree> loading = worker::run([document = std::move(document), fileName]() {
    return PvoxGenealogyReader::load(pelvox::formatDocument(document), fileName);
  });
  PvoxTree loaded = co_await std::move(loading);
  // An open, an edit or an adopted server copy while the worker ran would be
  // overwritten by a merge made from the older tree.
  const bool sameTree = document_ && &document_->individuals() == &before.individuals() &&
                        &document_->families() == &before.families();
  if (!sameTree) co_return false;
  document_ = loaded.gedcom();
  pvoxTree_ = std::move(loaded);
  if (meId_ && !document_->individuals().find(*meId_)) {
    meId_.reset();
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

std::optional<DocumentMerge> GedcomProvider::refreshPendingMerge() {
  if (!session_ || !session_->pendingMerge) return std::nullopt;
  DocumentMerge& pending = *session_->pendingMerge;
  if (!pvoxTree_ || !document_) return pending;
  try {
    // Edits made since the conflict was found belong to mine.
    const pelvox::ValuePtr mine = PvoxGenealogyReader::writeDocument(*pvoxTree_, *document_, false).body;
    pending = DocumentMerge::of(pending.original(), mine, pending.theirs());
  } catch (...) {
    // The earlier merge stays.
  }
  return pending;
}

QCoro::Task<void> GedcomProvider::settlePendingMerge(pelvox::ValuePtr resolvedBody) {
  if (!session_ || !session_->pendingMerge || !session_->theirHeader) co_return;
  QPointer<GedcomProvider> self(this);
  const Session session = session_;
  const DocumentMerge merge = *session->pendingMerge;
  const pelvox::PelvoxDocument document{*session->theirHeader, std::move(resolvedBody)};
  // The resolved tree is loaded before the server copy becomes the base: a
  // body that does not load leaves the conflict pending, so the next push
  // cannot send the user's tree as an edit of the server copy (which would
  // undo the other person's changes).
  QCoro::Task<bool> adopting = adoptMerged(document);
  const bool adopted = co_await std::move(adopting);
  if (!self || !adopted || !isCurrent(session) || !session->pendingMerge) co_return;
  session->pendingMerge.reset();
  session->syncBase = merge.theirs();
  session->revision = session->theirRevision;
  session->digest = session->theirDigest;
  ++editGeneration_;
  const std::int64_t generation = editGeneration_;
  unsaved_ = true;
  notify();
  // Outside the single flight; a failure reaches the caller with the resolved
  // tree adopted and unsaved, and the next edit pushes it.
  QCoro::Task<void> pushing = pushValue(session, merge.theirs(), generation, document);
  co_await std::move(pushing);
  if (!self || !isCurrent(session)) co_return;
  // The base known on the server becomes the open document's own body (the
  // same value), so later pushes share its unchanged parts.
  if (pvoxTree_ && session->syncBase == document.body) session->syncBase = pvoxTree_->document().body;
  notify();
}
