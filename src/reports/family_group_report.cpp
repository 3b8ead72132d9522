// Family group sheets: for one family, or for each family in which a person is
// a partner, a fact table per partner, the marriage and the children.
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "reports/report_builders.h"
#include "reports/report_context.h"
#include "reports/report_template.h"
#include "reports/rich_document.h"

using namespace rich_document;
using namespace report_builders;
using namespace report_builders::detail;
using pelvox::ValuePtr;

namespace {

constexpr const char* kWithheld = "Withheld (living)";

// Writes the sheets of one report. One writer serves all of them, so the cells it caches are
// shared between sheets, and the rows it adds to the context gather into a single table.
class SheetWriter {
 public:
  explicit SheetWriter(Context& context) : context_(context) {}

  // Builds one family's section in reading order: a table per partner, the marriage, then the
  // children. Position is the sheet's place in the report and decides only the page break.
  ValuePtr sheet(const GedcomFamily& family, std::size_t position) {
    const bool places = context_.options().includePlaces;
    std::vector<std::pair<std::string, const GedcomIndividual*>> partners;
    // The pairs hold pointers to the family's own ids, so nothing is copied and an absent id can
    // pass through as an empty optional.
    for (const auto& [role, id] : {std::pair<std::string, const std::optional<std::string>*>{"Husband", &family.husbandId()},
                                   std::pair<std::string, const std::optional<std::string>*>{"Wife", &family.wifeId()}}) {
      if (const GedcomIndividual* partner = context_.person(*id)) partners.emplace_back(role, partner);
    }
    std::vector<ValuePtr> blocks;
    std::string names;
    bool anyHidden = false;
    for (const auto& [role, partner] : partners) {
      if (!names.empty()) names += " and ";
      // A partner who is left out still takes part in the heading as "Living", giving for example
      // "Family of Living and Anna Smith", and still gets a table, which then says only that the
      // name is withheld.
      names += nameOf(partner->id());
      // One partner with hidden details is enough to drop the whole marriage table, since its date
      // and place would tell about that person too.
      anyHidden = anyHidden || context_.privacy().hidesDetails(*partner);
      std::vector<ValuePtr> children{rdCaption({rdRun(role)})};
      for (const auto& [key, value] : factRows(*partner)) children.push_back(keyedRow(key, value));
      blocks.push_back(rdTable(std::move(children), {rdRun(role + " of this family")}));
      if (!context_.privacy().excludes(*partner)) context_.row({family.id(), role}, *partner);
    }
    if (family.marriage() && !anyHidden) {
      const GedcomEvent& marriage = *family.marriage();
      std::vector<ValuePtr> children{rdCaption({rdRun("Marriage")}),
                                     keyedRow("Date", base::trim(marriage.date().value_or("")))};
      if (places) children.push_back(keyedRow("Place", base::trim(marriage.place().value_or(""))));
      blocks.push_back(rdTable(std::move(children), {rdRun("The marriage")}));
    }
    const std::vector<const GedcomIndividual*> kids = context_.visibleChildren(family);
    if (!kids.empty()) {
      std::vector<ValuePtr> children{rdCaption({rdRun("Children")}), childrenHeader()};
      for (std::size_t k = 0; k < kids.size(); ++k) {
        const GedcomIndividual& child = *kids[k];
        // These texts must keep the order of the titles in childrenHeader. The birth place is
        // dropped in both under the same option; changing one side alone would shift the columns.
        std::vector<std::string> texts{std::to_string(k + 1), child.fullName(), sexLabel(child.sex()),
                                       context_.date(child.birth(), child).value_or("")};
        if (places) texts.push_back(context_.place(child.birth(), child).value_or(""));
        texts.push_back(context_.date(child.death(), child).value_or(""));
        texts.push_back(spousesOf(child));
        children.push_back(rdRow(cells(texts)));
      }
      blocks.push_back(rdTable(std::move(children), {rdRun("The children of this family")}));
      for (const GedcomIndividual* child : kids) context_.row({family.id(), "Child"}, *child);
    }
    const std::string heading = partners.empty() ? "Family " + family.id() : "Family of " + names;
    return rdSection(std::move(blocks), "family-" + anchor(family.id()), {rdRun(heading, nullptr, "heading")},
                     position > 0 ? rdMap({{"break-before", rdSym("page")}}) : nullptr);
  }

 private:
  // Values are immutable, so the parts every sheet repeats (the key cells and
  // the children's header row) are built once per report and shared.
  ValuePtr keyedRow(const std::string& key, const std::string& value) {
    // operator[] inserts an empty pointer for a key not seen before, and the reference lets the
    // next line fill that map entry in place. Later sheets then find the finished cell.
    ValuePtr& header = keyCells_[key];
    if (!header) header = rdHeaderCell({rdParagraph({rdRun(key)}, "key-cell")}, "row");
    std::vector<ValuePtr> row{header};
    if (value.empty()) {
      // Blank values are common enough to share one cell; the others are built anew for each row.
      if (!emptyCell_) emptyCell_ = cells({""}).front();
      row.push_back(emptyCell_);
    } else {
      row.push_back(cells({value}).front());
    }
    return rdRow(std::move(row));
  }

  ValuePtr childrenHeader() {
    // The header depends only on the includePlaces option, so the one built for the first sheet
    // with children fits the later ones.
    if (childrenHeader_) return childrenHeader_;
    std::vector<ValuePtr> header;
    for (const char* title : {"#", "Name", "Sex", "Born", "Birth place", "Died", "Spouses"}) {
      if (!context_.options().includePlaces && std::string_view(title) == "Birth place") continue;
      header.push_back(rdHeaderCell({rdParagraph({rdRun(title)}, "head-cell")}, "column"));
    }
    childrenHeader_ = rdRow(std::move(header), "header");
    return childrenHeader_;
  }

  // "" for an id naming no one, "Living" for someone left out, else the name.
  std::string nameOf(const std::optional<std::string>& id) const {
    const GedcomIndividual* person = context_.person(id);
    if (person == nullptr) return "";
    return context_.privacy().excludes(*person) ? "Living" : person->fullName();
  }

  // Gives the rows of a partner's table at three levels of privacy: a person left out has a single
  // withheld name row, one with hidden details has the name, a withheld note and the parents, and
  // anyone else has the full facts.
  std::vector<std::pair<std::string, std::string>> factRows(const GedcomIndividual& person) const {
    if (context_.privacy().excludes(person)) return {{"Name", kWithheld}};
    std::vector<std::pair<std::string, std::string>> rows{{"Name", person.fullName()}};
    const bool places = context_.options().includePlaces;
    if (context_.privacy().hidesDetails(person)) {
      rows.emplace_back("Details", kWithheld);
    } else {
      rows.emplace_back("Sex", sexLabel(person.sex()));
      rows.emplace_back("Born", context_.date(person.birth(), person).value_or(""));
      if (places) rows.emplace_back("Birth place", context_.place(person.birth(), person).value_or(""));
      std::optional<std::string> died = context_.date(person.death(), person);
      // A recorded death without a usable date still has to differ from no death at all: the first
      // reads "Deceased", the second stays blank.
      if (!died && person.death()) died = "Deceased";
      rows.emplace_back("Died", died.value_or(""));
      if (places) rows.emplace_back("Death place", context_.place(person.death(), person).value_or(""));
    }
    const GedcomFamily* parents = context_.birthFamily(person);
    // Parents go through nameOf, so a parent who is left out appears as "Living" and an unknown
    // one as a blank cell.
    rows.emplace_back("Father", parents != nullptr ? nameOf(parents->husbandId()) : "");
    rows.emplace_back("Mother", parents != nullptr ? nameOf(parents->wifeId()) : "");
    return rows;
  }

  // Joins the partners from all of the child's own families with commas. The child may stand on
  // either side of a family, so the other side is taken as the spouse, and partners who may not be
  // shown are skipped.
  std::string spousesOf(const GedcomIndividual& child) const {
    std::string names;
    for (const GedcomFamily* family : context_.spouseFamilies(child)) {
      const std::optional<std::string>& otherId =
          family->husbandId() == child.id() ? family->wifeId() : family->husbandId();
      if (const GedcomIndividual* other = context_.visible(otherId)) {
        if (!names.empty()) names += ", ";
        names += other->fullName();
      }
    }
    return names;
  }

  Context& context_;
  std::unordered_map<std::string, ValuePtr> keyCells_;
  ValuePtr emptyCell_;
  ValuePtr childrenHeader_;
};

}  // namespace

RichReport FamilyGroupReportBuilder::build(const GedcomDocument& document, const std::string& id,
                                           const ReportOptions& options, const CalendarDate& today) {
  const GedcomFamily* family = document.families().find(id);
  // The id is tried as a family first and as a person only if that fails, so at most one of the
  // two pointers is set. The code below uses person to tell which kind of report was asked for.
  const GedcomIndividual* person = family == nullptr ? document.individuals().find(id) : nullptr;
  if (family == nullptr && person == nullptr) throw std::invalid_argument("No person or family " + id + " in this tree");
  const ReportPrivacy privacy(options, today, document);
  Context context(document, options, privacy, {"Family", "Role"});
  std::vector<const GedcomFamily*> sheets;
  if (family != nullptr) {
    sheets.push_back(family);
  } else {
    sheets = context.spouseFamilies(*person);
  }
  std::vector<ValuePtr> blocks;
  SheetWriter writer(context);
  for (std::size_t k = 0; k < sheets.size(); ++k) blocks.push_back(writer.sheet(*sheets[k], k));
  // A person without families gets a sentence instead of an empty body. This cannot happen for a
  // family id, which has exactly one sheet.
  if (person != nullptr && sheets.empty()) {
    blocks.push_back(rdParagraph({rdRun("No families are recorded for " + person->fullName() + ".")}, "body"));
  }

  RichReport report;
  report.id = "document/veldra-family-group-" + anchor(id) + "/v0";
  report.key = "report";
  report.title = person != nullptr ? "Family Group Sheets for " + person->fullName() : "Family Group Sheet";
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(ReportTemplate::byId(options.templateId)
                                                                 .document(today, std::move(blocks), options.pageSize,
                                                                           "Family group sheets from a family tree kept in Veldra.",
                                                                           report.title));
  // Read only after the sheets are written, because sheet adds the rows to the context as it goes.
  report.table = context.table();
  return report;
}
