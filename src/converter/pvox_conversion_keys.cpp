// Document keys made from GEDCOM identifiers and texts, the label, and the
// quoting of keys, symbols and texts in the built document.
#include <algorithm>
#include <array>

#include "base/numbers.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A word the format's lexer reads as a literal rather than a name, in any case.
bool readsAsLiteral(std::string_view word) {
  if (word.size() < 3 || word.size() > 5) return false;
  // Every literal begins with one of these letters or "-".
  const char first = lowerAscii(word.front());
  if (first != 't' && first != 'f' && first != 'n' && first != 'i' && first != '-') return false;
  char lower[5];
  for (std::size_t i = 0; i < word.size(); ++i) lower[i] = lowerAscii(word[i]);
  const std::string_view text(lower, word.size());
  return text == "true" || text == "false" || text == "null" || text == "nan" || text == "inf" || text == "-inf";
}

// A name that can stand bare: a lower-case ASCII letter, then letters,
// digits and "-", and no literal.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  // The bytes a plain name is made of: a-z, 0-9 and "-".
  static constexpr std::array<bool, 256> kNameByte = [] {
    std::array<bool, 256> bytes{};
    for (int c = 'a'; c <= 'z'; ++c) bytes[c] = true;
    for (int c = '0'; c <= '9'; ++c) bytes[c] = true;
    bytes['-'] = true;
    return bytes;
  }();
  const bool plain = std::all_of(name.begin(), name.end(),
                                 [](char c) { return kNameByte[static_cast<unsigned char>(c)]; });
  return plain && !readsAsLiteral(name);
}

}  // namespace

std::string_view trimRune(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string key(std::string_view text) {
  const std::string_view trimmed = trimRune(text, '@');
  const bool ascii =
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lower = ascii ? std::string(trimmed) : base::toLowerFull(trimmed);
  std::string out;
  out.reserve(lower.size());
  bool gap = false;
  for (char c : lower) {
    c = lowerAscii(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      out.push_back(c);
    } else {
      gap = true;
    }
  }
  if (out.empty() || out.front() < '0' || out.front() > '9') return out;
  std::string prefixed = "n";
  prefixed += out;
  return prefixed;
}

std::string defaultLabel(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  std::string_view stem = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  if (stem.ends_with(".ged")) stem.remove_suffix(4);
  if (stem.ends_with(".GED")) stem.remove_suffix(4);
  return "genealogy/" + key(stem) + "/v0";
}

std::string isoDate(const CalendarDate& date) {
  return base::formatIntPadded(date.year, 4) + "-" + base::formatIntPadded(date.month, 2) + "-" +
         base::formatIntPadded(date.day, 2);
}

std::string q(std::string_view text) { return pvox_genealogy_dates::quote(text); }

std::string keyText(std::string_view name) { return isPlainName(name) ? std::string(name) : q(name); }

// `q` never gives back its text: the quotes are added.
bool plainKey(std::string_view name) { return isPlainName(name); }

std::string symbolText(std::string_view name) {
  std::string out = ":";
  out += keyText(name);
  return out;
}

std::string UniqueKeys::give(std::string key) {
  while (!given_.insert(key)) key += "-x";
  return key;
}

}  // namespace pvox_genealogy_service
