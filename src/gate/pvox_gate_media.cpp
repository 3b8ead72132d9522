// The media rules: entries of the root :media collection (with the check that
// carried bytes match their SHA-256 digest), an owner's links to them, its
// framing rows and the crops inside those rows.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "base/text.h"
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

using pelvox::Integer;
namespace mp = boost::multiprecision;

constexpr std::string_view kMediaKeys[] = {"identifiers", "media-type",  "bytes",     "file",        "digest",
                                           "kind",        "as-recorded", "title",     "description", "rights",
                                           "sensitivity", "authority",   "of-record", "note",        "rendition-of"};
constexpr std::string_view kMediaRequired[] = {"media-type"};
constexpr std::string_view kFramingKeys[] = {"of", "crop", "primary", "title", "note"};
constexpr std::string_view kFramingRequired[] = {"of"};
constexpr std::string_view kEdges[] = {"left", "top", "right", "bottom"};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A set of texts that stays a plain list while it is short.
class ViewSet {
 public:
  // Adds the text; false when it was there already.
  bool insert(std::string_view text) {
    if (contains(text)) return false;
    items_.push_back(text);
    if (!index_.empty()) {
      index_.insert(text);
    } else if (items_.size() > kShort) {
      index_.insert(items_.begin(), items_.end());
    }
    return true;
  }
  bool contains(std::string_view text) const {
    if (!index_.empty()) return index_.count(text) != 0;
    return std::find(items_.begin(), items_.end(), text) != items_.end();
  }

 private:
  static constexpr std::size_t kShort = 16;
  std::vector<std::string_view> items_;
  std::unordered_set<std::string_view> index_;
};

// ---- Numbers of crop edges ---------------------------------------------------

// The number of bits of |m|; m is not zero.
std::uint64_t bitLength(const Integer& m) { return static_cast<std::uint64_t>(mp::msb(mp::abs(m))) + 1; }

// Bounds on the number of decimal digits of a non-zero integer of `bits` bits.
std::uint64_t fewestDigits(std::uint64_t bits) {
  return static_cast<std::uint64_t>(static_cast<double>(bits - 1) * 0.30102999) + 1;
}
std::uint64_t mostDigits(std::uint64_t bits) {
  return static_cast<std::uint64_t>(static_cast<double>(bits) * 0.30103) + 1;
}

double parsed(const std::string& text) {
  const auto value = base::parseDouble(text);
  return value ? *value : 0.0;
}

// The integer as the nearest double (infinity past the largest finite double).
double integerToDouble(const Integer& value) {
  if (value == 0) return 0.0;
  const std::uint64_t bits = bitLength(value);
  if (bits <= 53) return static_cast<double>(value.convert_to<std::int64_t>());
  if (bits > 1024) return value < 0 ? -kInfinity : kInfinity;
  return parsed(value.str());  // at most 309 digits; correctly rounded
}

// 10^k as the nearest double, 0 <= k <= 308.
double powerOfTen(int k) {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> powers{};
    for (int i = 0; i < 309; ++i) powers[static_cast<std::size_t>(i)] = parsed("1e" + base::formatInt(i));
    return powers;
  }();
  return table[static_cast<std::size_t>(k)];
}

// mantissa × 10^exponent as the nearest double, without ever building a power
// of ten larger than the mantissa itself: magnitudes far outside the range of a
// double go straight to infinity or zero.
double decimalToDouble(const Integer& mantissa, const Integer& exponent) {
  if (mantissa == 0) return 0.0;
  const bool negative = mantissa < 0;
  const Integer magnitude = mp::abs(mantissa);
  const std::uint64_t bits = bitLength(magnitude);
  const std::uint64_t fewest = fewestDigits(bits);
  const std::uint64_t most = mostDigits(bits);
  // |value| >= 10^(exponent + fewest - 1) and < 10^(exponent + most).
  if (exponent + Integer(fewest) - 1 >= 309) return negative ? -kInfinity : kInfinity;
  if (exponent + Integer(most) <= -325) return negative ? -0.0 : 0.0;
  // Here exponent lies within a few hundred of -digits, so it fits 64 bits.
  std::int64_t e = exponent.convert_to<std::int64_t>();
  Integer digits = magnitude;
  constexpr std::uint64_t kKeep = 800;  // more than a double's rounding ever needs
  if (most > kKeep + 20) {
    const std::uint64_t shift = fewest - kKeep;
    Integer remainder;
    Integer quotient;
    mp::divide_qr(magnitude, mp::pow(Integer(10), static_cast<unsigned>(shift)), quotient, remainder);
    digits = std::move(quotient);
    e += static_cast<std::int64_t>(shift);
    if (remainder != 0) {  // a sticky last digit keeps the rounding direction
      digits = digits * 10 + 1;
      e -= 1;
    }
  }
  const double value = parsed(digits.str() + "e" + base::formatInt(e));
  return negative ? -value : value;
}

// Writes a double as the shortest decimal that reads back as it: plain
// notation with at least one digit after the point from 1e-6 up to 1e21 in
// magnitude, exponent notation (1e+21, -1.5e-7) otherwise.
std::string edgeNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const bool negative = std::signbit(value);
  if (value == 0) return negative ? "-0.0" : "0.0";
  // The shortest round-trip digits d.ddd and the exponent x, so that
  // value = 0.dddd × 10^(x + 1); n = x + 1 is the position of the point.
  const std::string scientific = base::formatDoubleShortestScientific(std::fabs(value));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  std::string_view exponentText = std::string_view(scientific).substr(e + 1);
  if (!exponentText.empty() && exponentText.front() == '+') exponentText.remove_prefix(1);
  const std::int64_t pointAt = base::parseInt64(exponentText).value_or(0) + 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const auto k = static_cast<std::int64_t>(digits.size());

  std::string out = negative ? "-" : "";
  if (pointAt > -6 && pointAt <= 21) {
    if (pointAt <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-pointAt), '0');
      out += digits;
    } else if (k <= pointAt) {
      out += digits;
      out.append(static_cast<std::size_t>(pointAt - k), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(pointAt));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(pointAt));
    }
    return out;
  }
  out += digits[0];
  if (k > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += pointAt - 1 >= 0 ? "e+" : "e-";
  out += base::formatInt(pointAt - 1 >= 0 ? pointAt - 1 : 1 - pointAt);
  return out;
}

}  // namespace

std::optional<double> _fraction(const pelvox::UValue* value) {
  const pelvox::UValue* number = _bare(value);
  if (const auto* integer = pelvox::as<pelvox::UInt>(number)) return integerToDouble(integer->value());
  const auto* decimal = pelvox::as<pelvox::UDecimal>(number);
  if (decimal == nullptr) return std::nullopt;
  const Integer& mantissa = decimal->mantissa();
  const Integer& exponent = decimal->exponent();
  if (mantissa == 0) return 0.0;
  if (exponent >= 0) {
    // The exact product, converted; a product of 10^309 or more is infinite,
    // so the power is built only for small exponents.
    const std::uint64_t fewest = fewestDigits(bitLength(mantissa));
    if (exponent + Integer(fewest) - 1 >= 309) return mantissa < 0 ? -kInfinity : kInfinity;
    return integerToDouble(mantissa * mp::pow(Integer(10), exponent.convert_to<unsigned>()));
  }
  // The mantissa as a double divided by 10^-exponent as a double, while both
  // are finite; otherwise the quotient would be infinite or not a number
  // (infinity over infinity), so the value is computed from its exact digits.
  const Integer power = -exponent;
  if (power <= 308) {
    const double dividend = integerToDouble(mantissa);
    if (std::isfinite(dividend)) return dividend / powerOfTen(power.convert_to<int>());
  }
  return decimalToDouble(mantissa, exponent);
}

// ---- Media collection --------------------------------------------------------

void Checker::media(const Value* value) {
  const Block* collection = _block(value);
  if (collection == nullptr) {
    err("media: expected a keyed block, so that a person, event or record can reference an entry");
    return;
  }
  for (const auto& mediaEntry : collection->entries()) {
    const std::string& key = mediaEntry.key.text();
    const Path where = dot("media", key);
    const Block* entry = _block(mediaEntry.value.get());
    if (entry == nullptr) {
      err(cat(where, ": expected a block"));
      continue;
    }
    count("media");
    keys(*entry, kMediaKeys, where);
    require(*entry, where, kMediaRequired);
    sensitivity(*entry, where);

    const bool hasBytes = _has(entry, "bytes");
    const bool hasDigest = _has(entry, "digest");
    if (!hasBytes && !_has(entry, "file") && !_has(entry, "identifiers")) {
      err(cat(where, ": no :bytes, no :file and no :identifiers — a picture of nothing"));
    }
    if (const auto* held = _entry(entry, "identifiers")) {
      const auto* identifiers = _list(held->value.get());
      if (identifiers == nullptr || identifiers->items().empty()) {
        err(cat(where, ".identifiers: expected one or more {scheme, value} rows"));
      }
    }
    const auto* bytes = pelvox::as<pelvox::UBytes>(_bare(_at(entry, "bytes")));
    if (hasBytes) {
      if (bytes == nullptr) err(cat(where, ".bytes: expected a byte string"));
      if (!hasDigest) {
        err(cat(where, ": :bytes with no :digest — bytes nobody can check are the file they claim to be"));
      }
    }
    const auto* digest = pelvox::as<pelvox::UHash>(_bare(_at(entry, "digest")));
    if (hasDigest && digest == nullptr) err(cat(where, ".digest: expected a hash, written #algorithm:hex"));
    if (const auto* held = _entry(entry, "file")) {
      const std::string* file = _str(held->value.get());
      if (file == nullptr || base::trimView(*file).empty())
        err(cat(where, ".file: expected the path or URL the file is at"));
    }
    if (const auto* held = _entry(entry, "media-type")) {
      const std::string* mediaType = _str(held->value.get());
      if (mediaType == nullptr || mediaType->find('/') == std::string::npos) {
        err(cat(where, ".media-type: expected a media type such as image/jpeg"));
      }
    }
    if (const auto* held = _entry(entry, "kind")) sym(held->value.get(), sets::mediaKinds, where, "kind");
    if (const auto* held = _entry(entry, "of-record")) refTo(held->value.get(), "record", where, "of-record");
    if (const auto* held = _entry(entry, "rendition-of")) {
      const std::string_view original = refTo(held->value.get(), "media", where, "rendition-of");
      if (original.starts_with("media/") && original.substr(6) == key) {
        err(cat(where, ": a rendition of itself — a copy with no original to show"));
      } else if (!original.empty() && renditions.count(original) != 0) {
        err(cat(where, ": a rendition of @", original,
                ", which is itself a rendition — a chain of copies has no original to show"));
      }
    }
    // Carried bytes must be the file their sha256 digest names; other
    // algorithms are not verified.
    if (bytes != nullptr && digest != nullptr && digest->algorithm() == "sha256") {
      bool matches = false;
      if (digest->digest().size() == 32) {
        const std::string* actual = sha256Of(*bytes);
        // Bytes the platform could not hash are not taken to match.
        matches = actual != nullptr && *actual == digest->digest();
      }
      if (!matches) {
        err(cat(where, ": :digest is not the sha256 of :bytes — bytes that are not the file the digest names"));
      }
    }
  }
}

// ---- Owners: links and framing ---------------------------------------------

void Checker::mediaRefs(const Block& owner, std::string_view where) {
  mediaRefs(_entry(&owner, "media"), _entry(&owner, "framing"), where);
}

void Checker::mediaRefs(const pelvox::MapEntry* media, const pelvox::MapEntry* framingHeld, std::string_view where) {
  framing(framingHeld, media, where);
  if (media == nullptr) return;
  const auto* links = _list(media->value.get());
  if (links == nullptr) {
    err(cat(where, ".media: expected a list of references to :media entries"));
    return;
  }
  const Path mediaWhere = dot(where, "media");
  for (std::size_t i = 0; i < links->items().size(); ++i) {
    const Path linkWhere = index(mediaWhere, i);
    const std::string_view name = refTo(links->items()[i].get(), "media", linkWhere);
    if (!name.empty() && renditions.count(name) != 0) {
      err(cat(linkWhere, ": @", name, " is a rendition — link its original, and a reader shows the rendition for it"));
    }
  }
}

void Checker::framing(const Block& owner, std::string_view where) {
  framing(_entry(&owner, "framing"), _entry(&owner, "media"), where);
}

void Checker::framing(const pelvox::MapEntry* held, const pelvox::MapEntry* media, std::string_view where) {
  if (held == nullptr) return;
  const auto* rows = _list(held->value.get());
  if (rows == nullptr || rows->items().empty()) {
    err(cat(where, ".framing: expected a list of one or more framing rows"));
    return;
  }
  // The pictures this owner links, in order, and those framed so far. Lists
  // are short as a rule: they are searched in place until they grow long.
  ViewSet linked;
  std::vector<std::string_view> linkedOrder;
  if (const auto* links = media != nullptr ? _list(media->value.get()) : nullptr) {
    for (const auto& item : links->items()) {
      if (const auto name = _refName(item.get())) {
        linkedOrder.push_back(*name);
        linked.insert(*name);
      }
    }
  }
  ViewSet framed;
  int primaries = 0;
  const Path framingWhere = dot(where, "framing");
  for (std::size_t i = 0; i < rows->items().size(); ++i) {
    const Path rw = index(framingWhere, i);
    const Block* row = _block(rows->items()[i].get());
    if (row == nullptr) {
      err(cat(rw, ": expected a framing row"));
      continue;
    }
    count("framing");
    keys(*row, kFramingKeys, rw);
    require(*row, rw, kFramingRequired);
    std::string_view n;
    if (const auto* held = _entry(row, "of")) n = refTo(held->value.get(), "media", rw, "of");
    if (!n.empty()) {
      if (renditions.count(n) != 0) err(cat(rw, ".of: @", n, " is a rendition — frame its original"));
      if (linked.contains(n)) {
        if (!framed.insert(n)) err(cat(rw, ".of: @", n, " is framed a second time — one link has one frame"));
      } else {
        err(cat(rw, ".of: @", n, " is not in :media here — a frame of a picture this owner does not link"));
      }
    }
    if (const auto* held = _entry(row, "crop")) crop(held->value.get(), dot(rw, "crop"));
    if (const auto* held = _entry(row, "title")) {
      const std::string* title = _str(held->value.get());
      if (title == nullptr || title->empty()) err(cat(rw, ".title: expected text"));
    }
    if (_has(row, "note") && _str(_at(row, "note")) == nullptr) err(cat(rw, ".note: expected text"));
    if (const auto* held = _entry(row, "primary")) {
      const auto* primary = pelvox::as<pelvox::UBool>(_bare(held->value.get()));
      if (primary == nullptr) {
        err(cat(rw, ".primary: expected true"));
      } else if (!primary->value()) {
        err(cat(rw, ".primary: false is refused — absence already says it"));
      } else if (++primaries > 1) {
        err(cat(rw, ".primary: a second :primary row in the same list"));
      } else if (linkedOrder.empty() || linkedOrder.front() != n) {
        err(cat(rw, ".primary: @", n, " is not the first entry of :media — the picture shown first is listed first"));
      }
    }
  }
}

void Checker::crop(const Value* value, std::string_view where) {
  const Block* edges = _block(value);
  if (edges == nullptr) {
    err(cat(where, ": expected a block of edges"));
    return;
  }
  keys(*edges, kEdges, where);
  if (edges->entries().empty()) {
    err(cat(where, ": states no edge — a crop of the whole picture says only what no crop says"));
    return;
  }
  std::optional<double> kept[4];
  for (std::size_t e = 0; e < 4; ++e) {
    const std::string_view edge = kEdges[e];
    if (!_has(edges, edge)) continue;
    const auto number = _fraction(_at(edges, edge));
    if (!number) {
      err(cat(where, ".", edge, ": expected a number"));
    } else if (*number < 0 || *number >= 1) {
      err(cat(where, ".", edge, ": is ", edgeNumberText(*number),
              ", and an edge is the fraction of the picture left out, from 0 up to but not including 1"));
    } else {
      kept[e] = number;
    }
  }
  // left (0) with right (2), top (1) with bottom (3).
  if (kept[0] && kept[2] && *kept[0] + *kept[2] >= 1) {
    err(cat(where, ": :left and :right leave nothing of the picture's width"));
  }
  if (kept[1] && kept[3] && *kept[1] + *kept[3] >= 1) {
    err(cat(where, ": :top and :bottom leave nothing of the picture's height"));
  }
}

}  // namespace pvox_gate
