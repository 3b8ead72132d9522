// Patch operations, applying and editing, the patch document and the
// structural diff.
#include "pelvox/patch.h"

#include <algorithm>
#include <memory>

#include "merge_impl.h"
#include "patch_impl.h"
#include "pelvox/merge.h"
#include "pelvox/path.h"
#include "pelvox/sha256.h"
#include "sequence_impl.h"

namespace pelvox {

void PatchOperation::validate() const {
  internal::parsePath(path_);
  const bool hasWas = was_ != nullptr;
  const bool hasNow = now_ != nullptr;
  const bool hasTo = to_.has_value();
  bool shapeOk = false;
  if (op_ == "set") {
    shapeOk = hasWas && hasNow && !hasTo;
  } else if (op_ == "add") {
    shapeOk = !hasWas && hasNow && !hasTo;
  } else if (op_ == "drop") {
    shapeOk = hasWas && !hasNow && !hasTo;
  } else if (op_ == "move") {
    shapeOk = !hasWas && !hasNow && hasTo;
  }
  if (!shapeOk) throw PatchException("invalid " + op_ + " operands");
  if (op_ == "set" && equalValues(was_, now_)) throw PatchException("set must change content");
  if (op_ != "set" && path_.empty()) throw PatchException("only set can address the root");
  if (hasTo) {
    internal::parsePath(*to_);
    if (to_->empty()) throw PatchException("cannot move to root");
  }
}

namespace internal {

namespace {

// The per-item comment lists of a sequence, one per item (missing ones empty).
std::vector<std::vector<std::string>> commentsPerItem(const USeq& sequence) {
  std::vector<std::vector<std::string>> comments = sequence.comments();
  comments.resize(sequence.size());
  return comments;
}

// How the edit reached the next level of the path.
struct Step {
  enum class Kind : std::uint8_t { annotated, entry, item };
  const UValue* node;
  Kind kind;
  std::size_t position;
};

}  // namespace

ValuePtr edit(const ValuePtr& value, const Segments& segments, EditKind kind, const ValuePtr& newValue) {
  if (segments.empty()) return newValue;
  // Walk down to the container of the last segment, then rebuild upwards.
  std::vector<Step> steps;
  const ValuePtr* current = &value;
  ValuePtr replaced;
  for (std::size_t depth = 0;; ++depth) {
    while (const auto* annotated = as<UAnnotated>(*current)) {
      steps.push_back({annotated, Step::Kind::annotated, 0});
      current = &annotated->value();
    }
    const Segment& segment = segments[depth];
    const bool last = depth + 1 == segments.size();
    if (const auto* map = as<UMap>(*current); map != nullptr && segment.kind == Segment::Kind::key) {
      if (kind == EditKind::add && last) {
        if (map->indexOf(segment.text)) throw PatchException("add key already exists");
        std::vector<MapEntry> entries = map->entries();
        entries.emplace_back(segment.text, newValue);
        replaced = mk<UMap>(std::move(entries), map->trailingComments(), map->ordered());
        break;
      }
      const auto position = map->indexOf(segment.text);
      if (!position) throw PatchException("key missing");
      if (last) {
        std::vector<MapEntry> entries = map->entries();
        if (kind == EditKind::drop) {
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*position));
        } else {
          entries[*position].value = newValue;
        }
        replaced = mk<UMap>(std::move(entries), map->trailingComments(), map->ordered());
        break;
      }
      steps.push_back({map, Step::Kind::entry, *position});
      current = &map->entries()[*position].value;
      continue;
    }
    const auto* sequence = as<USeq>(*current);
    if (sequence == nullptr) throw PatchException("path does not address a container");
    const std::size_t position = index(*sequence, segment, kind == EditKind::add && last);
    if (last) {
      std::vector<ValuePtr> items = sequence->items();
      auto comments = commentsPerItem(*sequence);
      const auto at = static_cast<std::ptrdiff_t>(position);
      if (kind == EditKind::add) {
        items.insert(items.begin() + at, newValue);
        comments.insert(comments.begin() + at, std::vector<std::string>{});
      } else if (kind == EditKind::drop) {
        items.erase(items.begin() + at);
        comments.erase(comments.begin() + at);
      } else {
        items[position] = newValue;
      }
      replaced = mk<USeq>(std::move(items), sequence->columns(), std::move(comments));
      break;
    }
    steps.push_back({sequence, Step::Kind::item, position});
    current = &sequence->items()[position];
  }

  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    switch (step->kind) {
      case Step::Kind::annotated:
        replaced = mk<UAnnotated>(static_cast<const UAnnotated*>(step->node)->annotations(), std::move(replaced));
        break;
      case Step::Kind::entry: {
        const auto* map = static_cast<const UMap*>(step->node);
        std::vector<MapEntry> entries = map->entries();
        entries[step->position].value = std::move(replaced);
        replaced = mk<UMap>(std::move(entries), map->trailingComments(), map->ordered());
        break;
      }
      case Step::Kind::item: {
        const auto* sequence = static_cast<const USeq*>(step->node);
        std::vector<ValuePtr> items = sequence->items();
        items[step->position] = std::move(replaced);
        replaced = mk<USeq>(std::move(items), sequence->columns(), commentsPerItem(*sequence));
        break;
      }
    }
  }
  return replaced;
}

ValuePtr applyOperations(const ValuePtr& value, const std::vector<PatchOperation>& operations) {
  ValuePtr current = value;
  for (const auto& operation : operations) {
    PatchAccess::validate(operation);
    const Segments segments = parsePath(operation.path());
    if (operation.was()) {
      const ValuePtr found = valueAt(current, operation.path());
      if (!equalValues(found, operation.was())) throw PatchException("was mismatch at " + operation.path());
    }
    const std::string& op = operation.op();
    if (op == "move") {
      const Segments to = parsePath(*operation.to());
      const Segments from = resolvePath(current, segments);
      const Segments target = resolvePath(current, to);
      if (target.size() >= from.size() && std::equal(from.begin(), from.end(), target.begin())) {
        throw PatchException("cannot move into itself or its descendant");
      }
      const ValuePtr taken = valueAt(current, operation.path());
      const ValuePtr removed = edit(current, segments, EditKind::drop, nullptr);
      current = edit(removed, to, EditKind::add, taken);
    } else {
      const EditKind kind = op == "set" ? EditKind::set : (op == "add" ? EditKind::add : EditKind::drop);
      current = edit(current, segments, kind, operation.now());
    }
  }
  return current;
}

}  // namespace internal

namespace {

bool isDigest(const std::vector<int>& digest) {
  return digest.size() == 32 && std::all_of(digest.begin(), digest.end(), [](int b) { return b >= 0 && b <= 255; });
}

std::vector<int> digestNumbers(const Bytes& digest) {
  std::vector<int> out;
  out.reserve(digest.size());
  for (unsigned char byte : digest) out.push_back(byte);
  return out;
}

Bytes digestBytes(const std::vector<int>& digest) {
  Bytes out;
  out.reserve(digest.size());
  for (int byte : digest) out.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
  return out;
}

// An ordered block without comments from its key-value pairs, in order.
ValuePtr block(std::vector<std::pair<std::string, ValuePtr>> pairs) {
  std::vector<MapEntry> entries;
  entries.reserve(pairs.size());
  for (auto& [key, value] : pairs) entries.emplace_back(std::move(key), std::move(value));
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, true);
}

constexpr const char* kPatchLabel = "patch/tamber/v0";

}  // namespace

DocumentPatch::DocumentPatch(std::vector<int> base, std::vector<int> result, std::vector<PatchOperation> operations,
                             std::optional<std::string> intent)
    : base_(std::move(base)), result_(std::move(result)), operations_(std::move(operations)), intent_(std::move(intent)) {
  if (!isDigest(base_) || !isDigest(result_)) throw PatchException("patch requires two SHA-256 digests");
  for (const auto& operation : operations_) internal::PatchAccess::validate(operation);
}

PelvoxDocument DocumentPatch::toDocument() const {
  std::vector<ValuePtr> ops;
  ops.reserve(operations_.size());
  for (const auto& operation : operations_) {
    std::vector<std::pair<std::string, ValuePtr>> pairs;
    pairs.emplace_back("op", mk<USymbol>(operation.op()));
    pairs.emplace_back("path", mk<UText>(operation.path()));
    if (operation.was()) pairs.emplace_back("was", operation.was());
    if (operation.now()) pairs.emplace_back("now", operation.now());
    if (operation.to()) pairs.emplace_back("to", mk<UText>(*operation.to()));
    ops.push_back(block(std::move(pairs)));
  }
  std::vector<std::pair<std::string, ValuePtr>> pairs;
  pairs.emplace_back("base", mk<UHash>("sha256", digestBytes(base_)));
  pairs.emplace_back("result", mk<UHash>("sha256", digestBytes(result_)));
  pairs.emplace_back("ops", mk<USeq>(std::move(ops)));
  if (intent_) pairs.emplace_back("intent", mk<UText>(*intent_));
  ValuePtr patch = mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(kPatchLabel)}, block(std::move(pairs)));

  PelvoxDocument document;
  document.header = PelvoxHeader{0, std::string(kPatchLabel)};
  std::vector<std::pair<std::string, ValuePtr>> body;
  body.emplace_back("patch", std::move(patch));
  document.body = block(std::move(body));
  return document;
}

PatchEdit editValues(const ValuePtr& value, const std::vector<PatchOperation>& operations,
                     const std::optional<std::string>& /*intent*/) {
  valueDigest(value);
  ValuePtr result = internal::applyOperations(value, operations);
  valueDigest(result);
  return PatchEdit{std::move(result)};
}

// ---------------------------------------------------------------------------
// Structural diff

namespace {

using internal::identityPath;
using internal::indexPath;
using internal::keyPath;
using internal::MemberMap;

// The diff walk, with an explicit stack of open containers instead of
// recursion. Operations are emitted depth first: each container finishes its
// own operations, those inside its kept entries and items included, before
// its parent goes on.
class Differ {
 public:
  explicit Differ(std::vector<PatchOperation>& operations) : operations_(operations) {}
  void run(const ValuePtr& from, const ValuePtr& to);

 private:
  struct Frame {
    enum class Kind : std::uint8_t { annotated, block, byPosition, byIdentity };
    Kind kind;
    ValuePtr a, b;
    std::string path;
    int phase = 0;
    std::size_t next = 0;
    std::size_t mark = 0;  // annotated: the operation count when it was opened
    std::optional<MemberMap> ia, ib;
    std::vector<std::string_view> working;  // byIdentity: identifiers as the operations leave them
  };

  // Compares a and b at `path`: emits at once, or opens a frame and returns
  // true.
  bool visit(const ValuePtr& a, const ValuePtr& b, std::string path);
  // Goes on with the frame; true when it opened a child frame, false when
  // the frame is done.
  bool step(Frame& frame);
  void close(Frame& frame);
  void emitSet(const std::string& path, const ValuePtr& a, const ValuePtr& b);

  std::vector<PatchOperation>& operations_;
  std::vector<std::unique_ptr<Frame>> stack_;
};

void Differ::emitSet(const std::string& path, const ValuePtr& a, const ValuePtr& b) {
  // Two values that are not structurally the same can still be one value
  // (texts that differ only in malformed UTF-8 both encode the replacement
  // character); no operation can express that, and none is needed.
  if (equalValues(a, b)) return;
  operations_.emplace_back("set", path, a, b);
}

bool Differ::visit(const ValuePtr& a, const ValuePtr& b, std::string path) {
  if (internal::same(a, b)) return false;
  const ValueKind kind = a->kind();
  if (kind == b->kind()) {
    auto frame = std::make_unique<Frame>();
    frame->a = a;
    frame->b = b;
    frame->path = std::move(path);
    switch (kind) {
      case ValueKind::annotated:
        if (internal::annotationsSame(static_cast<const UAnnotated&>(*a).annotations(),
                                      static_cast<const UAnnotated&>(*b).annotations())) {
          frame->kind = Frame::Kind::annotated;
          frame->mark = operations_.size();
          stack_.push_back(std::move(frame));
          return true;
        }
        break;
      case ValueKind::map:
        frame->kind = Frame::Kind::block;
        stack_.push_back(std::move(frame));
        return true;
      case ValueKind::seq:
        frame->ia = internal::identified(static_cast<const USeq&>(*a));
        if (frame->ia) frame->ib = internal::identified(static_cast<const USeq&>(*b));
        if (frame->ia && frame->ib) {
          frame->kind = Frame::Kind::byIdentity;
        } else {
          frame->kind = Frame::Kind::byPosition;
          frame->ia.reset();
          frame->ib.reset();
        }
        stack_.push_back(std::move(frame));
        return true;
      default:
        break;
    }
    path = std::move(frame->path);
  }
  emitSet(path, a, b);
  return false;
}

bool Differ::step(Frame& frame) {
  switch (frame.kind) {
    case Frame::Kind::annotated: {
      if (frame.phase != 0) return false;
      frame.phase = 1;
      return visit(static_cast<const UAnnotated&>(*frame.a).value(), static_cast<const UAnnotated&>(*frame.b).value(),
                   frame.path);
    }
    case Frame::Kind::block: {
      const auto& ma = static_cast<const UMap&>(*frame.a);
      const auto& mb = static_cast<const UMap&>(*frame.b);
      const auto& ea = ma.entries();
      const auto& eb = mb.entries();
      if (frame.phase == 0) {
        // Drops and changes inside kept entries, in a's order.
        while (frame.next < ea.size()) {
          const std::size_t i = frame.next++;
          const std::string& key = ea[i].key.asText();
          const MapEntry* match = nullptr;
          if (i < eb.size() && eb[i].key.asText() == key) {
            match = &eb[i];
          } else if (auto j = mb.indexOf(key)) {
            match = &eb[*j];
          }
          if (match == nullptr) {
            operations_.emplace_back("drop", keyPath(frame.path, key), ea[i].value);
          } else if (ea[i].value.get() != match->value.get()) {
            if (visit(ea[i].value, match->value, keyPath(frame.path, key))) return true;
          }
        }
        frame.phase = 1;
        frame.next = 0;
      }
      // Then the additions, in b's order.
      for (; frame.next < eb.size(); ++frame.next) {
        const std::string& key = eb[frame.next].key.asText();
        const bool inA = (frame.next < ea.size() && ea[frame.next].key.asText() == key) || ma.indexOf(key);
        if (!inA) operations_.emplace_back("add", keyPath(frame.path, key), nullptr, eb[frame.next].value);
      }
      return false;
    }
    case Frame::Kind::byPosition: {
      const auto& ia = static_cast<const USeq&>(*frame.a).items();
      const auto& ib = static_cast<const USeq&>(*frame.b).items();
      const std::size_t n = std::min(ia.size(), ib.size());
      while (frame.next < n) {
        const std::size_t j = frame.next++;
        if (ia[j].get() != ib[j].get() && visit(ia[j], ib[j], indexPath(frame.path, j))) return true;
      }
      // Drops from the end, so the remaining positions stay valid; then adds.
      for (std::size_t j = ia.size(); j-- > n;) operations_.emplace_back("drop", indexPath(frame.path, j), ia[j]);
      for (std::size_t i = n; i < ib.size(); ++i) {
        operations_.emplace_back("add", indexPath(frame.path, i), nullptr, ib[i]);
      }
      return false;
    }
    case Frame::Kind::byIdentity: {
      const auto& sa = static_cast<const USeq&>(*frame.a);
      const auto& sb = static_cast<const USeq&>(*frame.b);
      const MemberMap& ia = *frame.ia;
      const MemberMap& ib = *frame.ib;
      if (frame.phase == 0) {
        frame.working.reserve(ia.size());
        for (std::size_t k = 0; k < ia.size(); ++k) {
          const std::string& name = ia.keys()[k];
          if (ib.contains(name)) {
            frame.working.push_back(name);
          } else {
            operations_.emplace_back("drop", identityPath(frame.path, name), sa.items()[ia.position(k)]);
          }
        }
        frame.phase = 1;
      }
      auto& working = frame.working;
      while (frame.next < ib.size()) {
        const std::size_t i = frame.next++;
        const std::string& name = ib.keys()[i];
        const ValuePtr& itemB = sb.items()[ib.position(i)];
        const auto k = ia.find(name);
        const auto at = working.begin() + static_cast<std::ptrdiff_t>(i);
        if (!k) {
          operations_.emplace_back("add", indexPath(frame.path, i), nullptr, itemB);
          working.insert(at, name);
          continue;
        }
        if (working[i] != name) {
          operations_.emplace_back("move", identityPath(frame.path, name), nullptr, nullptr, indexPath(frame.path, i));
          working.erase(std::find(at, working.end(), std::string_view(name)));
          working.insert(working.begin() + static_cast<std::ptrdiff_t>(i), name);
        }
        const ValuePtr& itemA = sa.items()[ia.position(*k)];
        if (itemA.get() != itemB.get() && visit(itemA, itemB, identityPath(frame.path, name))) return true;
      }
      return false;
    }
  }
  return false;
}

void Differ::close(Frame& frame) {
  if (frame.kind != Frame::Kind::annotated) return;
  // When the contents had to be replaced whole, replace the whole annotated
  // value instead (a set at a path replaces the value there with its
  // annotations).
  const bool replacedWhole =
      std::any_of(operations_.begin() + static_cast<std::ptrdiff_t>(frame.mark), operations_.end(),
                  [&](const PatchOperation& operation) { return operation.path() == frame.path; });
  if (!replacedWhole) return;
  operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(frame.mark), operations_.end());
  emitSet(frame.path, frame.a, frame.b);
}

void Differ::run(const ValuePtr& from, const ValuePtr& to) {
  if (!visit(from, to, std::string())) return;
  while (!stack_.empty()) {
    Frame& frame = *stack_.back();
    if (step(frame)) continue;
    close(frame);
    stack_.pop_back();
  }
}

}  // namespace

DocumentPatch diffValues(const ValuePtr& from, const ValuePtr& to) {
  const Bytes fromDigest = valueDigest(from);
  const Bytes toDigest = valueDigest(to);
  std::vector<PatchOperation> operations;
  Differ(operations).run(from, to);
  DocumentPatch patch(digestNumbers(fromDigest), digestNumbers(toDigest), std::move(operations), "veldra edit");
  const ValuePtr applied = internal::applyOperations(from, patch.operations());
  if (!internal::same(applied, to) && !equalValues(applied, to)) {
    throw PatchException("diff plan does not produce its target");
  }
  return patch;
}

}  // namespace pelvox
