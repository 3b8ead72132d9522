#pragma once
// Fixtures of the server-tree and synchronisation tests: timers on a clock
// the test advances by hand, and a provider bound to a fake storage server
// with a signed-in user and one tree holding the Smith family document.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/storage_test_support.h"
#include "app/platform/sync_timers.h"
#include "documents/pvox_genealogy_fixtures.h"

namespace sync_test {

using namespace std::chrono_literals;

// Timers that fire only when the test advances the clock.
class ManualTimers final : public SyncTimers {
 public:
  struct Entry {
    std::chrono::milliseconds due;
    std::chrono::milliseconds period;
    bool periodic;
    std::function<void()> fire;
    bool alive = true;
  };

  std::chrono::milliseconds now{0};

  std::unique_ptr<SyncTimer> start(std::chrono::milliseconds delay, bool periodic,
                                   std::function<void()> onFire) override {
    auto entry = std::make_shared<Entry>(Entry{now + delay, delay, periodic, std::move(onFire)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Moves the clock on, firing every timer that falls due on the way, in order.
  void advance(std::chrono::milliseconds by) {
    const auto end = now + by;
    for (;;) {
      std::shared_ptr<Entry> next;
      for (const auto& e : entries_) {
        if (e->alive && e->due <= end && (!next || e->due < next->due)) next = e;
      }
      if (!next) break;
      now = next->due;
      if (next->periodic) {
        next->due += next->period;
      } else {
        next->alive = false;
      }
      const std::function<void()> fire = next->fire;  // the handle may go while it runs
      fire();
    }
    now = end;
    std::erase_if(entries_, [](const auto& e) { return !e->alive; });
  }

  // Drops every timer, fired or not, with what its callback holds.
  void forgetAll() { entries_.clear(); }

  int pending() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->alive; }));
  }

 private:
  struct Handle final : SyncTimer {
    explicit Handle(std::weak_ptr<Entry> entry) : entry(std::move(entry)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
      if (auto e = entry.lock()) e->alive = false;
    }
    std::weak_ptr<Entry> entry;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
};

// Runs the event loop until `done` holds; false only when the test hung.
inline bool waitUntil(const std::function<bool()>& done, int ms = storage_test::kHangMs) {
  return QTest::qWaitFor(done, ms);
}

struct SyncFixture : storage_test::ClientFixture {
  ManualTimers timers;
  app_test::FakeFileDialogs dialogs;
  // Where edits that could not reach the server are kept.
  QTemporaryDir keptFolder;
  int notifications = 0;
  std::unique_ptr<GedcomProvider> provider;
  std::string tree;

  // The provider goes first, then the timers with the sessions their
  // callbacks hold; what was left running ends while the folder for unsent
  // edits still exists.
  ~SyncFixture() {
    provider.reset();
    timers.forgetAll();
    settleClient();
  }

  SyncFixture() {
    signedIn();
    makeProvider();
    tree = addTree("Smiths", pvox_genealogy_fixtures::kSmithFamilyDocument);
  }

  // Signs Ann in again on a client that gives up on a silent server within
  // `storage_test::kGiveUpLimit`; trees opened from now on use it.
  void useClientThatGivesUp() {
    client = std::make_shared<DovrineClient>(
        client->address(), secure_token_storage::createTokenStorage(client->address().toString(), secrets, *prefs),
        DovrineLimits{.call = storage_test::kGiveUpLimit, .transfer = storage_test::kGiveUpLimit});
    QCoro::waitFor(client->signIn("ann@example.org", "pw"));
  }

  // A fresh provider on the fixture's seams; its GEDCOM conversion is `convert`.
  void makeProvider(ConvertDocumentFunction convert = {}) {
    provider = std::make_unique<GedcomProvider>(GedcomProvider::Services{
        .preferences = prefs.get(),
        .dialogs = &dialogs,
        .convertDocument = std::move(convert),
        .pauseAfterPick = std::chrono::milliseconds(0),
        .today = [] { return CalendarDate{2024, 5, 1}; },
        .timers = &timers,
        .unsentEditsFolder = keptFolder.path().toStdString(),
    });
    QObject::connect(provider.get(), &GedcomProvider::changed, [this] { ++notifications; });
  }

  std::string addTree(const std::string& name, const std::optional<std::string>& text) {
    const std::string id = server->addRecord("trees", {{"name", name}}, client->user()->id);
    if (text) server->setDocument(id, *text);
    return id;
  }

  std::string documentPath(const std::string& id) const {
    return "/api/db/" + server->slug() + "/collections/trees/records/" + id + "/pvox/document";
  }
  std::string patchPath(const std::string& id) const { return documentPath(id) + "/patch"; }

  // Opens a tree; true when it opened without an error.
  bool open(const std::string& id, const std::string& name = "Smiths") {
    QCoro::waitFor(provider->loadTree(client, TreeMeta{id, name, {}}));
    return !provider->error();
  }

  std::size_t writes(const std::string& id) const {
    return server->requestsTo(patchPath(id)).size() + std::count_if(server->log().begin(), server->log().end(),
                                                                   [&](const auto& r) {
                                                                     return r.method == "PUT" &&
                                                                            r.path == documentPath(id);
                                                                   });
  }

  void rename(const std::string& id, const std::string& given) {
    provider->updateIndividual(id, {.givenName = given, .surname = "Smith"});
  }

  std::string givenName(const std::string& id) const {
    return provider->document()->individuals().at(id).givenName();
  }

  // The paths of the documents kept in `keptFolder`.
  std::vector<std::string> keptDocuments() const {
    std::vector<std::string> paths;
    for (const QString& name : QDir(keptFolder.path()).entryList(QDir::Files, QDir::Name)) {
      paths.push_back((keptFolder.path() + QLatin1Char('/') + name).toStdString());
    }
    return paths;
  }

  // The server's copy with one text replaced (the first occurrence).
  std::string serverCopyWith(const std::string& from, const std::string& to) const {
    std::string text = *server->document(tree);
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
};

}  // namespace sync_test
