#include "app/account/secure_token_storage.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include "app/platform/preferences.h"

namespace {

constexpr const char* kService = "veldra";
constexpr const char* kSharedKey = "veldra_auth_token";

class KeychainTokenStorage : public DovrineTokenStorage {
 public:
  KeychainTokenStorage(std::string entry, SecretStore& secrets, Preferences& preferences)
      : entry_(std::move(entry)), secrets_(secrets), preferences_(preferences) {}

  QCoro::Task<std::optional<std::string>> read() override {
    if (auto stored = co_await secrets_.readSecret(entry_)) co_return stored;
    // A token an older version kept in the preferences under this server's
    // own name moves into the credential store. The shared name, which says
    // nothing about the server it came from, is never handed to a server.
    const std::optional<std::string> left = preferences_.getString(entry_);
    if (!left || left->empty()) co_return std::nullopt;
    const std::string token = *left;
    co_await secrets_.writeSecret(entry_, token);
    // Removed either way: a token never stays in the clear. Without a
    // credential service it lasts this run.
    preferences_.remove(entry_);
    co_return token;
  }

  QCoro::Task<void> write(std::string token) override {
    co_await secrets_.writeSecret(entry_, std::move(token));
    preferences_.remove(kSharedKey);
  }

  QCoro::Task<void> remove() override { co_await secrets_.deleteSecret(entry_); }

 private:
  std::string entry_;
  SecretStore& secrets_;
  Preferences& preferences_;
};

// Runs a keychain job and waits for it at most `limit`; false when it did not
// finish in time or failed. A job that never finishes is left to delete itself.
QCoro::Task<bool> runJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
  job->setAutoDelete(true);
  QPointer<QKeychain::Job> guard(job);
  job->start();
  const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit);
  if (!finished) co_return false;
  co_return guard && guard->error() == QKeychain::NoError;
}

}  // namespace

QCoro::Task<std::optional<std::string>> KeychainSecretStore::readSecret(std::string key) {
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
  job->setKey(QString::fromStdString(key));
  job->setAutoDelete(false);
  QPointer<QKeychain::ReadPasswordJob> guard(job);
  job->start();
  const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit_);
  if (!finished || !guard) {
    // No answer in time: the job deletes itself once it ends.
    if (guard) guard->setAutoDelete(true);
    co_return std::nullopt;
  }
  std::optional<std::string> value;
  if (guard->error() == QKeychain::NoError) value = guard->textData().toStdString();
  guard->deleteLater();
  co_return value;
}

QCoro::Task<bool> KeychainSecretStore::writeSecret(std::string key, std::string value) {
  auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
  job->setKey(QString::fromStdString(key));
  job->setTextData(QString::fromStdString(value));
  co_return co_await runJob(job, limit_);
}

QCoro::Task<bool> KeychainSecretStore::deleteSecret(std::string key) {
  auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
  job->setKey(QString::fromStdString(key));
  co_return co_await runJob(job, limit_);
}

namespace secure_token_storage {

std::string entryName(const std::string& addressText) { return std::string(kSharedKey) + "@" + addressText; }

std::unique_ptr<DovrineTokenStorage> createTokenStorage(const std::string& addressText, SecretStore& secrets,
                                                        Preferences& preferences) {
  return std::make_unique<KeychainTokenStorage>(entryName(addressText), secrets, preferences);
}

}  // namespace secure_token_storage
