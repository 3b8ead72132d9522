#include "pelvox/format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/pages_ahead.h"
#include "base/utf8.h"
#include "lexer.h"
#include "pelvox/typedarray.h"
#include "typedarray_impl.h"

namespace pelvox {

namespace {

using internal::isReservedLiteral;
using internal::isWordRune;

// The longest one-line form of a block, sequence or typed array.
constexpr std::size_t kBudget = 56;
// Keys line up in a column only when the widest is at most this wide.
constexpr std::size_t kKeyColumnLimit = 16;
// A negative exponent this far beyond the digit count switches a decimal to
// scientific form.
constexpr std::int64_t kDecimalPositionalLimit = 5;
// "No limit" for a one-line form that has no budget of its own.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
// No one-line form.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

[[noreturn]] void tooDeep() { throw PelvoxException("value nested deeper than 1024", 1, 1); }

const UValue* checked(const ValuePtr& value) {
  if (!value) throw std::invalid_argument("a value handle is empty");
  return value.get();
}

// Width of a text in code points: every byte that does not continue a UTF-8
// sequence starts a code point.
std::size_t width(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Orders two texts code point by code point (UTF-8 byte order); a prefix first.
int compareCodePoints(std::string_view a, std::string_view b) { return a.compare(b); }

bool allWordRunes(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    const char32_t cp = b < 0x80 ? (++pos, b) : base::decodeUtf8(text, pos);
    if (!isWordRune(cp)) return false;
  }
  return true;
}

// ASCII word characters: letters, digits, "_", "-", ".", "/", "+".
constexpr std::array<bool, 256> makeAsciiWordTable() {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : {'_', '-', '.', '/', '+'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kAsciiWord = makeAsciiWordTable();

// True when the text is a run of ASCII word characters only.
bool isAsciiWord(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return kAsciiWord[static_cast<unsigned char>(c)]; });
}

// A key may stand bare when it is a run of word characters that the lexer,
// reading the key alone, takes as one word.
bool isBareKey(std::string_view key) {
  if (key.empty() || isReservedLiteral(key)) return false;
  if (isAsciiWord(key)) {
    // What the lexer does with a run of ASCII word characters: a leading digit
    // starts a number or timestamp, "-" and a digit a number, "--" a comment;
    // anything else is one word.
    const char c0 = key[0];
    if (c0 >= '0' && c0 <= '9') return false;
    if (c0 == '-' && key.size() > 1 && (key[1] == '-' || (key[1] >= '0' && key[1] <= '9'))) return false;
    return true;
  }
  if (!allWordRunes(key)) return false;
  try {
    internal::Lexer lexer(key);
    const internal::Token first = lexer.next();
    if (first.type != internal::TokenType::word || first.text() != key) return false;
    return lexer.next().type == internal::TokenType::eof;
  } catch (const PelvoxException&) {
    return false;
  }
}

bool isSigilPayload(std::string_view name) {
  return !name.empty() && !isReservedLiteral(name) && (isAsciiWord(name) || allWordRunes(name));
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t start = 0;
  while (true) {
    const std::size_t special = text.find_first_of("\t\r\"\\", start);
    out.append(text.substr(start, special == std::string_view::npos ? std::string_view::npos : special - start));
    if (special == std::string_view::npos) break;
    switch (text[special]) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      default: out += "\\\\"; break;
    }
    start = special + 1;
  }
  out.push_back('"');
}

void appendKey(std::string& out, std::string_view key) {
  if (isBareKey(key)) {
    out.append(key);
  } else {
    appendQuoted(out, key);
  }
}

void appendHex(std::string& out, std::string_view bytes) { out += base::toHex(bytes); }

void appendInteger(std::string& out, const Integer& value) {
  if (value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max()) {
    out += base::formatInt(value.convert_to<std::int64_t>());
  } else {
    out += value.str();
  }
}

// The exact decimal mantissa × 10^exponent: positional while the point falls
// within five places of the digits, else scientific; "e0" keeps an exponent
// of zero a decimal.
void appendDecimal(std::string& out, const Integer& exponent, const Integer& mantissa) {
  if (mantissa < 0) out.push_back('-');
  std::string digits;
  appendInteger(digits, boost::multiprecision::abs(mantissa));
  const auto n = static_cast<std::int64_t>(digits.size());
  if (exponent == 0) {
    out += digits;
    out += "e0";
    return;
  }
  if (exponent < 0 && -exponent <= n + kDecimalPositionalLimit) {
    const auto places = static_cast<std::int64_t>(-exponent);
    if (places >= n) {
      out += "0.";
      out.append(static_cast<std::size_t>(places - n), '0');
      out += digits;
    } else {
      out.append(digits, 0, static_cast<std::size_t>(n - places));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(n - places));
    }
    return;
  }
  out.push_back(digits[0]);
  if (n >= 2) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  appendInteger(out, exponent + (n - 1));
}

void appendFloat(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  const std::string text = internal::taFloatText(8, x);
  out += text;
  if (text.find_first_of(".eE") == std::string::npos) out += ".0";
  out.push_back('f');
}

void appendScalar(std::string& out, const UValue* v) {
  switch (v->kind()) {
    case ValueKind::timestamp: out += static_cast<const UTimestamp*>(v)->text(); break;
    case ValueKind::hash: {
      const auto* h = static_cast<const UHash*>(v);
      out.push_back('#');
      out += h->algorithm();
      out.push_back(':');
      appendHex(out, h->digest());
      break;
    }
    case ValueKind::reference:
      out += "-> @";
      out += static_cast<const UReference*>(v)->name();
      break;
    case ValueKind::identifier:
      out.push_back('@');
      out += static_cast<const UIdentifier*>(v)->name();
      break;
    case ValueKind::symbol: {
      const auto& name = static_cast<const USymbol*>(v)->name();
      out.push_back(':');
      if (isSigilPayload(name)) {
        out += name;
      } else {
        appendQuoted(out, name);
      }
      break;
    }
    case ValueKind::text: appendQuoted(out, static_cast<const UText*>(v)->text()); break;
    case ValueKind::bytes:
      out += "~hex:";
      appendHex(out, static_cast<const UBytes*>(v)->bytes());
      break;
    case ValueKind::floating: appendFloat(out, static_cast<const UFloat*>(v)->value()); break;
    case ValueKind::decimal: {
      const auto* d = static_cast<const UDecimal*>(v);
      appendDecimal(out, d->exponent(), d->mantissa());
      break;
    }
    case ValueKind::integer: appendInteger(out, static_cast<const UInt*>(v)->value()); break;
    case ValueKind::boolean: out += static_cast<const UBool*>(v)->value() ? "true" : "false"; break;
    case ValueKind::null: out += "null"; break;
    default: throw std::logic_error("not a scalar value");
  }
}

// A quick lower bound on the width of a scalar's text, so that a huge scalar
// is never written out only to find that it does not fit a one-line form.
bool scalarSurelyWiderThan(const UValue* v, std::size_t limit) {
  static const Integer kHuge = boost::multiprecision::pow(Integer(10), 60);
  if (limit >= 60) return false;
  // A UTF-8 text of n bytes holds at least n / 4 code points.
  switch (v->kind()) {
    case ValueKind::text: return static_cast<const UText*>(v)->text().size() / 4 > limit;
    case ValueKind::timestamp: return static_cast<const UTimestamp*>(v)->text().size() / 4 > limit;
    case ValueKind::symbol: return static_cast<const USymbol*>(v)->name().size() / 4 > limit;
    case ValueKind::identifier: return static_cast<const UIdentifier*>(v)->name().size() / 4 > limit;
    case ValueKind::reference: return static_cast<const UReference*>(v)->name().size() / 4 > limit;
    case ValueKind::bytes: return static_cast<const UBytes*>(v)->bytes().size() * 2 > limit;
    case ValueKind::hash: {
      const auto* h = static_cast<const UHash*>(v);
      return h->algorithm().size() / 4 + h->digest().size() * 2 > limit;
    }
    case ValueKind::integer: return boost::multiprecision::abs(static_cast<const UInt*>(v)->value()) >= kHuge;
    case ValueKind::decimal: {
      const auto* d = static_cast<const UDecimal*>(v);
      return boost::multiprecision::abs(d->mantissa()) >= kHuge || boost::multiprecision::abs(d->exponent()) >= kHuge;
    }
    default: return false;
  }
}

// True when a cell's innermost value, through annotations and extensions, is
// an identifier: followed by another cell it would read back as an annotation.
bool endsInIdentifier(const UValue* v) {
  while (true) {
    if (const auto* a = as<UAnnotated>(v)) {
      v = a->value().get();
    } else if (const auto* e = as<UExtension>(v)) {
      v = e->value().get();
    } else {
      return v != nullptr && v->kind() == ValueKind::identifier;
    }
  }
}

// A lower bound on the number of elements of a typed array, found without
// reading it: the element bytes under the mask and shape, when they are where
// they belong; 0 when they are not.
std::size_t typedArrayElementsAtLeast(const UTagged* tagged) {
  for (int step = 0; step < 3 && tagged != nullptr; ++step) {
    if (const auto kind = typedArrayKindByTag(tagged->tag())) {
      const auto* bytes = as<UBytes>(tagged->value());
      return bytes != nullptr ? bytes->bytes().size() / kind->size : 0;
    }
    const auto* pair = as<USeq>(tagged->value());
    if (pair == nullptr || pair->size() != 2) return 0;
    tagged = as<UTagged>(pair->items()[1]);
  }
  return 0;
}

// True when the value's text starts with a character that ends a word
// without being a boundary ("{", "[", a quote or a sigil other than "->").
bool startsWithSigil(const UValue* v) {
  switch (v->kind()) {
    case ValueKind::annotated: {
      const auto& annotations = static_cast<const UAnnotated*>(v)->annotations();
      return !annotations.empty() && annotations.front().isIdentifier();
    }
    case ValueKind::extension:
    case ValueKind::map:
    case ValueKind::seq:
    case ValueKind::tagged:
    case ValueKind::text:
    case ValueKind::symbol:
    case ValueKind::identifier:
    case ValueKind::hash:
    case ValueKind::bytes: return true;
    default: return false;
  }
}

// Writes the annotations, each followed by a space. The word -inf followed
// by a space would read back as negative infinity, so a symbol annotation
// of that name is written directly against what follows it when that starts
// with a sigil (-inf[ 1 ], -inf:x), which reads back as the annotation: the
// parser only gives that annotation to such values.
void appendAnnotations(std::string& out, const UAnnotated& annotated) {
  const auto& annotations = annotated.annotations();
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    const Annotation& annotation = annotations[i];
    if (annotation.isIdentifier()) out.push_back('@');
    out += annotation.name();
    if (!annotation.isIdentifier() && annotation.name() == "-inf") {
      const bool attach = i + 1 < annotations.size()
                              ? annotations[i + 1].isIdentifier()
                              : annotated.value() != nullptr && startsWithSigil(annotated.value().get());
      if (attach) continue;
    }
    out.push_back(' ');
  }
}

// True when the timestamp text is a date or a year and month without a time:
// followed by one space and a time of day it would read back as one
// date-time.
bool isDateOnly(std::string_view text) { return text.find_first_of("T :") == std::string_view::npos; }

// True when the text starts with a time of day ("hh:mm").
bool startsWithTime(std::string_view text) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return text.size() >= 5 && digit(text[0]) && digit(text[1]) && text[2] == ':' && digit(text[3]) && digit(text[4]);
}

// The innermost value of a cell, through annotations and extensions.
const UValue* innermost(const UValue* v) {
  while (true) {
    if (const auto* a = as<UAnnotated>(v)) {
      v = a->value().get();
    } else if (const auto* e = as<UExtension>(v)) {
      v = e->value().get();
    } else {
      return v;
    }
  }
}

class Formatter {
 public:
  std::string out;

  // Appends the one-line form of `v` to `buf` when it has one that is at most
  // `limit` code points wide and returns its width; otherwise leaves `buf` as
  // it was and returns kNone. With no limit the width is not measured (0).
  // Blocks, sequences and typed arrays have a budget of their own. Every
  // container gives up as soon as it passes its limit, so the work is bounded
  // by the limit, never by the size of the value.
  std::size_t appendInline(const UValue* v, std::string& buf, std::size_t limit) {
    const std::size_t start = buf.size();
    const std::size_t w = appendInlineInner(v, buf, limit);
    if (w != kNone && (limit == kNoLimit || w <= limit)) return w;
    buf.resize(start);
    return kNone;
  }

  // True when `v` has a one-line form.
  bool hasInline(const UValue* v) {
    while (true) {
      switch (v->kind()) {
        case ValueKind::annotated: v = checked(static_cast<const UAnnotated*>(v)->value()); continue;
        case ValueKind::extension: v = checked(static_cast<const UExtension*>(v)->value()); continue;
        case ValueKind::text: return static_cast<const UText*>(v)->text().find('\n') == std::string::npos;
        case ValueKind::map:
        case ValueKind::seq:
        case ValueKind::tagged: {
          const bool has = appendInline(v, scratch_, kBudget) != kNone;
          scratch_.clear();
          return has;
        }
        default: return true;
      }
    }
  }

  // Writes `v` at `indent`, without the indent of its first line (the caller
  // has written it, or a key or prefix stands there). `level` is the value's
  // nesting level, the root being 1.
  // `tryInline` false: the caller already knows there is no one-line form.
  void renderAt(const UValue* v, std::size_t indent, std::int64_t level, bool tryInline = true) {
    if (level > kMaxDepth) tooDeep();
    if (tryInline && appendInline(v, out, kNoLimit) != kNone) return;
    switch (v->kind()) {
      case ValueKind::tagged: {
        const auto* tagged = static_cast<const UTagged*>(v);
        if (internal::taIsArrayTag(tagged->tag())) {
          internal::taAppendBlock(out, readTypedArray(*tagged), indent);
          return;
        }
        // Another tag is written as the extension cbor/tag over [ tag, value ].
        out += "!cbor/tag ";
        const auto pair = mk<USeq>(std::vector<ValuePtr>{mk<UInt>(tagged->tag()), tagged->value()});
        renderAt(pair.get(), indent, level + 1);
        return;
      }
      case ValueKind::extension: {
        const auto* e = static_cast<const UExtension*>(v);
        out.push_back('!');
        out += e->name();
        out.push_back(' ');
        // The wrapper has no one-line form, so neither has its value.
        renderAt(checked(e->value()), indent, level + 1, false);
        return;
      }
      case ValueKind::annotated: {
        const auto* a = static_cast<const UAnnotated*>(v);
        appendAnnotations(out, *a);
        renderAt(checked(a->value()), indent, level + 1, false);
        return;
      }
      case ValueKind::map:
        out.push_back('{');
        out.push_back('\n');
        renderEntries(*static_cast<const UMap*>(v), indent + 2, level);
        newLine(indent);
        out.push_back('}');
        return;
      case ValueKind::seq: {
        const auto* seq = static_cast<const USeq*>(v);
        if (seq->items().empty() && seq->columns()) {
          out.push_back('[');
          newLine(indent + 2);
          out += "| ";
          const auto& columns = *seq->columns();
          for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out.push_back(' ');
            appendKey(out, columns[i]);
          }
          newLine(indent);
          out.push_back(']');
          return;
        }
        renderSequence(*seq, indent, level);
        return;
      }
      default: appendScalar(out, v); return;
    }
  }

  // Writes the entries of a block at `indent` (the first line's indent
  // included), lines joined by line feeds, no final line feed. `level` is the
  // block's own level.
  void renderEntries(const UMap& map, std::size_t indent, std::int64_t level) {
    const auto& entries = map.entries();
    // Unordered blocks: entries with a one-line form first, each group by key.
    std::vector<std::size_t> order;
    std::vector<char> oneLine;
    if (!map.ordered()) {
      order.resize(entries.size());
      oneLine.resize(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        order[i] = i;
        oneLine[i] = hasInline(checked(entries[i].value)) ? 1 : 0;
      }
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (oneLine[a] != oneLine[b]) return oneLine[a] > oneLine[b];
        return compareCodePoints(entries[a].key.asText(), entries[b].key.asText()) < 0;
      });
    }
    // The key column is the widest formatted key when that is at most 16 wide.
    std::size_t column = 0;
    for (const auto& entry : entries) {
      column = std::max(column, keyWidth(entry.key.asText()));
      if (column > kKeyColumnLimit) break;
    }
    if (column > kKeyColumnLimit) column = 0;
    bool first = true;
    const auto startLine = [&] {
      if (!first) newLine(0);
      first = false;
      out.append(indent, ' ');
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::size_t i = order.empty() ? k : order[k];
      const MapEntry& entry = entries[i];
      for (const auto& comment : entry.comments()) {
        startLine();
        appendComment(comment);
      }
      startLine();
      const std::string& key = entry.key.asText();
      const std::size_t keyStart = out.size();
      appendKey(out, key);
      if (column > 0) {
        const std::size_t w = width(std::string_view(out).substr(keyStart));
        if (column > w) out.append(column - w, ' ');
      }
      out.push_back(' ');
      renderAt(checked(entry.value), indent, level + 1, oneLine.empty() || oneLine[i] != 0);
    }
    for (const auto& comment : map.trailingComments()) {
      startLine();
      appendComment(comment);
    }
  }

 private:
  void newLine(std::size_t indent) {
    out.push_back('\n');
    out.append(indent, ' ');
  }

  std::size_t keyWidth(const std::string& key) {
    if (isBareKey(key)) return width(key);
    scratch_.clear();
    appendQuoted(scratch_, key);
    const std::size_t w = width(scratch_);
    scratch_.clear();
    return w;
  }

  void appendComment(const std::string& comment) {
    if (comment.empty()) {
      out += "--";
    } else {
      out += "-- ";
      out += comment;
    }
  }

  std::size_t appendInlineInner(const UValue* v, std::string& buf, std::size_t limit) {
    const std::size_t start = buf.size();
    switch (v->kind()) {
      case ValueKind::tagged: {
        const auto* tagged = static_cast<const UTagged*>(v);
        if (!internal::taIsArrayTag(tagged->tag())) return kNone;
        // Each element takes at least one character and a ", ". A long array
        // is refused here without being read; it is checked when written.
        if (3 * typedArrayElementsAtLeast(tagged) > std::min(limit, kBudget)) return kNone;
        // Typed-array texts are ASCII: bytes are code points.
        if (!internal::taAppendInline(buf, readTypedArray(*tagged), std::min(limit, kBudget))) return kNone;
        return buf.size() - start;
      }
      case ValueKind::extension: {
        const auto* e = static_cast<const UExtension*>(v);
        if (e->name().size() / 4 > limit) return kNone;
        buf.push_back('!');
        buf += e->name();
        buf.push_back(' ');
        return appendAfterPrefix(checked(e->value()), buf, start, limit);
      }
      case ValueKind::annotated: {
        const auto* a = static_cast<const UAnnotated*>(v);
        if (limit != kNoLimit) {
          std::size_t names = 0;
          for (const auto& annotation : a->annotations()) names += annotation.name().size() / 4 + 1;
          if (names > limit) return kNone;
        }
        appendAnnotations(buf, *a);
        return appendAfterPrefix(checked(a->value()), buf, start, limit);
      }
      case ValueKind::map: return appendInlineMap(*static_cast<const UMap*>(v), buf, std::min(limit, kBudget));
      case ValueKind::seq: return appendInlineSeq(*static_cast<const USeq*>(v), buf, std::min(limit, kBudget));
      case ValueKind::text:
        if (static_cast<const UText*>(v)->text().find('\n') != std::string::npos) return kNone;
        [[fallthrough]];
      default:
        if (scalarSurelyWiderThan(v, limit)) return kNone;
        appendScalar(buf, v);
        return limit == kNoLimit ? 0 : width(std::string_view(buf).substr(start));
    }
  }

  // The value's one-line form after a prefix written since `start`.
  std::size_t appendAfterPrefix(const UValue* value, std::string& buf, std::size_t start, std::size_t limit) {
    if (limit == kNoLimit) return appendInline(value, buf, kNoLimit) == kNone ? kNone : 0;
    const std::size_t used = width(std::string_view(buf).substr(start));
    if (used >= limit) return kNone;
    const std::size_t w = appendInline(value, buf, limit - used);
    return w == kNone ? kNone : used + w;
  }

  // The one-line form of a block, "{ k v, … }" or "{}", within `limit`.
  std::size_t appendInlineMap(const UMap& map, std::string& buf, std::size_t limit) {
    const auto& entries = map.entries();
    if (entries.empty()) {
      if (!map.trailingComments().empty()) return kNone;
      buf += "{}";
      return 2;
    }
    // Each entry takes at least "k v" and a ", ": a block of n entries is at
    // least 5n + 2 wide.
    if (5 * entries.size() + 2 > limit || map.hasComments()) return kNone;
    std::size_t order[16];
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = i;
    if (!map.ordered()) {
      std::sort(order, order + entries.size(), [&](std::size_t a, std::size_t b) {
        return compareCodePoints(entries[a].key.asText(), entries[b].key.asText()) < 0;
      });
    }
    buf += "{ ";
    std::size_t w = 2;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const MapEntry& entry = entries[order[k]];
      if (k > 0) {
        buf += ", ";
        w += 2;
      }
      const std::string& key = entry.key.asText();
      if (key.size() / 4 > limit) return kNone;
      const std::size_t keyStart = buf.size();
      appendKey(buf, key);
      buf.push_back(' ');
      w += width(std::string_view(buf).substr(keyStart));
      if (w >= limit) return kNone;
      const std::size_t child = appendInline(checked(entry.value), buf, limit - w);
      if (child == kNone) return kNone;
      w += child;
    }
    buf += " }";
    w += 2;
    return w <= limit ? w : kNone;
  }

  // The one-line form of a sequence, "[ a, b ]" or "[]", within `limit`.
  std::size_t appendInlineSeq(const USeq& seq, std::string& buf, std::size_t limit) {
    const auto& items = seq.items();
    if (items.empty()) {
      if (seq.columns()) return kNone;
      buf += "[]";
      return 2;
    }
    // Each item takes at least one code point and a ", ".
    if (3 * items.size() + 2 > limit || seq.hasComments()) return kNone;
    buf += "[ ";
    std::size_t w = 2;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) {
        buf += ", ";
        w += 2;
      }
      if (w >= limit) return kNone;
      const std::size_t child = appendInline(checked(items[k]), buf, limit - w);
      if (child == kNone) return kNone;
      w += child;
    }
    buf += " ]";
    w += 2;
    return w <= limit ? w : kNone;
  }

  void renderSequence(const USeq& seq, std::size_t indent, std::int64_t level) {
    if (seq.items().empty()) {
      out += "[]";
      return;
    }
    if (renderTable(seq, indent, level)) return;
    out.push_back('[');
    for (std::size_t i = 0; i < seq.items().size(); ++i) {
      for (const auto& comment : seq.commentsAt(i)) {
        newLine(indent + 2);
        appendComment(comment);
      }
      newLine(indent + 2);
      renderAt(checked(seq.items()[i]), indent + 2, level + 1);
    }
    newLine(indent);
    out.push_back(']');
  }

  // Writes the sequence as a table when every condition holds; else writes
  // nothing and returns false.
  bool renderTable(const USeq& seq, std::size_t indent, std::int64_t level) {
    const auto& items = seq.items();
    if (items.size() < 2 || seq.hasComments()) return false;
    std::vector<const UMap*> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
      const auto* row = as<UMap>(item);
      if (row == nullptr || row->hasComments()) return false;
      rows.push_back(row);
    }
    std::vector<std::string> columns;
    if (seq.columns()) {
      columns = *seq.columns();
    } else {
      for (const auto& entry : rows[0]->entries()) columns.push_back(entry.key.asText());
      if (!rows[0]->ordered()) {
        std::sort(columns.begin(), columns.end(),
                  [](const std::string& a, const std::string& b) { return compareCodePoints(a, b) < 0; });
      }
    }
    if (columns.size() < 2) return false;
    // A header that repeats a key would not read back.
    {
      std::vector<std::string_view> sorted(columns.begin(), columns.end());
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    }
    const std::size_t n = columns.size();
    std::vector<const UValue*> cells;
    cells.reserve(rows.size() * n);
    for (const UMap* row : rows) {
      if (row->size() != n || row->hasDuplicateKeys()) return false;
      for (std::size_t c = 0; c < n; ++c) {
        const auto value = row->get(columns[c]);
        if (!value) return false;
        if (c + 1 < n && endsInIdentifier(value.get())) return false;
        cells.push_back(value.get());
      }
    }
    // The cells' one-line forms, kept in one buffer.
    std::string texts;
    std::vector<std::size_t> offsets;
    offsets.reserve(cells.size() + 1);
    offsets.push_back(0);
    std::vector<std::size_t> widths(n);
    for (std::size_t c = 0; c < n; ++c) {
      std::string key;
      appendKey(key, columns[c]);
      widths[c] = width(key);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (level + 2 > kMaxDepth) tooDeep();
      if (appendInline(cells[i], texts, kNoLimit) == kNone) return false;
      offsets.push_back(texts.size());
      const std::size_t w = width(std::string_view(texts).substr(offsets[i], offsets[i + 1] - offsets[i]));
      widths[i % n] = std::max(widths[i % n], w);
    }
    // A date cell padded to its column's width and followed by a time of day
    // would stand one space before it and read back as one date-time: such a
    // column is made one wider, so the two always stand two spaces apart.
    for (std::size_t c = 0; c + 1 < n; ++c) {
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t i = r * n + c;
        const auto* timestamp = as<UTimestamp>(innermost(cells[i]));
        if (timestamp == nullptr || !isDateOnly(timestamp->text())) continue;
        const std::string_view text = std::string_view(texts).substr(offsets[i], offsets[i + 1] - offsets[i]);
        const std::string_view next = std::string_view(texts).substr(offsets[i + 1], offsets[i + 2] - offsets[i + 1]);
        if (width(text) == widths[c] && startsWithTime(next)) {
          ++widths[c];
          break;
        }
      }
    }
    out.push_back('[');
    newLine(indent + 2);
    out.push_back('|');
    for (std::size_t c = 0; c < n; ++c) {
      out.push_back(' ');
      const std::size_t before = out.size();
      appendKey(out, columns[c]);
      if (c + 1 < n) out.append(widths[c] - width(std::string_view(out).substr(before)), ' ');
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      newLine(indent + 2);
      out.push_back('|');
      for (std::size_t c = 0; c < n; ++c) {
        const std::size_t i = r * n + c;
        const std::string_view text = std::string_view(texts).substr(offsets[i], offsets[i + 1] - offsets[i]);
        out.push_back(' ');
        out += text;
        if (c + 1 < n) out.append(widths[c] - width(text), ' ');
      }
    }
    newLine(indent);
    out.push_back(']');
    return true;
  }

  std::string scratch_;
};

void checkDepth(const ValuePtr& value) {
  if (valueDepth(value) > kMaxDepth) tooDeep();
}

// The payload size of a scalar (its texts, names and bytes), or nothing for
// a value with children.
std::optional<std::size_t> scalarSize(const UValue* v) {
  switch (v->kind()) {
    case ValueKind::map:
    case ValueKind::seq:
    case ValueKind::annotated:
    case ValueKind::extension:
    case ValueKind::tagged: return std::nullopt;
    case ValueKind::text: return static_cast<const UText*>(v)->text().size();
    case ValueKind::bytes: return 2 * static_cast<const UBytes*>(v)->bytes().size();
    case ValueKind::hash: return 2 * static_cast<const UHash*>(v)->digest().size();
    case ValueKind::symbol: return static_cast<const USymbol*>(v)->name().size();
    case ValueKind::identifier: return static_cast<const UIdentifier*>(v)->name().size();
    case ValueKind::reference: return static_cast<const UReference*>(v)->name().size();
    case ValueKind::timestamp: return static_cast<const UTimestamp*>(v)->text().size();
    default: return 0;
  }
}

// A generous guess at the length of the text, from the sizes of the names,
// texts and bytes in the tree and the indent of its lines, so that the output
// is allocated once instead of growing (and being copied) step by step. The
// same walk measures the nesting as `valueDepth` does (the root is 1; a block,
// a sequence, an annotation and an extension add a level to what they hold;
// what a tagged value holds is not counted) and throws as soon as a value lies
// deeper than the formatter writes, before anything is written: one pass over
// a large tree instead of two.
std::size_t checkedEstimateSize(const UValue* root) {
  // Each waiting value with its indent level and its nesting depth; a depth
  // of 0 marks what lies inside a tagged value, which is not counted.
  struct Waiting {
    const UValue* value;
    std::size_t level;
    std::int64_t depth;
  };
  std::vector<Waiting> stack;
  std::size_t total = 0;
  // Scalars are counted at once; only values with children wait on the stack.
  const auto visit = [&](const UValue* v, std::size_t level, std::int64_t depth) {
    if (depth > kMaxDepth) tooDeep();
    if (v == nullptr) return;
    total += 2 * level + 8;
    if (const auto size = scalarSize(v)) {
      total += *size;
    } else {
      stack.push_back(Waiting{v, level, depth});
    }
  };
  const auto deeper = [](std::int64_t depth) { return depth == 0 ? 0 : depth + 1; };
  visit(root, 0, 1);
  while (!stack.empty()) {
    const auto [v, level, depth] = stack.back();
    stack.pop_back();
    switch (v->kind()) {
      case ValueKind::map:
        for (const auto& entry : static_cast<const UMap*>(v)->entries()) {
          total += entry.key.asText().size() + 2;
          for (const auto& c : entry.comments()) total += c.size() + 2 * level + 6;
          visit(entry.value.get(), level + 1, deeper(depth));
        }
        break;
      case ValueKind::seq:
        for (const auto& item : static_cast<const USeq*>(v)->items()) visit(item.get(), level + 1, deeper(depth));
        break;
      case ValueKind::annotated:
        for (const auto& a : static_cast<const UAnnotated*>(v)->annotations()) total += a.name().size() + 2;
        visit(static_cast<const UAnnotated*>(v)->value().get(), level, deeper(depth));
        break;
      case ValueKind::extension:
        total += static_cast<const UExtension*>(v)->name().size();
        visit(static_cast<const UExtension*>(v)->value().get(), level, deeper(depth));
        break;
      default: {
        // A typed array writes up to a few characters per byte; other tagged
        // content is counted as it is.
        const auto* content = static_cast<const UTagged*>(v)->value().get();
        if (const auto* b = as<UBytes>(content)) {
          total += 4 * b->bytes().size();
        } else {
          visit(content, level + 1, 0);
        }
        break;
      }
    }
  }
  return total;
}

}  // namespace

std::string formatDocument(const PelvoxDocument& document) {
  const UValue* body = checked(document.body);
  const std::size_t estimate = checkedEstimateSize(body);
  Formatter formatter;
  std::string& out = formatter.out;
  out.reserve(estimate);
  base::PagesAhead pagesAhead(out.data(), out.capacity());
  if (document.header) {
    out += "%pelvox ";
    out += base::formatInt(document.header->version);
    if (document.header->label) {
      out.push_back(' ');
      out += *document.header->label;
    }
    out += "\n\n";
  }
  if (const auto* map = as<UMap>(body)) {
    formatter.renderEntries(*map, 0, 1);
  } else {
    formatter.renderAt(body, 0, 1);
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  // The terminating zero is part of what the text holds.
  pagesAhead.finish(out.data(), out.size() + 1);
  return std::move(formatter.out);
}

std::string formatValue(const ValuePtr& value) {
  const UValue* v = checked(value);
  checkDepth(value);
  Formatter formatter;
  formatter.renderAt(v, 0, 1);
  return std::move(formatter.out);
}

bool isWord(std::string_view text) { return !text.empty() && allWordRunes(text); }

}  // namespace pelvox
