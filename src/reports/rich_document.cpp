/*
 * Builds the values a report is made of, from single numbers and text runs up to paragraphs,
 * tables and lists. The block builders all end in rdMap, which drops null entries, so an optional
 * part is passed on as null instead of being tested for at each place. Callers give bare style
 * names and the "styles." prefix is added here. The functions share no state and take their
 * arguments by value in order to move them into the result.
 */
#include "reports/rich_document.h"

#include <cmath>

#include "base/numbers.h"

namespace rich_document {

using pelvox::mk;

// Keys are not checked for duplicates: two fields with the same key both end up as entries.
ValuePtr rdMap(std::vector<RdField> fields) {
  std::vector<pelvox::MapEntry> entries;
  entries.reserve(fields.size());
  for (auto& [key, value] : fields) {
    if (value) entries.emplace_back(std::move(key), std::move(value));
  }
  return mk<pelvox::UMap>(std::move(entries), std::vector<std::string>{}, true);
}

ValuePtr rdSeq(std::vector<ValuePtr> items) { return mk<pelvox::USeq>(std::move(items)); }

ValuePtr rdSym(std::string name) { return mk<pelvox::USymbol>(std::move(name)); }

ValuePtr rdRef(std::string target) { return mk<pelvox::UReference>(std::move(target)); }

ValuePtr rdInt(std::int64_t value) { return mk<pelvox::UInt>(value); }

ValuePtr rdNumber(std::int64_t value) { return rdInt(value); }

ValuePtr rdNumber(int value) { return rdInt(value); }

ValuePtr rdNumber(double value) {
  if (!std::isfinite(value)) return rdInt(0);
  // Whole numbers leave here, so 21.0 is written as the integer 21 and not as a decimal.
  if (value == std::trunc(value)) return mk<pelvox::UInt>(pelvox::Integer(value));
  // Not whole, so |value| < 2^52 and the scaled value stays well inside the
  // exactly convertible range of a double.
  const double scaled = std::round(value * 1'000'000.0);
  // A tiny value such as 0.0000004 scales to 0.4 and rounds to 0. Without this test it would go on
  // and be written as a decimal with mantissa 0.
  if (scaled == 0.0) return rdInt(0);
  pelvox::Integer mantissa(scaled);
  std::int64_t exponent = -6;
  // For 9.975 the scaled value is 9975000; three zeros come off, giving mantissa 9975 and exponent
  // -3. The test on the exponent stops the loop at 0, so 10.00000001 ends as mantissa 10 and does
  // not lose its own zero.
  while (exponent < 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    ++exponent;
  }
  return mk<pelvox::UDecimal>(pelvox::Integer(exponent), std::move(mantissa));
}

// The unit is an annotation around the number, so 215.9 mm is the decimal 2159 with exponent -1
// under "mm". Nothing is converted between units.
ValuePtr rdLength(std::string unit, double value) {
  return mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::SymbolAnnotation(std::move(unit))},
                                rdNumber(value));
}

ValuePtr rdMm(double value) { return rdLength("mm", value); }
ValuePtr rdPt(double value) { return rdLength("pt", value); }
ValuePtr rdEm(double value) { return rdLength("em", value); }

// The parts are padded and joined without a check on the date: the year 987 gives "0987", and
// month and day must already be valid.
ValuePtr rdDate(const CalendarDate& date) {
  return mk<pelvox::UTimestamp>(base::formatIntPadded(date.year, 4) + "-" + base::formatIntPadded(date.month, 2) +
                                "-" + base::formatIntPadded(date.day, 2));
}

ValuePtr rdId(std::string id, ValuePtr map) {
  return mk<pelvox::UAnnotated>(std::vector<pelvox::Annotation>{pelvox::IdentifierAnnotation(std::move(id))},
                                std::move(map));
}

// A run with a style or a format needs the map form, as plain text has nowhere to carry them.
ValuePtr rdRun(std::string text, ValuePtr format, std::optional<std::string> style) {
  if (!format && !style) return mk<pelvox::UText>(std::move(text));
  return rdMap({{"kind", rdSym("text")},
                {"text", mk<pelvox::UText>(std::move(text))},
                {"style", style ? rdRef("styles." + *style) : nullptr},
                {"format", std::move(format)}});
}

ValuePtr rdReference(std::string field) {
  return rdMap({{"kind", rdSym("reference")}, {"to", rdRef(std::move(field))}});
}

ValuePtr rdParagraph(std::vector<ValuePtr> runs, std::string style, ValuePtr format, std::optional<std::string> id) {
  ValuePtr block = rdMap({{"block", rdSym("paragraph")},
                          {"style", rdRef("styles." + style)},
                          {"format", std::move(format)},
                          {"content", rdSeq(std::move(runs))}});
  // The identifier wraps the finished map, so a paragraph with an id is an annotated value and no
  // longer a bare map.
  return id ? rdId(std::move(*id), std::move(block)) : block;
}

ValuePtr rdSection(std::vector<ValuePtr> children, std::string id, std::vector<ValuePtr> name, ValuePtr format) {
  return rdId(std::move(id), rdMap({{"block", rdSym("section")},
                                    {"format", std::move(format)},
                                    {"name", rdSeq(std::move(name))},
                                    {"children", rdSeq(std::move(children))}}));
}

// The children come first in the parameters, but the name is written first in the map.
ValuePtr rdTable(std::vector<ValuePtr> children, std::vector<ValuePtr> name) {
  return rdMap(
      {{"block", rdSym("table")}, {"name", rdSeq(std::move(name))}, {"children", rdSeq(std::move(children))}});
}

ValuePtr rdRow(std::vector<ValuePtr> cells, std::optional<std::string> repeat) {
  return rdMap({{"block", rdSym("table-row")},
                {"repeat", repeat ? rdSym(std::move(*repeat)) : nullptr},
                {"children", rdSeq(std::move(cells))}});
}

ValuePtr rdHeaderCell(std::vector<ValuePtr> children, std::string scope) {
  return rdMap({{"block", rdSym("table-header")},
                {"scope", rdSym(std::move(scope))},
                {"children", rdSeq(std::move(children))}});
}

ValuePtr rdCaption(std::vector<ValuePtr> runs) {
  return rdMap(
      {{"block", rdSym("caption")}, {"style", rdRef("styles.caption")}, {"content", rdSeq(std::move(runs))}});
}

// The reference needs a scheme called "children" in the document, which
// ReportTemplate::numbering() supplies.
ValuePtr rdList(std::vector<ValuePtr> items) {
  return rdMap({{"block", rdSym("list")},
                {"numbering", rdRef("numbering.children")},
                {"children", rdSeq(std::move(items))}});
}

}  // namespace rich_document
