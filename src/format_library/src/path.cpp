/*
 * Turns path text into key, index and identity segments, follows them through nested maps and
 * sequences, and writes path text back. Parsing comes first. Each lookup step then looks through
 * the annotations of the current value and picks a map entry by key or a sequence item by position
 * or identifier. Position rules sit in one function that both lookups and identity resolution
 * call, so they report bad positions and ambiguous identifiers alike. Malformed text and failed
 * steps throw PatchException.
 */
#include "pelvox/path.h"

#include <charconv>

#include "path_impl.h"

namespace pelvox {

namespace internal {

namespace {

[[noreturn]] void invalidPath(std::string_view path) { throw PatchException("invalid path: " + std::string(path)); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the segment of the text between brackets: "@name" or
// "+digits"/"digits" fitting in a signed 64-bit integer; false (nothing
// appended) otherwise.
bool addBracketSegment(Segments& segments, std::string_view inside) {
  // The length test sends a bare `[@]` on to the digit check, which rejects it, so an identity
  // segment made here has a nonempty name.
  if (inside.size() >= 2 && inside.front() == '@') {
    segments.push_back(Segment::identity(std::string(inside.substr(1))));
    return true;
  }
  std::string_view digits = inside;
  // One leading plus is dropped because from_chars does not accept it. A minus sign fails the
  // digit loop, so parsed positions are not negative.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!isAsciiDigit(c)) return false;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The digits are known to be valid here, so what this catches is overflow: 9223372036854775807
  // passes, 9223372036854775808 does not.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  segments.push_back(Segment::index(value));
  return true;
}

}  // namespace

Segments parsePath(std::string_view path) {
  Segments segments;
  parsePath(path, segments);
  return segments;
}

// Takes one segment per turn, with `pos` on its first character or on the dot before it. For
// example, `a[2].b` gives key a, index 2, key b. When the text is invalid, `segments` keeps what
// was read before the throw.
void parsePath(std::string_view path, Segments& segments) {
  segments.clear();
  std::size_t pos = 0;
  const std::size_t n = path.size();
  bool first = true;
  while (pos < n) {
    const char c = path[pos];
    if (c == '[') {
      // Bracketed texts are short: a plain loop finds the end sooner than a
      // library search.
      std::size_t close = pos + 1;
      while (close < n && path[close] != ']') ++close;
      if (close == n || !addBracketSegment(segments, path.substr(pos + 1, close - pos - 1))) invalidPath(path);
      pos = close + 1;
    } else {
      if (!first) {
        // After a segment only "." (a key follows) or "[" may come.
        if (c != '.') invalidPath(path);
        ++pos;
        // Rejects `a.`, `a..b` and `a.[0]`. It also keeps the read of `path[pos]` below within the
        // text.
        if (pos == n || path[pos] == '.' || path[pos] == '[') invalidPath(path);
      } else if (c == '.') {
        invalidPath(path);
      }
      // A quote opens a quoted key only as the key's first character; in `a"b` it is ordinary
      // text. Quoting allows dots, brackets and the empty key.
      if (path[pos] == '"') {
        std::string key;
        ++pos;
        bool closed = false;
        while (pos < n) {
          const char k = path[pos];
          // A backslash keeps the next character literally, whatever it is: `\"` gives a quote and
          // `\n` gives the letter n.
          if (k == '\\') {
            if (pos + 1 >= n) invalidPath(path);
            key += path[pos + 1];
            pos += 2;
          } else if (k == '"') {
            ++pos;
            closed = true;
            break;
          } else {
            key += k;
            ++pos;
          }
        }
        if (!closed) invalidPath(path);
        segments.push_back(Segment::key(std::move(key)));
      } else {
        const std::size_t end = path.find_first_of(".[", pos);
        const std::size_t stop = end == std::string_view::npos ? n : end;
        segments.push_back(Segment::key(std::string(path.substr(pos, stop - pos))));
        pos = stop;
      }
    }
    first = false;
  }
}

std::vector<std::size_t> itemsCarrying(const USeq& sequence, std::string_view name) {
  std::vector<std::size_t> found;
  const auto& items = sequence.items();
  // Two matches already prove the name ambiguous, so the scan ends there.
  for (std::size_t i = 0; i < items.size() && found.size() < 2; ++i) {
    bool carries = false;
    for (const UValue* layer = items[i].get(); !carries;) {
      const auto* annotated = as<UAnnotated>(layer);
      if (annotated == nullptr) break;
      for (const auto& annotation : annotated->annotations()) {
        if (annotation.isIdentifier() && annotation.name() == name) {
          carries = true;
          break;
        }
      }
      layer = annotated->value().get();
    }
    if (carries) found.push_back(i);
  }
  return found;
}

std::size_t index(const USeq& sequence, const Segment& segment, bool insert) {
  if (segment.kind == Segment::Kind::identity) {
    // An identity is looked up first even where an insertion point is needed,
    // so a missing or ambiguous identifier is reported as such.
    auto found = itemsCarrying(sequence, segment.text);
    if (found.size() != 1) throw PatchException("identity missing or ambiguous");
    // With `insert`, even a unique identity falls through to the throw below, since it names an
    // item and not a gap between items.
    if (!insert) return found.front();
  }
  if (segment.kind != Segment::Kind::index) {
    throw PatchException("sequence requires numeric position (or unique identity for lookup)");
  }
  const std::int64_t n = segment.position;
  const auto size = static_cast<std::int64_t>(sequence.size());
  // In a sequence of 3 items, position 3 is accepted only with `insert`, where it means appending.
  if (n < 0 || n > size || (n == size && !insert)) throw PatchException("index out of range");
  return static_cast<std::size_t>(n);
}

const ValuePtr& get(const ValuePtr& value, const Segment& segment) {
  const UValue* container = unannotated(value.get());
  if (const auto* map = as<UMap>(container); map != nullptr && segment.kind == Segment::Kind::key) {
    auto position = map->indexOf(segment.text);
    if (!position) throw PatchException("key missing or ambiguous");
    // Only a map known to hold duplicate keys pays for this scan. It starts after the position
    // found and treats a second equal key as ambiguous.
    if (map->hasDuplicateKeys()) {
      const auto& entries = map->entries();
      for (std::size_t i = *position + 1; i < entries.size(); ++i) {
        if (entries[i].key.asText() == segment.text) throw PatchException("key missing or ambiguous");
      }
    }
    return map->entries()[*position].value;
  }
  // A map reaches this point too when the segment is not a key, and then fails as no container.
  const auto* sequence = as<USeq>(container);
  if (sequence == nullptr) throw PatchException("path does not address a container");
  return sequence->items()[index(*sequence, segment)];
}

// Walks the original value with the original segments while collecting the resolved ones, so each
// identity is looked up in the sequence it belongs to.
Segments resolvePath(const ValuePtr& value, const Segments& segments) {
  Segments resolved;
  resolved.reserve(segments.size());
  ValuePtr current = value;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    const auto* sequence = as<USeq>(unannotated(current.get()));
    if (sequence != nullptr && segment.kind == Segment::Kind::identity) {
      resolved.push_back(Segment::index(static_cast<std::int64_t>(index(*sequence, segment))));
    } else {
      resolved.push_back(segment);
    }
    // Skipping the step after the last segment lets a path name a key or position still to be
    // created.
    if (i + 1 < segments.size()) current = get(current, segment);
  }
  return resolved;
}

// Escapes backslashes and quotes so that parsePath reads the same key back. Prefix `a` and key
// `x"y` give `a."x\"y"`. The 3 extra bytes reserved are the dot and the two quotes.
std::string keyPath(std::string_view prefix, std::string_view key) {
  std::string out;
  out.reserve(prefix.size() + key.size() + 3);
  out += prefix;
  if (!prefix.empty()) out += '.';
  out += '"';
  for (char c : key) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string indexPath(std::string_view prefix, std::size_t position) {
  // The largest 64-bit position has 20 digits, so the conversion has room and its error code is
  // not needed.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  std::string out;
  out.reserve(prefix.size() + static_cast<std::size_t>(end - digits) + 2);
  out += prefix;
  out += '[';
  out.append(digits, static_cast<std::size_t>(end - digits));
  out += ']';
  return out;
}

// The name is written unescaped, and parsePath ends it at the first closing bracket, so it must
// not contain one.
std::string identityPath(std::string_view prefix, std::string_view name) {
  std::string out(prefix);
  out += "[@";
  out += name;
  out += ']';
  return out;
}

}  // namespace internal

// The empty path has no segments and gives back the value itself.
ValuePtr valueAt(const ValuePtr& value, std::string_view path) {
  ValuePtr current = value;
  for (const auto& segment : internal::parsePath(path)) current = internal::get(current, segment);
  return current;
}

}  // namespace pelvox
