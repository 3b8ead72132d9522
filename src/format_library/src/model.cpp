#include "pelvox/model.h"

#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/numbers.h"

namespace pelvox {

namespace {
// Blocks this small are searched linearly; larger ones get a hash index.
constexpr std::size_t kIndexThreshold = 8;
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

}  // namespace internal

UMap::~UMap() {
  index_.reset();
  for (auto& entry : entries_) internal::releaseLater(entry.value);
}

USeq::~USeq() {
  for (auto& item : items_) internal::releaseLater(item);
}

UTagged::~UTagged() { internal::releaseLater(value_); }
UExtension::~UExtension() { internal::releaseLater(value_); }
UAnnotated::~UAnnotated() { internal::releaseLater(value_); }

UMap::UMap(std::vector<MapEntry> entries, std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered), entries_(std::move(entries)), trailingComments_(std::move(trailingComments)) {
  buildIndex();
}

UMap::UMap(std::vector<MapEntry> entries, const UMap& keysOf, std::vector<std::string> trailingComments, bool ordered)
    : UValue(kKind), ordered_(ordered), entries_(std::move(entries)), trailingComments_(std::move(trailingComments)) {
  bool sameKeys = entries_.size() == keysOf.entries_.size();
  for (std::size_t i = 0; sameKeys && i < entries_.size(); ++i) {
    const std::string& a = entries_[i].key.asText();
    const std::string& b = keysOf.entries_[i].key.asText();
    sameKeys = &a == &b || a == b;
  }
  if (!sameKeys) {
    buildIndex();
    return;
  }
  hasDuplicateKeys_ = keysOf.hasDuplicateKeys_;
  indexMask_ = keysOf.indexMask_;
  if (keysOf.index_) {
    // The positions, then the hash tags.
    const std::size_t slots = 2 * (std::size_t{indexMask_} + 1);
    index_ = std::make_unique_for_overwrite<std::uint32_t[]>(slots);
    std::memcpy(index_.get(), keysOf.index_.get(), slots * sizeof(std::uint32_t));
  }
}

void UMap::buildIndex() {
  if (entries_.size() > kIndexThreshold) {
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("block too large");
    std::size_t size = 16;
    while (size < 2 * entries_.size()) size *= 2;
    // The positions, then as many hash tags (see `indexOf`).
    index_ = std::make_unique<std::uint32_t[]>(2 * size);  // zeroed: every slot empty
    indexMask_ = static_cast<std::uint32_t>(size - 1);
    const std::size_t mask = indexMask_;
    std::uint32_t* tags = index_.get() + size;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string_view key = entries_[i].key.asText();
      const std::size_t hash = std::hash<std::string_view>{}(key);
      const auto tag = static_cast<std::uint32_t>(hash >> 32);
      std::size_t slot = hash & mask;
      while (index_[slot] != 0 && (tags[slot] != tag || entries_[index_[slot] - 1].key.asText() != key)) {
        slot = (slot + 1) & mask;
      }
      if (index_[slot] != 0) {
        hasDuplicateKeys_ = true;
      } else {
        index_[slot] = static_cast<std::uint32_t>(i + 1);
        tags[slot] = tag;
      }
    }
  } else {
    for (std::size_t i = 0; i < entries_.size() && !hasDuplicateKeys_; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (entries_[i].key.asText() == entries_[j].key.asText()) {
          hasDuplicateKeys_ = true;
          break;
        }
      }
    }
  }
}

bool UMap::hasComments() const {
  if (!trailingComments_.empty()) return true;
  for (const auto& entry : entries_) {
    if (!entry.comments.empty()) return true;
  }
  return false;
}

std::optional<std::size_t> UMap::indexOf(std::string_view key) const {
  if (index_) {
    // Each slot's tag is the high half of its key's hash: the keys of other
    // slots in the way are passed over without reading their texts.
    const std::size_t mask = indexMask_;
    const std::uint32_t* tags = index_.get() + mask + 1;
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t slot = hash & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
      if (tags[slot] == tag && entries_[index_[slot] - 1].key.asText() == key) return index_[slot] - 1;
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key.asText() == key) return i;
  }
  return std::nullopt;
}

ValuePtr UMap::get(std::string_view key) const {
  auto i = indexOf(key);
  return i ? entries_[*i].value : nullptr;
}

namespace internal {
const std::string& emptyKeyText() noexcept {
  static const std::string kEmpty;
  return kEmpty;
}
}  // namespace internal

const std::vector<std::string>& CommentLines::none() {
  static const std::vector<std::string> kNone;
  return kNone;
}

USeq::USeq(std::vector<ValuePtr> items, std::optional<std::vector<std::string>> columns,
           std::vector<std::vector<std::string>> comments)
    : UValue(kKind), items_(std::move(items)) {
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
