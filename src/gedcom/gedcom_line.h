#pragma once
// One GEDCOM line split into its parts, shared by the GEDCOM reader and writer.
// Internal to the GEDCOM reader and writer; views point into the text the line came from.
#include <cstdint>
#include <string_view>

#include "base/numbers.h"
#include "base/text.h"

namespace gedcom_line {

struct GedcomLine {
  std::int64_t level = 0;
  // The cross-reference id before the tag, delimiters included; empty when none.
  std::string_view xref;
  std::string_view tag;
  // Everything after the tag's blank, untouched.
  std::string_view value;
  // The whole line without its leading blanks and tabs.
  std::string_view raw;
};

inline bool isAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `trimView` for text whose edges need looking at.
inline std::string_view trimEdges(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isAsciiWhiteSpace(text[begin])) ++begin;
  while (end > begin && isAsciiWhiteSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  if (!text.empty() &&
      (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80)) {
    return base::trimView(text);
  }
  return text;
}

// `base::trimView` with fast paths for ASCII edges: text that starts and ends
// with a visible ASCII character is returned as it is.
inline std::string_view trimView(std::string_view text) {
  const auto visibleAscii = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  if (!text.empty() && visibleAscii(text.front()) && visibleAscii(text.back())) return text;
  return trimEdges(text);
}

// The line's level: an integer with an optional sign, white space around it allowed.
inline bool readLevel(std::string_view text, std::int64_t& level) {
  if (!text.empty() && text.size() <= 18) {
    std::int64_t value = 0;
    bool digits = true;
    for (const char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (digits) {
      level = value;
      return true;
    }
  }
  const auto parsed = base::parseInt64(trimView(text));
  if (!parsed) return false;
  level = *parsed;
  return true;
}

// The first `c` in `text` from `from` on, or npos. Searches here are short
// (a level, an id, a tag), where a plain loop beats a library call.
inline std::size_t findChar(std::string_view text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Splits one physical line (no line terminator); false when the line cannot
// be read: nothing but white space, no blank, or no level number before it.
inline bool tokenize(std::string_view physical, GedcomLine& line) {
  std::size_t start = 0;
  while (start < physical.size() && (physical[start] == ' ' || physical[start] == '\t')) ++start;
  const std::string_view raw = physical.substr(start);
  const std::size_t blank = findChar(raw, ' ');
  if (blank == std::string_view::npos) return false;
  if (!readLevel(raw.substr(0, blank), line.level)) return false;
  std::string_view rest = raw.substr(blank + 1);
  line.xref = {};
  if (!rest.empty() && rest.front() == '@') {
    const std::size_t close = findChar(rest, '@', 1);
    if (close != std::string_view::npos) {
      line.xref = rest.substr(0, close + 1);
      rest.remove_prefix(close + 1);
      std::size_t skip = 0;
      while (skip < rest.size() && (rest[skip] == ' ' || rest[skip] == '\t')) ++skip;
      rest.remove_prefix(skip);
    }
  }
  const std::size_t tagEnd = findChar(rest, ' ');
  if (tagEnd == std::string_view::npos) {
    line.tag = trimView(rest);
    line.value = {};
  } else {
    line.tag = trimView(rest.substr(0, tagEnd));
    line.value = rest.substr(tagEnd + 1);
  }
  line.raw = raw;
  return true;
}

}  // namespace gedcom_line
