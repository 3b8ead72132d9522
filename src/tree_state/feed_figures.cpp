/*
 * Builds the feed's six panels and its counts from an open tree without changing it. One pass over
 * the people fills a Walk with counts and pointers to the people chosen so far, and the card
 * builders then turn that Walk into texts; families are scanned separately for the children panel.
 * The Walk points into the tree, so it is only good while the tree stays alive and unchanged,
 * whereas the finished cards hold their own strings. The list of the day's events is made by its
 * own loop, which has to follow the same rules as the pass that counts them.
 */
#include "tree_state/feed_figures.h"

#include <string_view>
#include <unordered_map>

#include "base/numbers.h"
#include "tree_state/anniversaries.h"

namespace feed_figures {

namespace {

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside a to z, so
// accented letters pass through unchanged.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// What one walk of the people gathers: the choices and counts of every panel,
// each year read once per person.
struct Walk {
  std::size_t events = 0;
  std::optional<OnThisDayEvent> firstEvent;
  const GedcomIndividual* newest = nullptr;
  // A birth year must be above 0 to become the newest and, with the start value further down,
  // below 9999 to become the earliest. While the pointer is null, its year is only a start value
  // and not a result.
  int newestYear = 0;
  const GedcomIndividual* earliest = nullptr;
  int earliestYear = 9999;
  const GedcomIndividual* longest = nullptr;
  long long longestSpan = 0;
  // The keys are views of the people's surname texts, not copies. The map has no useful order of
  // its own, so surnameOrder keeps the first appearances that decide ties.
  std::unordered_map<std::string_view, std::size_t> surnameCount;
  std::vector<std::string_view> surnameOrder;
  Counts counts;
};

Walk walk(const GedcomDocument& tree, int month, int day) {
  Walk w;
  w.counts.individuals = tree.individuals().size();
  w.counts.families = tree.families().size();
  for (const auto& [id, person] : tree.individuals()) {
    const bool born = person.birth() && anniversaries::fallsOn(person.birth()->date(), month, day);
    const bool died = person.death() && anniversaries::fallsOn(person.death()->date(), month, day);
    // Someone whose birth and death both fall on the day adds two events, yet firstEvent takes the
    // birth, matching the order in onThisDay.
    w.events += static_cast<std::size_t>(born) + static_cast<std::size_t>(died);
    if (!w.firstEvent && (born || died)) {
      w.firstEvent = OnThisDayEvent{person.fullName() + (born ? " was born" : " passed away"), person.id()};
    }
    // Only a strictly better year replaces the one held.
    const std::optional<int> birthYear = person.birthYear();
    if (birthYear) {
      ++w.counts.withBirthYear;
      if (*birthYear > w.newestYear) {
        w.newestYear = *birthYear;
        w.newest = &person;
      }
      if (*birthYear < w.earliestYear) {
        w.earliestYear = *birthYear;
        w.earliest = &person;
      }
      if (const std::optional<int> deathYear = person.deathYear()) {
        // Widened before subtracting so that extreme years cannot overflow an int. The span has to
        // beat 0 at the start, so a death in the birth year, or before it, never counts: 1900 to
        // 1980 gives 80, 1900 to 1900 gives nothing.
        if (const long long span = static_cast<long long>(*deathYear) - *birthYear; span > w.longestSpan) {
          w.longestSpan = span;
          w.longest = &person;
        }
      }
    }
    if (person.isDeceased()) ++w.counts.deceased;
    if (!person.surname().empty()) {
      // A new surname enters with 0 and is then raised to 1 by the shared increment; a known one
      // keeps its count.
      auto [it, added] = w.surnameCount.try_emplace(person.surname(), 0);
      if (added) w.surnameOrder.push_back(it->first);
      ++it->second;
    }
  }
  return w;
}

// The day goes into the detail when nothing happened and into the label otherwise.
Card onThisDayCard(const Walk& w, int month, int day, const NumberText& number) {
  const std::string today = anniversaries::dayKey(month, day);
  if (!w.firstEvent) return Card{Panel::onThisDay, "ON THIS DAY", "No events found", today, 0xFF9B2335, {}, false};
  Card card{Panel::onThisDay, "ON THIS DAY \u00b7 " + upper(today), w.firstEvent->text, {}, 0xFF9B2335, {}, true};
  // A set firstEvent means events is at least 1, so the unsigned subtraction cannot wrap. Three
  // events give "+2 more events"; a single one leaves the detail absent.
  if (const std::size_t more = w.events - 1; more >= 1) {
    std::string detail = std::string("+").append(number(more));
    detail.append(more >= 2 ? " more events" : " more event").append(" \u2014 tap to see all");
    card.detail = std::move(detail);
  }
  return card;
}

// Serves both birth panels; the year is read only when someone was chosen.
Card bornCard(const GedcomIndividual* chosen, int year, bool newest) {
  const Panel panel = newest ? Panel::newestBorn : Panel::earliestAncestor;
  const std::string label = newest ? "NEWEST BORN" : "EARLIEST ANCESTOR";
  const std::uint32_t accent = newest ? 0xFF9E6B43 : 0xFF9B2335;
  if (!chosen) return Card{panel, label, "No birth years recorded", {}, accent, {}, false};
  return Card{panel, label, chosen->fullName(), "Born " + std::to_string(year), accent, chosen->id(), false};
}

Card mostChildrenCard(const GedcomDocument& tree, const NumberText& number) {
  const GedcomFamily* chosen = nullptr;
  for (const auto& [id, family] : tree.families()) {
    // Strictly more children are needed to replace the held family, so the first stored wins a
    // tie.
    if (!chosen || family.childrenIds().size() > chosen->childrenIds().size()) chosen = &family;
  }
  // If the largest family has no children, none has, so this is handled like a tree without
  // families.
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
    // With both spouses found, the husband's surname names the family, or his full name if the
    // surname is empty. With one found, that person's full name is used.
    name = (husband->surname().empty() ? husband->fullName() : husband->surname()) + " family";
  } else if (husband || wife) {
    name = (husband ? husband : wife)->fullName();
  } else {
    name = "Unknown family";
  }
  Card card{Panel::mostChildren, "MOST CHILDREN", name,
            number(chosen->childrenIds().size()) + (chosen->childrenIds().size() == 1 ? " child" : " children"),
            0xFFB8872A, {}, false};
  // Only a husband makes the panel open a person; otherwise personId stays absent.
  if (husband) card.personId = husband->id();
  return card;
}

Card longestLivedCard(const Walk& w) {
  if (!w.longest) return Card{Panel::longestLived, "LONGEST LIVED", "Not enough data", {}, 0xFF7A4F2D, {}, false};
  // The span is a difference of years that ignores months and days, hence "approximately".
  return Card{Panel::longestLived, "LONGEST LIVED", w.longest->fullName(),
              "Lived approximately " + std::to_string(w.longestSpan) + (w.longestSpan == 1 ? " year (" : " years (") +
                  w.longest->lifespan() + ")",
              0xFF7A4F2D, w.longest->id(), false};
}

Card surnameCard(const Walk& w, const NumberText& number) {
  if (w.surnameOrder.empty()) {
    return Card{Panel::mostCommonSurname, "MOST COMMON SURNAME", "No surnames recorded", {}, 0xFFAA8C6E, {}, false};
  }
  // In order of first appearance, the held one stays while its count is at
  // least the next one's.
  std::string_view held = w.surnameOrder.front();
  for (std::string_view next : w.surnameOrder) {
    // With counts of 2, 3 and 3 in order of appearance, the second surname is held at the end.
    if (w.surnameCount.at(next) > w.surnameCount.at(held)) held = next;
  }
  const std::size_t n = w.surnameCount.at(held);
  return Card{Panel::mostCommonSurname, "MOST COMMON SURNAME", std::string(held),
              number(n) + (n == 1 ? " person" : " people"), 0xFF7A5C44, {}, false};
}

}  // namespace

// The first entry and the number of entries must agree with firstEvent and events in walk, or the
// panel would announce something other than this list.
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

Feed feed(const GedcomDocument& tree, int month, int day, const NumberText& number) {
  // Calling an empty std::function throws, so a missing formatter is replaced before any card is
  // built.
  const NumberText digits = number ? number : NumberText([](std::uint64_t n) { return base::formatUInt(n); });
  const Walk w = walk(tree, month, day);
  return Feed{{onThisDayCard(w, month, day, digits), bornCard(w.newest, w.newestYear, true),
               mostChildrenCard(tree, digits), longestLivedCard(w), bornCard(w.earliest, w.earliestYear, false),
               surnameCard(w, digits)},
              w.counts};
}

std::vector<Card> cards(const GedcomDocument& tree, int month, int day) { return feed(tree, month, day).cards; }


// The counts do not depend on the day, so any date serves here.
Counts counts(const GedcomDocument& tree) { return feed(tree, 1, 1).counts; }

}  // namespace feed_figures
