/*
 * Holds the report settings with their JSON form, the stored presets, and the test that decides
 * who counts as living. Settings are read leniently: a missing or unsuitable member takes its
 * default and a number out of range is clamped, so reading options does not reject them. Presets
 * are kept as a list of JSON texts under one preferences key, and each change reads the whole
 * list, edits it and writes it back. The living test uses a person's own birth year first, then an
 * upper bound worked out once from relatives, and takes a person as living when neither is known
 * and no death is recorded.
 */
#include "reports/report_options.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "tools/timeline_date.h"

namespace {

// One enum value's texts. The name is also the spelling used in JSON, so changing one makes
// options stored under the old name fall back to the default; the label can change freely in that
// respect.
struct EnumText {
  std::string_view name;
  std::string_view label;
  std::string_view extra;  // description or extension
};

// The rows of this table and of those below must follow the declaration order of their enums,
// because textOf uses the enum value as the index.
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
    {"pvox", "Pelvox", "pvox"},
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
  // at() throws std::out_of_range for a value beyond the table instead of reading past it.
  return texts.at(static_cast<std::size_t>(value));
}

// The first value whose name equals the JSON text; a value that is not a text
// never matches.
template <typename E, std::size_t N>
E byName(const std::array<E, N>& values, const ReportJson* json, E fallback) {
  // The comparison below is exact, so "PDF" does not match "pdf" and gives the fallback too.
  if (json == nullptr || !json->is_string()) return fallback;
  const auto& text = json->get_ref<const std::string&>();
  for (E value : values) {
    if (name(value) == text) return value;
  }
  return fallback;
}

// The result points into the object passed in and is valid only while that object lives unchanged.
// Null stands both for a missing key and for JSON that is not an object.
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
  // This test has to come first, because is_number_integer() also accepts unsigned numbers. Read
  // as signed, 18446744073709551615 would turn into -1 and clamp to the low end; read as unsigned
  // it clamps to the high end, 99 for generations. The casts of the bounds need low and high to be
  // non-negative.
  if (json->is_number_unsigned()) {
    const std::uint64_t value = json->get<std::uint64_t>();
    return static_cast<int>(std::clamp<std::uint64_t>(value, static_cast<std::uint64_t>(low),
                                                      static_cast<std::uint64_t>(high)));
  }
  if (json->is_number_integer()) {
    // Negative numbers end up here: -5 with the range 1 to 99 gives 1.
    return static_cast<int>(std::clamp<std::int64_t>(json->get<std::int64_t>(), low, high));
  }
  return fallback;
}

// Only a JSON true or false counts; 1 or "true" gives the fallback.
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
  // Clamping happens before the value is stored: 0 becomes 1 and 500 becomes 99.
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
  // An absent artwork stays absent instead of becoming an empty text, matching toJson, which
  // leaves the key out.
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

// Sets only the fields that hold a value. Nothing is clamped here, unlike in fromJson, so the
// caller's numbers are taken as they are.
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
  // An empty artworkId already means "keep the current one", so clearing it needs a flag of its
  // own. The flag wins when both are given.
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
  // Id, name and an options object are all required; without one of them there is no preset.
  // Faults inside the options do not reject it, since ReportOptions::fromJson replaces them with
  // defaults.
  if (!id || !presetName || options == nullptr || !options->is_object()) return std::nullopt;
  // A preset read from JSON is never a built-in one, and toJson does not write that mark.
  return ReportPreset{*id, *presetName, ReportOptions::fromJson(*options), false};
}

ReportJson ReportPreset::toJson() const {
  ReportJson json = ReportJson::object();
  json["id"] = id;
  json["name"] = name;
  json["options"] = options.toJson();
  return json;
}

// Built afresh on each call from default options plus the fields named here, so a changed default
// also reaches the built-in presets that do not set that field. Designated initializers must keep
// the order in which CopyOptions declares its fields.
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
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // nothing.
  const ReportJson json = ReportJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return ReportPreset::fromJson(json);
}

}  // namespace

// Built-in presets come first, then the saved ones in stored order. The list from saved() is a
// temporary copy that lives through the loop, so its elements can be moved out.
std::vector<ReportPreset> ReportPresetStore::all() const {
  std::vector<ReportPreset> presets = ReportPreset::builtIns();
  for (ReportPreset& preset : saved()) presets.push_back(std::move(preset));
  return presets;
}

// The stored value is an array whose elements are texts, each holding one preset as JSON. Anything
// but an array counts as no presets, and an element that is not a text or does not decode is
// skipped without affecting the others.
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
  // Dropping the stored entry with the same id first makes save an update as well as an insert. An
  // updated preset moves to the end of the list.
  std::erase_if(presets, [&](const ReportPreset& stored) { return stored.id == preset.id; });
  presets.push_back(preset);
  write(presets);
}

// Works on the saved list only, so the presets from builtIns() stay available. An id that is not
// stored leaves the saved presets as they are, though the list is still written.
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

namespace {

// The year of an event's date as the living test reads it, or nothing.
std::optional<int> yearOf(const std::optional<GedcomEvent>& event) {
  if (!event) return std::nullopt;
  if (const auto date = TimelineDate::parse(event->date())) return date->year();
  return std::nullopt;
}

// The year parsed from the birth event goes first; the record's birthYear() is asked only when
// that gives none.
std::optional<int> ownBirthYear(const GedcomIndividual& person) {
  if (const std::optional<int> year = yearOf(person.birth())) return year;
  return person.birthYear();
}

// The margins of `ReportPrivacy::latestBirthYears`, in years.
constexpr int kParentAtLeast = 12;
// A child is born at most this many years after a parent: a parent born by 1850 puts the child at
// 1920 or earlier.
constexpr int kParentAtMost = 70;
// Leaves room for a child born after a parent's death: a death in 1900 allows a birth up to 1901.
constexpr int kAfterParentsDeath = 1;
// Partners are taken to be at most this far apart, so one born by 1850 puts the other at 1900 or
// earlier.
constexpr int kPartnerAtMost = 50;
// A marriage in 1900 puts both partners' births at 1888 or earlier.
constexpr int kMarriedAtLeast = 12;
// Upper limit on the passes over all families; it is what ends the loop when estimates keep
// falling.
constexpr int kRounds = 32;

}  // namespace

// The current year is fixed here, from the given day or else the system clock, so one object
// judges everyone against the same year.
ReportPrivacy::ReportPrivacy(const ReportOptions& options, std::optional<CalendarDate> today)
    : policy_(options.living),
      livingYears_(options.livingYears),
      thisYear_(today ? today->year : CalendarDate::systemToday().year) {}

ReportPrivacy::ReportPrivacy(const ReportOptions& options, std::optional<CalendarDate> today,
                             const GedcomDocument& tree)
    : ReportPrivacy(options, today) {
  // The estimates are worked out once from the tree as it is now; later changes to the tree do not
  // reach them. With the other constructor there are none, and isLiving relies on the person's own
  // birth year alone.
  latestBirths_ = std::make_shared<const std::unordered_map<std::string, int>>(latestBirthYears(tree));
}

// Finds, for people without a birth year of their own, the latest year they can have been born.
// Estimates start from the death year and the marriages, then pass between partners, parents and
// children until nothing changes or the rounds run out. Each is an upper bound, so several clues
// combine by keeping the lowest.
std::unordered_map<std::string, int> ReportPrivacy::latestBirthYears(const GedcomDocument& tree) {
  const auto& people = tree.individuals();
  const std::size_t n = people.size();
  // By position: whether the birth year is the person's own, the latest
  // birth year known so far, and the death year.
  std::vector<bool> own(n, false);
  std::vector<std::optional<int>> latest(n);
  std::vector<std::optional<int>> died(n);
  for (std::size_t i = 0; i < n; ++i) {
    const GedcomIndividual& person = people.entryAt(i).second;
    latest[i] = ownBirthYear(person);
    // Must be noted before the death year is filled in below, or that estimate would pass for a
    // known birth year and could no longer be lowered.
    own[i] = latest[i].has_value();
    died[i] = yearOf(person.death());
    if (!died[i]) died[i] = person.deathYear();
    // Nobody is born after their own death, so the death year serves as a first bound.
    if (!latest[i]) latest[i] = died[i];
  }
  const auto positionOf = [&](const std::string& id) -> std::optional<std::size_t> {
    const std::size_t at = people.positionOf(id);
    // A position equal to the number of people means the id is unknown; such partners and children
    // are left out of the family.
    if (at == n) return std::nullopt;
    return at;
  };
  struct Family {
    std::vector<std::size_t> partners;
    std::vector<std::size_t> children;
  };
  std::vector<Family> families;
  families.reserve(tree.families().size());
  bool changed = false;
  // Lowers the estimate of a person without a birth year of their own.
  const auto atMost = [&](std::size_t person, std::optional<int> year) {
    // Known years are never touched, and an estimate only goes down. A mother married in 1945
    // starts at 1933; a child born in 1950 would give 1938, which is later and changes nothing.
    if (own[person] || !year || (latest[person] && *latest[person] <= *year)) return;
    latest[person] = year;
    changed = true;
  };
  for (const auto& [id, family] : tree.families()) {
    Family made;
    for (const auto* partner : {&family.husbandId(), &family.wifeId()}) {
      if (!*partner) continue;
      if (const auto at = positionOf(**partner)) made.partners.push_back(*at);
    }
    for (const std::string& child : family.childrenIds()) {
      if (const auto at = positionOf(child)) made.children.push_back(*at);
    }
    // Read before the family may be skipped below, so the marriage of a single listed partner
    // without children still counts.
    if (const std::optional<int> married = yearOf(family.marriage())) {
      for (const std::size_t partner : made.partners) atMost(partner, *married - kMarriedAtLeast);
    }
    // Without a partner, or with one partner and no children, there is no pair of people to pass
    // an estimate between.
    if (made.partners.empty() || (made.partners.size() == 1 && made.children.empty())) continue;
    families.push_back(std::move(made));
  }
  const auto plus = [](const std::optional<int>& year, int years) -> std::optional<int> {
    if (!year) return std::nullopt;
    return *year + years;
  };
  // Each round passes every estimate one step on; a loop of parentage in a
  // broken file only lowers its estimates until the rounds run out.
  changed = true;
  for (int round = 0; round < kRounds && changed; ++round) {
    changed = false;
    for (const Family& family : families) {
      for (const std::size_t partner : family.partners) {
        // A parent is at least 12 years older than each child, so a child born by 1950 puts the
        // parent at 1938 or earlier.
        for (const std::size_t child : family.children) atMost(partner, plus(latest[child], -kParentAtLeast));
        for (const std::size_t other : family.partners) {
          if (other != partner) atMost(partner, plus(latest[other], kPartnerAtMost));
        }
      }
      for (const std::size_t child : family.children) {
        for (const std::size_t parent : family.partners) {
          // Both bounds apply and the lower one stays: a parent born by 1850 who died in 1900
          // gives 1920 and then 1901, so the child gets 1901.
          atMost(child, plus(latest[parent], kParentAtMost));
          atMost(child, plus(died[parent], kAfterParentsDeath));
        }
      }
    }
  }
  std::unordered_map<std::string, int> out;
  for (std::size_t i = 0; i < n; ++i) {
    // People with a year of their own are left out because isLiving reads that year directly.
    // Those with no clue are left out too and are therefore taken as living unless a death is
    // recorded.
    if (!own[i] && latest[i]) out.emplace(people.entryAt(i).first, *latest[i]);
  }
  return out;
}

bool ReportPrivacy::isLiving(const GedcomIndividual& person) const {
  // A recorded death settles it, even one without a date.
  if (person.death()) return false;
  std::optional<int> birthYear = ownBirthYear(person);
  if (!birthYear && latestBirths_) {
    const auto found = latestBirths_->find(person.id());
    if (found != latestBirths_->end()) birthYear = found->second;
  }
  if (!birthYear) return true;
  // The limit itself no longer counts as living: with 110 years in 2024, a birth in 1914 gives 110
  // and is past it, while 1915 gives 109 and is living. The subtraction is done in 64 bits so that
  // an extreme year cannot overflow.
  return static_cast<std::int64_t>(thisYear_) - *birthYear < livingYears_;
}

// True under both restricting policies, so whoever is excluded also has their details hidden.
// Under nameOnly the person stays in the report without them.
bool ReportPrivacy::hidesDetails(const GedcomIndividual& person) const {
  return policy_ != LivingPolicy::include && isLiving(person);
}

bool ReportPrivacy::excludes(const GedcomIndividual& person) const {
  return policy_ == LivingPolicy::exclude && isLiving(person);
}
