#pragma once
// The server side of sharing a tree: the sharing settings ("tree_sharing"
// records), the published views ("tree_views" records with their files), the
// trees shared with the signed-in user, and opening one of them. Made afresh
// for each use; publishes of one tree are still run one at a time across
// services (see `publish`).
#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/server/dovrine_client.h"
#include "models/gedcom_document.h"
#include "tree_state/shared_view.h"
#include "tree_state/tree_sharing.h"

// A tree shared with the user, open only to look at.
struct OpenedSharedTree {
  // Who shared it; may be empty.
  std::string sharedBy{};
  // The view as a tree.
  GedcomDocument document{};
  // Picture digest to the ticket path that fetches that picture.
  std::map<std::string, std::string> pictures{};
};

// Thrown by `TreeSharingService::open` when the share belongs to the
// signed-in user, who should open the tree itself.
class OwnSharedTree : public std::exception {
 public:
  OwnSharedTree(std::string treeId, std::string name) : treeId_(std::move(treeId)), name_(std::move(name)) {}
  const std::string& treeId() const { return treeId_; }
  const std::string& name() const { return name_; }
  const char* what() const noexcept override { return "This tree is your own."; }

 private:
  std::string treeId_;
  std::string name_;
};

class TreeSharingService {
 public:
  // The current local year, for the living test.
  using CurrentYearFunction = std::function<int()>;

  // An empty year function reads the system's local date.
  explicit TreeSharingService(std::shared_ptr<DovrineClient> client, CurrentYearFunction currentYear = {});
  virtual ~TreeSharingService();
  TreeSharingService(const TreeSharingService&) = delete;
  TreeSharingService& operator=(const TreeSharingService&) = delete;

  const std::shared_ptr<DovrineClient>& client() const { return client_; }
  int currentYear() const;

  // The tree's stored settings, or a new unsaved private value with `name`.
  virtual QCoro::Task<TreeSharing> load(std::string treeId, std::string name = {});
  // Creates the record (no id yet) or updates it; the copy with the record's id.
  virtual QCoro::Task<TreeSharing> save(TreeSharing sharing);
  // Deletes the tree's published views, then its sharing record(s).
  virtual QCoro::Task<void> unshare(std::string treeId);
  // The server function "shared_trees", read leniently.
  virtual QCoro::Task<std::vector<SharedTreeEntry>> sharedWithMe();
  // Replaces the tree's published views: one per level, new ones created
  // before the old ones are deleted. Publishes of one tree (on one server)
  // run one at a time: one asked for while another runs waits with its own
  // inputs; a later one supersedes a waiting one, which then completes with
  // the outcome of the one that superseded it.
  virtual QCoro::Task<void> publish(TreeSharing sharing, GedcomDocument document,
                                    SharedView::PersonKeyFunction personKey = {});
  // Opens a share: the view, its pictures' tickets and who shared it.
  // Throws OwnSharedTree or a DovrineException.
  virtual QCoro::Task<OpenedSharedTree> open(std::string share);

 protected:
  // The publish itself, without the queue.
  virtual QCoro::Task<void> publishNow(TreeSharing sharing, GedcomDocument document,
                                       SharedView::PersonKeyFunction personKey);

 private:
  QCoro::Task<void> deleteAll(std::string collection, std::string treeId);

  std::shared_ptr<DovrineClient> client_;
  CurrentYearFunction currentYear_;
};
