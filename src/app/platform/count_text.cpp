/*
 * Builds count phrases on one number formatter, so digits group alike.
 */
#include "app/platform/count_text.h"

#include <QLocale>

namespace count_text {

// A fresh QLocale() follows the default locale, so a later QLocale::setDefault applies.
QString number(std::uint64_t n) { return QLocale().toString(static_cast<qulonglong>(n)); }

QString of(std::uint64_t n, const QString& one, const QString& many) {
  return number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

QString shownOf(std::uint64_t shown, std::uint64_t total) { return number(shown) + QStringLiteral(" of ") + number(total); }

}  // namespace count_text
