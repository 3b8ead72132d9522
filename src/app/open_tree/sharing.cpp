// Sharing the open server tree: its sharing settings, publishing its views
// (at once after saving them, 20 s after a confirmed push, at once when the
// tree is left with that publish still due), the trees others share with the
// user, and opening one of them view-only with its pictures.
#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QCoro/QCoroFuture>
#include <map>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/media_storage.h"
#include "app/platform/sync_timers.h"
#include "app/server/sharing_service.h"

namespace {

// Counted from the latest confirmed push: publishSoon puts a new timer in the session's single
// slot each time it arms one.
constexpr std::chrono::milliseconds kPublishDelay{20000};

constexpr const char* kOnlyServerTrees = "Only a tree open from the server can be shared.";

// The lookup from a person id to the person's key in the loaded genealogy
// document; empty without one.
SharedView::PersonKeyFunction personKeysOf(const std::optional<PvoxTree>& tree) {
  if (!tree) return {};
  // The lookup captures its own copy of the tree, so it keeps answering from that state while a
  // publish waits, even after another tree has been opened. An id that is not in the map gives
  // nullopt.
  return [tree = *tree](const std::string& personId) -> std::optional<std::string> {
    const std::string* key = tree.personKeyOfXref().find(personId);
    return key ? std::optional<std::string>(*key) : std::nullopt;
  };
}

// Everything one publish needs, taken before its first wait.
struct PublishInputs {
  PublishInputs(std::unique_ptr<TreeSharingService> service, TreeSharing sharing, GedcomDocument document,
                SharedView::PersonKeyFunction personKey)
      : service(std::move(service)),
        sharing(std::move(sharing)),
        document(std::move(document)),
        personKey(std::move(personKey)) {}
  // Held here so that the service lives as long as the inputs do; publish() keeps both in its
  // coroutine frame until the call has ended.
  std::unique_ptr<TreeSharingService> service;
  TreeSharing sharing;
  // A copy, so edits made while the publish runs do not change what it sends.
  GedcomDocument document;
  SharedView::PersonKeyFunction personKey;
};

// What a publish of a tree's views needs, taken now; none until its settings
// are saved, or without a tree.
std::optional<PublishInputs> publishInputs(std::unique_ptr<TreeSharingService> service,
                                           const std::optional<TreeSharing>& sharing,
                                           const std::optional<GedcomDocument>& document,
                                           const std::optional<PvoxTree>& tree) {
  // Settings that were never saved have no id, so there is nothing to publish under yet.
  if (!sharing || !sharing->id() || !document) return std::nullopt;
  return std::make_optional<PublishInputs>(std::move(service), *sharing, *document, personKeysOf(tree));
}

// Takes the inputs by value on purpose: the frame then owns the service and the values handed to
// it for the whole wait, and the caller may leave or delete the tree meanwhile.
QCoro::Task<void> publish(PublishInputs inputs) {
  QCoro::Task<void> publishing = inputs.service->publish(inputs.sharing, inputs.document, inputs.personKey);
  co_await std::move(publishing);
}

// A publish nobody waits for: its failure leaves the views as last
// published. `running` counts it while it runs.
QCoro::Task<void> publishQuietly(PublishInputs inputs, std::shared_ptr<int> running) {
  // Lowers the count from a destructor, so success, failure and a destroyed frame all settle it.
  // The caller must raise the count before the call; a null pointer means that the publish is not
  // counted.
  struct Settled {
    std::shared_ptr<int> running;
    ~Settled() {
      if (running) --*running;
    }
  } settled{std::move(running)};
  try {
    QCoro::Task<void> publishing = publish(std::move(inputs));
    co_await std::move(publishing);
  } catch (...) {
  }
}

// The pictures of an open shared view: the tickets that fetch them and one
// fetch per digest, shared by every view that asks. A failed fetch is
// forgotten, so the next request fetches again.
struct ViewPictures {
  struct Fetch {
    QPromise<std::optional<std::string>> promise;
    QFuture<std::optional<std::string>> future;
  };
  std::shared_ptr<DovrineClient> client;
  std::map<std::string, std::string> tickets;
  // Keyed by digest. A successful fetch stays here with its bytes, so a later request for the same
  // digest is answered without asking the server again.
  std::map<std::string, std::shared_ptr<Fetch>> fetches;
};

// Runs apart from the requests that wait for it, and owns its arguments so that it can outlast
// them. A failure reaches the waiters as nullopt, not as an exception.
QCoro::Task<void> fetchViewPicture(std::shared_ptr<ViewPictures> pictures, std::string digest, std::string ticket,
                                   std::shared_ptr<ViewPictures::Fetch> fetch) {
  std::optional<std::string> bytes;
  try {
    QCoro::Task<QByteArray> fetching = pictures->client->ticketBytes(std::move(ticket));
    const QByteArray got = co_await std::move(fetching);
    bytes = got.toStdString();
  } catch (...) {
    // Forgotten before the result is delivered, so a waiter that asks again on waking starts a new
    // fetch instead of finding the failed one. The comparison makes sure that the entry removed
    // belongs to this fetch.
    const auto it = pictures->fetches.find(digest);
    if (it != pictures->fetches.end() && it->second == fetch) pictures->fetches.erase(it);
  }
  fetch->promise.addResult(std::move(bytes));
  // Reached after failure too; without it the requests awaiting the future would never resume.
  fetch->promise.finish();
}

// A picture without a digest, or whose digest has no ticket, gives nullopt without a request.
// Otherwise the request joins the fetch already stored for that digest or starts one: two views
// asking for the same digest cause one download.
QCoro::Task<std::optional<std::string>> loadViewPicture(std::shared_ptr<ViewPictures> pictures, GedcomMedia media) {
  if (!media.digest()) co_return std::nullopt;
  const std::string digest = *media.digest();
  const auto ticket = pictures->tickets.find(digest);
  if (ticket == pictures->tickets.end()) co_return std::nullopt;
  std::shared_ptr<ViewPictures::Fetch> fetch;
  if (const auto it = pictures->fetches.find(digest); it != pictures->fetches.end()) {
    fetch = it->second;
  } else {
    fetch = std::make_shared<ViewPictures::Fetch>();
    fetch->promise.start();
    fetch->future = fetch->promise.future();
    // Stored before the fetch starts, because a QCoro task runs at once up to its first wait: a
    // fetch that fails straight away must find its entry here to remove it.
    pictures->fetches.emplace(digest, fetch);
    fetchViewPicture(pictures, digest, ticket->second, fetch);  // runs on its own; `fetch` tells the outcome
  }
  QFuture<std::optional<std::string>> future = fetch->future;
  co_return co_await future;
}

RemoteMediaLoader viewPictureLoader(std::shared_ptr<DovrineClient> client, std::map<std::string, std::string> tickets) {
  auto pictures = std::make_shared<ViewPictures>();
  pictures->client = std::move(client);
  pictures->tickets = std::move(tickets);
  // The shared pointer is passed on as an argument, so a running load keeps the pictures alive
  // even when the loader itself is replaced.
  return [pictures](GedcomMedia media) { return loadViewPicture(pictures, std::move(media)); };
}

}  // namespace

std::unique_ptr<TreeSharingService> ServerTree::sharingService(std::shared_ptr<DovrineClient> client) const {
  TreeSharingService::CurrentYearFunction year;
  // Copies the clock function instead of capturing this, since a service moved into a publish can
  // outlive this object. Without a clock the service gets an empty function.
  if (services_.today) year = [today = services_.today] { return today().year; };
  return std::make_unique<TreeSharingService>(std::move(client), std::move(year));
}

const std::optional<TreeSharing>& ServerTree::sharing() const {
  // Gives the reference something lasting to point to when no tree is open.
  static const std::optional<TreeSharing> none;
  return session_ ? session_->sharing : none;
}

QCoro::Task<std::vector<SharedTreeEntry>> ServerTree::sharedWithMe(std::shared_ptr<DovrineClient> client) {
  const std::unique_ptr<TreeSharingService> service = sharingService(std::move(client));
  try {
    QCoro::Task<std::vector<SharedTreeEntry>> listing = service->sharedWithMe();
    co_return co_await std::move(listing);
  } catch (const DovrineException&) {
    // A DovrineException shows as an empty list; other exceptions reach the caller.
    co_return std::vector<SharedTreeEntry>{};
  }
}

QCoro::Task<std::optional<TreeSharing>> ServerTree::loadSharing() {
  if (!session_) co_return std::nullopt;
  const Session session = session_;
  QPointer<GedcomProvider> self(&provider_);
  const std::unique_ptr<TreeSharingService> service = sharingService(session->client);
  std::string name = state_.document ? state_.document->filename().value_or("") : "";
  std::optional<TreeSharing> loaded;
  try {
    QCoro::Task<TreeSharing> loading = service->load(session->treeId, std::move(name));
    loaded = co_await std::move(loading);
  } catch (const DovrineException&) {
    loaded.reset();
  }
  // The caller gets the result even if the tree was left meanwhile, but it is stored just for the
  // session that is still open. A failed load stores none, and publishSoon then arms nothing.
  if (self && isCurrent(session)) session->sharing = loaded;
  co_return loaded;
}

// Saves first and publishes second, so an exception can mean that the settings were saved and just
// the publishing failed.
QCoro::Task<TreeSharing> ServerTree::saveSharing(TreeSharing sharing) {
  if (!session_ || sharing.treeId() != session_->treeId) throw StateError(kOnlyServerTrees);
  const Session session = session_;
  QPointer<GedcomProvider> self(&provider_);
  // Should the tree be left while the settings are saved, its views still
  // follow them: they are published from the tree as it is now.
  const std::optional<GedcomDocument> document = state_.document;
  SharedView::PersonKeyFunction personKey = personKeysOf(state_.pvoxTree);
  std::unique_ptr<TreeSharingService> service = sharingService(session->client);
  QCoro::Task<TreeSharing> saving = service->save(std::move(sharing));
  const TreeSharing saved = co_await std::move(saving);
  // The tree was left during the save. publishSharing would read whatever is open now, so the
  // copies taken before the wait are published instead.
  if (!self || !isCurrent(session)) {
    if (!document) co_return saved;
    PublishInputs inputs(std::move(service), saved, *document, std::move(personKey));
    QCoro::Task<void> publishing = publish(std::move(inputs));
    co_await std::move(publishing);
    co_return saved;
  }
  // Must come before publishSharing, which reads the settings from the session.
  session->sharing = saved;
  // The publish below covers the one that was due, so the timer is dropped.
  session->publishTimer.reset();
  // Held back so that the screens hear of the saved settings before the failure goes on to the
  // caller.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> publishing = publishSharing();
    co_await std::move(publishing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && isCurrent(session)) calls_.notify();
  if (failure) std::rethrow_exception(failure);
  co_return saved;
}

// Takes everything from the open tree before the wait and touches no member after it. With no
// tree, no document or unsaved settings it ends quietly.
QCoro::Task<void> ServerTree::publishSharing() {
  if (!session_) co_return;
  std::optional<PublishInputs> inputs =
      publishInputs(sharingService(session_->client), session_->sharing, state_.document, state_.pvoxTree);
  if (!inputs) co_return;
  QCoro::Task<void> publishing = publish(std::move(*inputs));
  co_await std::move(publishing);
}

void ServerTree::publishSoon() {
  if (!session_ || !session_->sharing || !session_->sharing->isShared()) return;
  Session session = session_;
  session->publishTimer = timers().start(kPublishDelay, false, [this, session] {
    // A set timer is what publishOnLeaving reads as "still due", so it is cleared as soon as it
    // fires.
    session->publishTimer.reset();
    if (!isCurrent(session)) return;
    // Taken when the timer fires, not when it was armed, so edits made during the 20 s are
    // included.
    std::optional<PublishInputs> inputs =
        publishInputs(sharingService(session->client), session->sharing, state_.document, state_.pvoxTree);
    if (inputs) publishQuietly(std::move(*inputs), nullptr);
  });
}

// Called by leave() after session_ has been emptied, hence the session parameter; state_ must
// still hold the tree being left.
void ServerTree::publishOnLeaving(const Session& session) {
  // Read before the reset, which would erase the answer.
  const bool due = session->publishTimer != nullptr;
  session->publishTimer.reset();
  if (!due) return;
  std::optional<PublishInputs> inputs =
      publishInputs(sharingService(session->client), session->sharing, state_.document, state_.pvoxTree);
  if (!inputs) return;
  // Raised after the inputs are known to exist, as publishQuietly lowers it again; owedWorkEnded
  // waits for it to reach zero.
  ++*owedPushes_;
  publishQuietly(std::move(*inputs), owedPushes_);
}

QCoro::Task<void> ServerTree::openSharedTree(std::shared_ptr<DovrineClient> client, std::string share) {
  provider_.disconnectRemote();
  calls_.notify();
  // Compared after the wait to notice another opening. Read after disconnectRemote, so a change
  // made by that call does not count as one.
  const std::uint64_t opening = state_.openings;
  QPointer<GedcomProvider> self(&provider_);
  // The outcome is carried out of the try block in one of these three, because C++ does not allow
  // co_await inside a catch handler and the user's own tree has to be loaded with one.
  std::optional<OpenedSharedTree> view;
  std::optional<TreeMeta> own;
  std::optional<std::string> failure;
  try {
    const std::unique_ptr<TreeSharingService> service = sharingService(client);
    QCoro::Task<OpenedSharedTree> opening = service->open(std::move(share));
    view = co_await std::move(opening);
  } catch (const OwnSharedTree& e) {
    own = TreeMeta{e.treeId(), e.name(), QDateTime::currentDateTime()};
  } catch (const DovrineException& e) {
    failure = e.message();
  } catch (...) {
    failure = "Failed to open the shared tree: " + app_errors::messageOfCurrent();
  }
  // Something else was opened meanwhile: it stays.
  if (!self || state_.openings != opening) co_return;
  // A share that turns out to be the user's own tree is opened through loadTree instead of as a
  // view.
  if (own) {
    QCoro::Task<void> loading = loadTree(client, *own);
    co_await std::move(loading);
    co_return;
  }
  if (failure) {
    state_.error = std::move(failure);
    calls_.notify();
    co_return;
  }
  // Both copies are taken before the view is moved into the state below.
  std::map<std::string, std::string> tickets = view->pictures;
  GedcomDocument tree = view->document;
  state_.adoptSharedView(std::move(tree), std::move(*view));
  remoteMediaLoader() = viewPictureLoader(std::move(client), std::move(tickets));
  calls_.notify();
}
