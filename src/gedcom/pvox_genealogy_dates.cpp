#include "gedcom/pvox_genealogy_dates.h"

#include <algorithm>
#include <array>

#include "base/numbers.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace pvox_genealogy_dates {
namespace {

constexpr std::size_t kNoMatch = std::string_view::npos;

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full Unicode upper case, with a fast path for ASCII text.
std::string upper(std::string_view text) {
  if (!isAscii(text)) return base::toUpperFull(text);
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

// The number of bytes of `text` whose upper-cased form begins with `prefix`
// (upper-case ASCII), or kNoMatch. Characters are upper-cased one by one, so
// a character whose upper case is longer ("ﬆ" gives "ST") still counts as one
// and the cut always falls between characters of `text`.
std::size_t upperPrefix(std::string_view text, std::string_view prefix) {
  // `matched` counts the prefix's bytes the upper case seen so far covers;
  // each new character is compared with the part of the prefix it falls on.
  std::size_t matched = 0;
  std::size_t pos = 0;
  while (matched < prefix.size()) {
    if (pos >= text.size()) return kNoMatch;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      if (upperAscii(static_cast<char>(lead)) != prefix[matched]) return kNoMatch;
      ++matched;
      ++pos;
    } else {
      const std::size_t start = pos;
      base::decodeUtf8(text, pos);
      const std::string upper = base::toUpperFull(text.substr(start, pos - start));
      const std::size_t n = std::min(upper.size(), prefix.size() - matched);
      if (upper.compare(0, n, prefix, matched, n) != 0) return kNoMatch;
      matched += upper.size();
    }
  }
  return pos;
}

// The byte position of the first `separator` (upper-case ASCII) in `text`
// after its first character, letters compared by their upper case, and the
// byte length it takes there; kNoMatch when absent.
std::pair<std::size_t, std::size_t> findUpper(std::string_view text, std::string_view separator) {
  if (text.empty()) return {kNoMatch, 0};
  std::size_t pos = 0;
  base::decodeUtf8(text, pos);
  while (pos < text.size()) {
    const std::size_t length = upperPrefix(text.substr(pos), separator);
    if (length != kNoMatch) return {pos, length};
    base::decodeUtf8(text, pos);
  }
  return {kNoMatch, 0};
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit); }

// A run of ASCII digits as a number; nothing for any other text or past 64 bits.
std::optional<std::int64_t> digitsValue(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  return base::parseInt64(text);
}

// The words of a text, split at runs of white space (the `\s` class of the
// date grammar).
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = kNoMatch;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t cp = base::decodeUtf8(text, pos);
    if (base::isEcmaWhiteSpace(cp)) {
      if (start != kNoMatch) out.push_back(text.substr(start, at - start));
      start = kNoMatch;
    } else if (start == kNoMatch) {
      start = at;
    }
  }
  if (start != kNoMatch) out.push_back(text.substr(start));
  return out;
}

struct Year {
  std::int64_t value = 0;
  bool dual = false;
};

// A year 1 to 9999, or a dual year such as 1750/51 or 1750/1751 (the later
// year; only a first year below 1752 makes one).
std::optional<Year> year(std::string_view word) {
  const std::size_t slash = word.empty() ? kNoMatch : word.find('/', 1);
  if (slash == kNoMatch) {
    const auto n = digitsValue(word);
    if (!n || *n < 1 || *n > 9999) return std::nullopt;
    return Year{*n, false};
  }
  const auto first = digitsValue(word.substr(0, slash));
  const std::string_view secondText = word.substr(slash + 1);
  const auto written = digitsValue(secondText);
  // Only a first year below 1752 can be dual, so the sums below cannot overflow.
  if (!first || !written || *first < 1 || *first >= 1752) return std::nullopt;
  std::int64_t second = *written;
  if (secondText.size() <= 2) {
    second = (*first + 1) / 100 * 100 + *written;
    if (second < *first) second += 100;
  }
  if (second != *first + 1) return std::nullopt;
  return Year{second, true};
}

// A day 1 to 31, one or two digits with an optional ordinal ending ("3RD").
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
  if (base::codePointCount(name) <= 2) return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (name.compare(0, 3, kMonths[i], 0, 3) != 0) continue;
    if (name.size() == 3 || name == kMonths[i] || (i == 8 && name == "SEPT")) return static_cast<std::int64_t>(i + 1);
    return std::nullopt;
  }
  return std::nullopt;
}

// The text after the first blank, trimmed; "" when no blank follows the first character.
std::string_view afterWord(std::string_view text) {
  const std::size_t blank = text.empty() ? kNoMatch : text.find(' ', 1);
  if (blank == kNoMatch) return {};
  return base::trimView(text.substr(blank + 1));
}

// Where a date came from and how its block is finished.
struct Finish {
  std::string_view calendar;  // from an escape, or "" to decide
  std::string_view form;
  std::string value;
  std::string earliest;
  std::string latest;
  std::int64_t tolerance = 0;
  bool dual = false;
  bool phrase = false;
};

std::string finish(const Finish& f, std::string_view asWritten, DateCtx& context, std::vector<std::string>& notes) {
  std::string_view calendar = f.calendar;
  bool asWrittenDue = false;
  if (calendar.empty()) {
    if (f.dual) {
      calendar = "julian";
      ++context.dualDated;
      asWrittenDue = true;
      notes.emplace_back("a dual year: the file's own evidence that its year began other than on 1 January");
    } else {
      calendar = "gregorian";
      ++context.assumedGregorian;
    }
  }
  if (calendar == "regnal" || calendar == "unknown") asWrittenDue = true;
  std::string body = "calendar :";
  body += calendar;
  body += ", form :";
  body += f.form;
  if (f.form == "between") {
    body += ", earliest " + f.earliest + ", latest " + f.latest;
  } else {
    body += ", value " + f.value;
  }
  if (f.tolerance > 0) body += ", within years " + base::formatInt(f.tolerance);
  if (asWrittenDue || f.phrase) body += ", as-written " + quote(asWritten);
  return body;
}

// The body of a text read as no date at all (a phrase, or words the grammar
// does not cover).
std::string vague(std::string_view calendar, std::int64_t tolerance, std::string_view asWritten) {
  std::string body = "calendar :";
  body += calendar.empty() ? std::string_view("unknown") : calendar;
  body += ", form :about, value 0, within years " + base::formatInt(tolerance) + ", as-written " + quote(asWritten);
  return body;
}

// A span "<from><separator><to>" with both halves plain dates.
std::optional<std::pair<Simple, Simple>> span(std::string_view part, std::string_view separator) {
  const auto [at, length] = findUpper(part, separator);
  if (at == kNoMatch) return std::nullopt;
  Simple from = simple(part.substr(0, at));
  Simple to = simple(part.substr(at + length));
  if (from.text.empty() || to.text.empty()) return std::nullopt;
  return std::pair{std::move(from), std::move(to)};
}

enum class Keyword { about, estimated, calculated, before, after, between, fromTo, to };

// The body a leading keyword gives, or nothing when no keyword leads or the
// words after it are no date.
std::optional<std::string> keywordDate(std::string_view rest, std::string_view calendar, std::string_view asWritten,
                                       DateCtx& context, std::vector<std::string>& notes) {
  struct Word {
    std::string_view word;
    Keyword keyword;
  };
  static constexpr Word kWords[] = {
      {"ABT ", Keyword::about},       {"ABOUT ", Keyword::about},  {"EST ", Keyword::estimated},
      {"CAL ", Keyword::calculated},  {"BEF ", Keyword::before},   {"BEFORE ", Keyword::before},
      {"AFT ", Keyword::after},       {"AFTER ", Keyword::after},  {"BET ", Keyword::between},
      {"BETWEEN ", Keyword::between}, {"FROM ", Keyword::fromTo},  {"TO ", Keyword::to},
  };
  const Word* found = nullptr;
  for (const Word& w : kWords) {
    if (upperPrefix(rest, w.word) != kNoMatch) {
      found = &w;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::string_view part = afterWord(rest);

  Finish f;
  f.calendar = calendar;
  const auto single = [&](std::string_view form) {
    Simple s = simple(part);
    if (s.text.empty()) return false;
    f.form = form;
    f.value = std::move(s.text);
    f.dual = s.dualYear;
    return true;
  };
  const auto between = [&](std::string_view separator) {
    auto halves = span(part, separator);
    if (!halves) return false;
    f.form = "between";
    f.earliest = std::move(halves->first.text);
    f.latest = std::move(halves->second.text);
    f.dual = halves->first.dualYear || halves->second.dualYear;
    return true;
  };

  bool derived = false;
  switch (found->keyword) {
    case Keyword::about:
    case Keyword::estimated:
      if (!single("about")) return std::nullopt;
      f.tolerance = context.abtYears;
      ++context.approximated;
      derived = found->keyword == Keyword::estimated;
      break;
    case Keyword::calculated:
      if (!single("in")) return std::nullopt;
      derived = true;
      break;
    case Keyword::before:
    case Keyword::to:
      if (!single("before")) return std::nullopt;
      break;
    case Keyword::after:
      if (!single("after")) return std::nullopt;
      break;
    case Keyword::between:
      if (!between(" AND ")) return std::nullopt;
      break;
    case Keyword::fromTo:
      if (between(" TO ")) {
        notes.emplace_back("a FROM-TO span on an event, imported as the interval it denotes");
      } else if (!single("after")) {
        return std::nullopt;
      }
      break;
  }
  std::string body = finish(f, asWritten, context, notes);
  if (derived) {
    notes.emplace_back("the file says this date was computed and does not say from what");
    if (!context.recordKey.empty()) body += ", derived-from -> @record/" + context.recordKey;
  }
  return body;
}

struct Escape {
  std::string_view prefix;
  std::string_view calendar;
};

constexpr Escape kEscapes[] = {
    {"@#DGREGORIAN@", "gregorian"}, {"@#DJULIAN@", "julian"},   {"@#DHEBREW@", "hebrew"},
    {"@#DFRENCH R@", "french-republican"}, {"@#DROMAN@", "regnal"}, {"@#DUNKNOWN@", "unknown"},
    {"GREGORIAN ", "gregorian"},    {"JULIAN ", "julian"},      {"HEBREW ", "hebrew"},
    {"FRENCH_R ", "french-republican"},
};

// Reads "^(\d{1,2}):(\d{2})(?::(\d{2})(\.\d+)?)?(Z)?$" and gives the time of
// day as written into a date value: "HH:MM:SS", the fraction and the "Z".
std::optional<std::string> timeOfDay(std::string_view t) {
  std::size_t i = 0;
  const auto digitsAt = [&](std::size_t from) {
    std::size_t j = from;
    while (j < t.size() && isAsciiDigit(t[j])) ++j;
    return j - from;
  };
  const std::size_t hours = digitsAt(0);
  if (hours < 1 || hours > 2 || hours >= t.size() || t[hours] != ':') return std::nullopt;
  i = hours + 1;
  if (digitsAt(i) != 2) return std::nullopt;
  std::string out(2 - hours, '0');
  out += t.substr(0, hours);
  out += ':';
  out += t.substr(i, 2);
  i += 2;
  std::string seconds = "00";
  std::string_view fraction;
  if (i < t.size() && t[i] == ':') {
    if (digitsAt(i + 1) != 2) return std::nullopt;
    seconds = std::string(t.substr(i + 1, 2));
    i += 3;
    if (i < t.size() && t[i] == '.') {
      const std::size_t n = digitsAt(i + 1);
      if (n == 0) return std::nullopt;
      fraction = t.substr(i, n + 1);
      i += n + 1;
    }
  }
  std::string_view zone;
  if (i < t.size() && t[i] == 'Z') {
    zone = t.substr(i, 1);
    ++i;
  }
  if (i != t.size()) return std::nullopt;
  out += ':' + seconds;
  out += fraction;
  out += zone;
  return out;
}

bool isAsciiWordChar(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The length of "form :on, value dddd-dd-dd" at `at` followed by a word
// boundary, or 0.
std::size_t exactDateAt(std::string_view body, std::size_t at) {
  static constexpr std::string_view kLead = "form :on, value ";
  if (body.substr(at, kLead.size()) != kLead) return 0;
  const std::size_t d = at + kLead.size();
  if (d + 10 > body.size()) return 0;
  for (std::size_t k = 0; k < 10; ++k) {
    const char c = body[d + k];
    if ((k == 4 || k == 7) ? c != '-' : !isAsciiDigit(c)) return 0;
  }
  if (d + 10 < body.size() && isAsciiWordChar(body[d + 10])) return 0;
  return kLead.size() + 10;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string padYear(std::string_view text) {
  const auto n = base::parseInt64(text);
  return n ? base::formatIntPadded(*n, 4) : std::string(text);
}

Simple simple(std::string_view text) {
  const std::vector<std::string_view> parts = words(base::trimView(text));
  if (parts.size() == 1) {
    const auto y = year(parts[0]);
    if (!y) return {};
    return {base::formatInt(y->value), y->dual};
  }
  if (parts.size() == 2) {
    const auto m = month(parts[0]);
    const auto y = year(parts[1]);
    if (!m || !y) return {};
    return {base::formatIntPadded(y->value, 4) + "-" + base::formatIntPadded(*m, 2), y->dual};
  }
  if (parts.size() == 3) {
    auto d = day(parts[0]);
    auto m = d ? month(parts[1]) : std::nullopt;
    if (!d || !m) {
      m = month(parts[0]);
      d = m ? day(parts[1]) : std::nullopt;
    }
    const auto y = year(parts[2]);
    if (!d || !m || !y) return {};
    return {base::formatIntPadded(y->value, 4) + "-" + base::formatIntPadded(*m, 2) + "-" +
                base::formatIntPadded(*d, 2),
            y->dual};
  }
  return {};
}

std::optional<DateOut> date(std::string_view dateText, DateCtx& context) {
  const std::string_view text = base::trimView(dateText);
  if (text.empty()) return std::nullopt;
  DateOut out;

  std::string_view calendar;
  std::string_view rest = text;
  for (const Escape& escape : kEscapes) {
    const std::size_t n = upperPrefix(text, escape.prefix);
    if (n != kNoMatch) {
      calendar = escape.calendar;
      rest = base::trimView(text.substr(n));
      break;
    }
  }

  // An interpreted date: the date before the phrase, read as approximate.
  if (const std::size_t n = upperPrefix(rest, "INT "); n != kNoMatch) {
    rest = base::trimView(rest.substr(n));
    const std::size_t open = rest.find('(');
    const bool phrase = open != kNoMatch;
    if (phrase) rest = base::trimView(rest.substr(0, open));
    Simple s = simple(rest);
    if (!s.text.empty()) {
      Finish f{calendar, "about", std::move(s.text), {}, {}, context.abtYears, s.dualYear, phrase};
      out.text = finish(f, text, context, out.notes);
      return out;
    }
  }

  if (rest.starts_with('(')) {
    ++context.approximated;
    out.notes.emplace_back("a date phrase with no interpretation");
    out.text = vague(calendar, context.abtYears, text);
    return out;
  }

  if (auto body = keywordDate(rest, calendar, text, context, out.notes)) {
    out.text = std::move(*body);
    return out;
  }

  if (Simple s = simple(rest); !s.text.empty()) {
    const bool fullDate = std::count(s.text.begin(), s.text.end(), '-') == 2;
    Finish f{calendar, fullDate ? "on" : "in", std::move(s.text), {}, {}, 0, s.dualYear, false};
    out.text = finish(f, text, context, out.notes);
    return out;
  }

  ++context.unparseableDate;
  out.notes.emplace_back("a date phrase the GEDCOM grammar does not cover");
  out.text = vague(calendar, context.abtYears, text);
  return out;
}

std::optional<std::string> dateBlockBody(std::string_view dateText, std::int64_t withinYears) {
  DateCtx context;
  context.abtYears = withinYears;
  std::optional<DateOut> out = date(dateText, context);
  if (!out) return std::nullopt;
  return std::move(out->text);
}

std::pair<std::string, bool> withTime(std::string_view body, std::string_view timeText) {
  const std::optional<std::string> time = timeOfDay(base::trimView(timeText));
  if (!time) return {std::string(body), false};
  std::string out;
  bool added = false;
  std::size_t copied = 0;
  for (std::size_t at = body.find("form :on, value "); at != kNoMatch; at = body.find("form :on, value ", at)) {
    const std::size_t length = exactDateAt(body, at);
    if (length == 0) {
      ++at;
      continue;
    }
    out += body.substr(copied, at + length - copied);
    out += 'T';
    out += *time;
    copied = at + length;
    at = copied;
    added = true;
  }
  if (!added) return {std::string(body), false};
  out += body.substr(copied);
  return {std::move(out), true};
}

}  // namespace pvox_genealogy_dates
