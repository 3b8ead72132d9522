// Background synchronisation of an open server tree: the debounced push with
// single flight, the three-way merge when the server copy moved on, the poll,
// and what a left tree still owes the server.
#include <QCoro/QCoroTimer>
#include <QPointer>

#include "app/app_errors.h"
#include "app/gedcom_provider.h"
#include "app/server_tree_session.h"
#include "base/utf8.h"
#include "documents/pvox_integrity.h"
#include "documents/pvox_remote_document.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"

namespace {

constexpr std::chrono::milliseconds kPushDelay{1500};
constexpr std::chrono::milliseconds kPollPeriod{30000};
constexpr std::size_t kLongestPatch = 1500000;  // UTF-16 code units
constexpr std::chrono::milliseconds kWaitStep{10};

constexpr const char* kSavedAgainNotice =
    "Someone else saved this tree again while your changes were being merged. Your changes are still here and "
    "will be saved with your next edit.";

// Sends one body: a patch against `base` while its text stays within the
// limit, else the whole document; the known revision is the precondition.
QCoro::Task<DovrineDocumentWrite> sendBody(std::shared_ptr<ServerTreeSession> session, pelvox::ValuePtr base,
                                           pelvox::PelvoxDocument document) {
  DovrineCollection trees = session->client->collection("trees");
  std::string patch = pvox_remote_document::patchTextBetween(base, document.body);
  // The limit is inclusive: a patch of 1500000 units still goes as a patch, and one of 1500001
  // units makes the whole document go instead. Both forms carry the same revision, so either is
  // refused if the server copy has moved on.
  if (base::utf16Length(patch) <= kLongestPatch) {
    QCoro::Task<DovrineDocumentWrite> sent = trees.patchDocument(session->treeId, std::move(patch), session->revision);
    co_return co_await std::move(sent);
  }
  patch.clear();
  QCoro::Task<DovrineDocumentWrite> sent =
      trees.putDocument(session->treeId, pelvox::formatDocument(document), session->revision);
  co_return co_await std::move(sent);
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
  // The accessor returns a reference, so without a session it needs an empty object that outlives
  // the call. The accessors below that return references do the same.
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
  // Each edit gets its own generation number. A push remembers the number it started with, which
  // later shows whether newer edits exist.
  ++editGeneration_;
  Session session = session_;
  session->pushTimer = timers().start(kPushDelay, false, [this, session] {
    session->pushTimer.reset();
    flushDirty(session);  // runs on its own; its outcome lands in the state
  });
}

// Lets one push run at a time for a session. A call that arrives meanwhile only sets pushAgain,
// and the running call picks that up when it ends.
QCoro::Task<void> GedcomProvider::flushDirty(Session session) {
  if (session->pushing) {
    session->pushAgain = true;
    co_return;
  }
  QPointer<GedcomProvider> self(this);
  session->pushing = true;
  co_await pushLocalEdits(session);
  session->pushing = false;
  // The provider may be gone after the wait, so self is tested before any member is used. The
  // session is held by this coroutine and remains valid either way.
  if (!self || !isCurrent(session) || !session->pushAgain) co_return;
  session->pushAgain = false;
  // Needed when an edit arrived during the push: if generation 5 was sent while 6 was made, the
  // saved number is not 6 and another round runs. With pushAgain cleared first, a failed push is
  // not repeated unless another flush was requested.
  if (editGeneration_ != savedGeneration_) co_await flushDirty(session);
}

QCoro::Task<void> GedcomProvider::pushLocalEdits(Session session) {
  if (!isCurrent(session) || !pvoxTree_ || !document_ || !session->syncBase) co_return;
  QPointer<GedcomProvider> self(this);
  // Read with no suspension before the document is written, so the number matches exactly the
  // edits in that text.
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

// Sends one body and, if the server copy has changed, merges and sends once more. base is the
// value the patch is computed against and must correspond to the session's revision. retried marks
// the second attempt.
QCoro::Task<void> GedcomProvider::pushValue(Session session, pelvox::ValuePtr base, std::int64_t generation,
                                            pelvox::PelvoxDocument document, bool retried) {
  QPointer<GedcomProvider> self(this);
  const pelvox::ValuePtr body = document.body;
  const std::string digest = pvox_remote_document::digestHex(body);
  // The server already holds this body, for example after an edit was undone. Nothing is sent, but
  // the generation still counts as saved.
  if (session->digest == digest) {
    markSaved(session, generation, body, session->revision, digest);
    co_return;
  }
  bool stale = false;
  try {
    QCoro::Task<DovrineDocumentWrite> sending = sendBody(session, base, document);
    const DovrineDocumentWrite answer = co_await std::move(sending);
    // Only the provider is checked, not whether the tree is still open: markSaved must record the
    // answer for a tree that was left, because an owed push reads it.
    if (!self) co_return;
    markSaved(session, generation, body, serverRevision(answer.revision), serverDigestHex(answer.digest));
    co_return;
  } catch (const DovrineStaleException&) {
    // Only a flag is set here, since a coroutine cannot await inside a catch handler and the merge
    // below has to fetch the server copy.
    stale = true;
  } catch (const DovrineStalePatchException&) {
    stale = true;
  }
  if (!stale || !self || !isCurrent(session)) co_return;
  // Limits a push to one merge. Without it, two busy editors could keep this recursion going.
  if (retried) {
    syncNotice_ = kSavedAgainNotice;
    notify();
    co_return;
  }

  // The server copy moved on: merge base, mine and theirs.
  DovrineCollection trees = session->client->collection("trees");
  QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
  const DovrineDocument copy = co_await std::move(fetching);
  const pelvox::ValuePtr theirs = pelvox::parse(copy.text).body;
  if (!self || !isCurrent(session)) co_return;
  pelvox::MergeResult merge = pelvox::mergeValues(base, body, theirs);
  // On a conflict nothing is sent, and the three inputs are kept for the user's choice. The
  // session's own revision and syncBase stay unchanged; the server's values go into the separate
  // theirRevision and theirDigest.
  if (!merge.conflicts().empty()) {
    const std::size_t count = merge.conflicts().size();
    session->pendingMerge = DocumentMerge::of(base, body, theirs);
    session->theirRevision = serverRevision(copy.revision);
    session->theirDigest = serverDigestHex(copy.digest);
    session->theirHeader = document.header;
    syncNotice_ = "You and someone else changed the same " +
                  (count == 1 ? std::string("detail") : std::to_string(count) + " details") +
                  " of this tree. Your changes are still here, not yet saved — choose which version to keep.";
    notify();
    co_return;
  }
  // Must be set before the retry, which sends session->revision as its precondition; the old one
  // would be refused again. The digest also lets the retry skip sending when the merge equals the
  // server copy.
  session->revision = serverRevision(copy.revision);
  session->digest = serverDigestHex(copy.digest);
  const pelvox::PelvoxDocument merged{document.header, merge.value()};
  // The patch is taken against theirs, so it holds only what the merge adds. If base has a=1, b=1,
  // mine a=2 and theirs b=2, the merge has both changes and the patch only sets a.
  co_await pushValue(session, theirs, generation, merged, true);
  if (!self || !isCurrent(session)) co_return;
  // The digest matches only once the server holds the merged body. Loading replaces the model, so
  // it is done only if no edit was made since this generation.
  if (session->digest == pvox_remote_document::digestHex(merged.body) && editGeneration_ == generation) {
    adoptTree(PvoxGenealogyReader::load(pelvox::formatDocument(merged), document_ ? document_->filename() : std::nullopt));
    notify();
  }
}

void GedcomProvider::markSaved(const Session& session, std::int64_t generation, pelvox::ValuePtr body,
                               std::optional<std::string> revision, std::optional<std::string> digest) {
  // These three are recorded even for a tree that was left, because sendOwedPush waits for the
  // running push and then builds on them.
  session->syncBase = std::move(body);
  session->revision = std::move(revision);
  session->digest = std::move(digest);
  if (!isCurrent(session)) return;
  // Confirming generation 4 when the user is already at 5 leaves savedGeneration_ behind, so
  // unsaved_ stays true until the later edit is confirmed.
  if (generation == editGeneration_) savedGeneration_ = generation;
  unsaved_ = editGeneration_ != savedGeneration_;
  publishSoon();
  // A confirmed push tells the screens, so the unsaved marker follows.
  notify();
}

// Makes a loaded server document the open tree and the base of the next patch. It sets neither the
// revision nor the digest and does not notify; callers do what they need of that.
void GedcomProvider::adoptTree(PvoxTree tree) {
  if (session_) session_->syncBase = tree.document().body;
  // The model is taken before tree is moved away on the next line.
  document_ = tree.gedcom();
  pvoxTree_ = std::move(tree);
  // The person marked as the user may have been removed in the incoming copy.
  if (meId_ && document_->individuals().find(*meId_) == nullptr) meId_.reset();
}

void GedcomProvider::startPolling() {
  if (!session_) return;
  Session session = session_;
  session->pollTimer = timers().start(kPollPeriod, true, [this, session] { poll(session); });
}

// Looks for changes made elsewhere, but only while there are no unsaved edits and no push is
// running. It compares revisions first and fetches the whole document only when they differ.
QCoro::Task<void> GedcomProvider::poll(Session session) {
  if (!isCurrent(session) || editGeneration_ != savedGeneration_ || session->pushing) co_return;
  QPointer<GedcomProvider> self(this);
  try {
    DovrineCollection trees = session->client->collection("trees");
    QCoro::Task<DovrineRecord> asking = trees.get(session->treeId);
    const DovrineRecord record = co_await std::move(asking);
    if (!self || !isCurrent(session)) co_return;
    const std::optional<std::string> revision = record.revision();
    // A record without a revision counts as unchanged.
    if (revision && revision != session->revision) {
      QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
      const DovrineDocument copy = co_await std::move(fetching);
      if (!self || !isCurrent(session)) co_return;
      // Edits made while the copy came stay; the copy is dropped.
      if (editGeneration_ != savedGeneration_ || session->pushing) co_return;
      adoptTree(PvoxGenealogyReader::load(copy.text, document_ ? document_->filename() : std::nullopt));
      // Set only after the copy has loaded. If loading throws, the old revision remains and the
      // next poll fetches the document again.
      session->revision = serverRevision(copy.revision);
      session->digest = serverDigestHex(copy.digest);
      // The result is not needed here, because the new tree calls for a notification anyway.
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

// Sends the last edits of a tree that was left. It owns its copies of the tree and model, so
// opening another tree does not affect what is sent.
QCoro::Task<void> GedcomProvider::sendOwedPush(Session session, std::shared_ptr<int> owed, PvoxTree tree,
                                               GedcomDocument document) {
  // Lowers the count on every way out, including the early return and a caught failure. The count
  // must already include this push, or finishBeforeQuit could stop waiting too soon.
  struct Settled {
    std::shared_ptr<int> owed;
    ~Settled() { --*owed; }
  } settled{std::move(owed)};
  try {
    // The inputs are taken now, before the running push (if any) ends.
    pelvox::PelvoxDocument written = writtenDocument(tree, document);
    while (session->pushing) co_await QCoro::sleepFor(kWaitStep);
    // The push just waited for may have carried these same edits.
    if (session->digest == pvox_remote_document::digestHex(written.body)) co_return;
    // The base is read after the wait, so it belongs to the revision that the finished push
    // recorded.
    QCoro::Task<DovrineDocumentWrite> sending = sendBody(session, session->syncBase, std::move(written));
    co_await std::move(sending);
  } catch (...) {
    // The tree is no longer open: there is no one to tell. Its edits stay
    // in the document that was left.
  }
}

// Leaves the tree, then waits in short steps until no push is owed. The counter is held by its own
// shared pointer, so the loop does not touch the provider.
QCoro::Task<void> GedcomProvider::finishBeforeQuit() {
  disconnectRemote();
  const std::shared_ptr<int> owed = owedPushes_;
  while (*owed > 0) co_await QCoro::sleepFor(kWaitStep);
}
