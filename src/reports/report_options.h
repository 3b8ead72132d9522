#pragma once
// The plain data of a report request: the five enumerations, `ReportOptions`
// with its JSON form, named option sets (`ReportPreset`) with the built-in
// ones and the user's saved ones (`ReportPresetStore`), and `ReportPrivacy`,
// the one living-person test of every report.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/calendar_date.h"
#include "models/gedcom_document.h"
#include "models/gedcom_individual.h"

using ReportJson = nlohmann::ordered_json;

// The order of each enumeration is its declaration order; JSON and text forms
// use the value names exactly as declared here ("familyGroup", "nameOnly").
enum class ReportType { descendant, ancestor, familyGroup, wallChart };
enum class ReportFormat { pdf, html, csv, svg, png, pvox };
enum class ReportPageSize { a4, letter };
// `register_` is named "register".
enum class DescendantNumbering { register_, ngsq };
enum class LivingPolicy { include, nameOnly, exclude };

inline constexpr std::array<ReportType, 4> kReportTypes{ReportType::descendant, ReportType::ancestor,
                                                        ReportType::familyGroup, ReportType::wallChart};
inline constexpr std::array<ReportFormat, 6> kReportFormats{ReportFormat::pdf, ReportFormat::html,
                                                            ReportFormat::csv, ReportFormat::svg,
                                                            ReportFormat::png, ReportFormat::pvox};
inline constexpr std::array<ReportPageSize, 2> kReportPageSizes{ReportPageSize::a4, ReportPageSize::letter};
inline constexpr std::array<DescendantNumbering, 2> kDescendantNumberings{DescendantNumbering::register_,
                                                                          DescendantNumbering::ngsq};
inline constexpr std::array<LivingPolicy, 3> kLivingPolicies{LivingPolicy::include, LivingPolicy::nameOnly,
                                                             LivingPolicy::exclude};

std::string_view name(ReportType value);
std::string_view name(ReportFormat value);
std::string_view name(ReportPageSize value);
std::string_view name(DescendantNumbering value);
std::string_view name(LivingPolicy value);

std::string_view label(ReportType value);
std::string_view label(ReportFormat value);
std::string_view label(ReportPageSize value);
std::string_view label(DescendantNumbering value);
std::string_view label(LivingPolicy value);

std::string_view description(ReportType value);
std::string_view extension(ReportFormat value);

struct ReportOptions {
  ReportType type = ReportType::descendant;
  // 1 to 99; 99 means all generations.
  int generations = 4;
  LivingPolicy living = LivingPolicy::nameOnly;
  // 1 to 150: someone without a death event born fewer years ago is living.
  int livingYears = 100;
  DescendantNumbering numbering = DescendantNumbering::register_;
  bool includeSpouses = true;
  bool includePlaces = true;
  bool includeNotes = false;
  ReportPageSize pageSize = ReportPageSize::a4;
  std::string templateId = "classic";
  std::string paperId = "a2";
  // Absent: the drawn tree.
  std::optional<std::string> artworkId{};

  // Arguments of `copyWith`: an absent argument keeps the current value.
  struct CopyOptions {
    std::optional<ReportType> type{};
    std::optional<int> generations{};
    std::optional<LivingPolicy> living{};
    std::optional<int> livingYears{};
    std::optional<DescendantNumbering> numbering{};
    std::optional<bool> includeSpouses{};
    std::optional<bool> includePlaces{};
    std::optional<bool> includeNotes{};
    std::optional<ReportPageSize> pageSize{};
    std::optional<std::string> templateId{};
    std::optional<std::string> paperId{};
    // An absent artwork keeps the current one; only `drawOwnTree` clears it.
    std::optional<std::string> artworkId{};
    bool drawOwnTree = false;
  };

  // Each key read on its own: a missing or ill-typed value takes its default,
  // numbers outside their range are clamped, enumerations match by name.
  // Any JSON value is accepted (a non-object gives the defaults); never throws.
  static ReportOptions fromJson(const ReportJson& json);
  // The fields in order; "artworkId" last and only when present.
  ReportJson toJson() const;
  ReportOptions copyWith(const CopyOptions& options) const;

  bool operator==(const ReportOptions&) const = default;
};

struct ReportPreset {
  std::string id;
  std::string name;
  ReportOptions options;
  bool builtIn = false;

  // Null unless the value is an object whose "id" and "name" are texts and
  // whose "options" is an object. The result is never built in.
  static std::optional<ReportPreset> fromJson(const ReportJson& json);
  // "id", "name", "options"; `builtIn` is never written.
  ReportJson toJson() const;
  // The five presets the program carries, in menu order.
  static std::vector<ReportPreset> builtIns();

  bool operator==(const ReportPreset&) const = default;
};

// Where the saved presets live: one entry of a key-value preferences store.
// The Qt layer connects it to the real preferences; failures are thrown.
class ReportPresetStorage {
 public:
  virtual ~ReportPresetStorage() = default;
  // The value stored under `key` as JSON: null when absent, otherwise a text,
  // flag or list of texts as the store holds it.
  virtual ReportJson read(std::string_view key) = 0;
  // Replaces the value under `key` with this list of texts.
  virtual void writeTexts(std::string_view key, const std::vector<std::string>& texts) = 0;
};

// The built-in presets and the user's presets saved under "report_presets",
// each stored as the compact JSON text of `ReportPreset::toJson`.
class ReportPresetStore {
 public:
  static constexpr std::string_view kPreferencesKey = "report_presets";

  explicit ReportPresetStore(ReportPresetStorage& storage) : storage_(storage) {}

  // The built-in presets, then `saved()`.
  std::vector<ReportPreset> all() const;
  // The stored presets that decode, in stored order; anything unreadable
  // (not a list, an item that is not a text or not a preset) is skipped.
  std::vector<ReportPreset> saved() const;
  // Nothing for a built-in preset; otherwise replaces every stored preset of
  // that id by this one at the end of the list.
  void save(const ReportPreset& preset) const;
  // Removes every stored preset of that id and writes the list back (also when
  // nothing was removed).
  void remove(std::string_view id) const;

 private:
  void write(const std::vector<ReportPreset>& presets) const;

  ReportPresetStorage& storage_;
};

// The living-person policy of one build.
class ReportPrivacy {
 public:
  // `today` gives `thisYear`; absent means the system's local date.
  explicit ReportPrivacy(const ReportOptions& options, std::optional<CalendarDate> today = std::nullopt);
  // The same, with the tree the people come from: a person with no birth
  // year of their own is then placed in time by their relatives' dates.
  ReportPrivacy(const ReportOptions& options, std::optional<CalendarDate> today, const GedcomDocument& tree);

  LivingPolicy policy() const { return policy_; }
  int livingYears() const { return livingYears_; }
  int thisYear() const { return thisYear_; }

  // No death event (an empty one counts) and a birth year fewer than
  // `livingYears` before `thisYear`. Without a birth year of their own, a
  // person is living unless the tree's dates show they were born
  // `livingYears` or more before `thisYear` (see `latestBirthYears`).
  bool isLiving(const GedcomIndividual& person) const;
  // The latest year each person without a birth year of their own can have
  // been born in, as far as the dates of the family show it: at least 12
  // years before a child's birth (or death) or before their own marriage,
  // at most 70 years after a parent's birth or 1 year after a parent's
  // death, at most 50 years after a partner's birth. These margins are wide
  // on purpose: a living person must never be taken for a dead one. Each
  // estimate passes on to the relatives in turn, for up to 32 rounds, so an
  // undated line of ancestors is placed by its dated descendants. By person
  // id; people with a birth year of their own, or with no dated relative,
  // have no entry.
  static std::unordered_map<std::string, int> latestBirthYears(const GedcomDocument& tree);
  // Living under `nameOnly` or `exclude`.
  bool hidesDetails(const GedcomIndividual& person) const;
  // Living under `exclude`.
  bool excludes(const GedcomIndividual& person) const;

 private:
  LivingPolicy policy_;
  int livingYears_;
  int thisYear_;
  std::shared_ptr<const std::unordered_map<std::string, int>> latestBirths_;
};
