#pragma once
// The JSON forms of the family-tree model: each class writes an object with
// `toJson` and reads one back with `fromJson` (`fromServerData` for
// individuals and families). Object keys keep the order they were written in.
#include <stdexcept>

#include <nlohmann/json_fwd.hpp>

using ModelJson = nlohmann::ordered_json;

// A value of the wrong JSON type under a key a reader takes, or a missing id.
class ModelJsonException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
