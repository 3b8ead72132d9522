#pragma once
// The server half of the open tree: the session of an open server tree, its
// background synchronisation (carrying out tree_state/sync_rules' answers),
// the trees on the server, the import of a local tree, sharing and the server
// tree's pictures. `GedcomProvider` owns one and forwards its server calls to
// it. The two share the open tree's state (`OpenTreeState`), which the
// provider holds and hands over by reference; anything else the server half
// needs of the provider is its public interface or one of the `Calls` it is
// given. Its files: sync.cpp, server_trees.cpp, import.cpp, sharing.cpp,
// server_pictures.cpp.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/open_tree/gedcom_provider.h"
#include "app/open_tree/open_tree_state.h"
#include "app/server/session.h"
#include "documents/pvox_remote_document.h"
#include "tree_state/sync_rules.h"

class SyncTimers;
class TreeSharingService;

class ServerTree {
 public:
  using Session = std::shared_ptr<ServerTreeSession>;

  // What the server half asks of the provider besides the state they share.
  struct Calls {
    // Tells the screens that the state changed.
    std::function<void()> notify;
    // Puts a server tree that was opened or renamed first among the recent files.
    std::function<void(const std::string& address, const std::string& name, const std::string& treeId)> rememberTree;
    // Loads a merged document on a worker and adopts it as the open tree;
    // false when the open tree was replaced or edited meanwhile.
    std::function<QCoro::Task<bool>(pelvox::PelvoxDocument document)> adoptMerged;
  };

  // `provider` is the owner (its liveness guards the waits, and its public
  // operations are used); `state` and `services` are the provider's.
  ServerTree(GedcomProvider& provider, OpenTreeState& state, const GedcomProvider::Services& services, Calls calls);
  ServerTree(const ServerTree&) = delete;
  ServerTree& operator=(const ServerTree&) = delete;
  ~ServerTree();

  // ---- The open server tree's state (sync.cpp) ----
  bool isOpen() const { return session_ != nullptr; }
  bool isCurrent(const Session& session) const { return session && session_ == session; }
  std::optional<std::string> remoteTreeId() const;
  const std::shared_ptr<DovrineClient>& client() const;
  const std::optional<std::string>& revision() const;
  const std::optional<std::string>& digest() const;
  pelvox::ValuePtr syncBase() const;
  std::int64_t editGeneration() const;
  std::int64_t savedGeneration() const;
  bool pushRunning() const;
  const std::optional<DocumentMerge>& pendingMerge() const;
  std::optional<std::string> theirRevision() const;
  std::optional<std::string> theirDigest() const;
  const std::optional<TreeSharing>& sharing() const;

  // ---- Synchronisation (sync.cpp) ----
  // An edit of the open tree that must reach the server: the push is due after
  // the push delay. Nothing without a server tree.
  void edited();
  // Stops the server tree's timers (no last push).
  void stopTimers();
  // Ends the server-tree mode: a push still owed and a publish still due are
  // sent at once with the state taken now (`quitting` only names why).
  void leave(bool quitting);
  // Waits until the owed pushes and publishes of left trees have ended.
  QCoro::Task<void> owedWorkEnded() const;
  std::optional<DocumentMerge> refreshPendingMerge();
  QCoro::Task<void> settlePendingMerge(pelvox::ValuePtr resolvedBody);

  // ---- Trees on the server (server_trees.cpp) ----
  QCoro::Task<std::vector<TreeMeta>> listTrees(std::shared_ptr<DovrineClient> client);
  QCoro::Task<TreeMeta> createTree(std::shared_ptr<DovrineClient> client, std::string name);
  QCoro::Task<TreeMeta> renameTree(std::shared_ptr<DovrineClient> client, std::string treeId, std::string name);
  QCoro::Task<void> deleteTree(std::shared_ptr<DovrineClient> client, std::string treeId);
  QCoro::Task<void> loadTree(std::shared_ptr<DovrineClient> client, TreeMeta meta);
  // The user's own person of the open server tree, in the user's preference record.
  QCoro::Task<void> saveRemoteMeId();

  // ---- Sharing (sharing.cpp) ----
  QCoro::Task<std::vector<SharedTreeEntry>> sharedWithMe(std::shared_ptr<DovrineClient> client);
  QCoro::Task<std::optional<TreeSharing>> loadSharing();
  QCoro::Task<TreeSharing> saveSharing(TreeSharing sharing);
  QCoro::Task<void> publishSharing();
  QCoro::Task<void> openSharedTree(std::shared_ptr<DovrineClient> client, std::string share);

  // ---- Import (import.cpp) ----
  QCoro::Task<void> importCurrentToServer(std::shared_ptr<DovrineClient> client, std::string treeId,
                                          GedcomProvider::UploadProgress progress);

  // ---- Pictures (server_pictures.cpp) ----
  // Stores one picture of the open server tree once per digest (StateError
  // without one, or for a type other than JPEG, PNG, GIF and WebP); nothing is
  // recorded when the tree was left meanwhile.
  QCoro::Task<void> uploadPicture(std::string bytes, std::string name);

 private:
  // Carries out one event's rule on the session's sync state: the action.
  static sync_rules::Action apply(ServerTreeSession& session, sync_rules::Event event);

  SyncTimers& timers() const;
  QCoro::Task<void> flushDirty(Session session);
  QCoro::Task<void> pushLocalEdits(Session session);
  // Pushes one document against `base`; the answer reaches the provider only
  // while `session` is the open one.
  QCoro::Task<void> pushValue(Session session, pelvox::ValuePtr base, std::int64_t generation,
                              pelvox::PelvoxDocument document, bool retried = false);
  // Carries the edits made on `pushed` (the body a clean merge was made from)
  // onto `merged`, which the server now holds, and adopts the result; false
  // when they conflict with it (the conflict is then pending, with its notice).
  bool rebaseOntoMerge(const Session& session, const pelvox::ValuePtr& base, const pelvox::ValuePtr& pushed,
                       const pelvox::PelvoxDocument& merged);
  // Keeps a server conflict for the user, with its notice.
  void setPendingMerge(const Session& session, DocumentMerge merge, std::optional<std::string> revision,
                       std::optional<std::string> digest, std::optional<pelvox::PelvoxHeader> header,
                       std::size_t conflicts);
  void markSaved(const Session& session, std::int64_t generation, pelvox::ValuePtr body,
                 std::optional<std::string> revision, std::optional<std::string> digest);
  void adoptTree(PvoxTree tree);
  void startPolling();
  QCoro::Task<void> poll(Session session);
  // Sends the push a left tree still owes, from the inputs taken on leaving,
  // merging as a running push does. Edits that still cannot reach the server
  // are kept as a genealogy document in `unsentEditsFolder`, and
  // `syncNotice` says where.
  QCoro::Task<void> sendOwedPush(Session session, std::shared_ptr<int> owed, PvoxTree tree, GedcomDocument document);
  std::string unsentEditsFolder() const;

  QCoro::Task<bool> loadRemoteMeId(Session session);

  std::unique_ptr<TreeSharingService> sharingService(std::shared_ptr<DovrineClient> client) const;
  void publishSoon();
  // Publishes the views of a tree being left when its timed publish is pending.
  void publishOnLeaving(const Session& session);

  std::string convertForUpload() const;
  static QCoro::Task<void> uploadPictures(Session session, std::vector<CarriedPicture> pictures,
                                          GedcomProvider::UploadProgress progress,
                                          std::function<void(std::string)> setPhase);
  static QCoro::Task<std::optional<std::string>> explainRefusedUpload(std::shared_ptr<DovrineClient> client,
                                                                      std::optional<std::int64_t> documentSize);

  // The bytes of a picture of the open server tree, fetched once per digest;
  // none without a digest, a server tree or a record, or when the fetch failed.
  QCoro::Task<std::optional<std::string>> loadRemoteMedia(GedcomMedia media);
  // Points the picture-loading hook at this tree's pictures.
  void serveRemotePictures();

  GedcomProvider& provider_;
  OpenTreeState& state_;
  const GedcomProvider::Services& services_;
  Calls calls_;
  Session session_;
  // Owed pushes and publishes of left trees still running.
  std::shared_ptr<int> owedPushes_ = std::make_shared<int>(0);
};
