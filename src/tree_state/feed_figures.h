#pragma once
// The statistics feed's figures over the open tree: what happened on today's
// month and day, the newest born, the family with most children, the longest
// lived, the earliest ancestor, the most common surname and the counts, each
// as the texts of its panel. People and families are walked in stored order;
// among equal values the first stored wins. Pure.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"

namespace feed_figures {

struct OnThisDayEvent {
  std::string text;  // "<full name> was born" or "<full name> passed away"
  std::string personId;
  bool operator==(const OnThisDayEvent&) const = default;
};
// Births, then deaths, of each person whose date text names today's month and
// day as written.
std::vector<OnThisDayEvent> onThisDay(const GedcomDocument& tree, int month, int day);

enum class Panel { onThisDay, newestBorn, mostChildren, longestLived, earliestAncestor, mostCommonSurname };

// One panel's texts. `personId` is whom a tap opens; `opensSheet` that a tap
// shows every event of today instead.
struct Card {
  Panel panel;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  std::uint32_t accent = 0;
  std::optional<std::string> personId;
  bool opensSheet = false;
  bool operator==(const Card&) const = default;
};

// The six panels in the order shown, for today's month and day.
std::vector<Card> cards(const GedcomDocument& tree, int month, int day);

struct Counts {
  std::size_t individuals = 0;
  std::size_t families = 0;
  std::size_t withBirthYear = 0;
  std::size_t deceased = 0;
  bool operator==(const Counts&) const = default;
};
Counts counts(const GedcomDocument& tree);

// The six panels and the counts, from one walk of the people.
struct Feed {
  std::vector<Card> cards;
  Counts counts;
};
// Writes a count inside a panel's text. The window passes the one that groups
// digits as the user's locale does; without one, plain digits.
using NumberText = std::function<std::string(std::uint64_t)>;
Feed feed(const GedcomDocument& tree, int month, int day, const NumberText& number = {});

}  // namespace feed_figures
