// The canonical text of an assembled document, written piece by piece.
//
// Formatting the parse of the whole built text would hold the text, its
// value tree and the canonical text at once, and the tree alone is many times
// the text. The format library's layout of a value depends only on the value
// and its indent, with one exception: the entries of a block share a key
// column, the width of their widest key when that is at most 16. So the frame
// is formatted with one small stand-in entry in place of each section's body,
// and each section is formatted on its own, inside a two-level wrapper that
// gives its entries the indent they have in the document:
//   %pelvox 0 <label>
//
//   g {
//     s {
//       <entries>
//     }
//   }
// A section of one piece is formatted whole; a larger one piece by piece.
// Each piece then sees only its own keys: it is read once and formatted with
// its own key column, and its keys give the section's column (and its
// repeated keys); a piece whose column differs from the section's is
// formatted again from its formatted text (format∘parse is idempotent) with
// an entry first whose key is exactly as wide as the section's column, and
// that entry's line is dropped from the output.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/numbers.h"
#include "base/ordered_map.h"
#include "base/utf8.h"
#include "converter/pvox_conversion.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"

namespace pvox_genealogy_service {

void releaseFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

namespace {

// Counts the bytes of built text and values released while the document is
// written, and hands the free pages back each time another 64 MiB is free:
// the written text grows into fresh pages meanwhile, so the built text it
// replaces should not stay resident beside it.
class Releases {
 public:
  void add(std::size_t bytes) {
    freed_ += bytes;
    if (freed_ >= kEvery) {
      releaseFreePages();
      freed_ = 0;
    }
  }

 private:
  static constexpr std::size_t kEvery = std::size_t{64} << 20;
  std::size_t freed_ = 0;
};

// The widest key column the format library lays out (wider keys: none).
constexpr std::size_t kKeyColumnLimit = 16;

std::size_t linesIn(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::size_t linesIn(const Assembled::Section& section) {
  std::size_t lines = 0;
  for (const std::string& piece : section.pieces) lines += linesIn(piece);
  return lines;
}

// The width of a key as the format library writes it, in code points.
std::size_t keyWidth(const std::string& key) {
  if (plainKey(key)) return key.size();
  // Any other key: measured from the formatter's own one-line form,
  // "{ <key> 0 }".
  const std::string text = pelvox::formatValue(
      pelvox::mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{pelvox::MapEntry(key, pelvox::mk<pelvox::UInt>(0))}));
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width - 6;
}

// The block or list value of the section "s" in a parsed wrapper.
const pelvox::UValue& wrapped(const pelvox::PelvoxDocument& document) {
  const auto* root = pelvox::as<pelvox::UMap>(document.body);
  const pelvox::UMap* outer = root && root->size() == 1 ? pelvox::as<pelvox::UMap>(root->entries()[0].value) : nullptr;
  if (!outer || outer->size() != 1) throw std::logic_error("a section's wrapper did not read back as written");
  return *outer->entries()[0].value;
}

// A directly written value's stand-in that is not where and as the writer
// expects.
[[noreturn]] void mislaid() {
  throw DirectValues::Mislaid("a directly written value's stand-in was not laid out as expected");
}

// The index a stand-in names, when it is one not yet written.
std::uint64_t standInIndex(std::string_view digits, const DirectValues& direct, const std::vector<bool>& written) {
  const std::optional<std::uint64_t> index = base::parseUInt64(digits);
  if (!index || *index >= direct.size() || written[*index]) mislaid();
  return *index;
}

// Appends value `index` laid out at `indent` (its first line's indent already
// written) and counts it in `written`. A value may hold stand-ins of values
// made before it (an event's evidence items), each alone on a line of its
// own: each is written in its place as the value is laid out. A chunk of
// values is released once all its values are written.
void writeValue(std::string& out, std::uint64_t index, std::size_t indent, DirectValues& direct,
                std::vector<bool>& written, std::vector<std::size_t>& pending, Releases& releases) {
  written[index] = true;
  const DirectValues::Span& span = direct.spans[index];
  const std::size_t chunk = span.chunk;
  const std::string_view value = std::string_view(direct.chunks[chunk]).substr(span.begin, span.end - span.begin);
  if (value.starts_with(DirectValues::kShortEvidence) || value.starts_with(DirectValues::kPackedEvidence) ||
      value.starts_with(DirectValues::kShortCitation) || value.find(DirectValues::kMark) == std::string_view::npos) {
    direct.write(out, index, indent);
  } else {
    // Line by line, as `DirectValues::write` lays them out: each further
    // line after a NUL and the byte of its indent beyond the first line's.
    std::size_t from = 0;
    std::size_t lineIndent = indent;
    while (true) {
      const std::size_t end = value.find('\0', from);
      const std::string_view line = value.substr(from, end == std::string_view::npos ? end : end - from);
      // A stand-in: "<mark><index><mark>" and a line feed, quoted, the
      // closing quote at the head of the next line.
      if (line.size() > 1 && line[0] == '"' && line[1] == DirectValues::kMark) {
        const std::size_t secondMark = line.find(DirectValues::kMark, 2);
        if (secondMark == std::string_view::npos || line.substr(secondMark) != std::string_view("\x1f\n\"", 3)) {
          mislaid();
        }
        const std::uint64_t inner = standInIndex(line.substr(2, secondMark - 2), direct, written);
        writeValue(out, inner, lineIndent, direct, written, pending, releases);
      } else {
        if (line.find(DirectValues::kMark) != std::string_view::npos) mislaid();
        out += line;
      }
      if (end == std::string_view::npos) break;
      lineIndent = indent + static_cast<unsigned char>(value[end + 1]);
      out += '\n';
      out.append(lineIndent, ' ');
      from = end + 2;
    }
  }
  if (--pending[chunk] == 0) {
    releases.add(direct.chunks[chunk].capacity());
    std::string().swap(direct.chunks[chunk]);
  }
}

// Appends a formatted text with every stand-in of a direct value replaced
// by the value; counts the values written in `written`. A document has
// direct values only when no other text of it holds the mark, so each mark
// then begins a stand-in, alone on its line; in a document without them, the
// mark is a character of its texts, written as it is.
void appendResolved(std::string& out, std::string_view text, DirectValues& direct, std::vector<bool>& written,
                    std::vector<std::size_t>& pending, Releases& releases) {
  if (direct.size() == 0) {
    out.append(text);
    return;
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t mark = text.find(DirectValues::kMark, from);
    if (mark == std::string_view::npos) break;
    // The stand-in: "<mark><index><mark>" and a line feed, quoted; it ends
    // its line (the closing quote stands alone on the next).
    const std::size_t quote = mark - 1;
    const std::size_t newline = mark > 0 ? text.rfind('\n', quote) : std::string_view::npos;
    const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t indent = 0;
    while (lineStart + indent < quote && text[lineStart + indent] == ' ') ++indent;
    const std::size_t digits = mark + 1;
    const std::size_t secondMark = text.find(DirectValues::kMark, digits);
    const std::size_t close = secondMark == std::string_view::npos ? secondMark : secondMark + 2;
    if (!(mark > 0 && text[quote] == '"' && close < text.size() && text[secondMark + 1] == '\n' && text[close] == '"' &&
          (close + 1 == text.size() || text[close + 1] == '\n'))) {
      mislaid();
    }
    const std::uint64_t index = standInIndex(text.substr(digits, secondMark - digits), direct, written);
    out.append(text, from, quote - from);
    writeValue(out, index, indent, direct, written, pending, releases);
    from = close + 1;
  }
  out.append(text, from);
}

// A key column as the format library applies it: none when wider than it
// lays out.
std::size_t effectiveColumn(std::size_t column) { return column > kKeyColumnLimit ? 0 : column; }

// An entry whose key sets a block's key column to `column` (0: none).
std::string dummyFor(std::size_t column) {
  return "    " + std::string(column == 0 ? kKeyColumnLimit + 1 : column, 'z') + " 0\n";
}

// The key column a section's built text promises: the widest plain key at
// the head of a line at the entries' indent. Only a promise: a quoted key or
// a line of a text that spans lines is not read as written, so the column is
// checked against the keys the pieces read back with.
std::size_t promisedColumn(const std::vector<std::string>& pieces) {
  std::size_t widest = 0;
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at < piece.size();) {
      std::size_t end = piece.find('\n', at);
      if (end == std::string::npos) end = piece.size();
      const std::string_view line = std::string_view(piece).substr(at, end - at);
      if (line.size() > 4 && line.starts_with("    ") && line[4] != ' ') {
        const std::string_view key = line.substr(4, line.find(' ', 4) - 4);
        if (key.size() > widest && plainKey(key)) widest = key.size();
      }
      at = end + 1;
    }
  }
  return widest;
}

class Writer {
 public:
  Writer(std::string label, DirectValues& direct)
      : head_("%pelvox 0 " + std::move(label) + "\n\n"),
        direct_(direct),
        written_(direct.size()),
        pending_(direct.chunks.size()) {
    for (const DirectValues::Span& span : direct.spans) ++pending_[span.chunk];
  }

  // Whether every direct value was written.
  bool wroteAll() const { return std::all_of(written_.begin(), written_.end(), [](bool w) { return w; }); }

  // The canonical value of one section (what follows its key and a blank),
  // appended to `out`; each piece is released once it is written.
  // `firstLine`: the line of the joined text where the section's body begins.
  void section(std::string& out, Assembled::Section& section, std::size_t firstLine) {
    std::vector<std::string>& pieces = section.pieces;
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    if (pieces.size() == 1) {
      // Formatted whole: the format library makes every choice as it would
      // in the document, the one-line form of a small section included.
      const std::string text = format(wrapper(section.list, pieces[0], {}), firstLine);
      appendResolved(out, valueOf(text), direct_, written_, pending_, releases_);
      std::string().swap(pieces[0]);
      return;
    }
    // A section of several pieces is laid out over several lines, whole and
    // in pieces: its one-line form would be far wider than the format
    // library allows. A list has no key column.
    //
    // Each piece is read once. Its keys give the section's key column and
    // its repeated keys; it is formatted at once for the column its built
    // text promises (the widest key at the head of an entry line), behind a
    // stand-in entry exactly as wide as that column (wider than any column
    // for none) when its own keys are narrower, and the stand-in's line is
    // dropped. A piece formatted for another column than the section's turns
    // out to have is formatted again from its formatted text, which reads
    // back as the same value; a piece not laid out as expected keeps its
    // built text for that.
    const std::size_t promised = section.list ? 0 : effectiveColumn(promisedColumn(pieces));
    std::vector<std::size_t> columns(pieces.size());
    std::vector<bool> formatted(pieces.size());
    // Where each piece begins in the joined text.
    std::vector<std::size_t> lines(pieces.size());
    base::OrderedSet<std::string> keys;
    std::size_t line = firstLine;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      lines[i] = line;
      line += linesIn(pieces[i]);
      const pelvox::PelvoxDocument document = parse(wrapper(section.list, pieces[i], {}), lines[i]);
      if (!section.list) {
        const auto* block = pelvox::as<pelvox::UMap>(&wrapped(document));
        if (!block) throw std::logic_error("a section's wrapper did not read back as written");
        for (const pelvox::MapEntry& entry : block->entries()) {
          const std::string& key = entry.key.asText();
          if (!keys.insert(key)) {
            throw pelvox::PelvoxException("duplicate key \"" + key + "\"", lines[i], 5);
          }
          columns[i] = std::max(columns[i], keyWidth(key));
        }
      }
      const std::string dummy = section.list || effectiveColumn(columns[i]) == promised ? std::string() : dummyFor(promised);
      const std::string text =
          dummy.empty() ? pelvox::formatDocument(document) : format(wrapper(false, pieces[i], dummy), lines[i]);
      // "{\n" or "[\n", the lines of the entries, "\n  }" or "\n  ]".
      std::optional<std::string_view> value = valueIfWrapped(text);
      if (value && value->size() >= 6 && value->starts_with(section.list ? "[\n" : "{\n") &&
          value->ends_with(section.list ? "\n  ]" : "\n  }")) {
        std::string_view entries = value->substr(2, value->size() - 6);
        if (!dummy.empty()) entries.remove_prefix(std::min(entries.size(), entries.find('\n') + 1));
        std::string body(entries);
        body += '\n';
        pieces[i] = std::move(body);
        formatted[i] = true;
      }
    }
    std::size_t column = 0;
    for (const std::size_t c : columns) column = std::max(column, c);
    column = effectiveColumn(column);
    out += section.list ? "[\n" : "{\n";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) out += '\n';
      if (formatted[i] && column == promised) {
        // Already laid out as in the document: the entries' lines and a line
        // feed.
        appendResolved(out, std::string_view(pieces[i]).substr(0, pieces[i].size() - 1), direct_, written_,
                       pending_, releases_);
      } else {
        // Every key of a piece that gets a stand-in entry is narrower than
        // it, so none is the same.
        const std::string dummy =
            section.list || effectiveColumn(columns[i]) == column ? std::string() : dummyFor(column);
        const std::string text = format(wrapper(section.list, pieces[i], dummy), lines[i]);
        std::string_view value = valueOf(text);
        if (value.size() < 6) throw std::logic_error("a section's piece was not laid out over several lines");
        value = value.substr(2, value.size() - 6);
        if (!dummy.empty()) value.remove_prefix(std::min(value.size(), value.find('\n') + 1));
        appendResolved(out, value, direct_, written_, pending_, releases_);
      }
      releases_.add(pieces[i].capacity());
      std::string().swap(pieces[i]);
    }
    out += section.list ? "\n  ]" : "\n  }";
  }

 private:
  std::string wrapper(bool list, std::string_view body, std::string_view dummy) const {
    std::string text;
    text.reserve(head_.size() + dummy.size() + body.size() + 24);
    text += head_;
    text += list ? "g {\n  s [\n" : "g {\n  s {\n";
    text += dummy;
    text += body;
    text += list ? "  ]\n}\n" : "  }\n}\n";
    return text;
  }

  // The wrapper's lines before the section's body.
  static constexpr std::int64_t kWrapperLines = 4;

  pelvox::PelvoxDocument parse(const std::string& text, std::size_t firstLine) const {
    try {
      return pelvox::parse(text);
    } catch (const pelvox::PelvoxException& error) {
      // The same position in the joined text.
      const std::int64_t line = error.line() > kWrapperLines
                                    ? error.line() - kWrapperLines - 1 + static_cast<std::int64_t>(firstLine)
                                    : static_cast<std::int64_t>(firstLine);
      throw pelvox::PelvoxException(error.message(), line, error.column());
    }
  }

  std::string format(const std::string& text, std::size_t firstLine) const {
    return pelvox::formatDocument(parse(text, firstLine));
  }

  // What the formatted wrapper gives the section after "s ".
  std::string_view valueOf(std::string_view text) const {
    const std::optional<std::string_view> value = valueIfWrapped(text);
    if (!value) throw std::logic_error("a section's wrapper was not laid out as expected");
    return *value;
  }
  // The same, or nothing when the wrapper is not laid out over its lines.
  std::optional<std::string_view> valueIfWrapped(std::string_view text) const {
    constexpr std::string_view kSuffix = "\n}\n";
    if (!text.starts_with(head_) || !text.substr(head_.size()).starts_with(kOpen) || !text.ends_with(kSuffix)) {
      return std::nullopt;
    }
    const std::size_t start = head_.size() + kOpen.size();
    return text.substr(start, text.size() - kSuffix.size() - start);
  }

  static constexpr std::string_view kOpen = "g {\n  s ";
  std::string head_;
  DirectValues& direct_;
  std::vector<bool> written_;
  std::vector<std::size_t> pending_;  // values not yet written, by chunk
  Releases releases_;
};

}  // namespace

std::string canonicalText(Assembled&& document) {
  const std::size_t labelEnd = document.frame.find('\n');
  constexpr std::string_view kHeader = "%pelvox 0 ";
  if (!document.frame.starts_with(kHeader) || labelEnd == std::string::npos) {
    throw std::logic_error("an assembled document begins with its header line");
  }
  Writer writer(document.frame.substr(kHeader.size(), labelEnd - kHeader.size()), document.direct);

  // A stand-in for each section's body that no text of the frame contains.
  std::string token = "zslot";
  while (document.frame.find(token) != std::string::npos) token += 'z';
  std::string skeleton;
  std::size_t from = 0;
  std::vector<std::string> standIns(document.sections.size());
  // Lines of the frame before each body, and the lines the bodies add.
  for (std::size_t i = 0; i < document.sections.size(); ++i) {
    const Assembled::Section& section = document.sections[i];
    skeleton.append(document.frame, from, section.at - from);
    from = section.at;
    if (section.empty()) continue;
    const std::string name = token + base::formatUInt(i);
    skeleton += section.list ? "    \"" + name + "\"\n" : "    " + name + " 0\n";
    standIns[i] = section.list ? "[ \"" + name + "\" ]" : "{ " + name + " 0 }";
  }
  skeleton.append(document.frame, from);

  std::string frame;
  try {
    frame = pelvox::formatDocument(pelvox::parse(skeleton));
  } catch (const pelvox::PelvoxException& error) {
    // The same position in the joined text: after a stand-in, the lines its
    // section's body has in place of the stand-in's one.
    std::int64_t line = error.line();
    std::int64_t skeletonLine = 1;
    std::size_t at = 0;
    for (std::size_t i = 0; i < document.sections.size(); ++i) {
      const Assembled::Section& section = document.sections[i];
      skeletonLine += static_cast<std::int64_t>(linesIn(std::string_view(document.frame).substr(at, section.at - at)));
      at = section.at;
      if (section.empty()) continue;
      if (skeletonLine < error.line()) line += static_cast<std::int64_t>(linesIn(section)) - 1;
      ++skeletonLine;
    }
    throw pelvox::PelvoxException(error.message(), line, error.column());
  }
  std::string().swap(skeleton);

  // The direct values gain their indents as they are written.
  std::size_t expected = frame.size() + (document.direct.bytes() + document.direct.shortFormGain) * 3 / 2;
  for (const Assembled::Section& section : document.sections) {
    for (const std::string& piece : section.pieces) expected += piece.size() + piece.size() / 2;
  }
  std::string out;
  out.reserve(expected);
  std::size_t written = 0;
  std::size_t line = 1;
  from = 0;
  for (std::size_t i = 0; i < document.sections.size(); ++i) {
    Assembled::Section& section = document.sections[i];
    line += linesIn(std::string_view(document.frame).substr(from, section.at - from));
    from = section.at;
    if (section.empty()) continue;
    const std::size_t lines = linesIn(section);
    const std::size_t at = frame.find(standIns[i], written);
    if (at == std::string::npos) throw std::logic_error("a section's stand-in was not found in the formatted frame");
    out.append(frame, written, at - written);
    writer.section(out, section, line);
    written = at + standIns[i].size();
    line += lines;
  }
  out.append(frame, written);
  if (!writer.wroteAll()) throw DirectValues::Mislaid("a directly written value had no stand-in in the document");
  return out;
}

std::string canonicalText(const std::function<Assembled(bool direct)>& assemble, bool direct) {
  if (direct) {
    try {
      return canonicalText(assemble(true));
    } catch (const DirectValues::Mislaid&) {
      // Written again below without direct values; the text written so far
      // is released first.
    }
  }
  return canonicalText(assemble(false));
}

std::size_t DirectValues::bytes() const {
  std::size_t total = 0;
  for (const std::string& chunk : chunks) total += chunk.size();
  return total;
}

std::string DirectValues::begin(std::string_view head, Pool pool) {
  std::string standIn;
  beginInto(standIn, head, pool);
  return standIn;
}

void DirectValues::beginInto(std::string& standIn, std::string_view head, Pool pool) {
  standIn += '"';
  standIn += kMark;
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, spans.size());
  standIn.append(digits, written.ptr);
  standIn += kMark;
  // A text over two lines has no one-line form, as none of the values has.
  standIn += "\\n\"";
  if (open[pool] == 0 || chunks[open[pool] - 1].size() >= kChunk) {
    // A chunk is closed once it holds kChunk bytes, so it runs over by one
    // value at most: a sixteenth more room takes all but the longest. Room
    // reserved and never written still costs its pages, zeroed on first
    // touch as the heap grows under it.
    chunks.emplace_back().reserve(kChunk + kChunk / 16);
    open[pool] = chunks.size();
  }
  const std::size_t chunk = open[pool] - 1;
  spans.push_back({chunk, chunks[chunk].size(), 0});
  chunks[chunk] += head;
}

void DirectValues::line(std::size_t indent, std::string_view line) {
  std::string& text = chunks[spans.back().chunk];
  text += '\0';
  text += static_cast<char>(indent);
  text += line;
}

std::string& DirectValues::entryHead(std::string_view key, std::size_t column) {
  std::string& text = chunks[spans.back().chunk];
  text += '\0';
  text += '\2';
  text += key;
  if (key.size() < column) text.append(column - key.size(), ' ');
  text += ' ';
  return text;
}

void DirectValues::entry(std::string_view key, std::size_t column, std::string_view value) {
  entryHead(key, column) += value;
}

namespace {
// Appends a text as `q` writes it, without its quotes.
void appendEscaped(std::string& text, std::string_view value) {
  // Whether any byte of a word is zero (exact as to whether, not where).
  const auto hasZeroByte = [](std::uint64_t word) {
    return ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0;
  };
  std::size_t from = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    // Runs without a quote or backslash, the bulk of every text, eight
    // bytes at a time.
    if (value.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, value.data() + i, sizeof word);
      if (!hasZeroByte(word ^ 0x2222222222222222ULL) && !hasZeroByte(word ^ 0x5C5C5C5C5C5C5C5CULL)) {
        i += 8;
        continue;
      }
    }
    if (value[i] != '\\' && value[i] != '"') {
      ++i;
      continue;
    }
    text.append(value, from, i - from);
    text += '\\';
    from = i;
    ++i;
  }
  text.append(value, from);
}
}  // namespace

void DirectValues::entryQuoted(std::string_view key, std::size_t column, std::string_view value) {
  std::string& text = entryHead(key, column);
  text += '"';
  appendEscaped(text, value);
  text += '"';
}

void DirectValues::end() {
  line(0, "}");
  spans.back().end = chunks[spans.back().chunk].size();
}

namespace {

// The entry lines of an evidence item after its first line, each key padded
// to the item's key column (the width of "originality").
constexpr std::string_view kRecordHead = "record      -> @record/";
constexpr std::string_view kSaysHead = "says        \"";
constexpr std::string_view kBearingLine = "bearing     :supports\n";
constexpr std::string_view kOriginalityHead = "originality ";
constexpr std::string_view kInformantHead = "informant   ";
constexpr std::string_view kDirectnessLine = "directness  :direct\n";
constexpr std::string_view kNoteHead = "note        \"";

// The next field of a short form, up to its NUL or the end.
std::string_view nextField(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

constexpr std::string_view kEvidenceKind = "evidence/";
constexpr char kHexDigits[] = "0123456789abcdef";
// The value of each lower-case hexadecimal digit by its byte; 0x80 for every
// other byte.
constexpr std::array<unsigned char, 256> kHexValues = [] {
  std::array<unsigned char, 256> values{};
  values.fill(0x80);
  for (unsigned char c = 0; c < 16; ++c) values[static_cast<unsigned char>(kHexDigits[c])] = c;
  return values;
}();

// Lays out the short form of an evidence item (see `evidenceInto`), its first
// line's indent already written; `digest`, when not empty, is the packed
// identity's 32 bytes.
void writeShortEvidence(std::string& out, std::string_view rest, std::size_t indent, std::string_view digest = {}) {
  std::string_view identity;
  if (digest.empty()) identity = nextField(rest);
  const std::string_view recordKey = nextField(rest);
  const std::string_view says = nextField(rest);
  const std::string_view originality = nextField(rest);
  const std::string_view informant = nextField(rest);
  const std::string_view note = rest;
  const std::size_t inner = indent + 2;
  out += '@';
  if (digest.empty()) {
    out += identity;
  } else {
    out += kEvidenceKind;
    for (const char byte : digest) {
      out += kHexDigits[static_cast<unsigned char>(byte) >> 4];
      out += kHexDigits[static_cast<unsigned char>(byte) & 15];
    }
  }
  out += " {\n";
  // One line of the item: its head, its varying text and what ends it.
  const auto line = [&](std::string_view head, std::string_view text, std::string_view end) {
    out.append(inner, ' ');
    out += head;
    out += text;
    out += end;
  };
  line(kRecordHead, recordKey, "\n");
  line(kSaysHead, says, "\"\n");
  line(kBearingLine, {}, {});
  line(kOriginalityHead, originality, "\n");
  line(kInformantHead, informant, "\n");
  line(kDirectnessLine, {}, {});
  if (!note.empty()) line(kNoteHead, note, "\"\n");
  out.append(indent, ' ');
  out += '}';
}

// How a citation record's locator is laid out: its one row on the entry's
// line, on a line of its own, as a block, or as a table with the web
// address.
enum LocatorForm : char { kLocatorInline = '0', kLocatorRow = '1', kLocatorBlock = '2', kLocatorTable = '3' };

// Lays out the short form of a citation record (see `citationInto`), its
// first line's indent already written.
void writeShortCitation(std::string& out, std::string_view rest, std::size_t indent) {
  const char form = rest[0];
  rest.remove_prefix(1);
  const std::string_view sourceKey = nextField(rest);
  const std::string_view page = nextField(rest);
  const std::string_view url = nextField(rest);
  const std::string_view transcription = nextField(rest);
  const std::string_view provenance = nextField(rest);
  const std::string_view note = rest;
  // The keys' column: the widest key present.
  const std::size_t column = !transcription.empty() ? 13 : !provenance.empty() ? 10 : 7;
  const auto line = [&](std::size_t deeper, std::string_view text) {
    out += '\n';
    out.append(indent + deeper, ' ');
    out += text;
  };
  const auto entry = [&](std::string_view key) {
    out += '\n';
    out.append(indent + 2, ' ');
    out += key;
    if (key.size() < column) out.append(column - key.size(), ' ');
    out += ' ';
  };
  const auto quoted = [&](std::string_view text) {
    out += '"';
    out += text;
    out += '"';
  };
  out += '{';
  entry("in");
  out += "-> @source/";
  out += sourceKey;
  entry("locator");
  switch (form) {
    case kLocatorInline:
      out += "[ { element \"page\", value \"";
      out += page;
      out += "\" } ]";
      break;
    case kLocatorRow:
      out += '[';
      line(4, "{ element \"page\", value \"");
      out += page;
      out += "\" }";
      line(2, "]");
      break;
    case kLocatorBlock:
      out += '[';
      line(4, "{");
      line(6, "element \"page\"");
      line(6, "value   ");
      quoted(page);
      line(4, "}");
      line(2, "]");
      break;
    default:
      out += '[';
      line(4, "| element value");
      line(4, "| \"page\"  ");
      quoted(page);
      line(4, "| \"url\"   ");
      quoted(url);
      line(2, "]");
      break;
  }
  entry("kind");
  out += ":compiled";
  entry("made");
  out += '{';
  line(4, "calendar   :unknown");
  line(4, "form       :about");
  line(4, "value      0");
  line(4, "within     years 0");
  line(4, "as-written \"not stated by the citation\"");
  line(2, "}");
  if (!transcription.empty()) {
    entry("transcription");
    quoted(transcription);
  }
  if (!provenance.empty()) {
    entry("provenance");
    quoted(provenance);
  }
  if (!note.empty()) {
    entry("note");
    quoted(note);
  }
  line(0, "}");
}

}  // namespace

void DirectValues::evidenceInto(std::string& out, std::string_view identity, std::string_view recordKey,
                                std::string_view says, std::string_view originality, std::string_view informant,
                                std::string_view note) {
  // The identity's digest, when it is one, as its bytes.
  std::array<char, 32> digest{};
  bool packed = identity.size() == kEvidenceKind.size() + 64 && identity.starts_with(kEvidenceKind);
  if (packed) {
    // Each byte from two digits; any character that is no lower-case
    // hexadecimal digit has the high bit set in the table, and leaves the
    // identity as written.
    const unsigned char* hex = reinterpret_cast<const unsigned char*>(identity.data() + kEvidenceKind.size());
    unsigned bad = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned high = kHexValues[hex[2 * i]];
      const unsigned low = kHexValues[hex[2 * i + 1]];
      bad |= high | low;
      digest[i] = static_cast<char>((high << 4) | (low & 15));
    }
    packed = (bad & 0x80) == 0;
  }
  beginInto(out, std::string_view(packed ? &kPackedEvidence : &kShortEvidence, 1), kEvidence);
  std::string& text = chunks[spans.back().chunk];
  const std::size_t start = text.size();
  if (packed) {
    text.append(digest.data(), digest.size());
  } else {
    text += identity;
    text += '\0';
  }
  text += recordKey;
  text += '\0';
  appendEscaped(text, says);
  text += '\0';
  text += originality;
  text += '\0';
  text += informant;
  text += '\0';
  appendEscaped(text, note);
  spans.back().end = text.size();
  // Laid out at indent 0: the fixed texts and line feeds, less the short
  // form's own lead byte and separators.
  std::size_t laidOut = (text.size() - start) + 1 + 3 + 6 * 3 + kRecordHead.size() + kSaysHead.size() + 1 +
                        kBearingLine.size() + kOriginalityHead.size() + kInformantHead.size() +
                        kDirectnessLine.size() + 1;
  if (!note.empty()) laidOut += 2 + kNoteHead.size() + 1;
  // A packed identity: its kind and twice its bytes, less its bytes.
  if (packed) laidOut += kEvidenceKind.size() + digest.size();
  shortFormGain += laidOut - (text.size() - start + 1);
}

void DirectValues::citationInto(std::string& out, std::string_view sourceKey, std::string_view page,
                                std::string_view url, std::string_view transcription, std::string_view provenance,
                                std::string_view note) {
  beginInto(out, std::string_view(&kShortCitation, 1), kRecords);
  std::string& text = chunks[spans.back().chunk];
  const std::size_t formAt = text.size();
  text += kLocatorTable;
  text += sourceKey;
  text += '\0';
  const std::size_t pageAt = text.size();
  appendEscaped(text, page);
  if (url.empty()) {
    // One row is no table: one line when it fits, else the row as a block.
    const std::size_t width = base::codePointCount(std::string_view(text).substr(pageAt)) + 28;
    text[formAt] = width <= 52 ? kLocatorInline : width <= 56 ? kLocatorRow : kLocatorBlock;
  }
  text += '\0';
  appendEscaped(text, url);
  text += '\0';
  appendEscaped(text, transcription);
  text += '\0';
  appendEscaped(text, provenance);
  text += '\0';
  appendEscaped(text, note);
  spans.back().end = text.size();
  // Roughly what the fixed texts, keys and indents add when it is laid out.
  shortFormGain += 288;
}

void DirectValues::write(std::string& out, std::size_t index, std::size_t indent) const {
  const Span& span = spans[index];
  const std::string_view value = std::string_view(chunks[span.chunk]).substr(span.begin, span.end - span.begin);
  if (value.starts_with(kShortEvidence)) {
    writeShortEvidence(out, value.substr(1), indent);
    return;
  }
  if (value.starts_with(kShortCitation)) {
    writeShortCitation(out, value.substr(1), indent);
    return;
  }
  if (value.starts_with(kPackedEvidence)) {
    writeShortEvidence(out, value.substr(33), indent, value.substr(1, 32));
    return;
  }
  std::size_t from = 0;
  for (std::size_t at = value.find('\0'); at != std::string_view::npos; at = value.find('\0', from)) {
    out.append(value, from, at - from);
    out += '\n';
    out.append(indent + static_cast<unsigned char>(value[at + 1]), ' ');
    from = at + 2;
  }
  out.append(value, from);
}

}  // namespace pvox_genealogy_service
