/*
 * Turns file bytes of several encodings into UTF-8. `decodeText` looks for a byte-order mark, then
 * tests for well-formed UTF-8, and only then scans the GEDCOM header for a declared character set
 * to pick a decoder. The single-byte code pages share a lookup table filled through ICU on first
 * use, while ANSEL has its own tables and a pass that moves combining marks behind their letters.
 * Bytes or units with no meaning become a replacement character or a fallback value, so decoding
 * carries on to the end.
 */
#include "base/text_decoding.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>

#include <array>
#include <cstdint>
#include <memory>

#include "base/utf8.h"

namespace base {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// `substr` clamps to the text's length, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// ---- single-byte character sets ----

// The code point of each byte of a single-byte character set, as ICU's
// converter `name` gives it; a byte the converter cannot map stays 0 (only
// byte 0 itself maps to 0), and `fallback` then decides.
using ByteTable = std::array<char32_t, 256>;

ByteTable icuByteTable(const char* name, char32_t (*fallback)(unsigned char)) {
  ByteTable table{};
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (converter != nullptr && U_SUCCESS(status)) {
    // Without this callback ICU would substitute U+FFFD for an unmappable byte and report success.
    // Stopping makes the conversion fail, which leaves the entry 0 for the fallback.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  for (int byte = 1; byte < 256; ++byte) {
    if (converter != nullptr && U_SUCCESS(status)) {
      const char in = static_cast<char>(byte);
      UChar out[4];
      // A fresh status for each byte: ICU functions do nothing when handed a failed status, so one
      // unmapped byte would otherwise spoil those after it. The reset likewise drops what a failed
      // byte left in the converter.
      UErrorCode step = U_ZERO_ERROR;
      ucnv_reset(converter);
      const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &step);
      if (U_SUCCESS(step) && length == 1) table[static_cast<std::size_t>(byte)] = out[0];
    }
    // This also covers a converter that could not be opened: the fallback then fills entries 1 to
    // 255.
    if (table[static_cast<std::size_t>(byte)] == 0) {
      table[static_cast<std::size_t>(byte)] = fallback(static_cast<unsigned char>(byte));
    }
  }
  if (converter != nullptr) ucnv_close(converter);
  return table;
}

// The byte value is the code point: 0x81 gives U+0081.
char32_t latin1(unsigned char byte) { return byte; }

std::string decodeWithTable(std::string_view bytes, const ByteTable& table) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII bypasses the table, so only the entries from 0x80 up affect the output.
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      appendUtf8(out, table[byte]);
    }
  }
  return out;
}

// ---- ANSEL ----

// The spacing characters of ANSEL (ANSI Z39.47 with the MARC-8 and GEDCOM
// additions) from 0xA1 to 0xCF; 0 where ANSEL defines none.
constexpr char32_t kAnselSpacing[0xD0 - 0xA0] = {
    0,       0x0141, 0x00D8, 0x0110, 0x00DE, 0x00C6, 0x0152, 0x02B9,  // A0-A7
    0x00B7,  0x266D, 0x00AE, 0x00B1, 0x01A0, 0x01AF, 0x02BC, 0,       // A8-AF
    0x02BB,  0x0142, 0x00F8, 0x0111, 0x00FE, 0x00E6, 0x0153, 0x02BA,  // B0-B7
    0x0131,  0x00A3, 0x00F0, 0,      0x01A1, 0x01B0, 0x25A1, 0x25A0,  // B8-BF
    0x00B0,  0x2113, 0x2117, 0x00A9, 0x266F, 0x00BF, 0x00A1, 0x00DF,  // C0-C7
    0x20AC,  0,      0,      0,      0,      0x0065, 0x006F, 0x00DF,  // C8-CF
};

// The combining marks of ANSEL from 0xE0 to 0xFE; 0 where ANSEL defines none.
constexpr char32_t kAnselCombining[0xFF - 0xE0] = {
    0x0309, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,  // E0-E7
    0x0308, 0x030C, 0x030A, 0xFE20, 0xFE21, 0x0315, 0x030B, 0x0310,  // E8-EF
    0x0327, 0x0328, 0x0323, 0x0324, 0x0325, 0x0333, 0x0332, 0x0326,  // F0-F7
    0x031C, 0x032E, 0xFE22, 0xFE23, 0,      0,      0x0313,          // F8-FE
};

// The GEDCOM "midline" letters (0xCD, 0xCE) are the letter with a short
// stroke through it.
constexpr char32_t kMidlineStroke = 0x0335;

// The bounds keep the index within the 31 entries; 0xFF lies outside. The undefined 0xFC and 0xFD
// return 0 just like bytes that are no marks, and `decodeAnsel` then writes U+FFFD for them.
char32_t anselCombining(unsigned char byte) { return byte >= 0xE0 && byte < 0xFF ? kAnselCombining[byte - 0xE0] : 0; }

// A character a combining mark may stand on: anything but a control.
bool canCarryMarks(unsigned char byte) { return byte >= 0x20 && byte != 0x7F; }

// If ICU fails, the text comes back uncomposed, with its marks still in place after their letters.
std::string composeNfc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return text;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2 + bytes.size() / 4);
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char32_t unit = unitAt(i);
    i += 2;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. When the second unit is no low
    // surrogate, `i` stays in front of it, so it is decoded on its own in the next round.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
      const char32_t low = unitAt(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // An unpaired surrogate is written as U+FFFD by `appendUtf8`.
    appendUtf8(out, unit);
  }
  // An odd byte count leaves one byte that forms no unit.
  if (i < bytes.size()) appendUtf8(out, kReplacementCharacter);
  return out;
}

// Marks are held back until a base character has been written, then follow it in the order read.
// The bytes E2 65 become "e" and U+0301, which composition turns into U+00E9. Composition runs
// only if a mark or a midline stroke was written.
std::string decodeAnsel(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  // Marks read since the last base character, waiting for the next one.
  std::u32string marks;
  bool anyMark = false;
  // Each waiting mark becomes one U+FFFD, so the loss stays visible.
  const auto flushOrphans = [&] {
    for (std::size_t k = 0; k < marks.size(); ++k) appendUtf8(out, kReplacementCharacter);
    marks.clear();
  };
  const auto placeMarks = [&] {
    for (const char32_t mark : marks) appendUtf8(out, mark);
    anyMark = anyMark || !marks.empty();
    marks.clear();
  };
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      // The flush comes before the control is written, so the replacements stand where the marks
      // were and a mark at the end of a line does not pass to the next line's first letter.
      // `placeMarks` then finds nothing waiting.
      if (!canCarryMarks(byte)) flushOrphans();
      out.push_back(c);
      placeMarks();
      continue;
    }
    if (const char32_t mark = anselCombining(byte); mark != 0) {
      marks.push_back(mark);
      continue;
    }
    const char32_t spacing = byte >= 0xA0 && byte < 0xD0 ? kAnselSpacing[byte - 0xA0] : 0;
    // An undefined byte cannot carry marks, so those waiting are replaced ahead of it.
    if (spacing == 0) {
      flushOrphans();
      appendUtf8(out, kReplacementCharacter);
      continue;
    }
    appendUtf8(out, spacing);
    // The stroke goes directly after its letter, before any waiting marks.
    if (byte == 0xCD || byte == 0xCE) {
      appendUtf8(out, kMidlineStroke);
      anyMark = true;
    }
    placeMarks();
  }
  // Marks at the end of the input have no base left to come.
  flushOrphans();
  return anyMark ? composeNfc(out) : out;
}

std::string decodeCodePage437(std::string_view bytes) {
  // Built on the first call; C++ makes the initialisation of a local static thread-safe, and the
  // table is only read afterwards.
  static const ByteTable table = icuByteTable("ibm-437", latin1);
  return decodeWithTable(bytes, table);
}

std::string decodeWindows1252(std::string_view bytes) {
  // ICU leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unmapped; they read as Latin-1.
  static const ByteTable table = icuByteTable("windows-1252", latin1);
  return decodeWithTable(bytes, table);
}

// Walks the lines as level, blank, tag and value, and stops at the end of the first record. "0
// HEAD" followed by "1 CHAR ANSEL" gives "ANSEL".
std::string declaredCharacterSet(std::string_view bytes) {
  if (startsWith(bytes, kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  bool first = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    std::string_view line = bytes.substr(pos, end - pos);
    // Either line-end character ends a line, so CR LF produces an extra empty line, which is
    // skipped below.
    pos = end + 1;
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.remove_prefix(start);
    if (line.empty()) continue;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // Lines that do not start with a number and a blank are passed over, even ahead of the header.
    if (digits == 0) continue;
    const std::string_view level = line.substr(0, digits);
    std::string_view rest = line.substr(digits);
    if (rest.empty() || rest.front() != ' ') continue;
    rest.remove_prefix(1);
    const std::size_t blank = rest.find(' ');
    const std::string_view tag = rest.substr(0, blank);
    // The first numbered line must open the header; otherwise the bytes declare nothing.
    if (first) {
      if (level != "0" || tag != "HEAD") return {};
      first = false;
      continue;
    }
    // The next level 0 line closes the header, so a CHAR line in a later record is not taken.
    if (level == "0") return {};
    if (level == "1" && tag == "CHAR") {
      std::string_view value = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
  }
  return {};
}

std::string decodeText(std::string_view bytes) {
  if (startsWith(bytes, "\xFF\xFE")) return decodeUtf16(bytes.substr(2), false);
  if (startsWith(bytes, "\xFE\xFF")) return decodeUtf16(bytes.substr(2), true);
  if (startsWith(bytes, kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  // Validity outranks the declaration: a pure ASCII file that declares ANSEL is returned
  // unchanged.
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string charset = declaredCharacterSet(bytes);
  // Folds ASCII letters to upper case, so "ansel" is matched as well.
  for (char& c : charset) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (charset == "ANSEL") return decodeAnsel(bytes);
  if (charset == "IBMPC") return decodeCodePage437(bytes);
  return decodeWindows1252(bytes);
}

std::string decodeText(std::string&& bytes) {
  std::string_view view(bytes);
  // Passing the view selects the other overload, which decodes into a new string.
  if (startsWith(view, "\xFF\xFE") || startsWith(view, "\xFE\xFF")) return decodeText(view);
  const std::size_t mark = startsWith(view, kUtf8Mark) ? kUtf8Mark.size() : 0;
  if (!isValidUtf8(view.substr(mark))) return decodeText(view);
  // `view` must not be used after this move. The mark's length was taken before it, and erasing
  // the mark shifts the text within the same buffer.
  std::string text = std::move(bytes);
  text.erase(0, mark);
  return text;
}

}  // namespace base
