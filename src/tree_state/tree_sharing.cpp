/*
 * Turns sharing settings into the codes and JSON kept in a record, and reads them back from
 * records that may be malformed. Enumeration values become text through index-matched tables, and
 * the `of` readers search those same tables. `TreeSharing::fromRecord` passes nested values
 * through `jsonOrText` and `PersonVisibility::fromJson`, while `toFields` and `toJson` go the
 * other way. Instances are changed by copying: `unsaved` starts settings without an id, and
 * `linkFrom` works only once an id is present. The only shared state is one constant default
 * visibility.
 */
#include "tree_state/tree_sharing.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tools/timeline_date.h"

namespace {

// Pairs the code written to records with the text shown to the user, so a label can be reworded
// without touching stored data.
struct AudienceCode {
  std::string_view code;
  std::string_view label;
};

// `code()` indexes this table with the enumeration value, and `of` uses the index found here in
// `kTreeAudiences`. Both tables must therefore keep the order of `TreeAudience::Value`, and a new
// value needs an entry at the same place in each.
constexpr std::array<std::string_view, 3> kTreeAudienceCodes = {"private", "signed-in", "public"};
constexpr std::array<TreeAudience, 3> kTreeAudiences = {TreeAudience::private_, TreeAudience::signedIn,
                                                        TreeAudience::public_};

// Ordered like `PersonAudience::Value`, since `code()` and `label()` index it directly.
// `ViewLevel::shows` also compares these indexes, so reordering would change who sees a person,
// not only the texts.
constexpr std::array<AudienceCode, 4> kPersonAudienceCodes = {{
    {"everyone", "Everyone who can open the tree"},
    {"signed-in", "Signed-in viewers and people it is shared with"},
    {"shared", "Only people it is shared with"},
    {"only-me", "Only me"},
}};
constexpr std::array<PersonAudience, 4> kPersonAudiences = {PersonAudience::everyone, PersonAudience::signedIn,
                                                            PersonAudience::shared, PersonAudience::onlyMe};

// Same index rule as the tables above: position i must describe the `ViewLevel` whose value is i.
constexpr std::array<std::string_view, 3> kViewLevelCodes = {"public", "signed-in", "shared"};
constexpr std::array<ViewLevel, 3> kViewLevels = {ViewLevel::public_, ViewLevel::signedIn, ViewLevel::shared};

// The index of the code in the table, or the table's size.
template <typename Table, typename Code>
std::size_t indexOf(const Table& table, std::string_view code, Code codeOf) {
  // `codeOf` extracts the code from an entry, which lets one search serve both plain code tables
  // and the `AudienceCode` table. The match is exact and case-sensitive.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (codeOf(table[i]) == code) return i;
  }
  return table.size();
}

// The pointer refers to the string inside `value`, so it is valid only while that JSON value lives
// unchanged.
const std::string* textOf(const ModelJson& value) { return value.is_string() ? value.get_ptr<const std::string*>() : nullptr; }

// The value under `key` of an object, or null.
const ModelJson* member(const ModelJson& object, std::string_view key) {
  // Lets callers probe list entries and nested values without checking their type first. The
  // result points into `object` and must not outlive it.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A record value that may be JSON or a text holding JSON; a text that is not
// JSON counts as absent.
std::optional<ModelJson> jsonOrText(const ModelJson* value) {
  // Accepting null lets callers pass the result of `member` straight in.
  if (!value) return std::nullopt;
  if (const std::string* text = textOf(*value)) {
    // The last argument turns exceptions off, so bad text comes back as a discarded value instead
    // of throwing. The text "[]" becomes an empty array, while "[" counts as absent.
    ModelJson parsed = ModelJson::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  }
  return *value;
}

// A value of another type is treated like a missing one: a numeric "name" yields the fallback and
// is not converted.
std::string textOr(const ModelJson& object, std::string_view key, std::string fallback) {
  const ModelJson* value = member(object, key);
  const std::string* text = value ? textOf(*value) : nullptr;
  return text ? *text : std::move(fallback);
}

// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string encodeQueryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain `char` may be signed, and a byte of 0x80 or more would then give a negative index into
    // `kHex` after the shift.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High half first, then low half: a space is byte 0x20 and becomes "%20". A character of
      // several UTF-8 bytes gets one escape per byte, so "é" (C3 A9) becomes "%C3%A9".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace

// --- The code tables ---------------------------------------------------------

std::string_view TreeAudience::code() const { return kTreeAudienceCodes[value_]; }
std::span<const TreeAudience> TreeAudience::all() { return kTreeAudiences; }

// Unknown codes fall back to the narrowest audience, so a misspelt or differently cased code such
// as "Public" does not open the tree.
TreeAudience TreeAudience::of(std::string_view code) {
  const std::size_t i = indexOf(kTreeAudienceCodes, code, [](std::string_view c) { return c; });
  return i < kTreeAudiences.size() ? kTreeAudiences[i] : TreeAudience(TreeAudience::private_);
}

TreeAudience TreeAudience::of(const ModelJson& value) {
  const std::string* text = textOf(value);
  return text ? of(std::string_view(*text)) : TreeAudience(TreeAudience::private_);
}

std::string_view PersonAudience::code() const { return kPersonAudienceCodes[value_].code; }
std::string_view PersonAudience::label() const { return kPersonAudienceCodes[value_].label; }
std::span<const PersonAudience> PersonAudience::all() { return kPersonAudiences; }

// Unlike `TreeAudience::of`, an unknown code gives no value, because the right fallback depends on
// the caller: `fromJson` drops an override but replaces a rule with its default.
std::optional<PersonAudience> PersonAudience::of(std::string_view code) {
  const std::size_t i = indexOf(kPersonAudienceCodes, code, [](const AudienceCode& c) { return c.code; });
  if (i == kPersonAudiences.size()) return std::nullopt;
  return kPersonAudiences[i];
}

std::optional<PersonAudience> PersonAudience::of(const ModelJson& value) {
  const std::string* text = textOf(value);
  return text ? of(std::string_view(*text)) : std::nullopt;
}

std::string_view ViewLevel::code() const { return kViewLevelCodes[value_]; }
std::span<const ViewLevel> ViewLevel::all() { return kViewLevels; }

// Unknown codes give no value, leaving the choice of a fallback to the caller.
std::optional<ViewLevel> ViewLevel::of(std::string_view code) {
  const std::size_t i = indexOf(kViewLevelCodes, code, [](std::string_view c) { return c; });
  if (i == kViewLevels.size()) return std::nullopt;
  return kViewLevels[i];
}

std::optional<ViewLevel> ViewLevel::of(const ModelJson& value) {
  const std::string* text = textOf(value);
  return text ? of(std::string_view(*text)) : std::nullopt;
}

// --- PersonVisibility ----------------------------------------------------------

PersonVisibility::PersonVisibility() : living_(PersonAudience::shared), others_(PersonAudience::everyone) {}

PersonVisibility::PersonVisibility(PersonAudience living, PersonAudience others, Overrides people)
    : living_(living), others_(others), people_(std::move(people)) {}

// Built on the first call and kept for the rest of the program, so the returned reference can be
// held.
const PersonVisibility& PersonVisibility::defaults() {
  static const PersonVisibility value;
  return value;
}

PersonAudience PersonVisibility::audienceOf(const GedcomIndividual& person, const std::optional<std::string>& key,
                                            int currentYear) const {
  // An override wins over both rules, whether or not the person is living. A key without an
  // override falls through to the rules.
  if (key) {
    if (const PersonAudience* audience = people_.find(*key)) return *audience;
  }
  return isLiving(person, currentYear) ? living_ : others_;
}

// With `currentYear` 2000, a birth in 1901 gives 99 and counts as living, while 1900 gives 100 and
// does not. A recorded death settles the matter before the birth is looked at.
bool PersonVisibility::isLiving(const GedcomIndividual& person, int currentYear) {
  if (person.isDeceased()) return false;
  std::optional<int> born;
  if (person.birth()) {
    if (auto date = TimelineDate::parse(person.birth()->date())) born = date->year();
  }
  // Second source for the year, used when there is no birth event or its date gave none.
  if (!born) born = person.birthYear();
  // Without a year the person counts as living, so the `living` rule applies rather than the one
  // for others.
  if (!born) return true;
  // Widened to 64 bits so that an extreme year in the data cannot overflow the subtraction. A
  // birth year after `currentYear` gives a negative age and counts as living.
  return static_cast<std::int64_t>(currentYear) - *born < 100;
}

// An empty override map in `options` is still a value and clears the overrides; only an absent one
// keeps them.
PersonVisibility PersonVisibility::copyWith(CopyOptions options) const {
  return PersonVisibility(options.living.value_or(living_), options.others.value_or(others_),
                          options.people ? std::move(*options.people) : people_);
}

ModelJson PersonVisibility::toJson() const {
  ModelJson people = ModelJson::object();
  for (const auto& [key, audience] : people_) people[key] = audience.code();
  ModelJson object = ModelJson::object();
  object["living"] = living_.code();
  object["others"] = others_.code();
  object["people"] = std::move(people);
  return object;
}

PersonVisibility PersonVisibility::fromJson(const ModelJson& value) {
  if (!value.is_object()) return defaults();
  Overrides people;
  // When "people" is not an object there are simply no overrides; the two rules are still read
  // below.
  if (const ModelJson* overrides = member(value, "people"); overrides && overrides->is_object()) {
    for (auto it = overrides->begin(); it != overrides->end(); ++it) {
      // A person whose override is dropped here follows the living or others rule again.
      if (auto audience = PersonAudience::of(it.value())) people.insertOrAssign(it.key(), *audience);
    }
  }
  const ModelJson* living = member(value, "living");
  const ModelJson* others = member(value, "others");
  const auto livingAudience = living ? PersonAudience::of(*living) : std::nullopt;
  const auto othersAudience = others ? PersonAudience::of(*others) : std::nullopt;
  // Each rule falls back on its own, so a bad "others" does not discard a valid "living". The
  // fallbacks repeat the values of the default constructor and must be changed together with it.
  return PersonVisibility(livingAudience.value_or(PersonAudience::shared),
                          othersAudience.value_or(PersonAudience::everyone), std::move(people));
}

// --- TreeSharing -----------------------------------------------------------------

TreeSharing::TreeSharing() = default;
TreeSharing::TreeSharing(Fields fields) : fields_(std::move(fields)) {}

// Everything not set here keeps its `Fields` default: no id, private, nobody listed. `linkFrom`
// throws until an id arrives, for instance through `copyWith`.
TreeSharing TreeSharing::unsaved(std::string treeId, std::string name) {
  Fields fields;
  fields.treeId = std::move(treeId);
  fields.name = std::move(name);
  return TreeSharing(std::move(fields));
}

// False exactly when `levels()` is empty, so the two conditions must stay in step.
bool TreeSharing::isShared() const { return fields_.audience != TreeAudience::private_ || !fields_.people.empty(); }

// A signed-in audience with one listed person gives signed-in and shared; a public audience with
// nobody listed gives public and signed-in. A public tree also gets the signed-in view because
// that view can show people whom the public one hides.
std::vector<ViewLevel> TreeSharing::levels() const {
  std::vector<ViewLevel> levels;
  if (fields_.audience == TreeAudience::public_) levels.push_back(ViewLevel::public_);
  if (fields_.audience != TreeAudience::private_) levels.push_back(ViewLevel::signedIn);
  if (!fields_.people.empty()) levels.push_back(ViewLevel::shared);
  return levels;
}

TreeSharing TreeSharing::copyWith(CopyOptions options) const {
  Fields fields = fields_;
  // An absent option keeps the current id, so `copyWith` can set or replace an id but not remove
  // it.
  if (options.id) fields.id = std::move(options.id);
  if (options.name) fields.name = std::move(*options.name);
  if (options.sharedBy) fields.sharedBy = std::move(*options.sharedBy);
  if (options.audience) fields.audience = *options.audience;
  if (options.people) fields.people = std::move(*options.people);
  if (options.visibility) fields.visibility = std::move(*options.visibility);
  return TreeSharing(std::move(fields));
}

// For a site "app/?tab=1#top" and the id "a b", the first cut leaves "app/?tab=1", the second
// "app/", and the result is "app/?shared=a%20b". When a mark is not found, `find` returns `npos`
// and `substr` keeps the whole text.
std::string TreeSharing::linkFrom(std::string_view site) const {
  if (!fields_.id) throw std::logic_error("A share link needs saved sharing settings.");
  std::string_view base = site.substr(0, site.find('#'));
  base = base.substr(0, base.find('?'));
  std::string link(base);
  link += "?shared=";
  link += encodeQueryValue(*fields_.id);
  return link;
}

// The id is left out of the fields, although `fromRecord` requires one in the record it reads.
// Each address is wrapped in an object with "email", the shape that `fromRecord` looks for.
ModelJson TreeSharing::toFields() const {
  ModelJson people = ModelJson::array();
  for (const std::string& email : fields_.people) {
    ModelJson entry = ModelJson::object();
    entry["email"] = email;
    people.push_back(std::move(entry));
  }
  ModelJson record = ModelJson::object();
  record["treeId"] = fields_.treeId;
  record["name"] = fields_.name;
  record["sharedBy"] = fields_.sharedBy;
  record["audience"] = fields_.audience.code();
  record["people"] = std::move(people);
  record["visibility"] = fields_.visibility.toJson();
  return record;
}

TreeSharing TreeSharing::fromRecord(const ModelJson& record) {
  // These two checks are the only deliberate rejections; the fields read below fall back to a
  // default when missing or of the wrong type.
  if (!record.is_object()) throw ModelJsonException("A sharing record must be an object.");
  const ModelJson* id = member(record, "id");
  if (!id || !id->is_string()) throw ModelJsonException("A sharing record needs a text \"id\".");

  Fields fields;
  fields.id = id->get<std::string>();
  fields.treeId = textOr(record, "treeId", "");
  fields.name = textOr(record, "name", "");
  fields.sharedBy = textOr(record, "sharedBy", "");
  const ModelJson* audience = member(record, "audience");
  fields.audience = audience ? TreeAudience::of(*audience) : TreeAudience(TreeAudience::private_);
  // The list may arrive as an array or as text holding one. The parsed copy lives until the end of
  // this `if`, which keeps `entry` and `email` valid in the loop.
  if (auto people = jsonOrText(member(record, "people")); people && people->is_array()) {
    for (const ModelJson& entry : *people) {
      const ModelJson* email = member(entry, "email");
      // Entries without a text "email" are skipped one by one, and the rest keep their order.
      if (email && email->is_string()) fields.people.push_back(email->get<std::string>());
    }
  }
  auto visibility = jsonOrText(member(record, "visibility"));
  // An absent value or unparsable text gives the defaults here; parsed JSON that is not an object
  // gets them inside `fromJson`.
  fields.visibility = visibility ? PersonVisibility::fromJson(*visibility) : PersonVisibility::defaults();
  return TreeSharing(std::move(fields));
}

// Compares every member of `Fields`, so a new field must be added here too or changes to it will
// go unnoticed. The order of `people` counts: the same addresses in another order are unequal.
bool operator==(const TreeSharing& a, const TreeSharing& b) {
  const auto& x = a.fields_;
  const auto& y = b.fields_;
  return x.id == y.id && x.treeId == y.treeId && x.name == y.name && x.sharedBy == y.sharedBy &&
         x.audience == y.audience && x.people == y.people && x.visibility == y.visibility;
}
