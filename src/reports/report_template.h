#pragma once
// The look of a report: the fixed catalogue of templates, and the parts of a
// rich document that do not depend on its content (defaults, styles,
// numbering schemes, page masters and the envelope around a builder's blocks).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/calendar_date.h"
#include "pelvox/model.h"
#include "reports/report_options.h"

class ReportTemplate {
 public:
  std::string id;
  std::string label;
  std::string description;
  // Font family symbol of the default text: "serif" or "sans".
  std::string family;
  // Base text size in points.
  double size = 10.5;
  // Colours, "#rrggbb" in lower case.
  std::string text;
  std::string accent;
  std::string muted;
  std::string rule;
  std::string tint;
  // "shield" or "cameo".
  std::string frame;
  std::string gold;

  // The catalogue in menu order: "classic", "plain", "heirloom".
  static const std::vector<ReportTemplate>& catalogue();
  // The entry of that id; any other id gives "classic".
  static const ReportTemplate& byId(std::string_view id);

  // The root text properties of a document.
  pelvox::ValuePtr defaults() const;
  // The twelve styles, from "title" to "running".
  pelvox::ValuePtr styles() const;
  // The schemes "children" (lower roman) and "pages" (decimal).
  pelvox::ValuePtr numbering() const;
  // The masters "first" and "body" for that paper.
  pelvox::ValuePtr pages(ReportPageSize pageSize) const;
  // The body of a text report built on `at`: the envelope, then the title
  // paragraph, the subtitle paragraph when given, and the blocks.
  pelvox::ValuePtr document(const CalendarDate& at, std::vector<pelvox::ValuePtr> blocks, ReportPageSize pageSize,
                            const std::string& subject, const std::string& title,
                            const std::optional<std::string>& subtitle = std::nullopt) const;
};
