/*
 * Turns free text into two forms: a display form with capitalised words, and an ASCII key by which
 * names can be compared. For the key, ASCII input goes straight to a final filter, while other
 * input first passes through one shared ICU transliterator; both then keep only a–z and 0–9. The
 * transliterator and its cache of Han readings share a single mutex, taken for each piece of text
 * and not for a whole name. The capitaliser does not touch that shared state and walks the text
 * code point by code point.
 */
#include "tools/tree_merge_text.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace tree_merge_text {

namespace {

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool isWordCharacter(char32_t cp) { return cp == U'_' || base::isLetterNumberOrMark(cp); }

// The one transliterator of names, created on first use (creating it is
// costly) and shared; its use is serialised.
class NameTransliterator {
 public:
  NameTransliterator() {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance returns a pointer the caller owns, so the unique_ptr takes it at once. A null
    // transliterator_ is what makes transform fall back to plain lower-casing.
    transliterator_.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; Lower"), UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.reset();
  }

  // The text in Latin, then ASCII, lower-cased; when ICU lacks the transform,
  // only lower-cased. Han characters are read one at a time and their
  // readings kept (the transform reads them one by one anyway, and reading
  // a Han character costs a hundred times more than a letter); every other
  // run of text goes through the transform whole.
  std::string fold(std::string_view text) const {
    std::string out;
    std::size_t runStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t start = pos;
      const char32_t cp = base::decodeUtf8(text, pos);
      UErrorCode status = U_ZERO_ERROR;
      // Any other character just lets the run that began at runStart grow; a Han character closes
      // it. "ab王c" is handled as "ab", the reading of 王, and then "c" by the call after the loop.
      if (uscript_getScript(static_cast<UChar32>(cp), &status) != USCRIPT_HAN) continue;
      out += transform(text.substr(runStart, start - runStart));
      out += hanReading(cp, text.substr(start, pos - start));
      runStart = pos;
    }
    out += transform(text.substr(runStart));
    return out;
  }

 private:
  std::string transform(std::string_view text) const {
    if (text.empty()) return {};
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (transliterator_) {
      // The lock covers the ICU call alone, since the conversions from and to UTF-8 work on
      // locals.
      const std::lock_guard<std::mutex> lock(mutex_);
      transliterator_->transliterate(unicode);
    } else {
      unicode.toLower(icu::Locale::getRoot());
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
  }

  // transform takes the same non-recursive mutex, so the lookup's lock must end before transform
  // is called; hence the inner block. Two threads may both miss and compute the same character:
  // emplace keeps the first entry and both return a copy of it.
  std::string hanReading(char32_t cp, std::string_view character) const {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (const auto it = hanReadings_.find(cp); it != hanReadings_.end()) return it->second;
    }
    std::string reading = transform(character);
    const std::lock_guard<std::mutex> lock(mutex_);
    return hanReadings_.emplace(cp, std::move(reading)).first->second;
  }

  std::unique_ptr<icu::Transliterator> transliterator_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, std::string> hanReadings_;
};

const NameTransliterator& nameTransliterator() {
  // A local static is initialised once even when threads race for the first call.
  static const NameTransliterator instance;
  return instance;
}

}  // namespace

std::string toPascalCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t cp = base::decodeUtf8(text, next);
    if (!isWordCharacter(cp)) {
      out.append(text.substr(pos, next - pos));
      pos = next;
      continue;
    }
    // A run of word characters: letters with their marks, digits, "_".
    const std::size_t start = pos;
    const std::size_t firstEnd = next;
    bool capitalise = true;
    while (pos < text.size()) {
      std::size_t after = pos;
      const char32_t c = base::decodeUtf8(text, after);
      if (!isWordCharacter(c)) break;
      // One digit or "_" turns capitalising off for the whole run, but the loop goes on to find
      // the run's end: "abc_d" is copied as it is.
      if (c == U'_' || base::isNumber(c)) capitalise = false;
      pos = after;
    }
    const std::string_view run = text.substr(start, pos - start);
    if (!capitalise || base::isMark(cp)) {
      out.append(run);
      continue;
    }
    const std::string_view first = text.substr(start, firstEnd - start);
    const std::string_view rest = text.substr(firstEnd, pos - firstEnd);
    // ASCII runs are mapped byte by byte, so "mcDONALD" becomes "Mcdonald".
    if (isAscii(run)) {
      out.push_back(static_cast<char>(first[0] >= 'a' && first[0] <= 'z' ? first[0] - 'a' + 'A' : first[0]));
      for (const char c : rest) out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else {
      out += base::toUpperFull(first);
      out += base::toLowerFull(rest);
    }
  }
  return out;
}

std::string canonicalName(std::string_view name) {
  std::string folded;
  if (isAscii(name)) {
    folded.assign(name);
  } else {
    folded = nameTransliterator().fold(name);
  }
  std::string out;
  out.reserve(folded.size());
  for (char c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Bytes of non-ASCII characters fall outside both ranges and are dropped with spaces and
    // punctuation: "O'Neill 2" gives "oneill2". A name with nothing to keep gives an empty key, so
    // callers must expect one.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string trimmed(std::string_view text) { return base::trim(text); }

}  // namespace tree_merge_text
