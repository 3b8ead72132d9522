#include "reports/report_options.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "tools/timeline_date.h"

namespace {

struct EnumText {
  std::string_view name;
  std::string_view label;
  std::string_view extra;  // description or extension
};

constexpr std::array<EnumText, 4> kTypeTexts{{
    {"descendant", "Descendant report", "Generation by generation, from one person down"},
    {"ancestor", "Ancestor report", "Ahnentafel-numbered, from one person up"},
    {"familyGroup", "Family group sheet", "A couple, their marriage, and each child"},
    {"wallChart", "Pedigree wall chart", "A poster: ancestors in shields on the branches of a tree"},
}};
constexpr std::array<EnumText, 6> kFormatTexts{{
    {"pdf", "PDF", "pdf"},
    {"html", "HTML", "html"},
    {"csv", "CSV", "csv"},
    {"svg", "SVG", "svg"},
    {"png", "PNG image", "png"},
    {"pvox", "pelvox", "pvox"},
}};
constexpr std::array<EnumText, 2> kPageSizeTexts{{{"a4", "A4", ""}, {"letter", "US Letter", ""}}};
constexpr std::array<EnumText, 2> kNumberingTexts{{{"register", "Register", ""}, {"ngsq", "NGSQ", ""}}};
constexpr std::array<EnumText, 3> kLivingTexts{{
    {"include", "Include everything", ""},
    {"nameOnly", "Names only, no dates or places", ""},
    {"exclude", "Leave them out", ""},
}};

template <typename E, std::size_t N>
const EnumText& textOf(const std::array<EnumText, N>& texts, E value) {
  return texts.at(static_cast<std::size_t>(value));
}

// The first value whose name equals the JSON text; a value that is not a text
// never matches.
template <typename E, std::size_t N>
E byName(const std::array<E, N>& values, const ReportJson* json, E fallback) {
  if (json == nullptr || !json->is_string()) return fallback;
  const auto& text = json->get_ref<const std::string&>();
  for (E value : values) {
    if (name(value) == text) return value;
  }
  return fallback;
}

const ReportJson* member(const ReportJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An integer member clamped to [low, high]; a float, text or anything else
// counts as missing.
int clampedInt(const ReportJson& object, const char* key, int fallback, int low, int high) {
  const ReportJson* json = member(object, key);
  if (json == nullptr) return fallback;
  if (json->is_number_unsigned()) {
    const std::uint64_t value = json->get<std::uint64_t>();
    return static_cast<int>(std::clamp<std::uint64_t>(value, static_cast<std::uint64_t>(low),
                                                      static_cast<std::uint64_t>(high)));
  }
  if (json->is_number_integer()) {
    return static_cast<int>(std::clamp<std::int64_t>(json->get<std::int64_t>(), low, high));
  }
  return fallback;
}

bool flag(const ReportJson& object, const char* key, bool fallback) {
  const ReportJson* json = member(object, key);
  return json != nullptr && json->is_boolean() ? json->get<bool>() : fallback;
}

std::optional<std::string> text(const ReportJson& object, const char* key) {
  const ReportJson* json = member(object, key);
  if (json == nullptr || !json->is_string()) return std::nullopt;
  return json->get<std::string>();
}

}  // namespace

std::string_view name(ReportType value) { return textOf(kTypeTexts, value).name; }
std::string_view name(ReportFormat value) { return textOf(kFormatTexts, value).name; }
std::string_view name(ReportPageSize value) { return textOf(kPageSizeTexts, value).name; }
std::string_view name(DescendantNumbering value) { return textOf(kNumberingTexts, value).name; }
std::string_view name(LivingPolicy value) { return textOf(kLivingTexts, value).name; }

std::string_view label(ReportType value) { return textOf(kTypeTexts, value).label; }
std::string_view label(ReportFormat value) { return textOf(kFormatTexts, value).label; }
std::string_view label(ReportPageSize value) { return textOf(kPageSizeTexts, value).label; }
std::string_view label(DescendantNumbering value) { return textOf(kNumberingTexts, value).label; }
std::string_view label(LivingPolicy value) { return textOf(kLivingTexts, value).label; }

std::string_view description(ReportType value) { return textOf(kTypeTexts, value).extra; }
std::string_view extension(ReportFormat value) { return textOf(kFormatTexts, value).extra; }

// ---- ReportOptions ----

ReportOptions ReportOptions::fromJson(const ReportJson& json) {
  const ReportOptions defaults;
  ReportOptions options;
  options.type = byName(kReportTypes, member(json, "type"), defaults.type);
  options.generations = clampedInt(json, "generations", defaults.generations, 1, 99);
  options.living = byName(kLivingPolicies, member(json, "living"), defaults.living);
  options.livingYears = clampedInt(json, "livingYears", defaults.livingYears, 1, 150);
  options.numbering = byName(kDescendantNumberings, member(json, "numbering"), defaults.numbering);
  options.includeSpouses = flag(json, "includeSpouses", defaults.includeSpouses);
  options.includePlaces = flag(json, "includePlaces", defaults.includePlaces);
  options.includeNotes = flag(json, "includeNotes", defaults.includeNotes);
  options.pageSize = byName(kReportPageSizes, member(json, "pageSize"), defaults.pageSize);
  options.templateId = text(json, "templateId").value_or(defaults.templateId);
  options.paperId = text(json, "paperId").value_or(defaults.paperId);
  options.artworkId = text(json, "artworkId");
  return options;
}

ReportJson ReportOptions::toJson() const {
  ReportJson json = ReportJson::object();
  json["type"] = name(type);
  json["generations"] = generations;
  json["living"] = name(living);
  json["livingYears"] = livingYears;
  json["numbering"] = name(numbering);
  json["includeSpouses"] = includeSpouses;
  json["includePlaces"] = includePlaces;
  json["includeNotes"] = includeNotes;
  json["pageSize"] = name(pageSize);
  json["templateId"] = templateId;
  json["paperId"] = paperId;
  if (artworkId) json["artworkId"] = *artworkId;
  return json;
}

ReportOptions ReportOptions::copyWith(const CopyOptions& options) const {
  ReportOptions copy = *this;
  if (options.type) copy.type = *options.type;
  if (options.generations) copy.generations = *options.generations;
  if (options.living) copy.living = *options.living;
  if (options.livingYears) copy.livingYears = *options.livingYears;
  if (options.numbering) copy.numbering = *options.numbering;
  if (options.includeSpouses) copy.includeSpouses = *options.includeSpouses;
  if (options.includePlaces) copy.includePlaces = *options.includePlaces;
  if (options.includeNotes) copy.includeNotes = *options.includeNotes;
  if (options.pageSize) copy.pageSize = *options.pageSize;
  if (options.templateId) copy.templateId = *options.templateId;
  if (options.paperId) copy.paperId = *options.paperId;
  if (options.drawOwnTree) {
    copy.artworkId.reset();
  } else if (options.artworkId) {
    copy.artworkId = *options.artworkId;
  }
  return copy;
}

// ---- ReportPreset ----

std::optional<ReportPreset> ReportPreset::fromJson(const ReportJson& json) {
  const auto id = text(json, "id");
  const auto presetName = text(json, "name");
  const ReportJson* options = member(json, "options");
  if (!id || !presetName || options == nullptr || !options->is_object()) return std::nullopt;
  return ReportPreset{*id, *presetName, ReportOptions::fromJson(*options), false};
}

ReportJson ReportPreset::toJson() const {
  ReportJson json = ReportJson::object();
  json["id"] = id;
  json["name"] = name;
  json["options"] = options.toJson();
  return json;
}

std::vector<ReportPreset> ReportPreset::builtIns() {
  const ReportOptions base;
  return {
      {"builtin:descendants-register", "Descendants, 4 generations (Register)",
       base.copyWith({.type = ReportType::descendant, .generations = 4, .numbering = DescendantNumbering::register_}),
       true},
      {"builtin:descendants-ngsq-all", "All descendants (NGSQ)",
       base.copyWith({.type = ReportType::descendant, .generations = 99, .numbering = DescendantNumbering::ngsq}),
       true},
      {"builtin:ancestors-5", "Ancestors, 5 generations",
       base.copyWith({.type = ReportType::ancestor, .generations = 5}), true},
      {"builtin:wall-chart", "Pedigree wall chart, 4 generations (A2)",
       base.copyWith({.type = ReportType::wallChart, .generations = 4, .templateId = "heirloom", .artworkId = "oak"}),
       true},
      {"builtin:family-group", "Family group sheets", base.copyWith({.type = ReportType::familyGroup}), true},
  };
}

// ---- ReportPresetStore ----

namespace {

std::optional<ReportPreset> decode(const std::string& text) {
  const ReportJson json = ReportJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return ReportPreset::fromJson(json);
}

}  // namespace

std::vector<ReportPreset> ReportPresetStore::all() const {
  std::vector<ReportPreset> presets = ReportPreset::builtIns();
  for (ReportPreset& preset : saved()) presets.push_back(std::move(preset));
  return presets;
}

std::vector<ReportPreset> ReportPresetStore::saved() const {
  const ReportJson stored = storage_.read(kPreferencesKey);
  std::vector<ReportPreset> presets;
  if (!stored.is_array()) return presets;
  for (const ReportJson& item : stored) {
    if (!item.is_string()) continue;
    if (auto preset = decode(item.get_ref<const std::string&>())) presets.push_back(std::move(*preset));
  }
  return presets;
}

void ReportPresetStore::save(const ReportPreset& preset) const {
  if (preset.builtIn) return;
  std::vector<ReportPreset> presets = saved();
  std::erase_if(presets, [&](const ReportPreset& stored) { return stored.id == preset.id; });
  presets.push_back(preset);
  write(presets);
}

void ReportPresetStore::remove(std::string_view id) const {
  std::vector<ReportPreset> presets = saved();
  std::erase_if(presets, [&](const ReportPreset& stored) { return stored.id == id; });
  write(presets);
}

void ReportPresetStore::write(const std::vector<ReportPreset>& presets) const {
  std::vector<std::string> texts;
  texts.reserve(presets.size());
  for (const ReportPreset& preset : presets) {
    // Compact; a name with broken UTF-8 is written with replacement characters
    // rather than failing the save.
    texts.push_back(preset.toJson().dump(-1, ' ', false, ReportJson::error_handler_t::replace));
  }
  storage_.writeTexts(kPreferencesKey, texts);
}

// ---- ReportPrivacy ----

ReportPrivacy::ReportPrivacy(const ReportOptions& options, std::optional<CalendarDate> today)
    : policy_(options.living),
      livingYears_(options.livingYears),
      thisYear_(today ? today->year : CalendarDate::systemToday().year) {}

bool ReportPrivacy::isLiving(const GedcomIndividual& person) const {
  if (person.death()) return false;
  std::optional<int> birthYear;
  if (person.birth()) {
    if (const auto date = TimelineDate::parse(person.birth()->date())) birthYear = date->year();
  }
  if (!birthYear) birthYear = person.birthYear();
  if (!birthYear) return true;
  return static_cast<std::int64_t>(thisYear_) - *birthYear < livingYears_;
}

bool ReportPrivacy::hidesDetails(const GedcomIndividual& person) const {
  return policy_ != LivingPolicy::include && isLiving(person);
}

bool ReportPrivacy::excludes(const GedcomIndividual& person) const {
  return policy_ == LivingPolicy::exclude && isLiving(person);
}
