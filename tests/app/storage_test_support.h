#pragma once
// Fixtures of the storage client's tests: an in-memory credential store, a
// recording URL launcher, and a client bound to a fake server.
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "app/server/dovrine_client.h"
#include "app/server/collection.h"
#include "app/fake_storage_server.h"
#include "app/platform/preferences.h"
#include "app/account/secure_token_storage.h"

namespace storage_test {

// How long a test waits for the event it needs (an answer, a signal, a state)
// before it counts as hung. It only ends a test that would otherwise never
// end: a sanitizer build on a loaded machine can take seconds for what takes
// milliseconds alone, and a wait whose event comes returns at once.
inline constexpr int kHangMs = 120000;

// The time limits of a client whose test needs it to give up on a silent
// server (or a browser that never returns). Every answer the server does give
// comes well within it, also on a loaded machine; what never comes costs the
// test this long.
inline constexpr std::chrono::milliseconds kGiveUpLimit{5000};

// Entries in memory; `available` false behaves as a missing credential
// service (reads find nothing, writes fail); `silent` never answers within
// the caller's patience (reads give none, as the keychain's limit would).
class MemorySecretStore : public SecretStore {
 public:
  std::map<std::string, std::string> entries;
  bool available = true;
  int reads = 0;

  QCoro::Task<std::optional<std::string>> readSecret(std::string key) override {
    ++reads;
    if (!available) co_return std::nullopt;
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return std::string(it->second);  // QCoro moves from the operand
  }
  QCoro::Task<bool> writeSecret(std::string key, std::string value) override {
    if (!available) co_return false;
    entries[key] = value;
    co_return true;
  }
  QCoro::Task<bool> deleteSecret(std::string key) override {
    if (!available) co_return false;
    entries.erase(key);
    co_return true;
  }
};

// The outcome of a task: its value or the exception it ended with. The task
// is awaited inside a coroutine: QCoro::waitFor does not return when the
// task it waits for throws.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  // The message of a DovrineException (or its kinds); none otherwise.
  std::optional<std::string> message() const {
    if (!error) return std::nullopt;
    try {
      std::rethrow_exception(error);
    } catch (const DovrineException& e) {
      return e.message();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  }
  template <typename E>
  bool threw() const {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  // The most specific storage kind, as a word.
  std::string kind() const {
    if (!error) return "none";
    try {
      std::rethrow_exception(error);
    } catch (const DovrineUploadInterruptedException&) {
      return "upload-interrupted";
    } catch (const DovrineNetworkException&) {
      return "network";
    } catch (const DovrineStalePatchException&) {
      return "stale-patch";
    } catch (const DovrineStaleException&) {
      return "stale";
    } catch (const DovrineException&) {
      return "dovrine";
    } catch (const DovrineMalformedAnswer&) {
      return "malformed";
    } catch (...) {
      return "other";
    }
  }
  std::optional<int> status() const {
    if (!error) return std::nullopt;
    try {
      std::rethrow_exception(error);
    } catch (const DovrineException& e) {
      return e.status();
    } catch (...) {
      return std::nullopt;
    }
  }
};

struct Unit {};

template <typename T>
QCoro::Task<Outcome<T>> outcomeTask(QCoro::Task<T> task) {
  Outcome<T> out;
  try {
    out.value = co_await std::move(task);
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

inline QCoro::Task<Outcome<Unit>> outcomeTask(QCoro::Task<void> task) {
  Outcome<Unit> out;
  try {
    co_await std::move(task);
    out.value = Unit{};
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

template <typename T>
auto run(QCoro::Task<T> task) {
  return QCoro::waitFor(outcomeTask(std::move(task)));
}

// Waits until nothing holds the client any more. Work a test left running (a
// push, a poll, a sign-out) holds it, and a client that outlives the test
// keeps its network thread running until the process exits, where the
// thread can touch the application as it is torn down. What the server never
// answers ends once the server is gone (when the test has one to close): after
// two seconds the server is closed, which ends such work at once and any other
// with an error, and the wait goes on until the client is let go.
inline void expectClientLetGo(const std::weak_ptr<DovrineClient>& client,
                              std::unique_ptr<fake_server::FakeStorageServer>* server = nullptr) {
  const auto gone = [&] { return client.expired(); };
  if (!QTest::qWaitFor(gone, 2000)) {
    if (server) server->reset();
    (void)QTest::qWaitFor(gone, kHangMs);
  }
  EXPECT_TRUE(gone()) << "work of the test still holds the storage client";
}

// A fake server and a client of its database.
struct ClientFixture {
  QTemporaryDir tmp;
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  MemorySecretStore secrets;
  std::unique_ptr<fake_server::FakeStorageServer> server = std::make_unique<fake_server::FakeStorageServer>();
  std::shared_ptr<DovrineClient> client;

  explicit ClientFixture(DovrineClient::Limits limits = {}) {
    const auto address = *DovrineAddress::parse(server->address().toStdString());
    client = std::make_shared<DovrineClient>(
        address, secure_token_storage::createTokenStorage(address.toString(), secrets, *prefs), limits);
  }
  ~ClientFixture() { settleClient(); }
  ClientFixture(const ClientFixture&) = delete;
  ClientFixture& operator=(const ClientFixture&) = delete;

  // Lets work the test left running end before the test does (see
  // `expectClientLetGo`).
  void settleClient() {
    if (!client) return;
    std::weak_ptr<DovrineClient> held = client;
    client.reset();
    expectClientLetGo(held, &server);
  }
  std::string entry() const { return secure_token_storage::entryName(client->address().toString()); }
  // A user "ann@example.org" signed in through the client.
  DovrineUser signedIn() {
    server->addUser("ann@example.org", "pw", "Ann");
    return *run(client->signIn("ann@example.org", "pw")).value;
  }
};

}  // namespace storage_test
