/*
 * Builds a document's values from text and keeps the two pools that let repeated scalars and
 * repeated keys share storage. `parse` sets a `BasicParser<BuildValues>` over a lexer; its reading
 * functions, defined in the included template header, turn to `numberValue` for numbers, to
 * `ScalarPool::get` for texts and symbols, and to `KeyPool::get` for map keys and table columns.
 * Both pools count references in bulk and give back what was not handed out, so a slot's `handed`
 * has to stay in step with the handles that left it.
 */
#include "pelvox/parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "base/numbers.h"
#include "parser_reading.h"

namespace pelvox {

PelvoxDocument parse(std::string_view text) {
  internal::Lexer lexer(text);
  // The parser keeps a reference to the lexer and reads the first token on construction, so the
  // lexer is declared first and outlives it.
  internal::Parser parser(lexer);
  return parser.document();
}

namespace internal {

namespace {

// Decimal digits with an optional sign, of any length, leading zeros allowed
// (the string constructor of cpp_int would read a leading zero as octal).
Integer integerFromText(std::string_view text) {
  if (auto small = base::parseInt64(text)) return Integer(*small);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  Integer value = 0;
  constexpr std::size_t kChunk = 18;
  // The odd-sized chunk goes first so that all later ones have exactly 18 digits and one
  // multiplier fits them: 20 digits split into 2 and 18, giving value = first * 10^18 + second.
  std::size_t first = text.size() % kChunk;
  if (first == 0) first = kChunk;
  for (std::size_t pos = 0; pos < text.size(); pos += (pos == 0 ? first : kChunk)) {
    const std::size_t len = pos == 0 ? first : kChunk;
    const auto chunk = base::parseUInt64(text.substr(pos, len)).value_or(0);
    value *= pos == 0 ? 1 : 1000000000000000000ULL;
    value += chunk;
  }
  return negative ? Integer(-value) : value;
}

}  // namespace

namespace {

// The text a pooled node was built from.
std::string_view pooledText(const UValue* value) {
  switch (value->kind()) {
    case ValueKind::text: return static_cast<const UText*>(value)->text();
    case ValueKind::symbol: return static_cast<const USymbol*>(value)->name();
    case ValueKind::identifier: return static_cast<const UIdentifier*>(value)->name();
    case ValueKind::reference: return static_cast<const UReference*>(value)->name();
    case ValueKind::timestamp: return static_cast<const UTimestamp*>(value)->text();
    default: return {};
  }
}

// The default branch stands for timestamps: `scalar` passes only the five pooled kinds.
ValuePtr pooledNode(TokenType type, std::string_view text, NodeArena* arena) {
  switch (type) {
    case TokenType::string: return mkIn<UText>(arena, std::string(text));
    case TokenType::symbol: return mkIn<USymbol>(arena, std::string(text));
    case TokenType::identifier: return mkIn<UIdentifier>(arena, std::string(text));
    case TokenType::reference: return mkIn<UReference>(arena, std::string(text));
    default: return mkIn<UTimestamp>(arena, std::string(text));
  }
}

// The tally a kind of pooled scalar is counted in.
std::size_t tallyOf(TokenType type) {
  switch (type) {
    case TokenType::string: return 0;
    case TokenType::symbol: return 1;
    case TokenType::identifier: return 2;
    case TokenType::reference: return 3;
    default: return 4;
  }
}

}  // namespace

ValuePtr ScalarPool::get(TokenType type, std::string_view text, NodeArena* arena) {
  if (text.size() > kLongest) return pooledNode(type, text, arena);
  Tally& tally = tallies_[tallyOf(type)];
  // While a kind is paused it leaves the table alone: no hash is taken and neither count of
  // lookups moves.
  if (tally.skip != 0) {
    --tally.skip;
    return pooledNode(type, text, arena);
  }
  // `lookups_` is never reset, so the first lookup makes 256 slots and the table doubles once 1024
  // lookups have been made, then 2048, and so on.
  if (slots_.size() < kSlots && lookups_++ >= 4 * slots_.size()) grow();
  const auto hash = static_cast<std::uint32_t>(quickHash(text));
  const std::size_t i = hash & (slots_.size() - 1);
  ValuePtr result;
  Slot& slot = slots_[i];
  Hashes& hashes = hashes_[i];
  // The type is compared too, because a string and a symbol of the same text have the same hash
  // and land in the same slot.
  if (hashes.holder == hash && slot.value && slot.type == type && slot.size == text.size() &&
      sameBytes(slot.data, text.data(), text.size())) {
    slot.found = true;
    ++tally.found;
    // With the budget used up, another one is counted before the next handle leaves; otherwise
    // `adopt` would hand out a reference nobody counted.
    if (slot.handed == kBudget) [[unlikely]] {
      internal::ValueAccess::retainMany(slot.value.get(), kBudget);
      slot.handed = 0;
    }
    ++slot.handed;
    result = ValuePtr::adopt(slot.value.get());
  } else {
    result = pooledNode(type, text, arena);
    // Say X holds the slot and was found again, and Y then misses three times in a row: the first
    // miss records Y's hash, the second clears X's `found`, the third gives Y the slot. Another
    // text missing here in between overwrites `seen`, and Y has to be noted afresh.
    if (hashes.seen != hash) {
      hashes.seen = hash;  // a value takes a slot only when it comes again
    } else if (slot.found) {
      slot.found = false;  // the holder stays this once
    } else {
      // The view is taken from the new node, not from `text`, whose token is soon passed; the
      // slot's own handle keeps the node alive.
      const std::string_view held = pooledText(result.get());
      // This has to come before `handed` is reset, since the amount given back is worked out from
      // it.
      release(slot);
      // The slot's own handle and the budget, in one count.
      internal::ValueAccess::retainMany(result.get(), kBudget + 1);
      slot.value = ValuePtr::adopt(result.get());
      // `result` keeps the reference it was created with, so it does not count against the budget.
      slot.handed = 0;
      slot.data = held.data();
      slot.size = static_cast<std::uint8_t>(held.size());
      slot.type = type;
      hashes.holder = hash;
    }
  }
  if (++tally.lookups == kWindow) {
    if (tally.found < kWindow / 8) tally.skip = kPause;
    tally.lookups = 0;
    tally.found = 0;
  }
  return result;
}

ScalarPool::~ScalarPool() {
  for (Slot& slot : slots_) release(slot);
}

void ScalarPool::release(Slot& slot) {
  // The slot's own handle and the part of the budget not handed out, in one count.
  if (slot.value) internal::ValueAccess::releaseMany(slot.value.detach(), kBudget - slot.handed + 1);
}

void ScalarPool::grow() {
  // The values held are only a cache: a larger table starts empty.
  for (Slot& slot : slots_) release(slot);
  // Sizes stay powers of two, which the mask in `get` relies on.
  const std::size_t size = slots_.empty() ? kFirstSlots : 2 * slots_.size();
  slots_.assign(size, Slot{});
  hashes_.assign(size, Hashes{});
}

KeyPool::~KeyPool() {
  for (const Slot& slot : slots_) {
    if (slot.text == nullptr) continue;
    // Give back the budget's references not handed out (leaving the pool's
    // own, released below).
    slot.text->refs.fetch_sub(kBudget - slot.handed, std::memory_order_acq_rel);
    release(slot.text);
  }
}

// The slot must be filled: for a key longer than `kHead` the remaining bytes are read through
// `slot.text`.
[[gnu::always_inline]] inline bool KeyPool::holds(const Slot& slot, std::string_view text) {
  const std::size_t size = text.size();
  if (slot.size != size) return false;
  if (size <= kHead) return sameBytes(slot.head, text.data(), size);
  return sameBytes(slot.head, text.data(), kHead) &&
         sameBytes(slot.text->text.data() + kHead, text.data() + kHead, size - kHead);
}

// Links the previous key to this one. For keys a, b, a, b the first b sets a's `next`, so the
// second b is found by the guess alone. Slots are stored plus one, leaving 0 for none.
[[gnu::always_inline]] inline UTextKey KeyPool::hand(std::size_t i) {
  if (last_ != 0) slots_[last_ - 1].next = static_cast<std::uint32_t>(i + 1);
  last_ = i + 1;
  Slot& slot = slots_[i];
  ++slot.handed;
  return UTextKey(slot.text);
}

UTextKey KeyPool::get(std::string_view text, bool& found) {
  found = true;
  // Growing comes before any index is taken, as it moves the slots and clears `last_`. It also
  // keeps half the table empty, so the probe below always meets an empty slot.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  // Blocks of one kind give their keys in the same order: the key that came
  // after the last one the last time is tried first, without hashing.
  if (last_ != 0) {
    const std::uint32_t guess = slots_[last_ - 1].next;
    if (guess != 0 && holds(slots_[guess - 1], text)) return hand(guess - 1);
  }
  const auto hash = static_cast<std::uint32_t>(quickHash(text));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].text != nullptr) {
    const Slot& slot = slots_[i];
    if (slot.hash == hash && holds(slot, text)) return hand(i);
    i = (i + 1) & mask;
  }
  found = false;
  auto* made = new KeyText(std::string(text));
  made->refs.fetch_add(kBudget, std::memory_order_relaxed);
  // `i` is the empty slot where the probe stopped, so later probes for this text reach it.
  Slot& slot = slots_[i];
  slot.text = made;
  slot.handed = 0;
  slot.hash = hash;
  slot.size = text.size();
  std::memcpy(slot.head, text.data(), std::min(text.size(), kHead));
  ++used_;
  return hand(i);
}

void KeyPool::grow() {
  // The slots move: the guesses of which key comes next start afresh.
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.empty() ? 256 : old.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  // Slots are copied with their `handed` count and raw pointer, so the references move along and
  // none is released. The stored hash places a key without reading its text.
  for (const Slot& slot : old) {
    if (slot.text == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].text != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
    slots_[i].next = 0;
  }
  last_ = 0;
}

// The text is expected to be a number token already accepted by the lexer; a float that does not
// parse becomes 0.0 rather than an error.
ValuePtr numberValue(std::string_view text, NodeArena* arena) {
  if (!text.empty() && text.back() == 'f') {
    auto value = base::parseDouble(text.substr(0, text.size() - 1));
    return arena != nullptr ? mkIn<UFloat>(arena, value.value_or(0.0)) : mk<UFloat>(value.value_or(0.0));
  }
  if (text.find_first_of(".eE") == std::string_view::npos) {
    return arena != nullptr ? mkIn<UInt>(arena, integerFromText(text)) : mk<UInt>(integerFromText(text));
  }
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') {
    negative = true;
    rest.remove_prefix(1);
  }
  const auto e = rest.find_first_of("eE");
  std::string_view exponentText;
  if (e != std::string_view::npos) {
    exponentText = rest.substr(e + 1);
    rest = rest.substr(0, e);
  }
  const auto point = rest.find('.');
  // The digits on both sides of the point form one integer, and the exponent drops by the number
  // of fraction digits. For "-12.50e3" the mantissa is -1250 and the exponent 3 - 2 = 1; the
  // trailing zero is kept.
  std::string mantissaDigits(rest.substr(0, point));
  std::size_t fractionDigits = 0;
  if (point != std::string_view::npos) {
    const auto fraction = rest.substr(point + 1);
    mantissaDigits += fraction;
    fractionDigits = fraction.size();
  }
  Integer mantissa = integerFromText(mantissaDigits);
  if (negative) mantissa = -mantissa;
  Integer exponent = 0;
  if (!exponentText.empty()) {
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    exponent = integerFromText(exponentText);
  }
  exponent -= fractionDigits;
  return arena != nullptr ? mkIn<UDecimal>(arena, std::move(exponent), std::move(mantissa))
                          : mk<UDecimal>(std::move(exponent), std::move(mantissa));
}

// Emits the building parser's members whose definitions are visible here, so code that sees only
// their declarations can link to them.
template class BasicParser<BuildValues>;

}  // namespace internal
}  // namespace pelvox
