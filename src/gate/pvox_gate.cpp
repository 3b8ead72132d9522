// The gate's entry: the subject entry of a document, the check, and the
// result and exception types.
#include "gate/pvox_gate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "base/numbers.h"
#include "base/utf8.h"
#include "gate/pvox_gate_checker.h"

namespace {

// The rules no document can show to be kept or broken.
const std::vector<std::string>& unenforcedNotes() {
  static const std::vector<std::string> notes = {
      "a date not read off a record and carrying no :derived-from — nothing in a document distinguishes a read date "
      "from a computed one. The checkable half, that a :derived-from resolves, is enforced",
      "a :living person or assertion whose sensitivity is not carried onto a derived document — a claim about what a "
      "consumer does with a second document",
      "a persona whose :as-stated normalises what the record said — not decidable without the record",
      "a clipping whose :coverage.omits does not state its cut — prose. The cut a program needs is :clipping, and that "
      "is enforced",
  };
  return notes;
}

// True when the value, or a value it wraps, carries an annotation naming a
// presentation ("presentation" or "presentation/..."; one leading "@" ignored).
bool annotatedAsPresentation(const pelvox::UValue* value) {
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value)) {
    for (const auto& annotation : annotated->annotations()) {
      std::string_view name = annotation.name();
      if (!name.empty() && name.front() == '@') name.remove_prefix(1);
      if (name == "presentation" || name.starts_with("presentation/")) return true;
    }
    value = annotated->value().get();
  }
  return false;
}

bool isPresentationView(const pelvox::UValue* value) {
  if (annotatedAsPresentation(value)) return true;
  const pelvox::UMap* block = pvox_gate::_block(value);
  return pvox_gate::_has(block, "over") && pvox_gate::_has(block, "emits");
}

// The position of the subject entry in the body block, or nothing.
std::optional<std::size_t> subjectPosition(const pelvox::UMap& body) {
  std::optional<std::size_t> found;
  std::size_t collected = 0;
  for (std::size_t i = 0; i < body.entries().size(); ++i) {
    if (isPresentationView(body.entries()[i].value.get())) continue;
    if (++collected > 1) return std::nullopt;
    found = i;
  }
  if (collected == 0 && body.entries().size() == 1) return 0;
  return found;
}

// Eight bytes at a time: every sentence is tested before the sort.
bool isAscii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

namespace pvox_gate {

namespace {

// Eight bytes of `text` from `depth` on as one number, the first byte most
// significant, zeros past the text's end: two texts order as these numbers
// do until the numbers are equal.
std::uint64_t eightBytesAt(std::string_view text, std::size_t depth) {
  std::uint64_t bytes = 0;
  if (depth < text.size()) std::memcpy(&bytes, text.data() + depth, std::min<std::size_t>(8, text.size() - depth));
  if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap64(bytes);
  return bytes;
}

// Puts `order` (positions in `texts`) in the byte order of the texts. The
// texts of a run share long beginnings ("persons.p1234.names[0]: ..."), so
// rather than comparing whole texts, each round sorts by eight bytes read
// once per text, and only the texts equal in those go on to the next eight.
// The rounds are kept on a list of their own, so a long shared beginning
// makes no deep recursion.
void sortByBytes(const std::vector<std::string>& texts, std::vector<std::uint32_t>& order) {
  constexpr std::size_t kFew = 32;  // a range this short is sorted by comparing texts
  // A text's bytes are reached from here directly, so a round reads each
  // text once and nothing else of it.
  struct Keyed {
    std::uint64_t bytes;
    const char* data;
    std::uint32_t size;
    std::uint32_t position;
    std::string_view from(std::size_t depth) const { return std::string_view(data + depth, size - depth); }
  };
  struct Range {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;  // every text of the range is longer than this, and they agree before it
  };
  std::vector<Keyed> keyed;
  keyed.reserve(order.size());
  for (const std::uint32_t i : order) {
    keyed.push_back({0, texts[i].data(), static_cast<std::uint32_t>(texts[i].size()), i});
  }
  const auto at = [&](std::size_t i) { return keyed.begin() + static_cast<std::ptrdiff_t>(i); };
  std::vector<Range> ranges{{0, keyed.size(), 0}};
  while (!ranges.empty()) {
    const Range top = ranges.back();
    ranges.pop_back();
    const std::size_t begin = top.begin, end = top.end, depth = top.depth;
    if (end - begin < kFew) {
      std::sort(at(begin), at(end), [&](const Keyed& a, const Keyed& b) { return a.from(depth) < b.from(depth); });
      continue;
    }
    for (std::size_t i = begin; i < end; ++i) keyed[i].bytes = eightBytesAt(keyed[i].from(0), depth);
    std::sort(at(begin), at(end), [](const Keyed& a, const Keyed& b) { return a.bytes < b.bytes; });
    for (std::size_t run = begin; run < end;) {
      std::size_t stop = run + 1;
      while (stop < end && keyed[stop].bytes == keyed[run].bytes) ++stop;
      if (stop - run > 1) {
        // A text that ends within these eight bytes is a beginning of every
        // other text of the run (the zeros past its end matched theirs): it
        // comes first, the shorter before the longer. The rest go on.
        const auto rest = std::partition(at(run), at(stop), [&](const Keyed& k) { return k.size <= depth + 8; });
        std::sort(at(run), rest, [](const Keyed& a, const Keyed& b) { return a.size < b.size; });
        const auto restBegin = static_cast<std::size_t>(rest - keyed.begin());
        if (stop - restBegin > 1) ranges.push_back({restBegin, stop, depth + 8});
      }
      run = stop;
    }
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].position;
}

}  // namespace

// The sentences in UTF-16 code unit order. Two ASCII texts order as their
// bytes do, so only a pair with some other character goes through the UTF-16
// comparison; a document with many violations has mostly ASCII sentences
// sharing long prefixes. Many ASCII sentences are sorted by their bytes
// apart from the others, and the two runs merged.
std::vector<std::string> sortedByUtf16(std::vector<std::string> sentences) {
  if (sentences.size() < kManySentences) {
    struct Sentence {
      std::string text;
      bool ascii;
    };
    std::vector<Sentence> keyed;
    keyed.reserve(sentences.size());
    for (std::string& text : sentences) {
      const bool ascii = isAscii(text);
      keyed.push_back({std::move(text), ascii});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Sentence& a, const Sentence& b) {
      return a.ascii && b.ascii ? a.text < b.text : base::lessUtf16(a.text, b.text);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) sentences[i] = std::move(keyed[i].text);
    return sentences;
  }
  std::vector<std::uint32_t> ascii;
  std::vector<std::uint32_t> other;
  ascii.reserve(sentences.size());
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    (isAscii(sentences[i]) ? ascii : other).push_back(static_cast<std::uint32_t>(i));
  }
  const auto lessText = [&](std::uint32_t a, std::uint32_t b) { return base::lessUtf16(sentences[a], sentences[b]); };
  sortByBytes(sentences, ascii);
  std::sort(other.begin(), other.end(), lessText);
  std::vector<std::string> sorted;
  sorted.reserve(sentences.size());
  if (other.size() * 16 >= ascii.size()) {
    std::vector<std::uint32_t> order;
    order.reserve(sentences.size());
    std::merge(ascii.begin(), ascii.end(), other.begin(), other.end(), std::back_inserter(order), lessText);
    for (const std::uint32_t i : order) sorted.push_back(std::move(sentences[i]));
    return sorted;
  }
  // Each of the few other sentences finds its place among the ASCII ones by
  // halving, rather than the whole run being compared step by step.
  auto next = ascii.begin();
  for (const std::uint32_t o : other) {
    const auto place = std::upper_bound(next, ascii.end(), o, lessText);
    for (; next != place; ++next) sorted.push_back(std::move(sentences[*next]));
    sorted.push_back(std::move(sentences[o]));
  }
  for (; next != ascii.end(); ++next) sorted.push_back(std::move(sentences[*next]));
  return sorted;
}

}  // namespace pvox_gate

// ---- PvoxGateResult --------------------------------------------------------

PvoxGateResult::PvoxGateResult(std::vector<std::string> violations, Counts counts)
    : violations_(std::move(violations)), counts_(std::move(counts)) {}

std::optional<std::int64_t> PvoxGateResult::count(std::string_view key) const {
  for (const auto& [name, total] : counts_) {
    if (name == key) return total;
  }
  return std::nullopt;
}

const std::vector<std::string>& PvoxGateResult::unenforced() const { return unenforcedNotes(); }

std::string PvoxGateResult::summary() const {
  if (!conforms()) {
    const std::size_t n = violations_.size();
    return "the gate refuses this document — " + base::formatUInt(n) + " violation" + (n == 1 ? "" : "s");
  }
  static constexpr std::string_view kSummaryKeys[] = {"sources", "records",   "places",     "personas", "persons",
                                                      "events",  "relations", "assertions", "evidence"};
  std::string out = "conforms — ";
  bool first = true;
  for (const auto key : kSummaryKeys) {
    const auto total = count(key);
    if (!total || *total <= 0) continue;
    if (!first) out += ", ";
    first = false;
    out += base::formatInt(*total);
    out += ' ';
    out += key;
  }
  return out;
}

// ---- PvoxGateException -----------------------------------------------------

PvoxGateException::PvoxGateException(PvoxGateResult result) : result_(std::move(result)) {
  text_ = result_.summary() + "\n  ";
  for (std::size_t i = 0; i < result_.violations().size(); ++i) {
    if (i > 0) text_ += "\n  ";
    text_ += result_.violations()[i];
  }
}

// ---- Entry -----------------------------------------------------------------

namespace pvox_gate {

std::optional<pelvox::MapEntry> pvoxSubjectEntry(const pelvox::ValuePtr& value) {
  const pelvox::UMap* body = _block(value.get());
  if (body == nullptr) return std::nullopt;
  const auto position = subjectPosition(*body);
  if (!position) return std::nullopt;
  return body->entries()[*position];
}

}  // namespace pvox_gate

PvoxGateResult PvoxGate::check(const pelvox::ValuePtr& document) {
  static const PvoxGateResult noSubject({"the document: expected a block"}, {});
  const pelvox::UMap* body = pvox_gate::_block(document.get());
  const auto position = body != nullptr ? subjectPosition(*body) : std::nullopt;
  const pelvox::UMap* subject = position ? pvox_gate::_block(body->entries()[*position].value.get()) : nullptr;
  if (subject == nullptr) return noSubject;

  pvox_gate::Checker checker;
  checker.run(*subject);
  return PvoxGateResult(pvox_gate::sortedByUtf16(std::move(checker.violations)), std::move(checker.counts));
}
