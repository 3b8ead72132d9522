#pragma once
// The session token of one server, kept in the platform's protected
// credential store under "veldra_auth_token@<address>". Never in the clear:
// when no credential service answers, there is no stored token and a session
// lasts only the current run.
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/server/token_store.h"

class Preferences;

// The protected credential store as the token store uses it: entries by name.
// A read that finds no entry gives none; an unavailable service reads as no
// entry and refuses writes.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual QCoro::Task<std::optional<std::string>> readSecret(std::string key) = 0;
  // False when the entry could not be stored.
  virtual QCoro::Task<bool> writeSecret(std::string key, std::string value) = 0;
  virtual QCoro::Task<bool> deleteSecret(std::string key) = 0;
};

// The platform's keychain (QtKeychain, service "veldra"). A job that does not
// finish within `limit` counts as no answer.
class KeychainSecretStore : public SecretStore {
 public:
  explicit KeychainSecretStore(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}
  QCoro::Task<std::optional<std::string>> readSecret(std::string key) override;
  QCoro::Task<bool> writeSecret(std::string key, std::string value) override;
  QCoro::Task<bool> deleteSecret(std::string key) override;

 private:
  std::chrono::milliseconds limit_;
};

namespace secure_token_storage {

// The entry name of an address text: "veldra_auth_token@" + address.
std::string entryName(const std::string& addressText);

// The token store of the address text, over the credential store and the
// preferences (only to take over a token an older version left there).
// Both must outlive the store.
std::unique_ptr<DovrineTokenStorage> createTokenStorage(const std::string& addressText, SecretStore& secrets,
                                                        Preferences& preferences);

}  // namespace secure_token_storage
