// The loss check before a save. Entities are compared collection by
// collection through the blocks' own key indexes, and relation lines as a
// multiset (a count per distinct line), so a check costs time linear in the
// size of the two documents.
#include "documents/pvox_integrity.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/numbers.h"
#include "base/utf8.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_genealogy_access.h"

namespace pvox_integrity {

namespace {

using pelvox::UMap;
using pelvox::UValue;

// The twelve keyed collections of a genealogy body, in this order.
constexpr std::string_view kCollections[] = {"sources", "records",  "places",    "personas",  "persons",     "events",
                                             "groups",  "searches", "arguments", "dna-tests", "dna-matches", "media"};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

bool lessText(const std::string& a, const std::string& b) { return base::lessUtf16(a, b); }

std::string cat(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

// Removes annotation wrappers until the value is not annotated.
const UValue* _bare(const UValue* value) {
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value)) value = annotated->value().get();
  return value;
}

// The value stripped when it is a block; null for anything else.
const UMap* _map(const UValue* value) { return pelvox::as<UMap>(_bare(value)); }

// The value of the first entry with this key, as stored; null when the value
// is not a block or no entry has that key.
const UValue* _at(const UValue* value, std::string_view key) {
  const UMap* map = _map(value);
  if (map == nullptr) return nullptr;
  const auto position = map->indexOf(key);
  return position ? map->entries()[*position].value.get() : nullptr;
}

// The name of the value stripped when it is of kind T, else "?".
template <typename T>
std::string_view nameOr(const UValue* value) {
  const T* named = pelvox::as<T>(_bare(value));
  return named != nullptr ? std::string_view(named->name()) : std::string_view("?");
}

// The rest of `name` after `prefix`, or nothing when it does not begin so.
std::optional<std::string_view> after(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return name.substr(prefix.size());
}

// The relation lines of a body, in item order.
std::vector<std::string> linesOf(const UMap* body) {
  std::vector<std::string> lines;
  const auto* relations = pelvox::as<pelvox::USeq>(_bare(_at(body, "relations")));
  if (relations == nullptr) return lines;
  lines.reserve(relations->size());
  for (const auto& item : relations->items()) {
    const std::string_view type = nameOr<pelvox::USymbol>(_at(item.get(), "type"));
    const std::string_view from = nameOr<pelvox::UReference>(_at(item.get(), "from"));
    const std::string_view to = nameOr<pelvox::UReference>(_at(item.get(), "to"));
    std::string line;
    line.reserve(type.size() + from.size() + to.size() + 2);
    line.append(type).append("|").append(from).append("|").append(to);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The person keys named as participants of one event entry.
TextSet _participants(const UValue* event) {
  TextSet participants;
  const auto* list = pelvox::as<pelvox::USeq>(_bare(_at(event, "participants")));
  if (list == nullptr) return participants;
  for (const auto& item : list->items()) {
    const auto* who = pelvox::as<pelvox::UReference>(_bare(_at(item.get(), "who")));
    if (who == nullptr) continue;
    if (const auto key = after(who->name(), "person/")) participants.emplace(*key);
  }
  return participants;
}

// The entity keys that may disappear with the removed persons.
TextSet _mayGo(const UMap* before, const TextSet& removed) {
  TextSet mayGo;
  for (const auto& id : removed) mayGo.insert("persons/" + id);
  if (removed.empty()) return mayGo;

  if (const UMap* persons = _map(_at(before, "persons"))) {
    for (const auto& entry : persons->entries()) {
      if (removed.count(entry.key.text()) == 0) continue;
      const auto* of = pelvox::as<pelvox::USeq>(_bare(_at(_map(_at(entry.value.get(), "unifies")), "of")));
      if (of == nullptr) continue;
      for (const auto& item : of->items()) {
        const auto* reference = pelvox::as<pelvox::UReference>(_bare(item.get()));
        if (reference == nullptr) continue;
        if (const auto key = after(reference->name(), "persona/")) mayGo.insert(cat("personas/", *key));
      }
    }
  }
  if (const UMap* events = _map(_at(before, "events"))) {
    for (const auto& entry : events->entries()) {
      const auto allRemoved = [&](const auto& keys) {
        return !keys.empty() && std::all_of(keys.begin(), keys.end(),
                                            [&](const std::string& p) { return removed.count(p) != 0; });
      };
      // An event goes with its people, and with the people whose own fact it
      // is (its subjects): a removed child's birth is no fact of the parents
      // named in it.
      if (allRemoved(_participants(entry.value.get())) ||
          allRemoved(pvox_genealogy_reader::detail::eventOwners(entry.value))) {
        mayGo.insert(cat("events/", entry.key.text()));
      }
    }
  }
  return mayGo;
}

// True when some end of the line (a piece after the first "|") is a removed person.
bool touchesRemoved(std::string_view line, const TextSet& removed) {
  std::size_t start = line.find('|');
  while (start != std::string_view::npos) {
    const std::size_t end = line.find('|', start + 1);
    const std::string_view piece =
        line.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    if (const auto key = after(piece, "person/"); key && removed.find(*key) != removed.end()) return true;
    start = end;
  }
  return false;
}

// "<n> <noun> (a, b, c, d, e, …)".
std::string listing(const std::vector<std::string>& items, std::string_view noun) {
  std::string out = base::formatUInt(items.size());
  out.append(" ").append(noun).append(" (");
  for (std::size_t i = 0; i < items.size() && i < 5; ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  if (items.size() > 5) out += ", \u2026";
  out += ")";
  return out;
}

}  // namespace

const pelvox::UMap* pvoxBody(const pelvox::ValuePtr& value) {
  const auto entry = pvox_gate::pvoxSubjectEntry(value);
  if (!entry) return nullptr;
  return _map(entry->value.get());
}

std::unordered_set<std::string> entityKeys(const pelvox::ValuePtr& value) {
  std::unordered_set<std::string> keys;
  const UMap* body = pvoxBody(value);
  if (body == nullptr) return keys;
  for (const std::string_view collection : kCollections) {
    const UMap* block = _map(_at(body, collection));
    if (block == nullptr) continue;
    for (const auto& entry : block->entries()) keys.insert(cat(cat(collection, "/"), entry.key.text()));
  }
  return keys;
}

std::vector<std::string> relationLines(const pelvox::ValuePtr& value) {
  std::vector<std::string> lines = linesOf(pvoxBody(value));
  std::sort(lines.begin(), lines.end(), lessText);
  return lines;
}

}  // namespace pvox_integrity

// ---- PvoxLossReport --------------------------------------------------------

PvoxLossReport::PvoxLossReport(std::vector<std::string> entities, std::vector<std::string> relations)
    : entities_(std::move(entities)), relations_(std::move(relations)) {}

std::string PvoxLossReport::toString() const {
  std::string text;
  if (!entities_.empty()) text = pvox_integrity::listing(entities_, "entities");
  if (!relations_.empty()) {
    if (!text.empty()) text += " and ";
    text += pvox_integrity::listing(relations_, "relations");
  }
  return text;
}

PvoxDataLossException::PvoxDataLossException(PvoxLossReport report)
    : report_(std::move(report)),
      text_("this save would silently drop " + report_.toString() + ". Nothing was written.") {}

// ---- PvoxIntegrity ---------------------------------------------------------

PvoxLossReport PvoxIntegrity::losses(const pelvox::ValuePtr& before, const pelvox::ValuePtr& after,
                                     const std::unordered_set<std::string>& removedPersonIds) {
  using namespace pvox_integrity;
  const pelvox::UMap* beforeBody = pvoxBody(before);
  const pelvox::UMap* afterBody = pvoxBody(after);
  if (beforeBody == nullptr) return {};
  const TextSet removed(removedPersonIds.begin(), removedPersonIds.end());
  const TextSet excused = _mayGo(beforeBody, removed);

  // Entities: every key of a collection before that the same collection
  // after lacks, found through the after block's key index.
  std::vector<std::string> entities;
  for (const std::string_view collection : kCollections) {
    const pelvox::UMap* was = _map(_at(beforeBody, collection));
    if (was == nullptr) continue;
    const pelvox::UMap* is = _map(_at(afterBody, collection));
    if (is == was) continue;  // the very block: nothing of it went
    for (const auto& entry : was->entries()) {
      if (is != nullptr && is->indexOf(entry.key.text())) continue;
      std::string key = cat(cat(collection, "/"), entry.key.text());
      if (excused.count(key) == 0) entities.push_back(std::move(key));
    }
  }
  std::sort(entities.begin(), entities.end(), lessText);
  entities.erase(std::unique(entities.begin(), entities.end()), entities.end());  // a block may repeat a key

  // Relations: each line after pays for one equal line before; the surplus
  // before is lost unless it names a removed person.
  // The very sequence on both sides (what a save that touched no relation
  // hands over) has every line it had.
  std::vector<std::string> relations;
  const pelvox::UValue* relationsBefore = _bare(_at(beforeBody, "relations"));
  if (relationsBefore != nullptr && relationsBefore == _bare(_at(afterBody, "relations"))) {
    return PvoxLossReport(std::move(entities), std::move(relations));
  }
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> remaining;
  for (auto& line : linesOf(afterBody)) ++remaining[std::move(line)];
  for (auto& line : linesOf(beforeBody)) {
    const auto found = remaining.find(line);
    if (found != remaining.end() && found->second > 0) {
      --found->second;
      continue;
    }
    if (!touchesRemoved(line, removed)) relations.push_back(std::move(line));
  }
  std::sort(relations.begin(), relations.end(), lessText);
  return PvoxLossReport(std::move(entities), std::move(relations));
}
