/*
 * Answers a report build's questions about the tree under the living-person policy and turns the
 * answers into paragraphs, sections and side-table rows. Lookups go from stored ids to records and
 * skip ids that find nothing; dates, places, notes and entries then leave out what the policy
 * hides. Rows gather inside the object, one for each person, until the table is copied out under
 * its header, so the table has to be taken after the last row.
 */
#include "reports/report_context.h"

#include "base/text.h"
#include "reports/report_builders.h"
#include "reports/rich_document.h"

using namespace rich_document;
using pelvox::ValuePtr;

namespace report_builders::detail {

// Only references to the tree, the options and the policy are kept, so all three must outlive this
// object; the lead column titles are its own.
Context::Context(const GedcomDocument& document, const ReportOptions& options, const ReportPrivacy& privacy,
                 std::vector<std::string> leadColumns)
    : document_(document), options_(options), privacy_(privacy), leadColumns_(std::move(leadColumns)) {}

const GedcomIndividual* Context::person(std::string_view id) const { return document_.individuals().find(id); }

const GedcomIndividual* Context::person(const std::optional<std::string>& id) const {
  return id ? person(std::string_view(*id)) : nullptr;
}

const GedcomIndividual* Context::visible(const std::optional<std::string>& id) const {
  const GedcomIndividual* found = person(id);
  return found != nullptr && privacy_.excludes(*found) ? nullptr : found;
}

std::vector<const GedcomFamily*> Context::spouseFamilies(const GedcomIndividual& person) const {
  std::vector<const GedcomFamily*> families;
  for (const std::string& id : person.spouseFamilyIds()) {
    // An id that names no family is skipped, so the result can be shorter than the id list and
    // never holds null.
    if (const GedcomFamily* family = document_.families().find(id)) families.push_back(family);
  }
  return families;
}

std::vector<const GedcomIndividual*> Context::visibleChildren(const GedcomFamily& family) const {
  std::vector<const GedcomIndividual*> children;
  for (const std::string& id : family.childrenIds()) {
    const GedcomIndividual* child = person(std::string_view(id));
    if (child != nullptr && !privacy_.excludes(*child)) children.push_back(child);
  }
  return children;
}

// Applies the same test as visibleChildren but stops at the first child that passes, without
// collecting the children.
bool Context::hasVisibleChildren(const GedcomIndividual& person) const {
  for (const GedcomFamily* family : spouseFamilies(person)) {
    for (const std::string& id : family->childrenIds()) {
      const GedcomIndividual* child = this->person(std::string_view(id));
      if (child != nullptr && !privacy_.excludes(*child)) return true;
    }
  }
  return false;
}

const GedcomFamily* Context::birthFamily(const GedcomIndividual& person) const {
  for (const std::string& id : person.childFamilyIds()) {
    if (const GedcomFamily* family = document_.families().find(id)) return family;
  }
  return nullptr;
}

std::optional<std::string> Context::date(const std::optional<GedcomEvent>& event,
                                         const GedcomIndividual& person) const {
  if (!event || !event->date() || privacy_.hidesDetails(person)) return std::nullopt;
  // A blank date comes back as an empty text, not as nothing.
  return base::trim(*event->date());
}

std::optional<std::string> Context::place(const std::optional<GedcomEvent>& event,
                                          const GedcomIndividual& person) const {
  if (!event || !event->place() || !options_.includePlaces || privacy_.hidesDetails(person)) return std::nullopt;
  return base::trim(*event->place());
}

ValuePtr Context::notes(const GedcomIndividual& person) const {
  if (!options_.includeNotes || !person.notes() || privacy_.hidesDetails(person)) return nullptr;
  std::string text = base::trim(*person.notes());
  if (text.empty()) return nullptr;
  return rdParagraph({rdRun(std::move(text))}, "intro");
}

ValuePtr Context::entry(const std::string& label, const GedcomIndividual& person) const {
  std::vector<ValuePtr> runs{boldRun(label)};
  if (privacy_.hidesDetails(person)) {
    runs.push_back(rdRun(". Details are withheld for a living person.", nullptr, "withheld"));
  } else {
    const std::string name = person.fullName();
    const std::string sentences = vitalsSentences(person, name, options_.includePlaces);
    // The sentences start with the name whether they open with the birth or the death, so cutting
    // name.size() bytes leaves what follows the bold label: "Ann Lee was born in 1900." less 7
    // bytes gives " was born in 1900.". With neither event a full stop closes the label.
    runs.push_back(rdRun(sentences.empty() ? "." : sentences.substr(name.size())));
  }
  return rdParagraph(std::move(runs), "entry", nullptr, anchor(person.id()));
}

void Context::row(std::vector<std::string> lead, const GedcomIndividual& person) {
  // The first call for a person wins; a later one changes neither the row nor its lead cells.
  if (!listed_.insert(person.id()).second) return;
  std::vector<std::string> cells = std::move(lead);
  // Six cells follow the lead, in the order of the six titles that table() adds. The lead must
  // hold one text per lead column for the row to match the header.
  cells.reserve(cells.size() + 6);
  cells.push_back(person.fullName());
  cells.push_back(sexLabel(person.sex()));
  // Hidden details become empty cells, which keeps the columns aligned while the name and sex
  // still show.
  cells.push_back(date(person.birth(), person).value_or(""));
  cells.push_back(place(person.birth(), person).value_or(""));
  cells.push_back(date(person.death(), person).value_or(""));
  cells.push_back(place(person.death(), person).value_or(""));
  rows_.push_back(std::move(cells));
}

ReportTable Context::table() const {
  ReportTable table;
  table.header = leadColumns_;
  for (const char* column : {"Name", "Sex", "Born", "Birth place", "Died", "Death place"}) {
    table.header.emplace_back(column);
  }
  table.rows = rows_;
  return table;
}

ValuePtr boldRun(std::string text) { return rdRun(std::move(text), rdMap({{"weight", rdInt(700)}})); }

ValuePtr linkRun(std::string text, std::string target) {
  return rdMap({{"kind", rdSym("link")}, {"to", rdRef(std::move(target))}, {"content", rdSeq({rdRun(std::move(text))})}});
}

ValuePtr generationSection(std::vector<ValuePtr> blocks, int generation) {
  const std::string number = std::to_string(generation);
  return rdSection(std::move(blocks), "generation-" + number, {rdRun("Generation " + number, nullptr, "heading")});
}

}  // namespace report_builders::detail
