#include "pelvox/model.h"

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
    : UValue(kKind), entries_(std::move(entries)), trailingComments_(std::move(trailingComments)), ordered_(ordered) {
  if (entries_.size() > kIndexThreshold) {
    auto index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    index->reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!index->emplace(std::string_view(entries_[i].key.asText()), i).second) hasDuplicateKeys_ = true;
    }
    index_ = std::move(index);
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
    auto it = index_->find(key);
    if (it == index_->end()) return std::nullopt;
    return it->second;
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

const std::vector<std::string>& USeq::commentsAt(std::size_t i) const {
  return i < comments_.size() ? comments_[i] : kNoComments;
}

bool USeq::hasComments() const {
  for (const auto& list : comments_) {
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
