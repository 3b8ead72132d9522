#include "gedcom/pvox_date_block.h"

#include <array>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace pvox_date_block {
namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

// True when `text` starts with `prefix`, ASCII letters compared without case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upperAscii(text[i]) != upperAscii(prefix[i])) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A run of ASCII digits as a number; nothing for any other text or past 64 bits.
std::optional<std::int64_t> digitsValue(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  return base::parseInt64(text);
}

// The text in double quotes, with backslashes and quotes escaped.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The words of a text, split at runs of white space.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = base::decodeUtf8(text, pos);
    if (base::isWhiteSpace(cp)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

struct Year {
  std::int64_t value = 0;
  bool dual = false;
};

// A year 1 to 9999, or a dual year such as 1750/51 (the later year, before 1752).
std::optional<Year> year(std::string_view word) {
  const std::size_t slash = word.find('/', 1);
  if (word.empty() || slash == std::string_view::npos) {
    const auto n = digitsValue(word);
    if (!n || *n < 1 || *n > 9999) return std::nullopt;
    return Year{*n, false};
  }
  const auto first = digitsValue(word.substr(0, slash));
  const std::string_view secondText = word.substr(slash + 1);
  const auto written = digitsValue(secondText);
  // Only a first year below 1752 can make a dual year, so nothing here overflows.
  if (!first || !written || *first < 1 || *first >= 1752) return std::nullopt;
  std::int64_t second = *written;
  if (secondText.size() <= 2) {
    second = (*first + 1) / 100 * 100 + *written;
    if (second < *first) second += 100;
  }
  if (second != *first + 1) return std::nullopt;
  return Year{second, true};
}

// A day 1 to 31, optionally with an ordinal ending ("3RD").
std::optional<std::int64_t> day(std::string_view word) {
  std::string text = upper(base::trimView(word));
  for (std::string_view ending : {"ST", "ND", "RD", "TH"}) {
    if (text.size() > ending.size() && text.ends_with(ending)) {
      text.resize(text.size() - ending.size());
      break;
    }
  }
  if (text.empty() || text.size() > 2) return std::nullopt;
  const auto n = digitsValue(text);
  if (!n || *n < 1 || *n > 31) return std::nullopt;
  return n;
}

constexpr std::array<std::string_view, 12> kMonths = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                      "MAY",     "JUNE",     "JULY",      "AUGUST",
                                                      "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// A month 1 to 12: its three-letter abbreviation, its full name, or SEPT.
std::optional<std::int64_t> month(std::string_view word) {
  std::string_view text = base::trimView(word);
  if (text.ends_with('.')) text.remove_suffix(1);
  const std::string name(base::trimView(upper(text)));
  if (name.size() <= 2) return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (name.compare(0, 3, kMonths[i], 0, 3) != 0) continue;
    if (name.size() == 3 || name == kMonths[i] || (i == 8 && name == "SEPT")) return static_cast<std::int64_t>(i + 1);
    return std::nullopt;
  }
  return std::nullopt;
}

struct Plain {
  std::string value;
  bool dual = false;
};

// A plain date: a year, a month and year, or a full date in either order of
// day and month.
std::optional<Plain> simple(std::string_view text) {
  const std::vector<std::string_view> parts = words(base::trimView(text));
  if (parts.size() == 1) {
    const auto y = year(parts[0]);
    if (!y) return std::nullopt;
    return Plain{base::formatInt(y->value), y->dual};
  }
  if (parts.size() == 2) {
    const auto m = month(parts[0]);
    const auto y = year(parts[1]);
    if (!m || !y) return std::nullopt;
    return Plain{base::formatIntPadded(y->value, 4) + "-" + base::formatIntPadded(*m, 2), y->dual};
  }
  if (parts.size() == 3) {
    auto d = day(parts[0]);
    auto m = month(parts[1]);
    if (!d || !m) {
      m = month(parts[0]);
      d = day(parts[1]);
    }
    const auto y = year(parts[2]);
    if (!d || !m || !y) return std::nullopt;
    return Plain{base::formatIntPadded(y->value, 4) + "-" + base::formatIntPadded(*m, 2) + "-" + base::formatIntPadded(*d, 2), y->dual};
  }
  return std::nullopt;
}

// The text after the first blank, trimmed; "" when no blank follows the first character.
std::string_view afterWord(std::string_view text) {
  const std::size_t blank = text.find(' ', 1);
  if (text.empty() || blank == std::string_view::npos) return {};
  return base::trimView(text.substr(blank + 1));
}

// The position of `separator` (upper case) in `text` after its first
// character, ASCII letters compared without case; npos when absent.
std::size_t findNoCase(std::string_view text, std::string_view separator) {
  for (std::size_t i = 1; i + separator.size() <= text.size(); ++i) {
    if (startsWithNoCase(text.substr(i), separator)) return i;
  }
  return std::string_view::npos;
}

struct Reading {
  std::string form;
  std::string value;
  std::string earliest;
  std::string latest;
  bool approximate = false;
  bool dual = false;
};

std::optional<Reading> between(std::string_view part, std::string_view separator) {
  const std::size_t at = findNoCase(part, separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto from = simple(part.substr(0, at));
  const auto to = simple(part.substr(at + separator.size()));
  if (!from || !to) return std::nullopt;
  return Reading{"between", "", from->value, to->value, false, from->dual || to->dual};
}

std::optional<Reading> single(std::string_view part, std::string_view form, bool approximate) {
  const auto plain = simple(part);
  if (!plain) return std::nullopt;
  return Reading{std::string(form), plain->value, "", "", approximate, plain->dual};
}

// The reading a leading keyword gives, or nothing when there is no keyword or
// the words after it are not a date.
std::optional<Reading> keyword(std::string_view rest) {
  struct Keyword {
    std::string_view word;
    std::string_view form;
    bool approximate;
  };
  static constexpr Keyword kSingle[] = {
      {"ABT ", "about", true},     {"ABOUT ", "about", true}, {"EST ", "about", true},
      {"CAL ", "in", false},       {"BEF ", "before", false}, {"BEFORE ", "before", false},
      {"AFT ", "after", false},    {"AFTER ", "after", false},
  };
  for (const Keyword& k : kSingle) {
    if (startsWithNoCase(rest, k.word)) return single(afterWord(rest), k.form, k.approximate);
  }
  if (startsWithNoCase(rest, "BET ") || startsWithNoCase(rest, "BETWEEN ")) return between(afterWord(rest), " AND ");
  if (startsWithNoCase(rest, "FROM ")) {
    const std::string_view part = afterWord(rest);
    if (auto span = between(part, " TO ")) return span;
    return single(part, "after", false);
  }
  if (startsWithNoCase(rest, "TO ")) return single(afterWord(rest), "before", false);
  return std::nullopt;
}

// The body of a date the grammar reads: the calendar decided, the value or
// range, the tolerance of approximate dates, and the text as written when the
// reading alone is not faithful.
std::string finish(std::string_view escapeCalendar, const Reading& reading, std::int64_t tolerance,
                   std::string_view asWritten, bool phrase) {
  std::string_view calendar = escapeCalendar;
  bool asWrittenDue = phrase;
  if (calendar.empty()) {
    if (reading.dual) {
      calendar = "julian";
      asWrittenDue = true;
    } else {
      calendar = "gregorian";
    }
  }
  if (calendar == "regnal" || calendar == "unknown") asWrittenDue = true;
  std::string body = "calendar :" + std::string(calendar) + ", form :" + reading.form;
  if (reading.form == "between") {
    body += ", earliest " + reading.earliest + ", latest " + reading.latest;
  } else {
    body += ", value " + reading.value;
  }
  if (reading.approximate && tolerance > 0) body += ", within years " + base::formatInt(tolerance);
  if (asWrittenDue) body += ", as-written " + quoted(asWritten);
  return body;
}

// The body of a text the grammar does not read.
std::string unreadable(std::string_view escapeCalendar, std::int64_t tolerance, std::string_view asWritten) {
  return "calendar :" + std::string(escapeCalendar.empty() ? "unknown" : escapeCalendar) +
         ", form :about, value 0, within years " + base::formatInt(tolerance) + ", as-written " + quoted(asWritten);
}

}  // namespace

std::optional<std::string> dateBlockBody(std::string_view dateText, std::int64_t withinYears) {
  const std::string_view text = base::trimView(dateText);
  if (text.empty()) return std::nullopt;

  struct Escape {
    std::string_view prefix;
    std::string_view calendar;
  };
  static constexpr Escape kEscapes[] = {
      {"@#DGREGORIAN@", "gregorian"}, {"@#DJULIAN@", "julian"},   {"@#DHEBREW@", "hebrew"},
      {"@#DFRENCH R@", "french-republican"}, {"@#DROMAN@", "regnal"}, {"@#DUNKNOWN@", "unknown"},
      {"GREGORIAN ", "gregorian"},    {"JULIAN ", "julian"},      {"HEBREW ", "hebrew"},
      {"FRENCH_R ", "french-republican"},
  };
  std::string_view calendar;
  std::string_view rest = text;
  for (const Escape& escape : kEscapes) {
    if (startsWithNoCase(text, escape.prefix)) {
      calendar = escape.calendar;
      rest = base::trimView(text.substr(escape.prefix.size()));
      break;
    }
  }

  // An interpreted date: the date before the phrase is read as approximate.
  if (startsWithNoCase(rest, "INT ")) {
    rest = base::trimView(rest.substr(4));
    const std::size_t open = rest.find('(');
    const bool phrase = open != std::string_view::npos;
    if (phrase) rest = base::trimView(rest.substr(0, open));
    if (const auto plain = simple(rest)) {
      return finish(calendar, Reading{"about", plain->value, "", "", true, plain->dual}, withinYears, text, phrase);
    }
  }

  if (rest.starts_with('(')) return unreadable(calendar, withinYears, text);
  if (const auto reading = keyword(rest)) return finish(calendar, *reading, withinYears, text, false);
  if (const auto plain = simple(rest)) {
    const bool fullDate = plain->value.find('-') != plain->value.rfind('-');
    return finish(calendar, Reading{fullDate ? "on" : "in", plain->value, "", "", false, plain->dual}, withinYears,
                  text, false);
  }
  return unreadable(calendar, withinYears, text);
}

}  // namespace pvox_date_block
