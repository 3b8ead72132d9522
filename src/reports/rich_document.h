#pragma once
// Writers of the rich-document vocabulary "vocab/rich-document/v0": the small
// value builders every report, template and chart uses. Each returns a new
// immutable value that may be shared between documents. Maps are written in
// the order given, marked ordered, with no comments; absent values are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/calendar_date.h"
#include "pelvox/model.h"

namespace rich_document {

using pelvox::ValuePtr;

// One key with a value, or with null for "leave this entry out".
using RdField = std::pair<std::string, ValuePtr>;

// The map of the fields whose value is present, in the given order.
ValuePtr rdMap(std::vector<RdField> fields);
// The sequence of the values, without column names or comments.
ValuePtr rdSeq(std::vector<ValuePtr> items);
ValuePtr rdSym(std::string name);
ValuePtr rdRef(std::string target);
ValuePtr rdInt(std::int64_t value);

// A number as an integer when it is whole, otherwise as the exact decimal of
// the value rounded to six places with trailing zeros removed (the exponent
// stays between -6 and 0). A value that rounds to 0 gives the integer 0. NaN
// and infinities are never written by the reports; they give the integer 0.
ValuePtr rdNumber(double value);
ValuePtr rdNumber(std::int64_t value);
ValuePtr rdNumber(int value);

// `rdNumber` of the number under one symbol annotation naming the unit.
ValuePtr rdLength(std::string unit, double value);
ValuePtr rdMm(double value);
ValuePtr rdPt(double value);
ValuePtr rdEm(double value);

// The timestamp "YYYY-MM-DD" of a calendar date (year padded to four digits).
ValuePtr rdDate(const CalendarDate& date);

// The map under one identifier annotation named `id`.
ValuePtr rdId(std::string id, ValuePtr map);

// A text run: the plain text when neither option is given, else the map
// kind :text, text, style -> styles.<style> (when given), format (when given).
ValuePtr rdRun(std::string text, ValuePtr format = nullptr, std::optional<std::string> style = std::nullopt);
// A field run: kind :reference, to -> the field's name.
ValuePtr rdReference(std::string field);

// block :paragraph, style -> styles.<style>, format (when given), content;
// under the identifier when `id` is given.
ValuePtr rdParagraph(std::vector<ValuePtr> runs, std::string style, ValuePtr format = nullptr,
                     std::optional<std::string> id = std::nullopt);
// block :section, format (when given), name, children; always under `id`.
ValuePtr rdSection(std::vector<ValuePtr> children, std::string id, std::vector<ValuePtr> name,
                   ValuePtr format = nullptr);
// block :table, name, children.
ValuePtr rdTable(std::vector<ValuePtr> children, std::vector<ValuePtr> name);
// block :table-row, repeat :<repeat> (when given), children.
ValuePtr rdRow(std::vector<ValuePtr> cells, std::optional<std::string> repeat = std::nullopt);
// block :table-header, scope :<scope>, children.
ValuePtr rdHeaderCell(std::vector<ValuePtr> children, std::string scope);
// block :caption, style -> styles.caption, content.
ValuePtr rdCaption(std::vector<ValuePtr> runs);
// block :list, numbering -> numbering.children, children.
ValuePtr rdList(std::vector<ValuePtr> items);

}  // namespace rich_document
