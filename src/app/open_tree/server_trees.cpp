// The family trees kept on the storage server: listing, creating, renaming
// (with their sharing settings), deleting (unshared first) and opening them,
// leaving an open one, and the user's own person
// of a server tree, kept in the user's preference record for that tree.
#include <QPointer>
#include <stdexcept>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/media_storage.h"
#include "app/server/sharing_service.h"
#include "base/text.h"

namespace {

// Requested by listing, creating and renaming alike. TreeMeta::fromRecord reads the first three;
// renameTree needs `_revision` to keep the open session's revision current.
const std::vector<std::string> kTreeFields = {"id", "name", "updated", "_revision"};

// Used twice in loadTree: thrown when the stored copy is blank, and shown when the server answers
// 404.
constexpr const char* kNoDocument =
    "This tree has no family tree stored yet. Its import may not have finished; delete it and import again.";

// Shared by loading and saving the own person, so both find the same record. The type sets it
// apart from other kinds of preference in the collection.
std::string meFilter(const std::string& treeId) {
  return dovrine_client::dovrineEq("type", "tree_me") + " && " + dovrine_client::dovrineEq("treeId", treeId);
}

// A text field of a preference record: none when absent or null; any other
// kind makes the record unreadable.
std::optional<std::string> textField(const DovrineRecord& record, const std::string& key) {
  const std::optional<DovrineJson> value = record[key];
  if (!value || value->is_null()) return std::nullopt;
  // Nothing between here and loadTree catches this, so a malformed record shows up there as a load
  // error, with the tree itself already adopted.
  if (!value->is_string()) throw DovrineMalformedAnswer("The stored own person has a " + key + " that is not text.");
  return value->get<std::string>();
}

}  // namespace

TreeMeta TreeMeta::fromRecord(const DovrineRecord& record) {
  // A missing or non-text name becomes "Untitled" and does not throw, so one odd record cannot
  // make the whole listing fail.
  const std::optional<DovrineJson> name = record["name"];
  return TreeMeta{record.id(), name && name->is_string() ? name->get<std::string>() : "Untitled", record.updated()};
}

QCoro::Task<std::vector<TreeMeta>> ServerTree::listTrees(std::shared_ptr<DovrineClient> client) {
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<std::vector<DovrineRecord>> listing = trees.list(kTreeFields, DovrineListOptions(std::nullopt, "-updated"));
  const std::vector<DovrineRecord> records = co_await std::move(listing);
  std::vector<TreeMeta> metas;
  metas.reserve(records.size());
  for (const DovrineRecord& record : records) metas.push_back(TreeMeta::fromRecord(record));
  co_return metas;
}

// Creates the record only, with no document behind it. `justCreated` tells loadTree to accept that
// and start with an empty tree; without the flag the same state is reported as an unfinished
// import.
QCoro::Task<TreeMeta> ServerTree::createTree(std::shared_ptr<DovrineClient> client, std::string name) {
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<DovrineRecord> creating = trees.create(DovrineJson{{"name", std::move(name)}}, kTreeFields);
  const DovrineRecord record = co_await std::move(creating);
  TreeMeta meta = TreeMeta::fromRecord(record);
  meta.justCreated = true;
  co_return meta;
}

QCoro::Task<TreeMeta> ServerTree::renameTree(std::shared_ptr<DovrineClient> client, std::string treeId,
                                             std::string name) {
  const std::string trimmed = base::trim(name);
  // Checked after trimming and before the first request: a name of three spaces becomes empty and
  // is refused with nothing changed on the server.
  if (trimmed.empty()) throw std::invalid_argument("A tree needs a name");
  QPointer<GedcomProvider> self(&provider_);
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<DovrineRecord> updating = trees.update(treeId, DovrineJson{{"name", trimmed}}, kTreeFields);
  const DovrineRecord record = co_await std::move(updating);
  // Asked again after the waits, because the tree may have been left or the provider destroyed
  // meanwhile. `self` must come first, as `session_` cannot be read once the provider and its
  // server half are gone. The client is compared too, so an equal id on another connection does
  // not match.
  const auto isOpen = [&] { return self && session_ && session_->treeId == treeId && session_->client == client; };
  // The sharing settings carry the name the tree is shared under.
  try {
    const std::unique_ptr<TreeSharingService> service = sharingService(client);
    QCoro::Task<TreeSharing> loading = service->load(treeId);
    const TreeSharing stored = co_await std::move(loading);
    // Settings without an id were never stored; renaming must not create them.
    if (stored.id()) {
      TreeSharing renamed = stored.copyWith({.name = trimmed});
      QCoro::Task<TreeSharing> saving = service->save(std::move(renamed));
      TreeSharing saved = co_await std::move(saving);
      if (isOpen()) session_->sharing = std::move(saved);
    }
  } catch (const DovrineException&) {
    // The tree keeps its new name; its sharing keeps the old one.
  }
  if (isOpen()) {
    // The record's new revision is the one the next document write names.
    if (auto revision = record.revision()) session_->revision = std::move(revision);
    // Written straight into the state and not as an edit: `unsaved` is left alone, since the
    // server already has the new name.
    if (state_.document) state_.document = state_.document->copyWith(trimmed);
    calls_.rememberTree(client->address().toString(), trimmed, treeId);
    calls_.notify();
  }
  co_return TreeMeta::fromRecord(record);
}

// Works from the outside in: published views, then pictures, then the tree's record. The record
// goes last so that a failure on the way leaves the tree in the listing, where deleting can be
// tried again.
QCoro::Task<void> ServerTree::deleteTree(std::shared_ptr<DovrineClient> client, std::string treeId) {
  QPointer<GedcomProvider> self(&provider_);
  // The published views go first: once anything of the tree is deleted they
  // must not stay readable. A server without sharing answers 404.
  try {
    const std::unique_ptr<TreeSharingService> service = sharingService(client);
    QCoro::Task<void> unsharing = service->unshare(treeId);
    co_await std::move(unsharing);
  } catch (const DovrineException& e) {
    // Not found means there was nothing to unshare. With another failure the views may still be
    // published, so the deletion stops before it has removed anything.
    if (!e.isNotFound()) throw;
  }
  // An open tree being deleted publishes no views again.
  if (self && session_ && session_->treeId == treeId && session_->client == client) {
    session_->publishTimer.reset();
    session_->sharing.reset();
  }
  DovrineCollection media = client->collection("media");
  QCoro::Task<std::vector<DovrineRecord>> listing =
      media.list(std::vector<std::string>{"id"}, DovrineListOptions(dovrine_client::dovrineEq("treeId", treeId)));
  const std::vector<DovrineRecord> pictures = co_await std::move(listing);
  // Removed one after another; the first failure leaves through the exception, with the tree's
  // record still in place.
  for (const DovrineRecord& picture : pictures) {
    QCoro::Task<void> removing = media.remove(picture.id());
    co_await std::move(removing);
  }
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<void> removing = trees.remove(treeId);
  co_await std::move(removing);
}

// Opens a server tree in two stages: fetching, while the document shown is still the previous one,
// and filling in the session once the copy is adopted. `adopted` marks the border between them and
// decides what a failure undoes.
QCoro::Task<void> ServerTree::loadTree(std::shared_ptr<DovrineClient> client, TreeMeta meta) {
  provider_.disconnectRemote();
  auto session = std::make_shared<ServerTreeSession>();
  session->client = client;
  session->treeId = meta.id;
  // Set before the fetch so that isCurrent can tell after each wait whether this opening still
  // counts. A later opening replaces `session_`, and this one then returns without touching the
  // state.
  session_ = session;
  calls_.notify();
  QPointer<GedcomProvider> self(&provider_);
  bool adopted = false;
  try {
    DovrineCollection trees = client->collection("trees");
    QCoro::Task<DovrineDocument> fetching = trees.getDocument(meta.id);
    std::optional<DovrineDocument> copy;
    try {
      copy = co_await std::move(fetching);
    } catch (const DovrineException& e) {
      // A tree made just now has no document yet: the server answers 404.
      if (!meta.justCreated || !e.isNotFound()) throw;
    }
    if (!self || !isCurrent(session)) co_return;
    // A copy of nothing but white space counts as no document. For a tree made just now, such a
    // copy still supplies the revision below, but no digest.
    const bool noDocument = !copy || base::trimView(copy->text).empty();
    if (noDocument && !meta.justCreated) throw DovrineException(kNoDocument, 404);
    if (noDocument) {
      // An empty tree bound to the new record; its first edit stores it whole.
      adoptTree(PvoxGenealogyReader::load(
          services_.convertDocument(GedcomDocument::empty(), std::nullopt, true).text, meta.name));
      session->documentMissing = true;
    } else {
      adoptTree(PvoxGenealogyReader::load(copy->text, meta.name));
    }
    // From here on a failure, such as an unreadable own person, keeps the new tree open and only
    // adds the error. Before this point it ends the session.
    adopted = true;
    if (copy) session->revision = serverRevision(copy->revision);
    if (!noDocument) session->digest = serverDigestHex(copy->digest);
    serveRemotePictures();
    // The previous tree's file path, error and recent lists are reset here only after the new tree
    // is in place, so that a failed fetch does not reach these lines.
    state_.filePath.reset();
    state_.unsaved = false;
    state_.error.reset();
    state_.recentPeople.clear();
    state_.recentFamilies.clear();
    // Must follow adoptTree: the stored person is looked up in the document now open.
    QCoro::Task<bool> me = loadRemoteMeId(session);
    co_await std::move(me);
    if (!self || !isCurrent(session)) co_return;
    QCoro::Task<std::optional<TreeSharing>> sharing = loadSharing();
    co_await std::move(sharing);
    if (!self || !isCurrent(session)) co_return;
    // Polling starts once the own person and the sharing settings are in, so no poll runs in the
    // middle of this loading.
    startPolling();
    calls_.rememberTree(client->address().toString(), meta.name, meta.id);
    calls_.notify();
    co_return;
  } catch (const DovrineException& e) {
    // The state belongs to the provider, so it is written only while that lives.
    if (self) state_.error = e.isNotFound() ? std::string(kNoDocument) : "Failed to load tree: " + e.message();
  } catch (...) {
    if (self) state_.error = "Failed to load tree: " + app_errors::messageOfCurrent();
  }
  if (!self || !isCurrent(session)) co_return;
  // Until the copy is adopted the model is still the previous tree's: the
  // new tree's client must not stay bound to it.
  if (!adopted) provider_.disconnectRemote();
  calls_.notify();
}

// Returns whether the own person differs from the one before the call. With "I1" before, a stored
// "I1" that still fits gives false, and no stored record gives true. An answer for a tree already
// left gives false and changes nothing more.
QCoro::Task<bool> ServerTree::loadRemoteMeId(Session session) {
  const std::optional<std::string> before = state_.meId;
  session->mePreferenceId.reset();
  state_.meId.reset();
  if (!session->client->user()) co_return before.has_value();
  QPointer<GedcomProvider> self(&provider_);
  DovrineCollection preferences = session->client->collection("user_preferences");
  QCoro::Task<std::optional<DovrineRecord>> finding = preferences.first(std::nullopt, meFilter(session->treeId));
  const std::optional<DovrineRecord> record = co_await std::move(finding);
  if (!self || !isCurrent(session)) co_return false;
  if (!record) co_return before.has_value();
  // Remembered before the fields are read, so saveRemoteMeId can update this record directly even
  // when its contents turn out to be unusable.
  session->mePreferenceId = record->id();
  const std::optional<std::string> storedId = textField(*record, "meId");
  const std::optional<std::string> storedName = textField(*record, "meName");
  if (storedId && state_.document) {
    const GedcomIndividual* person = state_.document->individuals().find(*storedId);
    // The name guards against an id that now belongs to somebody else: "I5" stored as Ann is not
    // taken when I5 is Bob in this document. A record without a name is accepted on its id alone.
    // Unlike loadMeId for local files, a misfit leaves the stored record as it is.
    if (person && (!storedName || *storedName == person->fullName())) state_.meId = storedId;
  }
  co_return state_.meId != before;
}

// Tries the remembered record first, then a lookup, and creates a record only when both find none.
// The session is held locally, so the write stays with the tree it was started for even if another
// is opened during a wait.
QCoro::Task<void> ServerTree::saveRemoteMeId() {
  const Session session = session_;
  if (!session || !session->client->user() || session->client->user()->id.empty()) co_return;
  std::optional<std::string> name;
  if (state_.meId && state_.document) {
    const GedcomIndividual* person = state_.document->individuals().find(*state_.meId);
    if (person) name = person->fullName();
  }
  // Taken together with the fields, before the waits, because `meId` may have changed by the time
  // the answer is needed.
  const bool hasPerson = state_.meId.has_value();
  // A cleared choice is sent as null, not left out: the record remains, and textField reads the
  // null back as no person.
  const DovrineJson fields{{"type", "tree_me"},
                           {"treeId", session->treeId},
                           {"meId", state_.meId ? DovrineJson(*state_.meId) : DovrineJson(nullptr)},
                           {"meName", name ? DovrineJson(*name) : DovrineJson(nullptr)}};
  DovrineCollection preferences = session->client->collection("user_preferences");
  if (session->mePreferenceId) {
    // The flag carries the result out of the handler, since C++ allows no co_await inside a catch
    // block and the fallback below has to wait.
    bool gone = false;
    try {
      QCoro::Task<DovrineRecord> updating = preferences.update(*session->mePreferenceId, fields);
      co_await std::move(updating);
    } catch (const DovrineException& e) {
      if (!e.isNotFound()) throw;
      gone = true;
    }
    if (!gone) co_return;
    // The remembered record was deleted on the server, so its id is dropped and the search starts
    // afresh.
    session->mePreferenceId.reset();
  }
  // Looked up before creating, since a record for this tree may exist that this session has not
  // seen; creating blindly would add a second one.
  QCoro::Task<std::optional<DovrineRecord>> finding = preferences.first(std::nullopt, meFilter(session->treeId));
  const std::optional<DovrineRecord> found = co_await std::move(finding);
  if (found) {
    session->mePreferenceId = found->id();
    QCoro::Task<DovrineRecord> updating = preferences.update(found->id(), fields);
    co_await std::move(updating);
    co_return;
  }
  // With no record stored and no person chosen there is nothing to clear, so no empty record is
  // made.
  if (!hasPerson) co_return;
  QCoro::Task<DovrineRecord> creating = preferences.create(fields);
  const DovrineRecord created = co_await std::move(creating);
  // Kept so that the next save goes straight to an update.
  session->mePreferenceId = created.id();
}
