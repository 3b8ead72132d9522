// Background synchronisation of an open server tree: the debounced push with
// single flight, the three-way merge when the server copy moved on, the poll,
// and what a left tree still owes the server.
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/server/session.h"
#include "base/safe_path.h"
#include "base/utf8.h"
#include "documents/pvox_integrity.h"
#include "documents/pvox_remote_document.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "tree_state/local_files.h"

namespace {

constexpr std::chrono::milliseconds kPushDelay{1500};
constexpr std::chrono::milliseconds kPollPeriod{30000};
constexpr std::size_t kLongestPatch = 1500000;  // UTF-16 code units
constexpr std::chrono::milliseconds kWaitStep{10};

constexpr const char* kSavedAgain = "Someone else saved this tree again while your changes were being merged.";

// The sentence that says how many details both people changed.
std::string changedSameDetails(std::size_t conflicts) {
  return "You and someone else changed the same " +
         (conflicts == 1 ? std::string("detail") : std::to_string(conflicts) + " details") + " of this tree.";
}

// Sends one body: a patch against `base` while its text stays within the
// limit, else the whole document; the known revision is the precondition.
// A write answered without a revision is malformed: what the server holds is
// then unknown, and the next write first asks the tree record for its
// revision (a different one is stale, so the edits merge instead of
// overwriting).
QCoro::Task<DovrineDocumentWrite> sendBody(std::shared_ptr<ServerTreeSession> session, pelvox::ValuePtr base,
                                           pelvox::PelvoxDocument document) {
  DovrineCollection trees = session->client->collection("trees");
  if (session->revisionUnknown) {
    QCoro::Task<DovrineRecord> asking = trees.get(session->treeId);
    const DovrineRecord record = co_await std::move(asking);
    const std::optional<std::string> now = record.revision();
    if (!now) throw DovrineMalformedAnswer("The tree record names no revision.");
    if (now != session->revision) throw DovrineStaleException("The tree changed on the server.");
    session->revisionUnknown = false;
  }
  std::optional<DovrineDocumentWrite> answer;
  std::string patch = pvox_remote_document::patchTextBetween(base, document.body);
  if (base::utf16Length(patch) <= kLongestPatch) {
    QCoro::Task<DovrineDocumentWrite> sent = trees.patchDocument(session->treeId, std::move(patch), session->revision);
    answer = co_await std::move(sent);
  } else {
    patch.clear();
    QCoro::Task<DovrineDocumentWrite> sent =
        trees.putDocument(session->treeId, pelvox::formatDocument(document), session->revision);
    answer = co_await std::move(sent);
  }
  if (answer->revision.empty()) {
    session->revisionUnknown = true;
    requireWriteRevision(*answer);
  }
  co_return std::move(*answer);
}

// The model written into its genealogy document, with the integrity check
// and the gate. The body shares what the edits left alone with the loaded
// document, and so with the body last pushed, so the patch between them
// costs in proportion to the edits.
pelvox::PelvoxDocument writtenDocument(const PvoxTree& tree, const GedcomDocument& model) {
  return PvoxGenealogyReader::writeDocument(tree, model, true);
}

}  // namespace

SyncTimers& GedcomProvider::timers() const {
  return services_.timers != nullptr ? *services_.timers : QtSyncTimers::instance();
}

const std::shared_ptr<DovrineClient>& GedcomProvider::client() const {
  static const std::shared_ptr<DovrineClient> none;
  return session_ ? session_->client : none;
}

const std::optional<std::string>& GedcomProvider::revision() const {
  static const std::optional<std::string> none;
  return session_ ? session_->revision : none;
}

const std::optional<std::string>& GedcomProvider::digest() const {
  static const std::optional<std::string> none;
  return session_ ? session_->digest : none;
}

pelvox::ValuePtr GedcomProvider::syncBase() const { return session_ ? session_->syncBase : nullptr; }

bool GedcomProvider::pushRunning() const { return session_ && session_->pushing; }

const std::optional<DocumentMerge>& GedcomProvider::pendingMerge() const {
  static const std::optional<DocumentMerge> none;
  return session_ ? session_->pendingMerge : none;
}

std::optional<std::string> GedcomProvider::theirRevision() const {
  return session_ ? session_->theirRevision : std::nullopt;
}

std::optional<std::string> GedcomProvider::theirDigest() const {
  return session_ ? session_->theirDigest : std::nullopt;
}

void GedcomProvider::clearSyncNotice() { syncNotice_.reset(); }

void GedcomProvider::scheduleDirtyFlush() {
  if (!session_) return;
  ++editGeneration_;
  Session session = session_;
  session->pushTimer = timers().start(kPushDelay, false, [this, session] {
    session->pushTimer.reset();
    flushDirty(session);  // runs on its own; its outcome lands in the state
  });
}

QCoro::Task<void> GedcomProvider::flushDirty(Session session) {
  if (session->pushing) {
    session->pushAgain = true;
    co_return;
  }
  QPointer<GedcomProvider> self(this);
  session->pushing = true;
  co_await pushLocalEdits(session);
  session->pushing = false;
  if (!self || !isCurrent(session) || !session->pushAgain) co_return;
  session->pushAgain = false;
  if (editGeneration_ != savedGeneration_) co_await flushDirty(session);
}

QCoro::Task<void> GedcomProvider::pushLocalEdits(Session session) {
  if (!isCurrent(session) || !pvoxTree_ || !document_ || !session->syncBase) co_return;
  QPointer<GedcomProvider> self(this);
  const std::int64_t generation = editGeneration_;
  std::optional<std::string> notice;
  try {
    pelvox::PelvoxDocument written = writtenDocument(*pvoxTree_, *document_);
    co_await pushValue(session, session->syncBase, generation, std::move(written));
  } catch (const PvoxDataLossException& e) {
    notice = std::string("Not saved to the server: ") + e.what();
  } catch (...) {
    notice = "Could not save to the server: " + app_errors::printableCurrent();
  }
  if (!notice || !self || !isCurrent(session)) co_return;
  syncNotice_ = std::move(notice);
  notify();
}

QCoro::Task<void> GedcomProvider::pushValue(Session session, pelvox::ValuePtr base, std::int64_t generation,
                                            pelvox::PelvoxDocument document, bool retried) {
  QPointer<GedcomProvider> self(this);
  const pelvox::ValuePtr body = document.body;
  const std::string digest = pvox_remote_document::digestHex(body);
  if (session->digest == digest) {
    markSaved(session, generation, body, session->revision, digest);
    co_return;
  }
  bool stale = false;
  try {
    QCoro::Task<DovrineDocumentWrite> sending = sendBody(session, base, document);
    const DovrineDocumentWrite answer = co_await std::move(sending);
    if (!self) co_return;
    markSaved(session, generation, body, serverRevision(answer.revision), serverDigestHex(answer.digest));
    co_return;
  } catch (const DovrineStaleException&) {
    stale = true;
  } catch (const DovrineStalePatchException&) {
    stale = true;
  }
  if (!stale || !self || !isCurrent(session)) co_return;
  if (retried) {
    syncNotice_ = std::string(kSavedAgain) + " Your changes are still here and will be saved with your next edit.";
    notify();
    co_return;
  }

  // The server copy moved on: merge base, mine and theirs.
  DovrineCollection trees = session->client->collection("trees");
  QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
  const DovrineDocument copy = co_await std::move(fetching);
  const pelvox::ValuePtr theirs = pelvox::parse(copy.text).body;
  if (!self || !isCurrent(session)) co_return;
  session->revisionUnknown = false;
  pelvox::MergeResult merge = pelvox::mergeValues(base, body, theirs);
  if (!merge.conflicts().empty()) {
    setPendingMerge(session, DocumentMerge::of(base, body, theirs), serverRevision(copy.revision),
                    serverDigestHex(copy.digest), document.header, merge.conflicts().size());
    notify();
    co_return;
  }
  const std::optional<std::string> copyRevision = serverRevision(copy.revision);
  const std::optional<std::string> copyDigest = serverDigestHex(copy.digest);
  session->revision = copyRevision;
  session->digest = copyDigest;
  const pelvox::PelvoxDocument merged{document.header, merge.value()};
  co_await pushValue(session, theirs, generation, merged, true);
  if (!self || !isCurrent(session)) co_return;
  if (session->digest != pvox_remote_document::digestHex(merged.body)) co_return;
  if (editGeneration_ == generation) {
    adoptTree(PvoxGenealogyReader::load(pelvox::formatDocument(merged), document_ ? document_->filename() : std::nullopt));
    notify();
    co_return;
  }
  // Edits came while the merge ran. They were made on the tree as pushed, so
  // they are carried onto the merge; left as they are, the next push would
  // take the other person's changes back out.
  // When they cannot be carried (a conflict, a tree that does not write), the
  // server state is put back as it was before the retry (the old base, the
  // copy's revision and digest): the next push is then refused as stale and
  // merges again, and none can overwrite the merge.
  const auto beforeRetry = [&] {
    session->syncBase = base;
    session->revision = copyRevision;
    session->digest = copyDigest;
  };
  bool carried = false;
  try {
    carried = rebaseOntoMerge(session, base, body, merged);
  } catch (...) {
    beforeRetry();
    throw;
  }
  if (!carried) beforeRetry();
  notify();
}

bool GedcomProvider::rebaseOntoMerge(const Session& session, const pelvox::ValuePtr& base, const pelvox::ValuePtr& pushed,
                                     const pelvox::PelvoxDocument& merged) {
  if (!pvoxTree_ || !document_) return false;
  const pelvox::PelvoxDocument current = writtenDocument(*pvoxTree_, *document_);
  pelvox::MergeResult rebased = pelvox::mergeValues(pushed, current.body, merged.body);
  if (!rebased.conflicts().empty()) {
    // A conflict with the other person's changes waits for the user like any other.
    setPendingMerge(session, DocumentMerge::of(base, current.body, merged.body), session->revision, session->digest,
                    merged.header, rebased.conflicts().size());
    return false;
  }
  adoptTree(PvoxGenealogyReader::load(pelvox::formatDocument(pelvox::PelvoxDocument{merged.header, rebased.value()}),
                                      document_->filename()));
  // The server holds the merge; the carried edits are still to be pushed.
  session->syncBase = merged.body;
  return true;
}

void GedcomProvider::setPendingMerge(const Session& session, DocumentMerge merge, std::optional<std::string> revision,
                                     std::optional<std::string> digest, std::optional<pelvox::PelvoxHeader> header,
                                     std::size_t conflicts) {
  session->pendingMerge = std::move(merge);
  session->theirRevision = std::move(revision);
  session->theirDigest = std::move(digest);
  session->theirHeader = std::move(header);
  syncNotice_ = changedSameDetails(conflicts) + " Your changes are still here, not yet saved — choose which version to keep.";
}

void GedcomProvider::markSaved(const Session& session, std::int64_t generation, pelvox::ValuePtr body,
                               std::optional<std::string> revision, std::optional<std::string> digest) {
  session->syncBase = std::move(body);
  session->revision = std::move(revision);
  session->digest = std::move(digest);
  if (!isCurrent(session)) return;
  if (generation == editGeneration_) savedGeneration_ = generation;
  unsaved_ = editGeneration_ != savedGeneration_;
  publishSoon();
  // A confirmed push tells the screens, so the unsaved marker follows.
  notify();
}

void GedcomProvider::adoptTree(PvoxTree tree) {
  if (session_) session_->syncBase = tree.document().body;
  document_ = tree.gedcom();
  pvoxTree_ = std::move(tree);
  if (meId_ && document_->individuals().find(*meId_) == nullptr) meId_.reset();
}

void GedcomProvider::startPolling() {
  if (!session_) return;
  Session session = session_;
  session->pollTimer = timers().start(kPollPeriod, true, [this, session] { poll(session); });
}

QCoro::Task<void> GedcomProvider::poll(Session session) {
  if (!isCurrent(session) || editGeneration_ != savedGeneration_ || session->pushing) co_return;
  QPointer<GedcomProvider> self(this);
  try {
    DovrineCollection trees = session->client->collection("trees");
    QCoro::Task<DovrineRecord> asking = trees.get(session->treeId);
    const DovrineRecord record = co_await std::move(asking);
    if (!self || !isCurrent(session)) co_return;
    const std::optional<std::string> revision = record.revision();
    if (revision && revision != session->revision) {
      QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
      const DovrineDocument copy = co_await std::move(fetching);
      if (!self || !isCurrent(session)) co_return;
      // Edits made while the copy came stay; the copy is dropped.
      if (editGeneration_ != savedGeneration_ || session->pushing) co_return;
      adoptTree(PvoxGenealogyReader::load(copy.text, document_ ? document_->filename() : std::nullopt));
      session->revision = serverRevision(copy.revision);
      session->digest = serverDigestHex(copy.digest);
      QCoro::Task<bool> me = loadRemoteMeId(session);
      co_await std::move(me);
      if (self && isCurrent(session)) notify();
      co_return;
    }
    QCoro::Task<bool> me = loadRemoteMeId(session);
    const bool changed = co_await std::move(me);
    if (changed && self && isCurrent(session)) notify();
  } catch (...) {
    // A failed poll changes nothing; the next one tries again.
  }
}

namespace {

// Sends the edits of a left tree the way a running push goes: against the
// base last known on the server, merged with the server copy when that moved
// on. None when the server holds them; else why they did not reach it.
// Failures of the calls propagate.
QCoro::Task<std::optional<std::string>> sendLeftEdits(std::shared_ptr<ServerTreeSession> session,
                                                      pelvox::PelvoxDocument written) {
  if (session->digest == pvox_remote_document::digestHex(written.body)) co_return std::nullopt;
  const pelvox::ValuePtr base = session->syncBase;
  try {
    QCoro::Task<DovrineDocumentWrite> sending = sendBody(session, base, written);
    co_await std::move(sending);
    co_return std::nullopt;
  } catch (const DovrineStaleException&) {
  } catch (const DovrineStalePatchException&) {
  }
  DovrineCollection trees = session->client->collection("trees");
  QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
  const DovrineDocument copy = co_await std::move(fetching);
  const pelvox::ValuePtr theirs = pelvox::parse(copy.text).body;
  pelvox::MergeResult merge = pelvox::mergeValues(base, written.body, theirs);
  if (!merge.conflicts().empty()) co_return changedSameDetails(merge.conflicts().size());
  session->revision = serverRevision(copy.revision);
  session->digest = serverDigestHex(copy.digest);
  session->revisionUnknown = false;
  try {
    QCoro::Task<DovrineDocumentWrite> sending =
        sendBody(session, theirs, pelvox::PelvoxDocument{written.header, merge.value()});
    co_await std::move(sending);
    co_return std::nullopt;
  } catch (const DovrineStaleException&) {
  } catch (const DovrineStalePatchException&) {
  }
  co_return kSavedAgain;
}

// A file name made from a tree's name: characters a folder cannot hold, and a
// leading full stop, become "_".
std::string keptFileStem(const std::optional<std::string>& treeName) {
  std::string stem = local_files::treeStem(treeName);
  for (char& c : stem) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), '_');
  return stem;
}

// Writes the text as a genealogy document named after the tree in `folder`
// (made when missing), beside and never over an earlier one; its path.
std::string keepUnsentEdits(const std::string& folder, const std::optional<std::string>& treeName,
                            const std::string& text) {
  data_files::makeFolders(folder);
  const std::string stem = keptFileStem(treeName);
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? stem + ".pvox" : stem + " (" + std::to_string(n) + ").pvox";
    const std::optional<std::string> path = base::pathInsideFolder(folder, name);
    if (!path) throw PlainException("The tree's name gives no file name: " + name);
    if (QFileInfo::exists(QString::fromStdString(*path))) continue;
    data_files::writeFileAtomically(*path, text);
    return *path;
  }
}

}  // namespace

std::string GedcomProvider::unsentEditsFolder() const {
  if (!services_.unsentEditsFolder.empty()) return services_.unsentEditsFolder;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/Unsent changes";
}

QCoro::Task<void> GedcomProvider::sendOwedPush(Session session, std::shared_ptr<int> owed, PvoxTree tree,
                                               GedcomDocument document) {
  struct Settled {
    std::shared_ptr<int> owed;
    ~Settled() { --*owed; }
  } settled{std::move(owed)};
  QPointer<GedcomProvider> self(this);
  // The inputs are taken now, before the running push (if any) ends.
  const std::string folder = unsentEditsFolder();
  const std::optional<std::string> treeName = document.filename();
  std::optional<pelvox::PelvoxDocument> written;
  std::optional<std::string> why;
  try {
    written = writtenDocument(tree, document);
    while (session->pushing) co_await QCoro::sleepFor(kWaitStep);
    QCoro::Task<std::optional<std::string>> sending = sendLeftEdits(session, *written);
    why = co_await std::move(sending);
  } catch (...) {
    why = app_errors::printableCurrent();
  }
  if (!why) co_return;
  // What could not reach the server is kept on this computer, and the user
  // is told where.
  const std::string treeLabel = treeName ? local_files::treeStem(treeName) : std::string("this tree");
  std::string notice;
  try {
    // A tree the gate refuses is still kept, unchecked, so nothing is lost.
    const std::string text = written ? pelvox::formatDocument(*written) : PvoxGenealogyReader::write(tree, document, false);
    const std::string path = keepUnsentEdits(folder, treeName, text);
    notice = "Your changes to " + treeLabel + " could not be saved to the server, so they were kept in " + path + ". " + *why;
  } catch (...) {
    notice = "Your changes to " + treeLabel + " could not be saved to the server, nor kept on this computer: " +
             app_errors::printableCurrent() + " " + *why;
  }
  if (!self) co_return;
  syncNotice_ = std::move(notice);
  notify();
}

QCoro::Task<void> GedcomProvider::finishBeforeQuit() {
  disconnectRemote();
  const std::shared_ptr<int> owed = owedPushes_;
  while (*owed > 0) co_await QCoro::sleepFor(kWaitStep);
}
