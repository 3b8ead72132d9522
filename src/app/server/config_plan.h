#pragma once
// The plan of a configuration change as the server answers it: what it does
// (or would do), what it skips, what blocks it, and whether it changes the
// server's code.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

struct DovrineConfigPlan {
  std::vector<std::string> actions;
  std::vector<std::string> skipped;
  std::vector<std::string> blocked;
  bool changesCode = false;
  bool applied = false;
  std::optional<std::string> message;
  bool upToDate() const { return actions.empty() && blocked.empty(); }
  // Throws DovrineMalformedAnswer when an action is not an object. Read with
  // the client's other answers (dovrine_client.cpp).
  static DovrineConfigPlan fromJson(const nlohmann::ordered_json& json);
};
