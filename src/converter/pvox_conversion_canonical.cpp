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
//
// The file is past 1,000 lines because the store of direct values
// (`DirectValues`, from `DirectValues::bytes` on) stands beside the writer
// that lays them out: the short forms and their layout change together.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/numbers.h"
#include "base/ordered_map.h"
#include "base/pages_ahead.h"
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
// Pieces are written on several threads at once, each adding what it frees.
class Releases {
 public:
  void add(std::size_t bytes) {
    if (freed_.fetch_add(bytes, std::memory_order_relaxed) + bytes >= kEvery &&
        freed_.exchange(0, std::memory_order_relaxed) >= kEvery) {
      releaseFreePages();
    }
  }

 private:
  static constexpr std::size_t kEvery = std::size_t{64} << 20;
  std::atomic<std::size_t> freed_{0};
};

// What the writing of the direct values has done so far: which values are
// written, how many of each chunk's are not yet, and the memory released.
// Pieces are written on several threads at once: every field is safe to
// change from any of them.
struct Progress {
  explicit Progress(const DirectValues& direct) : written(direct.size()), pending(direct.chunks.size()) {
    for (const DirectValues::Span& span : direct.spans) pending[span.chunk].fetch_add(1, std::memory_order_relaxed);
  }
  std::vector<std::atomic<bool>> written;
  std::vector<std::atomic<std::size_t>> pending;  // values not yet written, by chunk
  Releases releases;
};

// How far ahead of the written text its pages are faulted in: about what
// is released between two hand-backs (see `Releases`).
constexpr std::size_t kPagesAhead = std::size_t{64} << 20;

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

// The index a stand-in names, when it is one not yet written; it counts as
// written from here on.
std::uint64_t standInIndex(std::string_view digits, const DirectValues& direct, Progress& progress) {
  const std::optional<std::uint64_t> index = base::parseUInt64(digits);
  if (!index || *index >= direct.size() || progress.written[*index].exchange(true, std::memory_order_relaxed)) {
    mislaid();
  }
  return *index;
}

// Appends value `index`, which `standInIndex` gave, laid out at `indent` (its
// first line's indent already written). A value may hold stand-ins of values
// made before it (an event's evidence items), each alone on a line of its
// own: each is written in its place as the value is laid out. A chunk of
// values is released once all its values are written.
void writeValue(std::string& out, std::uint64_t index, std::size_t indent, DirectValues& direct,
                Progress& progress) {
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
        const std::uint64_t inner = standInIndex(line.substr(2, secondMark - 2), direct, progress);
        writeValue(out, inner, lineIndent, direct, progress);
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
  // The last value of a chunk written, on whichever thread, releases it.
  if (progress.pending[chunk].fetch_sub(1, std::memory_order_acq_rel) == 1) {
    progress.releases.add(direct.chunks[chunk].capacity());
    std::string().swap(direct.chunks[chunk]);
  }
}

// Appends a formatted text with every stand-in of a direct value replaced
// by the value; counts the values written in `progress`. A document has
// direct values only when no other text of it holds the mark, so each mark
// then begins a stand-in, alone on its line; in a document without them, the
// mark is a character of its texts, written as it is.
void appendResolved(std::string& out, std::string_view text, DirectValues& direct, Progress& progress) {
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
    const std::uint64_t index = standInIndex(text.substr(digits, secondMark - digits), direct, progress);
    out.append(text, from, quote - from);
    writeValue(out, index, indent, direct, progress);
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

// The most threads that write a section's pieces at once. Each thread's
// allocations come from a heap of its own, whose free room is held apart
// from the others': at 100,000 people eight threads held about 70 MB more at
// the peak than four and were no faster, the calling thread's appending
// being the slower step.
constexpr std::size_t kMostThreads = 4;
// How many written pieces may wait to be appended, so that the written text
// is never held twice over much more than a few pieces.
constexpr std::size_t kPiecesAhead = 2 * kMostThreads;

// Has `make(i, text)` write a text for every `i` below `count` on worker
// threads, at most `ahead` beyond the one taken last, and hands each to
// `take(i, text)` on this thread in order of `i`. The texts are kept and
// written over from one `i` to another (cleared first), so that their pages
// are faulted in once, not once per `i`. The first exception, in order of
// `i`, of `make` or `take` is passed on once the workers have stopped;
// nothing after it is taken. Where no thread can be started, the work is
// done here.
// The worker threads `inOrder` starts for `count` texts under the
// conversion's setting `threads` (see `Assembled::threads`): none for a
// single text or on one thread, else one fewer than the setting (the calling
// thread appends), or under the default at most `kMostThreads`.
std::size_t workersFor(std::size_t count, std::size_t threads) {
  if (count < 2 || threads == 1) return 0;
  const std::size_t most =
      threads == 0 ? std::min(kMostThreads, std::max<std::size_t>(1, std::thread::hardware_concurrency())) : threads - 1;
  return std::min(count, most);
}

template <typename Make, typename Take>
void inOrder(std::size_t count, std::size_t ahead, std::size_t workerCount, Make&& make, Take&& take) {
  struct Slot {
    std::string text;
    std::exception_ptr error;
    bool ready = false;
  };
  std::vector<Slot> slots(count);
  std::vector<std::string> spare;  // texts taken, to be written over
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the next to make
  std::size_t taken = 0;  // how many are taken
  bool stop = false;
  const auto work = [&] {
    while (true) {
      std::size_t i = 0;
      std::string text;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
        if (stop || next >= count) return;
        i = next++;
        if (!spare.empty()) {
          text = std::move(spare.back());
          spare.pop_back();
        }
      }
      text.clear();
      std::exception_ptr error;
      try {
        make(i, text);
      } catch (...) {
        error = std::current_exception();
      }
      {
        const std::lock_guard lock(mutex);
        slots[i].text = std::move(text);
        slots[i].error = std::move(error);
        slots[i].ready = true;
      }
      changed.notify_all();
    }
  };
  // A single text is written here: a worker would only be waited for, and
  // starting one costs more than a small section's whole text.
  const std::size_t threads = workerCount;
  std::vector<std::future<void>> workers;
  // Declared after the workers, so that it stops them before they are
  // waited for, however this function is left.
  struct Stop {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~Stop() {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
    }
  };
  workers.reserve(threads);
  const Stop stopping{mutex, changed, stop};
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      workers.push_back(std::async(std::launch::async, work));
    } catch (const std::system_error&) {
      break;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::exception_ptr error;
    if (workers.empty()) {
      text.clear();
      try {
        make(i, text);
      } catch (...) {
        error = std::current_exception();
      }
    } else {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slots[i].ready; });
      text = std::move(slots[i].text);
      error = std::move(slots[i].error);
    }
    if (error) std::rethrow_exception(error);
    take(i, text);
    {
      const std::lock_guard lock(mutex);
      taken = i + 1;
      if (!workers.empty()) spare.push_back(std::move(text));
    }
    changed.notify_all();
  }
}

class Writer {
 public:
  // `threads`: the conversion's setting (see `Assembled::threads`).
  Writer(std::string label, DirectValues& direct, std::size_t threads)
      : head_("%pelvox 0 " + std::move(label) + "\n\n"),
        direct_(direct),
        progress_(direct),
        threads_(threads) {}

  // Whether every direct value was written.
  bool wroteAll() const {
    return std::all_of(progress_.written.begin(), progress_.written.end(),
                       [](const std::atomic<bool>& w) { return w.load(std::memory_order_relaxed); });
  }

  // The canonical value of one section (what follows its key and a blank),
  // appended to `out`; each piece is released once it is written.
  // `firstLine`: the line of the joined text where the section's body begins.
  // `ahead` is told how far `out` is written after each piece.
  void section(std::string& out, Assembled::Section& section, std::size_t firstLine, base::PagesAhead& ahead) {
    std::vector<std::string>& pieces = section.pieces;
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    if (pieces.size() == 1) {
      // Formatted whole: the format library makes every choice as it would
      // in the document, the one-line form of a small section included.
      const std::string text = format(wrapper(section.list, pieces[0], {}), firstLine);
      appendResolved(out, valueOf(text), direct_, progress_);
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
    //
    // The pieces are read and formatted on several threads, and written
    // the same way, each into a text of its own that is appended in order;
    // what a piece fails on is reported in order too, as if the pieces had
    // been taken one after another.
    const std::size_t promised = section.list ? 0 : effectiveColumn(promisedColumn(pieces));
    std::vector<std::size_t> columns(pieces.size());
    std::vector<std::vector<std::string>> pieceKeys(pieces.size());
    std::vector<char> formatted(pieces.size());
    // Where each piece begins in the joined text.
    std::vector<std::size_t> lines(pieces.size());
    std::size_t line = firstLine;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      lines[i] = line;
      line += linesIn(pieces[i]);
    }
    base::OrderedSet<std::string> keys;
    const std::size_t workers = workersFor(pieces.size(), threads_);
    inOrder(
        pieces.size(), pieces.size(), workers,
        [&](std::size_t i, std::string&) {
          const pelvox::PelvoxDocument document = parse(wrapper(section.list, pieces[i], {}), lines[i]);
          if (!section.list) {
            const auto* block = pelvox::as<pelvox::UMap>(&wrapped(document));
            if (!block) throw std::logic_error("a section's wrapper did not read back as written");
            pieceKeys[i].reserve(block->size());
            for (const pelvox::MapEntry& entry : block->entries()) {
              const std::string& key = entry.key.asText();
              pieceKeys[i].push_back(key);
              columns[i] = std::max(columns[i], keyWidth(key));
            }
          }
          const std::string dummy =
              section.list || effectiveColumn(columns[i]) == promised ? std::string() : dummyFor(promised);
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
            formatted[i] = 1;
          }
        },
        [&](std::size_t i, std::string&) {
          for (std::string& key : pieceKeys[i]) {
            if (!keys.insert(key)) throw pelvox::PelvoxException("duplicate key \"" + key + "\"", lines[i], 5);
          }
          std::vector<std::string>().swap(pieceKeys[i]);
        });
    std::size_t column = 0;
    for (const std::size_t c : columns) column = std::max(column, c);
    column = effectiveColumn(column);
    out += section.list ? "[\n" : "{\n";
    inOrder(
        pieces.size(), std::max(kPiecesAhead, 2 * workers), workers,
        [&](std::size_t i, std::string& written) {
          if (formatted[i] && column == promised) {
            // Already laid out as in the document: the entries' lines and a
            // line feed.
            appendResolved(written, std::string_view(pieces[i]).substr(0, pieces[i].size() - 1), direct_, progress_);
          } else {
            // Every key of a piece that gets a stand-in entry is narrower
            // than it, so none is the same.
            const std::string dummy =
                section.list || effectiveColumn(columns[i]) == column ? std::string() : dummyFor(column);
            const std::string text = format(wrapper(section.list, pieces[i], dummy), lines[i]);
            std::string_view value = valueOf(text);
            if (value.size() < 6) throw std::logic_error("a section's piece was not laid out over several lines");
            value = value.substr(2, value.size() - 6);
            if (!dummy.empty()) value.remove_prefix(std::min(value.size(), value.find('\n') + 1));
            appendResolved(written, value, direct_, progress_);
          }
          progress_.releases.add(pieces[i].capacity());
          std::string().swap(pieces[i]);
        },
        [&](std::size_t i, const std::string& written) {
          if (i > 0) out += '\n';
          out += written;
          ahead.reached(out.size());
        });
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
  Progress progress_;
  std::size_t threads_ = 0;
};

}  // namespace

std::string canonicalText(Assembled&& document) {
  const std::size_t labelEnd = document.frame.find('\n');
  constexpr std::string_view kHeader = "%pelvox 0 ";
  if (!document.frame.starts_with(kHeader) || labelEnd == std::string::npos) {
    throw std::logic_error("an assembled document begins with its header line");
  }
  Writer writer(document.frame.substr(kHeader.size(), labelEnd - kHeader.size()), document.direct, document.threads);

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
  // The text is far larger than any piece it is written from: its pages are
  // faulted in on another thread while the pieces are written into it, a
  // little ahead of them, as the pieces written are released.
  // On one thread the writer faults its pages in itself.
  base::PagesAhead pagesAhead(out.data(), document.threads == 1 ? 0 : out.capacity(), kPagesAhead);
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
    writer.section(out, section, line, pagesAhead);
    written = at + standIns[i].size();
    line += lines;
  }
  out.append(frame, written);
  // The terminating zero is part of what the text holds.
  pagesAhead.finish(out.data(), out.size() + 1);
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
    // touch as the heap grows under it. A pool's first chunk grows as it is
    // written instead: a small file's values then take no more than their
    // size, and a large file's copy of its first megabyte is nothing beside
    // the rest.
    const bool first = open[pool] == 0;
    chunks.emplace_back();
    if (!first) chunks.back().reserve(kChunk + kChunk / 16);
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

std::size_t DirectValues::absorb(DirectValues&& other) {
  const std::size_t first = spans.size();
  const std::size_t chunkOffset = chunks.size();
  chunks.reserve(chunks.size() + other.chunks.size());
  for (std::string& chunk : other.chunks) chunks.push_back(std::move(chunk));
  spans.reserve(spans.size() + other.spans.size());
  for (const Span& span : other.spans) spans.push_back({span.chunk + chunkOffset, span.begin, span.end});
  shortFormGain += other.shortFormGain;
  other = DirectValues();
  return first;
}

void renumberStandIns(std::string& text, std::size_t offset) {
  if (offset == 0) return;
  std::size_t from = text.find(DirectValues::kMark);
  if (from == std::string::npos) return;
  std::string renumbered;
  renumbered.reserve(text.size() + text.size() / 8);
  std::size_t copied = 0;
  while (from != std::string::npos) {
    const std::size_t close = text.find(DirectValues::kMark, from + 1);
    if (close == std::string::npos) break;
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(text.data() + from + 1, text.data() + close, index);
    if (error != std::errc() || end != text.data() + close) {
      // Not a stand-in the writers made: left as it is, for the canonical
      // writer to refuse.
      from = text.find(DirectValues::kMark, close + 1);
      continue;
    }
    renumbered.append(text, copied, from + 1 - copied);
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, index + offset);
    renumbered.append(digits, written.ptr);
    copied = close;
    from = text.find(DirectValues::kMark, close + 1);
  }
  renumbered.append(text, copied);
  text = std::move(renumbered);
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
