#include "pelvox/model.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/numbers.h"
#include "node_arena.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELVOX_MODEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELVOX_MODEL_ASAN 1
#endif
#endif
#ifdef PELVOX_MODEL_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace pelvox {

namespace {
// Blocks this small are searched linearly; larger ones get a hash index.
constexpr std::size_t kIndexThreshold = 8;
// A block built from another one's keys is an overlay of it when it has at
// least this many entries and at most one in `kOverlayShare` of them differs.
constexpr std::size_t kOverlayMinSize = 64;
constexpr std::size_t kOverlayShare = 8;
const std::vector<std::string> kNoComments;
}  // namespace

namespace internal {

namespace {
// Children waiting to be released on this thread, and whether a release loop
// is already running further up the stack. Plain pointers and flags, so they
// stay usable while the thread (or the program) is being torn down.
thread_local std::vector<ValuePtr>* releaseQueue = nullptr;
thread_local bool releasing = false;
thread_local bool tornDown = false;

// Frees the queue when the thread ends; values released after that (static
// values destroyed at program exit) are released directly.
struct ReleaseQueueOwner {
  ~ReleaseQueueOwner() {
    delete releaseQueue;
    releaseQueue = nullptr;
    tornDown = true;
  }
};
thread_local ReleaseQueueOwner releaseQueueOwner;
}  // namespace

void releaseLater(ValuePtr& child) {
  if (!child) return;
  // A child that another value still holds is not freed here: dropping the
  // count is all there is to do, without a trip through the queue. (Should
  // another thread drop its hold at the same moment, this reset frees the
  // child directly; its own children still go through the queue, so the
  // depth stays bounded.)
  if (tornDown || child.use_count() > 1) {
    child.reset();
    return;
  }
  // A scalar holds no values: freeing it cannot go deeper.
  switch (child->kind()) {
    case ValueKind::map:
    case ValueKind::seq:
    case ValueKind::tagged:
    case ValueKind::extension:
    case ValueKind::annotated: break;
    default: child.reset(); return;
  }
  if (releaseQueue == nullptr) {
    (void)&releaseQueueOwner;  // registers the owner's destructor for this thread
    releaseQueue = new std::vector<ValuePtr>();
  }
  releaseQueue->push_back(std::move(child));
  if (releasing) return;
  releasing = true;
  while (!releaseQueue->empty()) {
    ValuePtr next = std::move(releaseQueue->back());
    releaseQueue->pop_back();
    next.reset();  // may queue that value's own children
  }
  releasing = false;
}

namespace {
// The size of a value of this kind, for the address sanitizer's poisoning.
std::size_t valueSize(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::map: return sizeof(UMap);
    case ValueKind::seq: return sizeof(USeq);
    case ValueKind::text: return sizeof(UText);
    case ValueKind::integer: return sizeof(UInt);
    case ValueKind::floating: return sizeof(UFloat);
    case ValueKind::decimal: return sizeof(UDecimal);
    case ValueKind::boolean: return sizeof(UBool);
    case ValueKind::null: return sizeof(UNull);
    case ValueKind::bytes: return sizeof(UBytes);
    case ValueKind::symbol: return sizeof(USymbol);
    case ValueKind::identifier: return sizeof(UIdentifier);
    case ValueKind::reference: return sizeof(UReference);
    case ValueKind::hash: return sizeof(UHash);
    case ValueKind::timestamp: return sizeof(UTimestamp);
    case ValueKind::tagged: return sizeof(UTagged);
    case ValueKind::extension: return sizeof(UExtension);
    case ValueKind::annotated: return sizeof(UAnnotated);
  }
  return sizeof(UValue);
}
}  // namespace

void destroyValue(const UValue* value) noexcept {
  const std::uint8_t chunkBits = ValueAccess::arenaChunkBits(value);
  if (chunkBits == 0) {
    delete value;
    return;
  }
  // A value of the parser's arena: its memory goes with the arena, which it
  // held one reference of.
  NodeArena* arena = NodeArena::owning(value, chunkBits);
  [[maybe_unused]] const std::size_t size = valueSize(value->kind());
  value->~UValue();
  ASAN_POISON_MEMORY_REGION(value, size);
  arena->release();
}

}  // namespace internal

// What an overlay holds besides the block's flags.
struct UMap::Overlay {
  Ref<const UMap> under;     // never an overlay itself
  std::vector<std::uint32_t> positions;  // ascending
  std::vector<MapEntry> changed;         // the entry at each of `positions`
  // The listed entries, made once on the first `entries()`.
  std::once_flag listOnce;
  std::vector<MapEntry> list;
  CommentLines trailing;
};

// What a plain block with trailing comment lines holds out of line.
struct UMap::Side {
  CommentLines trailing;
  std::uint32_t* index = nullptr;  // as `index_` of a block without lines
};

// A large document holds millions of blocks: the node stays within three
// quarters of a cache line, and a value's own part (its count and kind
// included) in two words.
static_assert(sizeof(UMap) <= 48 && sizeof(USeq) <= 48);
static_assert(sizeof(UValue) == 16 && sizeof(ValuePtr) == sizeof(void*) && sizeof(MapEntry) == 16);

namespace {
// Destroys a run of children in the parser's arena; its memory goes with the
// arena. Under the address sanitizer the run may not be touched again.
template <typename T>
void destroyRun(internal::ArenaRun<T>& run) noexcept {
  std::destroy_n(run.data, run.size);
  if (run.data != nullptr) ASAN_POISON_MEMORY_REGION(run.data, run.size * sizeof(T));
}
}  // namespace

UMap::~UMap() {
  if (!overlaid_) {
    for (std::size_t i = 0; i < run_.size; ++i) internal::releaseLater(run_.data[i].value);
    freeHeld(true);
    return;
  }
  for (auto& entry : overlay_->changed) internal::releaseLater(entry.value);
  for (auto& entry : overlay_->list) internal::releaseLater(entry.value);
  ValuePtr under = std::move(overlay_->under);
  delete overlay_;
  internal::releaseLater(under);
}

USeq::~USeq() {
  for (std::size_t i = 0; i < run_.size; ++i) internal::releaseLater(run_.data[i]);
  if (inArena_) {
    destroyRun(run_);
  } else if (run_.data != nullptr) {
    std::destroy_n(run_.data, run_.size);
    std::allocator<ValuePtr>().deallocate(run_.data, run_.size);
  }
}

UTagged::~UTagged() { internal::releaseLater(value_); }
UExtension::~UExtension() { internal::releaseLater(value_); }
UAnnotated::~UAnnotated() { internal::releaseLater(value_); }

UMap::UMap(std::vector<MapEntry> entries, std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered) {
  adopt(std::move(entries));
  buildIndexOrUndo();
  attachTrailing(std::move(trailingComments), true);
}

UMap::UMap(internal::ArenaRun<MapEntry> entries, std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered), inArena_(true), run_(entries) {
  // Should the index fail, the entries stay with the caller, which made them.
  // The parser refuses a repeated key, so the keys are known to differ.
  try {
    buildIndex(true);
  } catch (...) {
    freeHeld(false);
    throw;
  }
  attachTrailing(std::move(trailingComments), false);
}

void UMap::adopt(std::vector<MapEntry> entries) {
  static_assert(std::is_nothrow_move_constructible_v<MapEntry>);
  if (entries.empty()) return;
  MapEntry* data = std::allocator<MapEntry>().allocate(entries.size());
  std::uninitialized_move(entries.begin(), entries.end(), data);
  run_ = {data, entries.size()};
}

void UMap::freeHeld(bool ownEntries) noexcept {
  if (overlaid_) return;
  if (ownEntries && run_.data != nullptr) {
    if (inArena_) {
      destroyRun(run_);
    } else {
      std::destroy_n(run_.data, run_.size);
      std::allocator<MapEntry>().deallocate(run_.data, run_.size);
    }
    run_ = {};
  }
  if (sided_) {
    delete[] side_->index;
    delete side_;
    sided_ = false;
  } else {
    delete[] index_;
  }
  index_ = nullptr;
}

void UMap::attachTrailing(std::vector<std::string> trailingComments, bool ownEntries) {
  if (trailingComments.empty()) return;
  try {
    if (overlaid_) {
      overlay_->trailing = CommentLines(std::move(trailingComments));
    } else {
      Side* side = new Side{CommentLines(std::move(trailingComments)), index_};
      side_ = side;
      sided_ = true;
    }
  } catch (...) {
    if (overlaid_) {
      ValuePtr under = std::move(overlay_->under);
      delete overlay_;
    } else {
      freeHeld(ownEntries);
    }
    throw;
  }
}

std::uint32_t* UMap::sideIndex() const { return side_->index; }

void UMap::setIndexArray(std::uint32_t* index) {
  if (sided_) {
    side_->index = index;
  } else {
    index_ = index;
  }
}

const std::vector<std::string>& UMap::heldTrailingComments() const {
  if (overlaid_) return overlay_->trailing.lines();
  return sided_ ? side_->trailing.lines() : kNoComments;
}

void UMap::buildIndexOrUndo() {
  try {
    buildIndex();
  } catch (...) {
    freeHeld(true);
    throw;
  }
}

namespace {
// The keys of `entries` are those of `keys`'s entries at the same positions.
bool sameKeysAt(ListView<MapEntry> entries, const UMap& keys) {
  if (entries.size() != keys.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& a = entries[i].key.asText();
    const std::string& b = keys.entryAt(i).key.asText();
    if (&a != &b && a != b) return false;
  }
  return true;
}

bool sameEntry(const MapEntry& a, const MapEntry& b) {
  return a.value.get() == b.value.get() && a.comments() == b.comments();
}
}  // namespace

UMap::UMap(std::vector<MapEntry> entries, const UMap& keysOf, std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered) {
  adopt(std::move(entries));
  if (sameKeysAt(own(), keysOf)) {
    copyIndexOf(keysOf.overlaid_ ? *keysOf.overlay_->under : keysOf);
  } else {
    buildIndexOrUndo();
  }
  attachTrailing(std::move(trailingComments), true);
}

UMap::UMap(std::vector<MapEntry> entries, Ref<const UMap> keysOf,
           std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered) {
  if (!keysOf || !sameKeysAt(entries, *keysOf)) {
    adopt(std::move(entries));
    buildIndexOrUndo();
    attachTrailing(std::move(trailingComments), true);
    return;
  }
  Ref<const UMap> under = keysOf->overlaid_ ? keysOf->overlay_->under : std::move(keysOf);
  const ListView<MapEntry> base = under->own();
  std::vector<std::uint32_t> positions;
  std::vector<MapEntry> changed;
  const std::size_t most = base.size() / kOverlayShare;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (sameEntry(entries[i], base[i])) continue;
    if (positions.size() >= most) {
      // Too many differ for an overlay: a plain block with the same keys.
      for (std::size_t k = 0; k < positions.size(); ++k) entries[positions[k]] = std::move(changed[k]);
      adopt(std::move(entries));
      copyIndexOf(*under);
      attachTrailing(std::move(trailingComments), true);
      return;
    }
    positions.push_back(static_cast<std::uint32_t>(i));
    changed.push_back(std::move(entries[i]));
  }
  build(std::move(under), std::move(positions), std::move(changed));
  attachTrailing(std::move(trailingComments), true);
}

UMap::UMap(Ref<const UMap> keysOf, std::vector<std::pair<std::size_t, MapEntry>> replaced,
           std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered) {
  if (!keysOf) throw std::invalid_argument("UMap: no block to take the keys of");
  for (std::size_t k = 0; k < replaced.size(); ++k) {
    const std::size_t at = replaced[k].first;
    if (at >= keysOf->size() || (k > 0 && at <= replaced[k - 1].first)) {
      throw std::invalid_argument("UMap: replaced positions out of range or out of order");
    }
    const std::string& a = replaced[k].second.key.asText();
    const std::string& b = keysOf->entryAt(at).key.asText();
    if (&a != &b && a != b) throw std::invalid_argument("UMap: a replaced entry's key differs from the block's");
  }
  // An overlay of an overlay is an overlay of the block underneath: the
  // replaced positions and those `keysOf` holds, in order.
  Ref<const UMap> under = keysOf;
  std::vector<std::uint32_t> positions;
  std::vector<MapEntry> changed;
  std::size_t k = 0;
  const auto takeReplaced = [&] {
    const auto at = static_cast<std::uint32_t>(replaced[k].first);
    MapEntry& entry = replaced[k++].second;
    if (sameEntry(entry, under->own()[at])) return;
    positions.push_back(at);
    changed.push_back(std::move(entry));
  };
  if (keysOf->overlaid_) {
    const Overlay& held = *keysOf->overlay_;
    under = held.under;
    positions.reserve(held.positions.size() + replaced.size());
    changed.reserve(held.positions.size() + replaced.size());
    for (std::size_t h = 0; h < held.positions.size(); ++h) {
      while (k < replaced.size() && replaced[k].first < held.positions[h]) takeReplaced();
      if (k < replaced.size() && replaced[k].first == held.positions[h]) {
        takeReplaced();
        continue;
      }
      positions.push_back(held.positions[h]);
      changed.push_back(held.changed[h]);
    }
  }
  while (k < replaced.size()) takeReplaced();
  build(std::move(under), std::move(positions), std::move(changed));
  attachTrailing(std::move(trailingComments), true);
}

void UMap::build(Ref<const UMap> under, std::vector<std::uint32_t> positions,
                 std::vector<MapEntry> changed) {
  const ListView<MapEntry> base = under->own();
  if (base.size() >= kOverlayMinSize && positions.size() <= base.size() / kOverlayShare) {
    hasDuplicateKeys_ = under->hasDuplicateKeys_;
    overlay_ = new Overlay{std::move(under), std::move(positions), std::move(changed), {}, {}, {}};
    overlaid_ = true;
    return;
  }
  std::vector<MapEntry> list;
  list.reserve(base.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (k < positions.size() && positions[k] == i) {
      list.push_back(std::move(changed[k++]));
    } else {
      list.push_back(base[i]);
    }
  }
  adopt(std::move(list));
  copyIndexOf(*under);
}

void UMap::copyIndexOf(const UMap& keys) {
  hasDuplicateKeys_ = keys.hasDuplicateKeys_;
  indexBits_ = keys.indexBits_;
  if (const std::uint32_t* from = keys.indexArray(); from != nullptr) {
    // The positions, then the hash tags.
    const std::size_t slots = 2 * (indexMask() + 1);
    std::uint32_t* index = nullptr;
    try {
      index = new std::uint32_t[slots];
    } catch (...) {
      freeHeld(true);
      throw;
    }
    std::memcpy(index, from, slots * sizeof(std::uint32_t));
    setIndexArray(index);
  }
}

const std::vector<MapEntry>& UMap::overlayEntries() const {
  Overlay& overlay = *overlay_;
  std::call_once(overlay.listOnce, [&overlay] {
    const ListView<MapEntry> base = overlay.under->own();
    std::vector<MapEntry> list;
    list.reserve(base.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (k < overlay.positions.size() && overlay.positions[k] == i) {
        list.push_back(overlay.changed[k++]);
      } else {
        list.push_back(base[i]);
      }
    }
    overlay.list = std::move(list);
  });
  return overlay.list;
}

std::size_t UMap::overlaySize() const { return overlay_->under->ownSize(); }

const MapEntry& UMap::entryAt(std::size_t i) const {
  if (!overlaid_) return own()[i];
  const Overlay& overlay = *overlay_;
  const auto it = std::lower_bound(overlay.positions.begin(), overlay.positions.end(), i);
  if (it != overlay.positions.end() && *it == i) return overlay.changed[static_cast<std::size_t>(it - overlay.positions.begin())];
  return overlay.under->own()[i];
}

const UMap* UMap::overlayOf() const { return overlaid_ ? overlay_->under.get() : nullptr; }

const std::vector<std::uint32_t>& UMap::overlayPositions() const {
  static const std::vector<std::uint32_t> kNone;
  return overlaid_ ? overlay_->positions : kNone;
}

void UMap::buildIndex(bool keysDiffer) {
  const ListView<MapEntry> entries = own();
  if (entries.size() > kIndexThreshold) {
    if (entries.size() >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("block too large");
    std::size_t size = 16;
    std::uint8_t bits = 4;
    while (size < 2 * entries.size()) {
      size *= 2;
      ++bits;
    }
    // The positions, then as many hash tags (see `indexOf`).
    std::uint32_t* const index = new std::uint32_t[2 * size]();  // zeroed: every slot empty
    setIndexArray(index);
    indexBits_ = bits;
    const std::size_t mask = indexMask();
    std::uint32_t* tags = index + size;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string_view key = entries[i].key.asText();
      const std::size_t hash = std::hash<std::string_view>{}(key);
      const auto tag = static_cast<std::uint32_t>(hash >> 32);
      std::size_t slot = hash & mask;
      while (index[slot] != 0 && (tags[slot] != tag || entries[index[slot] - 1].key.asText() != key)) {
        slot = (slot + 1) & mask;
      }
      if (index[slot] != 0) {
        hasDuplicateKeys_ = true;
      } else {
        index[slot] = static_cast<std::uint32_t>(i + 1);
        tags[slot] = tag;
      }
    }
  } else if (!keysDiffer) {
    for (std::size_t i = 0; i < entries.size() && !hasDuplicateKeys_; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (entries[i].key.asText() == entries[j].key.asText()) {
          hasDuplicateKeys_ = true;
          break;
        }
      }
    }
  }
}

bool UMap::hasComments() const {
  if (!trailingComments().empty()) return true;
  if (overlaid_) {
    const Overlay& overlay = *overlay_;
    for (const auto& entry : overlay.changed) {
      if (!entry.comments().empty()) return true;
    }
    const ListView<MapEntry> base = overlay.under->own();
    std::size_t k = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (k < overlay.positions.size() && overlay.positions[k] == i) {
        ++k;
      } else if (!base[i].comments().empty()) {
        return true;
      }
    }
    return false;
  }
  for (const auto& entry : own()) {
    if (!entry.comments().empty()) return true;
  }
  return false;
}

std::optional<std::size_t> UMap::indexOf(std::string_view key) const {
  // An overlay has the keys of the block underneath at the same positions.
  if (overlaid_) return overlay_->under->indexOf(key);
  const ListView<MapEntry> entries = own();
  if (const std::uint32_t* index = indexArray(); index != nullptr) {
    // Each slot's tag is the high half of its key's hash: the keys of other
    // slots in the way are passed over without reading their texts.
    const std::size_t mask = indexMask();
    const std::uint32_t* tags = index + mask + 1;
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t slot = hash & mask; index[slot] != 0; slot = (slot + 1) & mask) {
      if (tags[slot] == tag && entries[index[slot] - 1].key.asText() == key) return index[slot] - 1;
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.asText() == key) return i;
  }
  return std::nullopt;
}

ValuePtr UMap::get(std::string_view key) const {
  auto i = indexOf(key);
  return i ? entryAt(*i).value : nullptr;
}

namespace internal {
const std::string& emptyKeyText() noexcept {
  static const std::string kEmpty;
  return kEmpty;
}
}  // namespace internal

void UKey::setEntryComments(CommentLines lines) {
  if (lines == entryComments()) return;  // a copied entry keeps its key as it is
  std::uintptr_t made = 0;
  if (lines.empty()) {
    made = reinterpret_cast<std::uintptr_t>(new internal::KeyText(asText()));
  } else {
    made = reinterpret_cast<std::uintptr_t>(new internal::CommentedKeyText(asText(), std::move(lines))) |
           internal::kCommentedKey;
  }
  internal::releaseKey(text_);
  text_ = made;
}


USeq::USeq(std::vector<ValuePtr> items, std::optional<std::vector<std::string>> columns,
           std::vector<std::vector<std::string>> comments)
    : UValue(kKind) {
  // The extras first: should they fail, nothing is held yet.
  if (columns || !comments.empty()) {
    extras_ = std::make_unique<const Extras>(Extras{std::move(columns), std::move(comments)});
  }
  if (!items.empty()) {
    ValuePtr* data = std::allocator<ValuePtr>().allocate(items.size());
    std::uninitialized_move(items.begin(), items.end(), data);
    run_ = {data, items.size()};
  }
}

USeq::USeq(internal::ArenaRun<ValuePtr> items, std::optional<std::vector<std::string>> columns,
           std::vector<std::vector<std::string>> comments)
    : UValue(kKind), inArena_(true), run_(items) {
  // Should this fail, the items stay with the caller, which made them.
  if (columns || !comments.empty()) extras_ = std::make_unique<const Extras>(Extras{std::move(columns), std::move(comments)});
}

const std::optional<std::vector<std::string>>& USeq::columns() const {
  static const std::optional<std::vector<std::string>> kNoColumns;
  return extras_ ? extras_->columns : kNoColumns;
}

const std::vector<std::vector<std::string>>& USeq::comments() const {
  static const std::vector<std::vector<std::string>> kNoItemComments;
  return extras_ ? extras_->comments : kNoItemComments;
}

const std::vector<std::string>& USeq::commentsAt(std::size_t i) const {
  const auto& lists = comments();
  return i < lists.size() ? lists[i] : kNoComments;
}

bool USeq::hasComments() const {
  for (const auto& list : comments()) {
    if (!list.empty()) return true;
  }
  return false;
}

PelvoxException::PelvoxException(std::string message, std::int64_t line, std::int64_t column)
    : message_(std::move(message)), line_(line), column_(column) {
  text_ = toString();
}

std::string PelvoxException::toString() const {
  return base::formatInt(line_) + ":" + base::formatInt(column_) + ": " + message_;
}

PatchException::PatchException(std::string message)
    : message_(std::move(message)), text_("PatchException: " + message_) {}

std::int64_t valueDepth(const ValuePtr& root) {
  std::vector<std::pair<const UValue*, std::int64_t>> stack;
  stack.emplace_back(root.get(), 1);
  std::int64_t maximum = 0;
  while (!stack.empty()) {
    auto [value, level] = stack.back();
    stack.pop_back();
    if (level > maximum) maximum = level;
    if (maximum > kMaxDepth) return maximum;
    if (value == nullptr) continue;
    switch (value->kind()) {
      case ValueKind::annotated:
        stack.emplace_back(static_cast<const UAnnotated*>(value)->value().get(), level + 1);
        break;
      case ValueKind::extension:
        stack.emplace_back(static_cast<const UExtension*>(value)->value().get(), level + 1);
        break;
      case ValueKind::map:
        for (const auto& entry : static_cast<const UMap*>(value)->entries()) {
          stack.emplace_back(entry.value.get(), level + 1);
        }
        break;
      case ValueKind::seq:
        for (const auto& item : static_cast<const USeq*>(value)->items()) stack.emplace_back(item.get(), level + 1);
        break;
      default:
        break;
    }
  }
  return maximum;
}

}  // namespace pelvox
