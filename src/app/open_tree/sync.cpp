// Background synchronisation of an open server tree, carrying out the answers
// of tree_state/sync_rules: the debounced push with single flight, the
// three-way merge when the server copy moved on, the poll, the pending
// conflict settled by the user, and what a left tree still owes the server.
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/media_storage.h"
#include "app/platform/sync_timers.h"
#include "base/safe_path.h"
#include "base/utf8.h"
#include "documents/pvox_integrity.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "tree_state/local_files.h"

using sync_rules::Action;
using sync_rules::EventKind;

namespace {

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
  std::string patch =
      session->documentMissing ? std::string() : pvox_remote_document::patchTextBetween(base, document.body);
  if (!session->documentMissing && sync_rules::bodyForm(base::utf16Length(patch)) == sync_rules::BodyForm::patch) {
    QCoro::Task<DovrineDocumentWrite> sent = trees.patchDocument(session->treeId, std::move(patch), session->revision);
    answer = co_await std::move(sent);
  } else {
    patch.clear();
    QCoro::Task<DovrineDocumentWrite> sent =
        trees.putDocument(session->treeId, pelvox::formatDocument(document), session->revision);
    answer = co_await std::move(sent);
    session->documentMissing = false;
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

ServerTree::ServerTree(GedcomProvider& provider, OpenTreeState& state, const GedcomProvider::Services& services,
                       Calls calls)
    : provider_(provider), state_(state), services_(services), calls_(std::move(calls)) {}

ServerTree::~ServerTree() { stopTimers(); }

sync_rules::Action ServerTree::apply(ServerTreeSession& session, sync_rules::Event event) {
  const sync_rules::Step step = sync_rules::next(session.sync, event);
  session.sync = step.state;
  return step.action;
}

SyncTimers& ServerTree::timers() const {
  return services_.timers != nullptr ? *services_.timers : QtSyncTimers::instance();
}

std::optional<std::string> ServerTree::remoteTreeId() const {
  if (!session_) return std::nullopt;
  return session_->treeId;
}

const std::shared_ptr<DovrineClient>& ServerTree::client() const {
  static const std::shared_ptr<DovrineClient> none;
  return session_ ? session_->client : none;
}

const std::optional<std::string>& ServerTree::revision() const {
  static const std::optional<std::string> none;
  return session_ ? session_->revision : none;
}

const std::optional<std::string>& ServerTree::digest() const {
  static const std::optional<std::string> none;
  return session_ ? session_->digest : none;
}

pelvox::ValuePtr ServerTree::syncBase() const { return session_ ? session_->syncBase : nullptr; }

std::int64_t ServerTree::editGeneration() const { return session_ ? session_->sync.editGeneration : 0; }

std::int64_t ServerTree::savedGeneration() const { return session_ ? session_->sync.savedGeneration : 0; }

bool ServerTree::pushRunning() const { return session_ && session_->sync.pushing; }

const std::optional<DocumentMerge>& ServerTree::pendingMerge() const {
  static const std::optional<DocumentMerge> none;
  return session_ ? session_->pendingMerge : none;
}

std::optional<std::string> ServerTree::theirRevision() const {
  return session_ ? session_->theirRevision : std::nullopt;
}

std::optional<std::string> ServerTree::theirDigest() const {
  return session_ ? session_->theirDigest : std::nullopt;
}

void ServerTree::edited() {
  if (!session_) return;
  Session session = session_;
  if (apply(*session, {EventKind::edit}) != Action::armDebounce) return;
  session->pushTimer = timers().start(sync_rules::kPushDelay, false, [this, session] {
    session->pushTimer.reset();
    // Runs on its own; its outcome lands in the state.
    if (apply(*session, {EventKind::debounceFired}) == Action::push) flushDirty(session);
  });
}

QCoro::Task<void> ServerTree::flushDirty(Session session) {
  QPointer<GedcomProvider> self(&provider_);
  // One push at a time: a push asked for while this one runs follows it at
  // once when edits are still unsaved.
  Action action = Action::push;
  while (action == Action::push) {
    co_await pushLocalEdits(session);
    action = apply(*session, {EventKind::pushEnded});
    if (!self) co_return;
  }
}

QCoro::Task<void> ServerTree::pushLocalEdits(Session session) {
  if (!isCurrent(session) || !state_.pvoxTree || !state_.document || !session->syncBase) co_return;
  QPointer<GedcomProvider> self(&provider_);
  const std::int64_t generation = session->sync.editGeneration;
  std::optional<std::string> notice;
  try {
    pelvox::PelvoxDocument written = writtenDocument(*state_.pvoxTree, *state_.document);
    co_await pushValue(session, session->syncBase, generation, std::move(written));
  } catch (const PvoxDataLossException& e) {
    notice = std::string("Not saved to the server: ") + e.what();
  } catch (...) {
    notice = "Could not save to the server: " + app_errors::messageOfCurrent();
  }
  if (!notice || !self) co_return;
  if (apply(*session, {EventKind::failed, generation}) != Action::tellFailure) co_return;
  state_.syncNotice = std::move(notice);
  calls_.notify();
}

QCoro::Task<void> ServerTree::pushValue(Session session, pelvox::ValuePtr base, std::int64_t generation,
                                        pelvox::PelvoxDocument document, bool retried) {
  QPointer<GedcomProvider> self(&provider_);
  const pelvox::ValuePtr body = document.body;
  const std::string digest = pvox_remote_document::digestHex(body);
  if (session->digest == digest) {
    markSaved(session, generation, body, session->revision, digest);
    co_return;
  }
  try {
    QCoro::Task<DovrineDocumentWrite> sending = sendBody(session, base, document);
    const DovrineDocumentWrite answer = co_await std::move(sending);
    if (!self) co_return;
    markSaved(session, generation, body, serverRevision(answer.revision), serverDigestHex(answer.digest));
    co_return;
  } catch (const DovrineStaleException&) {
  } catch (const DovrineStalePatchException&) {
  }
  if (!self || !isCurrent(session)) co_return;
  const Action onStale = apply(*session, {EventKind::stale, generation, retried});
  if (onStale == Action::tellSavedAgain) {
    state_.syncNotice =
        std::string(kSavedAgain) + " Your changes are still here and will be saved with your next edit.";
    calls_.notify();
    co_return;
  }
  if (onStale != Action::fetchTheirs) co_return;

  // The server copy moved on: merge base, mine and theirs.
  DovrineCollection trees = session->client->collection("trees");
  QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
  const DovrineDocument copy = co_await std::move(fetching);
  const pelvox::ValuePtr theirs = pelvox::parse(copy.text).body;
  if (!self || !isCurrent(session)) co_return;
  session->revisionUnknown = false;
  DocumentMerge merge = DocumentMerge::of(base, body, theirs);
  const std::size_t conflicts = merge.items().size();
  const Action onMerge = apply(*session, {EventKind::merged, generation, false, false, conflicts});
  if (onMerge == Action::holdMerge) {
    setPendingMerge(session, std::move(merge), serverRevision(copy.revision), serverDigestHex(copy.digest),
                    document.header, conflicts);
    calls_.notify();
    co_return;
  }
  if (onMerge != Action::pushMerge) co_return;
  const std::optional<std::string> copyRevision = serverRevision(copy.revision);
  const std::optional<std::string> copyDigest = serverDigestHex(copy.digest);
  session->revision = copyRevision;
  session->digest = copyDigest;
  const pelvox::PelvoxDocument merged{document.header, merge.merged()};
  co_await pushValue(session, theirs, generation, merged, true);
  if (!self || !isCurrent(session)) co_return;
  const bool taken = session->digest == pvox_remote_document::digestHex(merged.body);
  const Action onPushed = apply(*session, {EventKind::mergePushed, generation, false, false, 0, taken});
  if (onPushed == Action::adoptMerge) {
    adoptTree(PvoxGenealogyReader::load(pelvox::formatDocument(merged),
                                        state_.document ? state_.document->filename() : std::nullopt));
    calls_.notify();
    co_return;
  }
  if (onPushed != Action::carryEdits) co_return;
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
  calls_.notify();
}

bool ServerTree::rebaseOntoMerge(const Session& session, const pelvox::ValuePtr& base, const pelvox::ValuePtr& pushed,
                                 const pelvox::PelvoxDocument& merged) {
  if (!state_.pvoxTree || !state_.document) return false;
  const pelvox::PelvoxDocument current = writtenDocument(*state_.pvoxTree, *state_.document);
  const DocumentMerge rebased = DocumentMerge::of(pushed, current.body, merged.body);
  const std::size_t conflicts = rebased.items().size();
  if (apply(*session, {EventKind::carried, 0, false, false, conflicts}) != Action::adoptCarried) {
    // A conflict with the other person's changes waits for the user like any other.
    setPendingMerge(session, DocumentMerge::of(base, current.body, merged.body), session->revision, session->digest,
                    merged.header, conflicts);
    return false;
  }
  adoptTree(PvoxGenealogyReader::load(pelvox::formatDocument(pelvox::PelvoxDocument{merged.header, rebased.merged()}),
                                      state_.document->filename()));
  // The server holds the merge; the carried edits are still to be pushed.
  session->syncBase = merged.body;
  return true;
}

void ServerTree::setPendingMerge(const Session& session, DocumentMerge merge, std::optional<std::string> revision,
                                 std::optional<std::string> digest, std::optional<pelvox::PelvoxHeader> header,
                                 std::size_t conflicts) {
  session->pendingMerge = std::move(merge);
  session->theirRevision = std::move(revision);
  session->theirDigest = std::move(digest);
  session->theirHeader = std::move(header);
  state_.syncNotice =
      changedSameDetails(conflicts) + " Your changes are still here, not yet saved — choose which version to keep.";
}

void ServerTree::markSaved(const Session& session, std::int64_t generation, pelvox::ValuePtr body,
                           std::optional<std::string> revision, std::optional<std::string> digest) {
  session->syncBase = std::move(body);
  session->revision = std::move(revision);
  session->digest = std::move(digest);
  if (apply(*session, {EventKind::accepted, generation}) != Action::confirm) return;
  state_.unsaved = sync_rules::unsaved(session->sync);
  publishSoon();
  // A confirmed push tells the screens, so the unsaved marker follows.
  calls_.notify();
}

void ServerTree::adoptTree(PvoxTree tree) {
  if (session_) session_->syncBase = tree.document().body;
  state_.document = tree.gedcom();
  state_.pvoxTree = std::move(tree);
  if (state_.meId && state_.document->individuals().find(*state_.meId) == nullptr) state_.meId.reset();
}

void ServerTree::startPolling() {
  if (!session_) return;
  Session session = session_;
  session->pollTimer = timers().start(sync_rules::kPollPeriod, true, [this, session] { poll(session); });
}

QCoro::Task<void> ServerTree::poll(Session session) {
  if (!isCurrent(session) || apply(*session, {EventKind::pollDue}) != Action::poll) co_return;
  QPointer<GedcomProvider> self(&provider_);
  const std::int64_t generation = session->sync.editGeneration;
  try {
    DovrineCollection trees = session->client->collection("trees");
    QCoro::Task<DovrineRecord> asking = trees.get(session->treeId);
    const DovrineRecord record = co_await std::move(asking);
    if (!self || !isCurrent(session)) co_return;
    const std::optional<std::string> revision = record.revision();
    const bool changed = revision && revision != session->revision;
    if (apply(*session, {EventKind::pollAnswered, 0, false, changed}) == Action::fetchCopy) {
      QCoro::Task<DovrineDocument> fetching = trees.getDocument(session->treeId);
      const DovrineDocument copy = co_await std::move(fetching);
      if (!self || !isCurrent(session)) co_return;
      // Edits made while the copy came stay; the copy is dropped.
      if (apply(*session, {EventKind::copyArrived, generation}) != Action::adoptCopy) co_return;
          adoptTree(PvoxGenealogyReader::load(copy.text, state_.document ? state_.document->filename() : std::nullopt));
      session->revision = serverRevision(copy.revision);
      session->digest = serverDigestHex(copy.digest);
      QCoro::Task<bool> me = loadRemoteMeId(session);
      co_await std::move(me);
      if (self && isCurrent(session)) calls_.notify();
      co_return;
    }
    QCoro::Task<bool> me = loadRemoteMeId(session);
    const bool meChanged = co_await std::move(me);
    if (meChanged && self && isCurrent(session)) calls_.notify();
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
  const DocumentMerge merge = DocumentMerge::of(base, written.body, theirs);
  if (!merge.items().empty()) co_return changedSameDetails(merge.items().size());
  session->revision = serverRevision(copy.revision);
  session->digest = serverDigestHex(copy.digest);
  session->revisionUnknown = false;
  try {
    QCoro::Task<DovrineDocumentWrite> sending =
        sendBody(session, theirs, pelvox::PelvoxDocument{written.header, merge.merged()});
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

std::string ServerTree::unsentEditsFolder() const {
  if (!services_.unsentEditsFolder.empty()) return services_.unsentEditsFolder;
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/Unsent changes";
}

QCoro::Task<void> ServerTree::sendOwedPush(Session session, std::shared_ptr<int> owed, PvoxTree tree,
                                           GedcomDocument document) {
  struct Settled {
    std::shared_ptr<int> owed;
    ~Settled() { --*owed; }
  } settled{std::move(owed)};
  QPointer<GedcomProvider> self(&provider_);
  // The inputs are taken now, before the running push (if any) ends.
  const std::string folder = unsentEditsFolder();
  const std::optional<std::string> treeName = document.filename();
  std::optional<pelvox::PelvoxDocument> written;
  std::optional<std::string> why;
  try {
    written = writtenDocument(tree, document);
    while (session->sync.pushing) co_await QCoro::sleepFor(kWaitStep);
    QCoro::Task<std::optional<std::string>> sending = sendLeftEdits(session, *written);
    why = co_await std::move(sending);
  } catch (...) {
    why = app_errors::messageOfCurrent();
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
             app_errors::messageOfCurrent() + " " + *why;
  }
  if (!self) co_return;
  state_.syncNotice = std::move(notice);
  calls_.notify();
}

void ServerTree::stopTimers() {
  if (!session_) return;
  session_->pushTimer.reset();
  session_->pollTimer.reset();
  session_->publishTimer.reset();
}

void ServerTree::leave(bool quitting) {
  Session session = std::move(session_);
  if (!session) return;
  // A push is owed while the server has not confirmed every edit (its timer
  // pending, due after the running one, or refused before): it goes now, with
  // the state of this moment.
  const Action action = apply(*session, {quitting ? EventKind::quit : EventKind::leave});
  session->pushTimer.reset();
  session->pollTimer.reset();
  publishOnLeaving(session);
  const bool owed = action == Action::sendOwedPush || action == Action::sendOwedPushAndWait;
  if (owed && state_.pvoxTree && state_.document && session->syncBase) {
    ++*owedPushes_;
    sendOwedPush(session, owedPushes_, *state_.pvoxTree, *state_.document);
  }
}

QCoro::Task<void> ServerTree::owedWorkEnded() const {
  // Only the count is held: the wait outlives a provider deleted meanwhile.
  return [](std::shared_ptr<int> owed) -> QCoro::Task<void> {
    while (*owed > 0) co_await QCoro::sleepFor(kWaitStep);
  }(owedPushes_);
}

std::optional<DocumentMerge> ServerTree::refreshPendingMerge() {
  if (!session_ || !session_->pendingMerge) return std::nullopt;
  DocumentMerge& pending = *session_->pendingMerge;
  if (!state_.pvoxTree || !state_.document) return pending;
  try {
    // Edits made since the conflict was found belong to mine.
    const pelvox::ValuePtr mine = PvoxGenealogyReader::writeDocument(*state_.pvoxTree, *state_.document, false).body;
    pending = DocumentMerge::of(pending.original(), mine, pending.theirs());
  } catch (...) {
    // The earlier merge stays.
  }
  return pending;
}

QCoro::Task<void> ServerTree::settlePendingMerge(pelvox::ValuePtr resolvedBody) {
  if (!session_ || !session_->pendingMerge || !session_->theirHeader) co_return;
  QPointer<GedcomProvider> self(&provider_);
  const Session session = session_;
  const DocumentMerge merge = *session->pendingMerge;
  const pelvox::PelvoxDocument document{*session->theirHeader, std::move(resolvedBody)};
  // The resolved tree is loaded before the server copy becomes the base: a
  // body that does not load leaves the conflict pending, so the next push
  // cannot send the user's tree as an edit of the server copy (which would
  // undo the other person's changes).
  QCoro::Task<bool> adopting = calls_.adoptMerged(document);
  const bool adopted = co_await std::move(adopting);
  if (!self || !adopted || !isCurrent(session) || !session->pendingMerge) co_return;
  if (apply(*session, {EventKind::settle}) != Action::pushSettled) co_return;
  session->pendingMerge.reset();
  session->syncBase = merge.theirs();
  session->revision = session->theirRevision;
  session->digest = session->theirDigest;
  const std::int64_t generation = session->sync.editGeneration;
  state_.unsaved = true;
  calls_.notify();
  // Outside the single flight; a failure reaches the caller with the resolved
  // tree adopted and unsaved, and the next edit pushes it.
  QCoro::Task<void> pushing = pushValue(session, merge.theirs(), generation, document);
  co_await std::move(pushing);
  if (!self || !isCurrent(session)) co_return;
  // The base known on the server becomes the open document's own body (the
  // same value), so later pushes share its unchanged parts.
  if (state_.pvoxTree && session->syncBase == document.body) session->syncBase = state_.pvoxTree->document().body;
  calls_.notify();
}
