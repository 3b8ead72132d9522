#include "tree_state/feed_figures.h"

#include <unordered_map>

#include "tree_state/anniversaries.h"

namespace feed_figures {

namespace {

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

Card onThisDayCard(const GedcomDocument& tree, int month, int day) {
  const std::string today = anniversaries::dayKey(month, day);
  const std::vector<OnThisDayEvent> events = onThisDay(tree, month, day);
  if (events.empty()) return Card{Panel::onThisDay, "ON THIS DAY", "No events found", today, 0xFF9B2335, {}, false};
  Card card{Panel::onThisDay, "ON THIS DAY \u00b7 " + upper(today), events.front().text, {}, 0xFF9B2335, {}, true};
  if (const std::size_t more = events.size() - 1; more >= 1) {
    card.detail = "+" + std::to_string(more) + " more event" + (more >= 2 ? "s" : "") + " \u2014 tap to see all";
  }
  return card;
}

// The person with the largest (`newest`) or smallest birth year; only a
// strictly better year replaces the one held.
Card bornCard(const GedcomDocument& tree, bool newest) {
  const GedcomIndividual* chosen = nullptr;
  int held = newest ? 0 : 9999;
  for (const auto& [id, person] : tree.individuals()) {
    const std::optional<int> year = person.birthYear();
    if (year && (newest ? *year > held : *year < held)) {
      held = *year;
      chosen = &person;
    }
  }
  const Panel panel = newest ? Panel::newestBorn : Panel::earliestAncestor;
  const std::string label = newest ? "NEWEST BORN" : "EARLIEST ANCESTOR";
  const std::uint32_t accent = newest ? 0xFF9E6B43 : 0xFF9B2335;
  if (!chosen) return Card{panel, label, "No birth years recorded", {}, accent, {}, false};
  return Card{panel, label, chosen->fullName(), "Born " + std::to_string(held), accent, chosen->id(), false};
}

Card mostChildrenCard(const GedcomDocument& tree) {
  const GedcomFamily* chosen = nullptr;
  for (const auto& [id, family] : tree.families()) {
    if (!chosen || family.childrenIds().size() > chosen->childrenIds().size()) chosen = &family;
  }
  if (!chosen || chosen->childrenIds().empty()) {
    return Card{Panel::mostChildren, "MOST CHILDREN", "No families yet", {}, 0xFFB8872A, {}, false};
  }
  const auto find = [&](const std::optional<std::string>& id) -> const GedcomIndividual* {
    return id ? tree.individuals().find(*id) : nullptr;
  };
  const GedcomIndividual* husband = find(chosen->husbandId());
  const GedcomIndividual* wife = find(chosen->wifeId());
  std::string name;
  if (husband && wife) {
    name = (husband->surname().empty() ? husband->fullName() : husband->surname()) + " family";
  } else if (husband || wife) {
    name = (husband ? husband : wife)->fullName();
  } else {
    name = "Unknown family";
  }
  Card card{Panel::mostChildren, "MOST CHILDREN", name,
            std::to_string(chosen->childrenIds().size()) + " children", 0xFFB8872A, {}, false};
  if (husband) card.personId = husband->id();
  return card;
}

Card longestLivedCard(const GedcomDocument& tree) {
  const GedcomIndividual* chosen = nullptr;
  long long held = 0;
  for (const auto& [id, person] : tree.individuals()) {
    const std::optional<int> born = person.birthYear();
    const std::optional<int> died = person.deathYear();
    if (!born || !died) continue;
    if (const long long span = static_cast<long long>(*died) - *born; span > held) {
      held = span;
      chosen = &person;
    }
  }
  if (!chosen) return Card{Panel::longestLived, "LONGEST LIVED", "Not enough data", {}, 0xFF7A4F2D, {}, false};
  return Card{Panel::longestLived, "LONGEST LIVED", chosen->fullName(),
              "Lived approximately " + std::to_string(held) + " years (" + chosen->lifespan() + ")", 0xFF7A4F2D,
              chosen->id(), false};
}

Card surnameCard(const GedcomDocument& tree) {
  std::unordered_map<std::string, std::size_t> countOf;
  std::vector<const std::string*> order;
  for (const auto& [id, person] : tree.individuals()) {
    if (person.surname().empty()) continue;
    auto [it, added] = countOf.try_emplace(person.surname(), 0);
    if (added) order.push_back(&it->first);
    ++it->second;
  }
  if (order.empty()) {
    return Card{Panel::mostCommonSurname, "MOST COMMON SURNAME", "No surnames recorded", {}, 0xFFAA8C6E, {}, false};
  }
  const std::string* held = order.front();
  for (const std::string* next : order) {
    if (countOf[*next] > countOf[*held]) held = next;
  }
  const std::size_t n = countOf[*held];
  return Card{Panel::mostCommonSurname, "MOST COMMON SURNAME", *held,
              std::to_string(n) + (n == 1 ? " person" : " people"), 0xFF7A5C44, {}, false};
}

}  // namespace

std::vector<OnThisDayEvent> onThisDay(const GedcomDocument& tree, int month, int day) {
  std::vector<OnThisDayEvent> events;
  for (const auto& [id, person] : tree.individuals()) {
    if (person.birth() && anniversaries::fallsOn(person.birth()->date(), month, day)) {
      events.push_back({person.fullName() + " was born", person.id()});
    }
    if (person.death() && anniversaries::fallsOn(person.death()->date(), month, day)) {
      events.push_back({person.fullName() + " passed away", person.id()});
    }
  }
  return events;
}

std::vector<Card> cards(const GedcomDocument& tree, int month, int day) {
  return {onThisDayCard(tree, month, day), bornCard(tree, true),  mostChildrenCard(tree),
          longestLivedCard(tree),          bornCard(tree, false), surnameCard(tree)};
}

std::string eventCount(std::size_t n) { return std::to_string(n) + " events"; }

Counts counts(const GedcomDocument& tree) {
  Counts result{tree.individuals().size(), tree.families().size(), 0, 0};
  for (const auto& [id, person] : tree.individuals()) {
    if (person.birthYear()) ++result.withBirthYear;
    if (person.isDeceased()) ++result.deceased;
  }
  return result;
}

}  // namespace feed_figures
