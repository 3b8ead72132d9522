#pragma once
// The review model of an outside importer's uncertainty file: the links the
// importer was not sure about, each with the candidate answers it weighed, and
// the reviewer's decision. Reads decoded JSON only.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ordered_map.h"

// The file's JSON; object keys keep the file's order.
using UncertaintyJson = nlohmann::ordered_json;

// A value of the wrong JSON type under a key the model reads.
class UncertaintyFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class UncertaintyDecision { pending, confirmed, rejected, skipped };

// "UncertaintyDecision." and the value's name.
std::string toString(UncertaintyDecision decision);

// One candidate answer, kept whole and read through getters. A getter throws
// UncertaintyFormatException when its key holds a value of the wrong type.
class Candidate {
 public:
  explicit Candidate(UncertaintyJson data) : data_(std::move(data)) {}

  const UncertaintyJson& data() const { return data_; }

  std::optional<std::string> individualId() const;
  std::optional<std::string> familyId() const;
  // "name" when it has a non-blank character, else "Unknown".
  std::string name() const;
  std::optional<std::string> birth() const;
  std::optional<std::string> marriage() const;
  std::optional<std::int64_t> children() const;

  // "Ann Lee · b. 1850" for a person; "John Lee & Mary Lee · 2 children ·
  // m. 1875" for a family (a candidate with "familyId").
  std::string summaryLine() const;

 private:
  UncertaintyJson data_;
};

class UncertaintyItem {
 public:
  // Reads an item object; decision pending, chosen 0.
  static UncertaintyItem fromJson(const UncertaintyJson& object);

  const std::string& id() const { return id_; }
  const std::string& type() const { return type_; }
  const std::string& summary() const { return summary_; }
  double score() const { return score_; }
  // An object; its "id", "deathIndividualId" and "marriageFamilyId" name
  // records of the tree.
  const UncertaintyJson& subject() const { return subject_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }
  const std::vector<std::string>& evidence() const { return evidence_; }

  // The reviewer's choice; the review screen changes these while the file is open.
  UncertaintyDecision decision() const { return decision_; }
  void setDecision(UncertaintyDecision decision) { decision_ = decision; }
  // Index into `candidates` of the picked candidate.
  std::int64_t chosen() const { return chosen_; }
  void setChosen(std::int64_t chosen) { chosen_ = chosen; }

  std::optional<std::string> subjectIndividualId() const;
  std::optional<std::string> deathIndividualId() const;
  std::optional<std::string> marriageFamilyId() const;
  // "parentage", "marriage-family" and "death-identity" can be applied to the tree.
  bool isApplicable() const;

 private:
  std::string id_;
  std::string type_ = "unknown";
  std::string summary_;
  double score_ = 0;
  UncertaintyJson subject_ = UncertaintyJson::object();
  std::vector<Candidate> candidates_;
  std::vector<std::string> evidence_;
  UncertaintyDecision decision_ = UncertaintyDecision::pending;
  std::int64_t chosen_ = 0;
};

class UncertaintyDoc {
 public:
  // Reads the file's object; throws UncertaintyFormatException on a value of
  // the wrong type.
  static UncertaintyDoc fromJson(const UncertaintyJson& object);

  const std::string& schema() const { return schema_; }
  // Items per type from "counts"/"byType", in the file's order; fractions are
  // dropped and numbers beyond the integer range are clamped to it.
  const base::OrderedMap<std::string, std::int64_t>& byType() const { return byType_; }
  const std::vector<UncertaintyItem>& items() const { return items_; }
  std::vector<UncertaintyItem>& items() { return items_; }

 private:
  std::string schema_;
  base::OrderedMap<std::string, std::int64_t> byType_;
  std::vector<UncertaintyItem> items_;
};
