/*
 * Stores a tree's sharing settings and its published views as server records, and opens views that
 * others share. A publish first passes through a lane kept per server and tree, then lists the old
 * views, cuts and uploads one view per level, and removes the old ones last. The lanes live in one
 * process-wide map, so publishes queue even when they come from different service objects. Opening
 * a share asks a server function, turns refusals into exceptions, and then fetches and decodes the
 * document that the answer points to.
 */
#include "app/server/sharing_service.h"

#include <QDate>
#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>
#include <algorithm>
#include <map>

#include "app/server/collection.h"

namespace {

constexpr const char* kSharing = "tree_sharing";
constexpr const char* kViews = "tree_views";
constexpr const char* kDefaultTreeName = "Family tree";

// One publish that had to wait for another of the same tree.
struct PublishTicket {
  // Finished once, either by `handOver` when the turn comes or by `finishSuperseded` when another
  // publish has done the work; `finished` tells the woken coroutine which.
  QPromise<void> wake;
  // Set when a later publish that superseded this one has finished.
  bool finished = false;
  // Null when the publish that replaced this one succeeded.
  std::exception_ptr error;
  // The waiting publishes this one superseded: they finish with its outcome.
  std::vector<std::shared_ptr<PublishTicket>> alsoFinishes;

  // QPromise expects start() before finish(), and the ticket may be woken from elsewhere at any
  // later point.
  PublishTicket() { wake.start(); }
};

// The publishes of one tree: whether one runs, and the one waiting next.
struct PublishLane {
  // Stays true while the lane passes from one publish to the next; it ends only when `handOver`
  // erases the lane.
  bool running = false;
  // At most one ticket waits here. A newer one takes its place and carries it along in
  // `alsoFinishes`.
  std::shared_ptr<PublishTicket> waiting;
};

// Lanes by server address and tree id. Publishes run on the user-interface
// thread, so the map needs no lock.
std::map<std::string, PublishLane>& publishLanes() {
  static std::map<std::string, PublishLane> lanes;
  return lanes;
}

// After a publish: the waiting one (if any) takes its turn, else the lane ends.
void handOver(const std::string& key) {
  auto& lanes = publishLanes();
  auto it = lanes.find(key);
  if (it == lanes.end()) return;
  if (it->second.waiting) {
    // The ticket leaves the lane before it is woken, so a publish arriving from now on queues
    // behind it instead of superseding one whose turn has come.
    std::shared_ptr<PublishTicket> next = std::move(it->second.waiting);
    next->wake.finish();
  } else {
    lanes.erase(it);
  }
}

// The superseded tickets learn the outcome of the publish that replaced them.
void finishSuperseded(PublishTicket& ticket, std::exception_ptr error) {
  for (auto& superseded : ticket.alsoFinishes) {
    // The outcome is written before the wake-up, because the resumed publish reads `finished` and
    // `error` to decide whether to run or just end.
    superseded->finished = true;
    superseded->error = error;
    superseded->wake.finish();
  }
  ticket.alsoFinishes.clear();
}

// A missing key and a value that is not text look alike to the caller: both give nullopt, so
// optional fields can fall back to a default.
std::optional<std::string> textAt(const DovrineJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

TreeSharingService::TreeSharingService(std::shared_ptr<DovrineClient> client, CurrentYearFunction currentYear)
    : client_(std::move(client)), currentYear_(std::move(currentYear)) {}

TreeSharingService::~TreeSharingService() = default;

int TreeSharingService::currentYear() const { return currentYear_ ? currentYear_() : QDate::currentDate().year(); }

QCoro::Task<TreeSharing> TreeSharingService::load(std::string treeId, std::string name) {
  DovrineCollection sharing = client_->collection(kSharing);
  const std::optional<DovrineRecord> record =
      co_await sharing.first(std::nullopt, dovrine_client::dovrineEq("treeId", treeId));
  if (!record) co_return TreeSharing::unsaved(std::move(treeId), std::move(name));
  record->id();  // a record without a text id is a malformed answer
  co_return TreeSharing::fromRecord(record->json());
}

QCoro::Task<TreeSharing> TreeSharingService::save(TreeSharing sharing) {
  DovrineCollection records = client_->collection(kSharing);
  DovrineJson fields = sharing.toFields();
  std::optional<DovrineRecord> saved;
  if (sharing.id()) {
    std::string id = *sharing.id();
    saved = co_await records.update(std::move(id), std::move(fields));
  } else {
    saved = co_await records.create(std::move(fields));
  }
  // Only the id comes from the server's answer; the other settings are the ones passed in.
  co_return sharing.copyWith({.id = saved->id()});
}

QCoro::Task<void> TreeSharingService::unshare(std::string treeId) {
  // Views go first: if deleting them throws, the sharing record is still there and the call can be
  // repeated.
  co_await deleteAll(kViews, treeId);
  co_await deleteAll(kSharing, treeId);
}

QCoro::Task<void> TreeSharingService::deleteAll(std::string collection, std::string treeId) {
  DovrineCollection records = client_->collection(std::move(collection));
  DovrineListOptions options(dovrine_client::dovrineEq("treeId", treeId));
  std::vector<std::string> fields = {"id"};
  const std::vector<DovrineRecord> listed = co_await records.list(std::move(fields), options);
  // Records go one at a time, so a failure midway leaves the rest in place, and a repeated call
  // lists only what remains.
  for (const DovrineRecord& record : listed) co_await records.remove(record.id());
}

QCoro::Task<std::vector<SharedTreeEntry>> TreeSharingService::sharedWithMe() {
  std::optional<DovrineJson> empty = DovrineJson::object();
  const std::optional<DovrineJson> answer = co_await client_->runFunction("shared_trees", std::move(empty));
  std::vector<SharedTreeEntry> entries;
  // An answer without an "items" array counts as no shared trees, not as an error.
  if (!answer || !answer->is_object()) co_return entries;
  auto items = answer->find("items");
  if (items == answer->end() || !items->is_array()) co_return entries;
  for (const DovrineJson& item : *items) {
    if (!item.is_object()) continue;
    auto share = textAt(item, "share");
    if (!share) continue;
    // Only "share" is required. An item {"share": "s1"} becomes an entry named "Family tree" with
    // an empty sharer, while an item without a text "share" is skipped.
    entries.push_back(SharedTreeEntry{*share, textAt(item, "name").value_or(kDefaultTreeName),
                                      textAt(item, "sharedBy").value_or("")});
  }
  co_return entries;
}

QCoro::Task<void> TreeSharingService::publish(TreeSharing sharing, GedcomDocument document,
                                              SharedView::PersonKeyFunction personKey) {
  // The line break keeps address and tree id apart within the key.
  const std::string key = client_->address().toString() + '\n' + sharing.treeId();
  // Creates an idle lane when the tree has none. The reference is used only before the first
  // co_await, since `handOver` may erase the lane while this coroutine is suspended.
  PublishLane& lane = publishLanes()[key];
  if (lane.running) {
    auto ticket = std::make_shared<PublishTicket>();
    if (lane.waiting) {
      // The new ticket inherits everyone the waiting one answered for. While A runs, B waits; C
      // replaces B and holds [B]; D replaces C and holds [B, C]. When D finishes, B and C end with
      // D's outcome and their inputs are never published.
      ticket->alsoFinishes = std::move(lane.waiting->alsoFinishes);
      ticket->alsoFinishes.push_back(std::move(lane.waiting));
    }
    lane.waiting = ticket;
    QFuture<void> turn = ticket->wake.future();
    co_await turn;
    if (ticket->finished) {
      if (ticket->error) std::rethrow_exception(ticket->error);
      co_return;
    }
    // This publish's turn: the lane is still marked running for it.
    std::exception_ptr error;
    // Failures are held back until the superseded tickets and the lane have been served; letting
    // one escape here would leave those publishes waiting forever.
    try {
      co_await publishNow(std::move(sharing), std::move(document), std::move(personKey));
    } catch (...) {
      error = std::current_exception();
    }
    finishSuperseded(*ticket, error);
    handOver(key);
    if (error) std::rethrow_exception(error);
    co_return;
  }
  // Set before the first suspension, so that a publish started meanwhile finds the lane taken and
  // queues.
  lane.running = true;
  std::exception_ptr error;
  try {
    co_await publishNow(std::move(sharing), std::move(document), std::move(personKey));
  } catch (...) {
    error = std::current_exception();
  }
  // Runs after success and failure alike, otherwise the lane would stay marked running and block
  // later publishes of this tree.
  handOver(key);
  if (error) std::rethrow_exception(error);
}

QCoro::Task<void> TreeSharingService::publishNow(TreeSharing sharing, GedcomDocument document,
                                                 SharedView::PersonKeyFunction personKey) {
  DovrineCollection views = client_->collection(kViews);
  DovrineListOptions options(dovrine_client::dovrineEq("treeId", sharing.treeId()));
  std::vector<std::string> listFields = {"id", "level"};
  // Listed before anything is created, so the removal at the end cannot touch the new views. If an
  // upload throws, the old views stay; views already uploaded stay too, and the next publish lists
  // them as old and removes them.
  const std::vector<DovrineRecord> old = co_await views.list(std::move(listFields), options);

  // Read once, so that all levels judge living persons by the same year even when the uploads run
  // past New Year.
  const int year = currentYear();
  // With no levels nothing is created, yet the old views are still removed below.
  for (const ViewLevel level : sharing.levels()) {
    const PersonIdSet ids = SharedView::visibleIds(document, sharing.visibility(), level, personKey, year);
    const GedcomDocument view = SharedView::cut(document, ids);
    // Taken from the cut view, not the full document, so the record names only pictures that this
    // level may see.
    const base::OrderedSet<std::string> digests = SharedView::pictures(view);
    std::vector<std::string> pictures(digests.begin(), digests.end());
    // Sorting makes the stored list independent of the order in which the view mentions its
    // pictures.
    std::sort(pictures.begin(), pictures.end());

    DovrineJson data = DovrineJson::object();
    data["treeId"] = sharing.treeId();
    data["level"] = level.code();
    data["pictures"] = pictures;
    QByteArray bytes = QByteArray::fromStdString(SharedView::encode(view, sharing.name()));
    const std::string fileName = "view-" + std::string(level.code()) + ".json";
    std::vector<std::string> createdFields = {"id"};
    co_await views.createWithFile(std::move(data), std::move(bytes), std::move(createdFields), fileName,
                                  "application/json");
  }
  for (const DovrineRecord& record : old) co_await views.remove(record.id());
}

QCoro::Task<OpenedSharedTree> TreeSharingService::open(std::string share) {
  DovrineJson body = DovrineJson::object();
  body["share"] = share;
  std::optional<DovrineJson> request = std::move(body);
  const std::optional<DovrineJson> answer = co_await client_->runFunction("open_shared_tree", std::move(request));
  if (!answer || !answer->is_object()) throw DovrineException("The server did not say how to open this tree.");

  auto owner = answer->find("owner");
  // Checked before "error", so an owner gets OwnSharedTree even if the answer carries both. Only a
  // boolean true counts.
  if (owner != answer->end() && owner->is_boolean() && owner->get<bool>()) {
    auto treeId = textAt(*answer, "treeId");
    if (!treeId) throw DovrineMalformedAnswer("the owner's answer names no tree");
    throw OwnSharedTree(*treeId, textAt(*answer, "name").value_or(""));
  }

  // The key's presence is enough to refuse. "sign-in" gives 401 and "not-shared" 403; another
  // code, or a value that is not text, gives 404.
  if (auto error = answer->find("error"); error != answer->end()) {
    const std::string code = error->is_string() ? error->get<std::string>() : "";
    const int status = code == "sign-in" ? 401 : code == "not-shared" ? 403 : 404;
    throw DovrineException(textAt(*answer, "message").value_or("This tree cannot be opened."), status);
  }

  const std::optional<std::string> name = textAt(*answer, "name");
  const std::optional<std::string> documentPath = textAt(*answer, "document");
  if (!documentPath) throw DovrineMalformedAnswer("the answer names no shared view");
  const QByteArray bytes = co_await client_->ticketBytes(*documentPath);

  OpenedSharedTree opened;
  if (auto pictures = answer->find("pictures"); pictures != answer->end() && pictures->is_object()) {
    for (auto it = pictures->begin(); it != pictures->end(); ++it) {
      if (it.value().is_string()) opened.pictures[it.key()] = it.value().get<std::string>();
    }
  }
  opened.sharedBy = textAt(*answer, "sharedBy").value_or("");
  // The size is passed explicitly, so the text is not cut at a zero byte; `bytes` outlives the
  // view for the whole decode.
  opened.document = SharedView::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                       name.value_or(kDefaultTreeName));
  co_return opened;
}
