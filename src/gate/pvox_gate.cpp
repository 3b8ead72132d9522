// The gate's entry: the subject entry of a document, the check, and the
// result and exception types.
#include "gate/pvox_gate.h"

#include <algorithm>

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

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The sentences in UTF-16 code unit order. Two ASCII texts order as their
// bytes do, so only a pair with some other character goes through the UTF-16
// comparison; a document with many violations has mostly ASCII sentences
// sharing long prefixes.
std::vector<std::string> sortedByUtf16(std::vector<std::string> sentences) {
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

}  // namespace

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
  return PvoxGateResult(sortedByUtf16(std::move(checker.violations)), std::move(checker.counts));
}
