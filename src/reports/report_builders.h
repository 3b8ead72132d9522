#pragma once
// The three text reports (descendant, ancestor, family group sheets) and the
// phrasing they share: GEDCOM dates and events as English phrases, a person's
// birth and death as sentences, and the block identifiers of persons.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/calendar_date.h"
#include "models/gedcom_document.h"
#include "pelvox/model.h"
#include "reports/report_engine.h"
#include "reports/report_options.h"

namespace report_builders {

// "He" for the sex "M", "She" for "F", otherwise "They".
std::string pronounOf(const GedcomIndividual& person);

// An English phrase for a GEDCOM date text (trimmed first): "between A and B"
// (the shortest first part), "from A to B", the qualifiers ABT, EST, CAL
// ("about"), BEF, AFT, FROM, TO ("until") and INT ("on") when followed by a
// blank, else "on <text>" for a date with a day and "in <text>" for anything
// else. The keywords match in any case; the copied parts keep theirs.
std::string datePhrase(std::string_view text);

// The date phrase and "in <place>" (when places are included) joined by a
// blank; nothing for an absent event or when both are blank.
std::optional<std::string> eventClause(const std::optional<GedcomEvent>& event, bool includePlaces);

// "<name> was born <clause>." and "<subject> died <clause>." (or "<subject>
// died; when and where are not recorded."), the subject being the pronoun
// after a birth sentence; joined by a blank, empty when there is neither.
std::string vitalsSentences(const GedcomIndividual& person, const std::string& name, bool includePlaces);

namespace detail {
// "p-" and the id without every character other than A-Z, a-z, 0-9, "_" and
// "-": the identifier of a person's entry ("@I12@" gives "p-I12").
std::string anchor(std::string_view id);
// "Male" for exactly "M", "Female" for exactly "F", else "".
std::string sexLabel(const std::optional<std::string>& sex);
// One "table-cell" block per text, each holding a "cell" paragraph of the text.
std::vector<pelvox::ValuePtr> cells(const std::vector<std::string>& texts);
}  // namespace detail

}  // namespace report_builders

// Every builder takes the day of the build, which is the document's date and
// the year the living test counts from. Each throws std::invalid_argument when
// the starting id names nothing in the tree.

// A person and their descendants generation by generation, in Register or
// NGSQ numbering.
class DescendantReportBuilder {
 public:
  static RichReport build(const GedcomDocument& document, const std::string& rootId, const ReportOptions& options,
                          const CalendarDate& today = CalendarDate::systemToday());
};

// A person and their ancestors, Ahnentafel-numbered (exact big integers, so
// every one of the 99 generations keeps its numbers).
class AncestorReportBuilder {
 public:
  static RichReport build(const GedcomDocument& document, const std::string& rootId, const ReportOptions& options,
                          const CalendarDate& today = CalendarDate::systemToday());
};

// One sheet for a family, or one for each family in which a person is a partner.
class FamilyGroupReportBuilder {
 public:
  static RichReport build(const GedcomDocument& document, const std::string& id, const ReportOptions& options,
                          const CalendarDate& today = CalendarDate::systemToday());
};
