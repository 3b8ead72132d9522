/*
 * Wraps the pelvox node constructors in one-line builders, so that a test can write an expected
 * value as a nested expression; show then turns a value, even a null one, into text for
 * comparisons and failure messages.
 */
#pragma once
// Small builders shared by the report tests.
#include <string>
#include <vector>

#include "pelvox/format.h"
#include "pelvox/model.h"

namespace reports_test {

using pelvox::mk;
using pelvox::ValuePtr;

inline ValuePtr txt(std::string text) { return mk<pelvox::UText>(std::move(text)); }
inline ValuePtr integer(long long value) { return mk<pelvox::UInt>(static_cast<std::int64_t>(value)); }
// Takes the digits as text, so the value may lie past the range of long long.
inline ValuePtr bigInteger(const std::string& digits) { return mk<pelvox::UInt>(pelvox::Integer(digits)); }
// The mantissa comes first here but second in UDecimal: decimal(135, -2) is 135 × 10^-2, or 1.35.
inline ValuePtr decimal(long long mantissa, long long exponent) {
  return mk<pelvox::UDecimal>(static_cast<std::int64_t>(exponent), static_cast<std::int64_t>(mantissa));
}
inline ValuePtr floating(double value) { return mk<pelvox::UFloat>(value); }
inline ValuePtr unitOf(std::string unit, ValuePtr value) {
  return mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation(std::move(unit))},
                                std::move(value));
}
inline ValuePtr identified(std::string id, ValuePtr value) {
  return mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(std::move(id))},
                                std::move(value));
}

// The canonical text of one value, for comparing shapes in one string.
inline std::string show(const ValuePtr& value) { return value ? pelvox::formatValue(value) : "<null>"; }

}  // namespace reports_test
