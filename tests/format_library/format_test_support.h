#pragma once
// Helpers shared by the formatter tests: value builders, the structural
// comparison of values and the canonical form of a text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/typedarray.h"

namespace format_test {

using namespace pelvox;

inline ValuePtr text(std::string s) { return mk<UText>(std::move(s)); }
inline ValuePtr integer(std::int64_t v) { return mk<UInt>(v); }
inline ValuePtr symbol(std::string s) { return mk<USymbol>(std::move(s)); }
inline ValuePtr seq(std::vector<ValuePtr> items) { return mk<USeq>(std::move(items)); }
inline ValuePtr block(std::vector<MapEntry> entries, bool ordered = true) {
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, ordered);
}
inline std::string body(std::vector<MapEntry> entries, bool ordered = true) {
  return formatDocument(PelvoxDocument{std::nullopt, block(std::move(entries), ordered)});
}

// Structural equality as the canonical encoding sees it: comments, entry
// order, `ordered`, table columns and headers do not count; kinds and exact
// content (float bits, decimal exponent and mantissa) do. Used beside the
// encoder's bytes so that a failure shows which piece differs.
inline bool sameValue(const ValuePtr& a, const ValuePtr& b) {
  if (!a || !b || a->kind() != b->kind()) return false;
  switch (a->kind()) {
    case ValueKind::map: {
      const auto &x = *as<UMap>(a), &y = *as<UMap>(b);
      if (x.size() != y.size()) return false;
      for (const auto& entry : x.entries()) {
        const auto other = y.get(entry.key.asText());
        if (!other || !sameValue(entry.value, other)) return false;
      }
      return true;
    }
    case ValueKind::seq: {
      const auto &x = *as<USeq>(a), &y = *as<USeq>(b);
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!sameValue(x.items()[i], y.items()[i])) return false;
      }
      return true;
    }
    case ValueKind::text: return as<UText>(a)->text() == as<UText>(b)->text();
    case ValueKind::integer: return as<UInt>(a)->value() == as<UInt>(b)->value();
    case ValueKind::floating: {
      const double x = as<UFloat>(a)->value(), y = as<UFloat>(b)->value();
      return (std::isnan(x) && std::isnan(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    }
    case ValueKind::decimal:
      return as<UDecimal>(a)->exponent() == as<UDecimal>(b)->exponent() &&
             as<UDecimal>(a)->mantissa() == as<UDecimal>(b)->mantissa();
    case ValueKind::boolean: return as<UBool>(a)->value() == as<UBool>(b)->value();
    case ValueKind::null: return true;
    case ValueKind::bytes: return as<UBytes>(a)->bytes() == as<UBytes>(b)->bytes();
    case ValueKind::symbol: return as<USymbol>(a)->name() == as<USymbol>(b)->name();
    case ValueKind::identifier: return as<UIdentifier>(a)->name() == as<UIdentifier>(b)->name();
    case ValueKind::reference: return as<UReference>(a)->name() == as<UReference>(b)->name();
    case ValueKind::hash:
      return as<UHash>(a)->algorithm() == as<UHash>(b)->algorithm() && as<UHash>(a)->digest() == as<UHash>(b)->digest();
    case ValueKind::timestamp: return as<UTimestamp>(a)->text() == as<UTimestamp>(b)->text();
    case ValueKind::tagged:
      return as<UTagged>(a)->tag() == as<UTagged>(b)->tag() && sameValue(as<UTagged>(a)->value(), as<UTagged>(b)->value());
    case ValueKind::extension:
      return as<UExtension>(a)->name() == as<UExtension>(b)->name() &&
             sameValue(as<UExtension>(a)->value(), as<UExtension>(b)->value());
    case ValueKind::annotated: {
      const auto &x = *as<UAnnotated>(a), &y = *as<UAnnotated>(b);
      if (x.annotations().size() != y.annotations().size()) return false;
      for (std::size_t i = 0; i < x.annotations().size(); ++i) {
        if (x.annotations()[i].kind() != y.annotations()[i].kind() ||
            x.annotations()[i].name() != y.annotations()[i].name()) {
          return false;
        }
      }
      return sameValue(x.value(), y.value());
    }
  }
  return false;
}

// format(parse(text)), the canonical form of a text.
inline std::string canonical(const std::string& source) { return formatDocument(parse(source)); }

// The value of entry x after writing and reading back.
inline ValuePtr roundTrip(const ValuePtr& v) {
  const std::string written = body({{"x", v}});
  const auto doc = parse(written);
  return as<UMap>(doc.body)->get("x");
}

}  // namespace format_test
