#pragma once
// Where a client keeps its server's session token. The account layer gives the
// protected credential store behind it; tests give one in memory.
#include <QCoro/QCoroTask>
#include <optional>
#include <string>

// The store of one server's session token.
class DovrineTokenStorage {
 public:
  virtual ~DovrineTokenStorage() = default;
  virtual QCoro::Task<std::optional<std::string>> read() = 0;
  virtual QCoro::Task<void> write(std::string token) = 0;
  // Removes the token (the store's `delete`).
  virtual QCoro::Task<void> remove() = 0;
};
