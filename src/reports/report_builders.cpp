#include "reports/report_builders.h"

#include <array>
#include <cstddef>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "reports/rich_document.h"
#include "tools/timeline_date.h"

using namespace rich_document;
using pelvox::ValuePtr;

namespace report_builders {

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` holds `word` (upper-case ASCII) at `pos`, ignoring case.
bool wordAt(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upperAscii(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// The end of the run of white space that starts at `pos` (`pos` itself when
// there is none).
std::size_t blanksEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!base::isWhiteSpace(base::decodeUtf8(text, next))) break;
    pos = next;
  }
  return pos;
}

// The byte positions of the code points of `text`, and its size at the end.
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> positions;
  std::size_t pos = 0;
  while (pos < text.size()) {
    positions.push_back(pos);
    base::decodeUtf8(text, pos);
  }
  positions.push_back(text.size());
  return positions;
}

struct Range {
  std::string_view first;
  std::string_view second;
};

// `text` read as KEY, blanks, a first part (as short as possible), blanks,
// JOIN, blanks and a second part to the end, each part at least one
// character, keywords in any case. The leading blanks are taken as long as
// they can be first, and given back one by one when nothing else matches, as
// a backtracking matcher would.
std::optional<Range> splitPair(std::string_view text, std::string_view key, std::string_view join) {
  if (!wordAt(text, 0, key)) return std::nullopt;
  const std::vector<std::size_t> at = boundaries(text);
  // Code-point index of the first character after the keyword.
  std::size_t afterKey = 0;
  while (at[afterKey] < key.size()) ++afterKey;
  std::size_t blanks = 0;
  while (afterKey + blanks + 1 < at.size()) {
    std::size_t next = at[afterKey + blanks];
    if (!base::isWhiteSpace(base::decodeUtf8(text, next))) break;
    ++blanks;
  }
  const std::size_t last = at.size() - 1;  // index of the end
  for (std::size_t taken = blanks; taken >= 1; --taken) {
    const std::size_t start = afterKey + taken;
    for (std::size_t end = start + 1; end < last; ++end) {
      // Blanks, the joining word, blanks, at least one character.
      const std::size_t joinAt = blanksEnd(text, at[end]);
      if (joinAt == at[end] || !wordAt(text, joinAt, join)) continue;
      const std::size_t secondAt = joinAt + join.size();
      const std::size_t secondEnd = blanksEnd(text, secondAt);
      // The text is trimmed, so blanks after the word are always followed by
      // the second part.
      if (secondEnd == secondAt || secondEnd >= text.size()) continue;
      return Range{text.substr(at[start], at[end] - at[start]), text.substr(secondEnd)};
    }
  }
  return std::nullopt;
}

struct Qualifier {
  std::string_view prefix;
  std::string_view word;
};
constexpr std::array<Qualifier, 8> kQualifiers{{{"ABT", "about"},
                                                 {"EST", "about"},
                                                 {"CAL", "about"},
                                                 {"BEF", "before"},
                                                 {"AFT", "after"},
                                                 {"FROM", "from"},
                                                 {"TO", "until"},
                                                 {"INT", "on"}}};

}  // namespace

std::string pronounOf(const GedcomIndividual& person) {
  if (person.sex() == "M") return "He";
  if (person.sex() == "F") return "She";
  return "They";
}

std::string datePhrase(std::string_view raw) {
  const std::string_view text = base::trimView(raw);
  if (auto range = splitPair(text, "BET", "AND")) {
    return "between " + std::string(range->first) + " and " + std::string(range->second);
  }
  if (auto range = splitPair(text, "FROM", "TO")) {
    return "from " + std::string(range->first) + " to " + std::string(range->second);
  }
  for (const Qualifier& qualifier : kQualifiers) {
    if (!wordAt(text, 0, qualifier.prefix) || text.size() == qualifier.prefix.size()) continue;
    std::size_t next = qualifier.prefix.size();
    if (!base::isWhiteSpace(base::decodeUtf8(text, next))) continue;
    return std::string(qualifier.word) + " " + std::string(base::trimView(text.substr(qualifier.prefix.size())));
  }
  const std::optional<TimelineDate> date = TimelineDate::parse(text);
  return (date && date->day() ? "on " : "in ") + std::string(text);
}

std::optional<std::string> eventClause(const std::optional<GedcomEvent>& event, bool includePlaces) {
  if (!event) return std::nullopt;
  std::string clause;
  const std::string_view date = event->date() ? base::trimView(*event->date()) : std::string_view();
  if (!date.empty()) clause = datePhrase(date);
  const std::string_view place = event->place() ? base::trimView(*event->place()) : std::string_view();
  if (includePlaces && !place.empty()) {
    if (!clause.empty()) clause += ' ';
    clause += "in ";
    clause += place;
  }
  if (clause.empty()) return std::nullopt;
  return clause;
}

std::string vitalsSentences(const GedcomIndividual& person, const std::string& name, bool includePlaces) {
  std::string text;
  if (auto born = eventClause(person.birth(), includePlaces)) text = name + " was born " + *born + ".";
  if (person.death()) {
    const std::string subject = text.empty() ? name : pronounOf(person);
    if (!text.empty()) text += ' ';
    if (auto died = eventClause(person.death(), includePlaces)) {
      text += subject + " died " + *died + ".";
    } else {
      text += subject + " died; when and where are not recorded.";
    }
  }
  return text;
}

namespace detail {

std::string anchor(std::string_view id) {
  std::string out = "p-";
  for (char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += c;
    }
  }
  return out;
}

std::string sexLabel(const std::optional<std::string>& sex) {
  if (sex == "M") return "Male";
  if (sex == "F") return "Female";
  return "";
}

std::vector<ValuePtr> cells(const std::vector<std::string>& texts) {
  std::vector<ValuePtr> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    out.push_back(rdMap({{"block", rdSym("table-cell")}, {"children", rdSeq({rdParagraph({rdRun(text)}, "cell")})}}));
  }
  return out;
}

}  // namespace detail
}  // namespace report_builders
