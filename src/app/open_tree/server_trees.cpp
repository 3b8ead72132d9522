// The family trees kept on the storage server: listing, creating, renaming
// (with their sharing settings), deleting (unshared first) and opening them,
// leaving an open one, and the user's own person
// of a server tree, kept in the user's preference record for that tree.
#include <QPointer>
#include <stdexcept>

#include "app/platform/app_errors.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/media_storage.h"
#include "app/server/session.h"
#include "base/text.h"

namespace {

const std::vector<std::string> kTreeFields = {"id", "name", "updated", "_revision"};

constexpr const char* kNoDocument =
    "This tree has no family tree stored yet. Its import may not have finished; delete it and import again.";

std::string meFilter(const std::string& treeId) {
  return dovrine_client::dovrineEq("type", "tree_me") + " && " + dovrine_client::dovrineEq("treeId", treeId);
}

// A text field of a preference record: none when absent or null; any other
// kind makes the record unreadable.
std::optional<std::string> textField(const DovrineRecord& record, const std::string& key) {
  const std::optional<DovrineJson> value = record[key];
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw DovrineMalformedAnswer("The stored own person has a " + key + " that is not text.");
  return value->get<std::string>();
}

}  // namespace

TreeMeta TreeMeta::fromRecord(const DovrineRecord& record) {
  const std::optional<DovrineJson> name = record["name"];
  return TreeMeta{record.id(), name && name->is_string() ? name->get<std::string>() : "Untitled", record.updated()};
}

std::optional<std::string> GedcomProvider::remoteTreeId() const {
  if (!session_) return std::nullopt;
  return session_->treeId;
}

QCoro::Task<std::vector<TreeMeta>> GedcomProvider::listTrees(std::shared_ptr<DovrineClient> client) {
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<std::vector<DovrineRecord>> listing = trees.list(kTreeFields, DovrineListOptions(std::nullopt, "-updated"));
  const std::vector<DovrineRecord> records = co_await std::move(listing);
  std::vector<TreeMeta> metas;
  metas.reserve(records.size());
  for (const DovrineRecord& record : records) metas.push_back(TreeMeta::fromRecord(record));
  co_return metas;
}

QCoro::Task<TreeMeta> GedcomProvider::createTree(std::shared_ptr<DovrineClient> client, std::string name) {
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<DovrineRecord> creating = trees.create(DovrineJson{{"name", std::move(name)}}, kTreeFields);
  const DovrineRecord record = co_await std::move(creating);
  co_return TreeMeta::fromRecord(record);
}

QCoro::Task<TreeMeta> GedcomProvider::renameTree(std::shared_ptr<DovrineClient> client, std::string treeId,
                                                 std::string name) {
  const std::string trimmed = base::trim(name);
  if (trimmed.empty()) throw std::invalid_argument("A tree needs a name");
  QPointer<GedcomProvider> self(this);
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<DovrineRecord> updating = trees.update(treeId, DovrineJson{{"name", trimmed}}, kTreeFields);
  const DovrineRecord record = co_await std::move(updating);
  const auto isOpen = [&] { return self && session_ && session_->treeId == treeId && session_->client == client; };
  // The sharing settings carry the name the tree is shared under.
  try {
    const std::unique_ptr<TreeSharingService> service = sharingService(client);
    QCoro::Task<TreeSharing> loading = service->load(treeId);
    const TreeSharing stored = co_await std::move(loading);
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
    if (document_) document_ = document_->copyWith(trimmed);
    addToMru(client->address().toString(), trimmed, MruEntryType::remote, treeId);
    notify();
  }
  co_return TreeMeta::fromRecord(record);
}

QCoro::Task<void> GedcomProvider::deleteTree(std::shared_ptr<DovrineClient> client, std::string treeId) {
  QPointer<GedcomProvider> self(this);
  // The published views go first: once anything of the tree is deleted they
  // must not stay readable. A server without sharing answers 404.
  try {
    const std::unique_ptr<TreeSharingService> service = sharingService(client);
    QCoro::Task<void> unsharing = service->unshare(treeId);
    co_await std::move(unsharing);
  } catch (const DovrineException& e) {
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
  for (const DovrineRecord& picture : pictures) {
    QCoro::Task<void> removing = media.remove(picture.id());
    co_await std::move(removing);
  }
  DovrineCollection trees = client->collection("trees");
  QCoro::Task<void> removing = trees.remove(treeId);
  co_await std::move(removing);
}

QCoro::Task<void> GedcomProvider::loadTree(std::shared_ptr<DovrineClient> client, TreeMeta meta) {
  disconnectRemote();
  auto session = std::make_shared<ServerTreeSession>();
  session->client = client;
  session->treeId = meta.id;
  session_ = session;
  notify();
  QPointer<GedcomProvider> self(this);
  bool adopted = false;
  try {
    DovrineCollection trees = client->collection("trees");
    QCoro::Task<DovrineDocument> fetching = trees.getDocument(meta.id);
    const DovrineDocument copy = co_await std::move(fetching);
    if (!self || !isCurrent(session)) co_return;
    if (base::trimView(copy.text).empty()) throw DovrineException(kNoDocument, 404);
    adoptTree(PvoxGenealogyReader::load(copy.text, meta.name));
    adopted = true;
    session->revision = serverRevision(copy.revision);
    session->digest = serverDigestHex(copy.digest);
    serveRemotePictures();
    filePath_.reset();
    unsaved_ = false;
    error_.reset();
    recentPeople_.clear();
    recentFamilies_.clear();
    QCoro::Task<bool> me = loadRemoteMeId(session);
    co_await std::move(me);
    if (!self || !isCurrent(session)) co_return;
    QCoro::Task<std::optional<TreeSharing>> sharing = loadSharing();
    co_await std::move(sharing);
    if (!self || !isCurrent(session)) co_return;
    startPolling();
    addToMru(client->address().toString(), meta.name, MruEntryType::remote, meta.id);
    notify();
    co_return;
  } catch (const DovrineException& e) {
    if (self) error_ = e.isNotFound() ? std::string(kNoDocument) : "Failed to load tree: " + e.message();
  } catch (...) {
    if (self) error_ = "Failed to load tree: " + app_errors::printableCurrent();
  }
  if (!self || !isCurrent(session)) co_return;
  // Until the copy is adopted the model is still the previous tree's: the
  // new tree's client must not stay bound to it.
  if (!adopted) disconnectRemote();
  notify();
}

void GedcomProvider::stopTimers() {
  if (!session_) return;
  session_->pushTimer.reset();
  session_->pollTimer.reset();
  session_->publishTimer.reset();
}

void GedcomProvider::disconnectRemote() {
  if (Session session = std::move(session_)) {
    // A push is owed while the server has not confirmed every edit (its
    // timer pending, due after the running one, or refused before): it goes
    // now, with the state of this moment.
    const bool owed = editGeneration_ != savedGeneration_;
    session->pushTimer.reset();
    session->pollTimer.reset();
    publishOnLeaving(session);
    session->pushAgain = false;
    if (owed && pvoxTree_ && document_ && session->syncBase) {
      ++*owedPushes_;
      sendOwedPush(session, owedPushes_, *pvoxTree_, *document_);
    }
  }
  ++openings_;
  sharedView_.reset();
  importing_ = false;
  editGeneration_ = 0;
  savedGeneration_ = 0;
  remoteMediaLoader() = nullptr;
}

QCoro::Task<bool> GedcomProvider::loadRemoteMeId(Session session) {
  const std::optional<std::string> before = meId_;
  session->mePreferenceId.reset();
  meId_.reset();
  if (!session->client->user()) co_return before.has_value();
  QPointer<GedcomProvider> self(this);
  DovrineCollection preferences = session->client->collection("user_preferences");
  QCoro::Task<std::optional<DovrineRecord>> finding = preferences.first(std::nullopt, meFilter(session->treeId));
  const std::optional<DovrineRecord> record = co_await std::move(finding);
  if (!self || !isCurrent(session)) co_return false;
  if (!record) co_return before.has_value();
  session->mePreferenceId = record->id();
  const std::optional<std::string> storedId = textField(*record, "meId");
  const std::optional<std::string> storedName = textField(*record, "meName");
  if (storedId && document_) {
    const GedcomIndividual* person = document_->individuals().find(*storedId);
    if (person && (!storedName || *storedName == person->fullName())) meId_ = storedId;
  }
  co_return meId_ != before;
}

QCoro::Task<void> GedcomProvider::saveRemoteMeId() {
  const Session session = session_;
  if (!session || !session->client->user() || session->client->user()->id.empty()) co_return;
  std::optional<std::string> name;
  if (meId_ && document_) {
    if (const GedcomIndividual* person = document_->individuals().find(*meId_)) name = person->fullName();
  }
  const bool hasPerson = meId_.has_value();
  const DovrineJson fields{{"type", "tree_me"},
                           {"treeId", session->treeId},
                           {"meId", meId_ ? DovrineJson(*meId_) : DovrineJson(nullptr)},
                           {"meName", name ? DovrineJson(*name) : DovrineJson(nullptr)}};
  DovrineCollection preferences = session->client->collection("user_preferences");
  if (session->mePreferenceId) {
    bool gone = false;
    try {
      QCoro::Task<DovrineRecord> updating = preferences.update(*session->mePreferenceId, fields);
      co_await std::move(updating);
    } catch (const DovrineException& e) {
      if (!e.isNotFound()) throw;
      gone = true;
    }
    if (!gone) co_return;
    session->mePreferenceId.reset();
  }
  QCoro::Task<std::optional<DovrineRecord>> finding = preferences.first(std::nullopt, meFilter(session->treeId));
  const std::optional<DovrineRecord> found = co_await std::move(finding);
  if (found) {
    session->mePreferenceId = found->id();
    QCoro::Task<DovrineRecord> updating = preferences.update(found->id(), fields);
    co_await std::move(updating);
    co_return;
  }
  if (!hasPerson) co_return;
  QCoro::Task<DovrineRecord> creating = preferences.create(fields);
  const DovrineRecord created = co_await std::move(creating);
  session->mePreferenceId = created.id();
}
