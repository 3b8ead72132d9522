#pragma once
// Counts in texts for people: the one place that writes a number the way the
// user's locale groups digits ("3,010") and picks a noun's singular or plural.
#include <QString>
#include <cstdint>

namespace count_text {

// `n` with the locale's thousands separator.
QString number(std::uint64_t n);

// `n` and its noun: `one` for exactly one, `many` otherwise ("0 people",
// "1 person", "3,010 people").
QString of(std::uint64_t n, const QString& one, const QString& many);

// "<shown> of <total>", both grouped.
QString shownOf(std::uint64_t shown, std::uint64_t total);

}  // namespace count_text
