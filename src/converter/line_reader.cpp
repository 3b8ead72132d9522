// The converter's GEDCOM line reader: every line of the file becomes a node,
// so that nothing goes unseen. Lines are read by one hand-written matcher of
// the pattern
//   ^\s*(\d+)\s+(?:(@[^@]+@)\s+)?([A-Za-z0-9_]+)(?:\s(.*))?$
// with its ECMAScript meaning: `\s` is tab, line feed, vertical tab, form
// feed, carriage return, U+FEFF, the space separators, U+2028 and U+2029;
// `\d` is 0 to 9; `.` is anything but a line terminator (LF, CR, U+2028,
// U+2029).
#include <algorithm>
#include <functional>
#include <new>
#include <type_traits>

#include <sys/mman.h>

#include "base/numbers.h"
#include "base/pages_ahead.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "converter/line_reader.h"
#include "converter/pvox_genealogy_service.h"

namespace pvox_genealogy_service {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

struct LineParts {
  std::string_view level;
  std::string_view xref;
  std::string_view tag;
  std::string_view value;
};

// Advances `pos` past one `\s` character; false (pos unchanged) when the
// character there is none.
bool skipSpace(std::string_view line, std::size_t& pos) {
  if (pos >= line.size()) return false;
  const auto lead = static_cast<unsigned char>(line[pos]);
  if (lead < 0x80) {
    if (!base::isEcmaWhiteSpace(lead)) return false;
    ++pos;
    return true;
  }
  std::size_t next = pos;
  if (!base::isEcmaWhiteSpace(base::decodeUtf8(line, next))) return false;
  pos = next;
  return true;
}

void skipSpaces(std::string_view line, std::size_t& pos) {
  while (skipSpace(line, pos)) {
  }
}

bool isTagChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<LineParts> matchLine(std::string_view line) {
  LineParts parts;
  std::size_t pos = 0;
  skipSpaces(line, pos);
  const std::size_t digits = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  if (pos == digits) return std::nullopt;
  parts.level = line.substr(digits, pos - digits);
  if (!skipSpace(line, pos)) return std::nullopt;
  skipSpaces(line, pos);
  if (pos < line.size() && line[pos] == '@') {
    // The tag cannot begin with "@", so the cross-reference must match here.
    const std::size_t close = line.find('@', pos + 1);
    if (close == std::string_view::npos || close == pos + 1) return std::nullopt;
    parts.xref = line.substr(pos, close + 1 - pos);
    pos = close + 1;
    if (!skipSpace(line, pos)) return std::nullopt;
    skipSpaces(line, pos);
  }
  const std::size_t tag = pos;
  while (pos < line.size() && isTagChar(line[pos])) ++pos;
  if (pos == tag) return std::nullopt;
  parts.tag = line.substr(tag, pos - tag);
  if (pos == line.size()) return parts;
  // Exactly one separator, then a value free of line terminators.
  if (!skipSpace(line, pos)) return std::nullopt;
  const std::string_view value = line.substr(pos);
  if (value.find(kLineSeparator) != std::string_view::npos ||
      value.find(kParagraphSeparator) != std::string_view::npos) {
    return std::nullopt;
  }
  parts.value = value;
  return parts;
}

std::size_t countOf(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Reads `text` into `parsed`, whose nodes view it.
void readLines(Parsed& parsed, const std::string_view text) {
  NodeStore& store = *parsed.store;
  // The open lines, innermost last: each node with the index it was made at
  // and the text its value was copied to once a CONC or CONT folded into it.
  struct Open {
    Node* node;
    std::size_t index;
    std::string* folded;
  };
  std::vector<Open> open;
  // For each node, the index of the node above it (kNone for a record); for
  // each node, how many lines it has below it.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parents;
  std::vector<std::size_t> childCounts;
  std::size_t replacements = 0;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    ++lineNumber;
    std::string_view line = text.substr(start, end - start);
    if (const std::size_t cr = line.find('\r'); cr != std::string_view::npos) {
      if (cr + 1 == line.size()) {
        line.remove_suffix(1);
      } else {
        std::string& kept = store.texts.emplace_back();
        kept.reserve(line.size());
        for (const char c : line) {
          if (c != '\r') kept.push_back(c);
        }
        line = kept;
      }
    }
    if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
    start = end + 1;

    if (!base::trimView(line).empty()) {
      replacements += countOf(line, kReplacement);
      const std::optional<LineParts> parts = matchLine(line);
      if (!parts) {
        parsed.warnings.push_back("line " + base::formatUInt(lineNumber) +
                                  " is not a GEDCOM line and was skipped: \"" + std::string(line) + "\"");
      } else {
        const std::optional<std::int64_t> level = base::parseInt64(parts->level);
        if (!level) {
          throw PvoxConversionException("line " + base::formatUInt(lineNumber) +
                                        ": the level number is too large for a GEDCOM line");
        }
        const bool folded = parts->tag == "CONC" || parts->tag == "CONT";
        if (folded && open.empty()) {
          parsed.warnings.push_back("line " + base::formatUInt(lineNumber) + ": " + std::string(parts->tag) +
                                    " with nothing above it");
        } else {
          while (!open.empty() && open.back().node->level >= *level) open.pop_back();
          if (folded) {
            if (!open.empty()) {
              Open& into = open.back();
              if (!into.folded) into.folded = &store.texts.emplace_back(into.node->value);
              if (parts->tag == "CONT") into.folded->push_back('\n');
              into.folded->append(parts->value);
              into.node->value = *into.folded;
            }
          } else if (*level != 0 && open.empty()) {
            parsed.warnings.push_back("line " + base::formatUInt(lineNumber) + ": level " + base::formatInt(*level) +
                                      " with no parent");
          } else {
            const std::size_t index = store.arena.size();
            Node& node = store.arena.make();
            node.level = *level;
            node.xref = parts->xref;
            node.tag = parts->tag;
            node.value = parts->value;
            childCounts.push_back(0);
            if (*level == 0) {
              parsed.roots.push_back(&node);
              store.recordStarts.push_back(index);
              parents.push_back(kNone);
            } else {
              parents.push_back(open.back().index);
              ++childCounts[open.back().index];
            }
            open.push_back({&node, index, nullptr});
            parsed.depth = std::max(parsed.depth, open.size());
            if (open.size() > kMaxDepth && parsed.tooDeepLine == 0) parsed.tooDeepLine = lineNumber;
          }
        }
      }
    }
    if (last) break;
  }
  // The children of every node that has any as one run of the child table,
  // in file order, closed by a null entry; a node without children keeps the
  // shared empty run.
  std::vector<std::size_t>& next = childCounts;  // becomes each node's next free slot
  std::size_t total = 0;
  for (std::size_t& count : next) {
    const std::size_t n = count;
    count = total;
    if (n > 0) total += n + 1;
  }
  store.children.assign(total, nullptr);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    if (parents[i] != kNone) store.children[next[parents[i]]++] = &store.arena.at(i);
  }
  // A node's run ends where its next free slot stopped: it began that many
  // slots earlier, after the previous run and its closing entry.
  for (std::size_t i = 0, at = 0; i < parents.size(); ++i) {
    const std::size_t endOfRun = next[i];
    if (endOfRun == at) continue;
    store.arena.at(i).children = NodeChildren(store.children.data() + at);
    at = endOfRun + 1;
  }
  // The nodes of the records whose entries the records section writes last
  // (persons, families, multimedia records), counted by chunk.
  const std::size_t nodes = store.arena.size();
  store.unwritten.assign((nodes + NodeArena::kChunk - 1) / NodeArena::kChunk, 0);
  for (std::size_t r = 0; r < parsed.roots.size(); ++r) {
    const std::string_view tag = parsed.roots[r]->tag;
    if (tag != "INDI" && tag != "FAM" && tag != "OBJE") continue;
    const std::size_t end = r + 1 < parsed.roots.size() ? store.recordStarts[r + 1] : nodes;
    for (std::size_t i = store.recordStarts[r]; i < end; ++i) ++store.unwritten[i / NodeArena::kChunk];
  }
  if (replacements > 0) {
    parsed.warnings.push_back(
        "the file contains " + base::formatUInt(replacements) +
        " Unicode replacement characters: its accented text was already destroyed before it was exported, and no "
        "importer can recover it. The corruption is carried through verbatim rather than guessed at");
  }
}

}  // namespace

Parsed parseGedcom(std::string_view input) {
  Parsed parsed;
  parsed.store->text.assign(input);
  readLines(parsed, parsed.store->text);
  return parsed;
}

Parsed parseGedcomView(std::string_view text) {
  Parsed parsed;
  readLines(parsed, text);
  return parsed;
}

// Nodes own nothing, so a chunk is unmapped without destroying them.
static_assert(std::is_trivially_destructible_v<Node>);
static_assert(NodeArena::kChunkBytes % sizeof(Node) == 0);

void NodeArena::Unmap::operator()(Node* chunk) const { munmap(chunk, kChunkBytes); }

void NodeArena::addChunk() {
  void* chunk = nullptr;
  if (chunks_.empty()) {
    chunk = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (chunk == MAP_FAILED) chunk = nullptr;
  } else {
    chunk = base::mapLargePages(kChunkBytes);
  }
  if (chunk == nullptr) throw std::bad_alloc();
  std::unique_ptr<Node, Unmap> owned(static_cast<Node*>(chunk));
  chunks_.push_back(std::move(owned));
  used_ = 0;
}

std::size_t NodeArena::indexOf(const Node* node) const {
  if (byAddress_.empty()) {
    for (std::size_t c = 0; c < chunks_.size(); ++c) byAddress_.emplace_back(chunks_[c].get(), c);
    std::sort(byAddress_.begin(), byAddress_.end(),
              [](const auto& a, const auto& b) { return std::less<const Node*>()(a.first, b.first); });
  }
  // The chunk with the greatest address not above the node's.
  auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), node, [](const Node* n, const auto& chunk) {
    return std::less<const Node*>()(n, chunk.first);
  });
  if (after == byAddress_.begin()) return static_cast<std::size_t>(-1);
  --after;
  return after->second * kChunk + static_cast<std::size_t>(node - after->first);
}

void NodeStore::written(const Node& record) {
  if (record.tag != "INDI" && record.tag != "FAM" && record.tag != "OBJE") return;
  const std::size_t start = arena.indexOf(&record);
  const auto at = std::lower_bound(recordStarts.begin(), recordStarts.end(), start);
  if (at == recordStarts.end() || *at != start) return;
  // Each record is counted off once.
  const auto r = static_cast<std::size_t>(at - recordStarts.begin());
  if (recordsWritten.empty()) recordsWritten.resize(recordStarts.size());
  if (recordsWritten[r]) return;
  recordsWritten[r] = true;
  const std::size_t end = at + 1 < recordStarts.end() ? *(at + 1) : arena.size();
  for (std::size_t i = start; i < end;) {
    const std::size_t chunk = i / NodeArena::kChunk;
    const std::size_t chunkEnd = std::min(end, (chunk + 1) * NodeArena::kChunk);
    std::uint32_t& left = unwritten[chunk];
    left -= static_cast<std::uint32_t>(chunkEnd - i);
    if (left == 0) arena.freeChunkOf(i);
    i = chunkEnd;
  }
}

const Node* Node::first(std::string_view wanted) const {
  // The run is closed by a null entry: no need to find its end first.
  for (NodeChildren::iterator child = children.begin(); *child; ++child) {
    if (sameTag((*child)->tag, wanted)) return *child;
  }
  return nullptr;
}

std::string_view Node::val(std::string_view wanted) const {
  const Node* child = first(wanted);
  return child ? std::string_view(child->value) : std::string_view();
}

std::vector<const Node*> Node::all(std::initializer_list<std::string_view> tags) const {
  std::vector<const Node*> out;
  for (const Node* child : children) {
    for (const std::string_view tag : tags) {
      if (sameTag(child->tag, tag)) {
        out.push_back(child);
        break;
      }
    }
  }
  return out;
}

}  // namespace pvox_genealogy_service
