#include "reports/graphic_svg.h"

#include <cmath>
#include <cstdio>

namespace graphic_svg {

std::optional<std::string> renderReportSvg(const RichReport&) {
  // No report holds a scene until the scene reader is in place.
  return std::nullopt;
}

namespace detail {

std::string n(double value) {
  if (std::isnan(value)) return "NaN";
  char buffer[64];
  if (std::isfinite(value) && value == std::nearbyint(value)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
  }
  // Negative zero is written as zero.
  if (buffer[0] == '-' && buffer[1] == '0' && buffer[2] == '\0') return std::string(buffer + 1);
  return std::string(buffer);
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '/': out += "&#47;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace detail
}  // namespace graphic_svg
