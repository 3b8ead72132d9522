// The ancestor report: the root and their ancestors, Ahnentafel-numbered and
// grouped by generation. Numbers are exact big integers: with all 99
// generations they reach 2^99 - 1, beyond any machine integer.
#include <stdexcept>
#include <unordered_map>

#include "reports/report_builders.h"
#include "reports/report_context.h"
#include "reports/report_template.h"
#include "reports/rich_document.h"

using namespace rich_document;
using namespace report_builders;
using namespace report_builders::detail;
using pelvox::Integer;
using pelvox::ValuePtr;

namespace {

// One place in the pedigree, not one person: someone reached along two lines has an entry for
// each. The father of number n is 2n and the mother 2n + 1, so 5 leads to 10 and 11.
struct Numbered {
  Integer number;
  std::string id;
  // For a father (even number): the family in which he is the husband, whose
  // marriage his entry mentions.
  const GedcomFamily* marriageFamily = nullptr;
};

// Climbs the tree one generation at a time and writes each generation before moving up. It also
// adds table rows to the shared context, which must outlive the writer. Meant for a single run,
// since `first_` is filled on the way and not cleared.
class AncestorWriter {
 public:
  AncestorWriter(Context& context, std::string rootId) : context_(context), rootId_(std::move(rootId)) {}

  std::vector<ValuePtr> generations() {
    std::vector<ValuePtr> sections;
    // Numbers are made in ascending order (2n and 2n + 1 of ascending n), so
    // each generation is already sorted.
    std::vector<Numbered> current{{Integer(1), rootId_, nullptr}};
    const int limit = context_.options().generations;
    for (int i = 1; i <= limit && !current.empty(); ++i) {
      std::vector<Numbered> next;
      // Runs parallel to `current`. A null stays for a repeated person, and for one with no record
      // or no birth family.
      std::vector<const GedcomFamily*> birthFamilies(current.size(), nullptr);
      for (std::size_t k = 0; k < current.size(); ++k) {
        const Numbered& entry = current[k];
        // A person already numbered is not followed upwards again. If 4 and 6 are the same person,
        // 8 and 9 can be made but 12 and 13 are not. This also ends the climb when faulty data
        // makes someone their own ancestor.
        if (!first_.emplace(entry.id, entry.number).second) continue;
        const GedcomIndividual* person = context_.person(std::string_view(entry.id));
        const GedcomFamily* family = person != nullptr ? context_.birthFamily(*person) : nullptr;
        if (family == nullptr) continue;
        birthFamilies[k] = family;
        const Integer father = entry.number * 2;
        // A parent id without a record gets no number, and the other parent keeps the usual one.
        if (family->husbandId() && context_.person(family->husbandId()) != nullptr) {
          // The family travels with the father alone, so the couple's marriage is not told a
          // second time in the mother's entry.
          next.push_back({father, *family->husbandId(), family});
        }
        if (family->wifeId() && context_.person(family->wifeId()) != nullptr) {
          next.push_back({father + 1, *family->wifeId(), nullptr});
        }
      }
      std::vector<ValuePtr> blocks;
      // Writing waits until the whole generation is in `first_`, which the lookup in `writeNumber`
      // depends on.
      for (std::size_t k = 0; k < current.size(); ++k) writeNumber(current[k], birthFamilies[k], i, blocks);
      // Privacy affects the writing, not the climb: a generation whose entries are all withheld
      // gets no section, yet the generations above it are still numbered and visited.
      if (!blocks.empty()) sections.push_back(generationSection(std::move(blocks), i));
      current = std::move(next);
    }
    return sections;
  }

 private:
  bool living(const GedcomIndividual& person) const { return context_.privacy().isLiving(person); }
  LivingPolicy policy() const { return context_.privacy().policy(); }

  void writeNumber(const Numbered& entry, const GedcomFamily* birthFamily, int generation,
                   std::vector<ValuePtr>& blocks) {
    const GedcomIndividual* person = context_.person(std::string_view(entry.id));
    if (person == nullptr) return;
    // Differs from the entry's own number exactly when this place is a repeat.
    const Integer& firstNumber = first_.at(entry.id);
    const std::string number = entry.number.str();
    const bool isRoot = entry.number == 1;
    if (entry.number != firstNumber) {
      // A living ancestor left out of the report has no entry to point to,
      // and is not named.
      if (policy() == LivingPolicy::exclude && entry.id != rootId_ && living(*person)) return;
      // A repeat becomes one line linking to the first entry, with no table row, parents or notes
      // of its own.
      blocks.push_back(rdParagraph({boldRun(number + ". " + person->fullName()), rdRun(" is the same person as "),
                                    linkRun(firstNumber.str(), anchor(entry.id)), rdRun(".")},
                                   "entry"));
      return;
    }
    // The root is written even when living people are excluded.
    if (!isRoot && policy() == LivingPolicy::exclude && living(*person)) return;
    // The values match the "Number" and "Generation" columns set up in `build`.
    context_.row({number, std::to_string(generation)}, *person);
    blocks.push_back(context_.entry(number + ". " + person->fullName(), *person));
    if (birthFamily != nullptr) {
      std::string parents;
      // Parents are named from the family rather than from the next generation, so the last
      // generation written still mentions its parents with their numbers. A parent who is not
      // visible is left out of the sentence.
      if (const GedcomIndividual* father = context_.visible(birthFamily->husbandId())) {
        parents = father->fullName() + " (" + Integer(entry.number * 2).str() + ")";
      }
      if (const GedcomIndividual* mother = context_.visible(birthFamily->wifeId())) {
        if (!parents.empty()) parents += " and ";
        parents += mother->fullName() + " (" + Integer(entry.number * 2 + 1).str() + ")";
      }
      if (!parents.empty()) {
        blocks.push_back(rdParagraph({rdRun(pronounOf(*person) + " was the child of " + parents + ".")}, "body"));
      }
    }
    if (entry.marriageFamily != nullptr && entry.marriageFamily->marriage()) {
      const GedcomIndividual* wife = context_.visible(entry.marriageFamily->wifeId());
      // Unless living people are included in full, both spouses must count as not living before
      // their marriage is told.
      if (wife != nullptr && (policy() == LivingPolicy::include || (!living(*person) && !living(*wife)))) {
        // A father's number is even and his wife's is the next one: the entry for 4 names her with
        // 5.
        std::string line = pronounOf(*person) + " married " + wife->fullName() + " (" +
                           Integer(entry.number + 1).str() + ")";
        // Without a clause the sentence simply ends after the wife's number.
        if (auto clause = eventClause(entry.marriageFamily->marriage(), context_.options().includePlaces)) {
          line += " " + *clause;
        }
        blocks.push_back(rdParagraph({rdRun(line + ".")}, "body"));
      }
    }
    if (ValuePtr notes = context_.notes(*person)) blocks.push_back(std::move(notes));
  }

  Context& context_;
  std::string rootId_;
  // Each person's first number, which is also their lowest because numbers are visited in
  // ascending order. Repeats link to the entry that bears it.
  std::unordered_map<std::string, Integer> first_;
};

}  // namespace

// Throws std::invalid_argument when the root is not in the document, before anything is built.
RichReport AncestorReportBuilder::build(const GedcomDocument& document, const std::string& rootId,
                                        const ReportOptions& options, const CalendarDate& today) {
  const GedcomIndividual* root = document.individuals().find(rootId);
  if (root == nullptr) throw std::invalid_argument("No person " + rootId + " in this tree");
  const ReportPrivacy privacy(options, today, document);
  Context context(document, options, privacy, {"Number", "Generation"});
  std::vector<ValuePtr> sections = AncestorWriter(context, rootId).generations();

  const std::string name = root->fullName();
  // A limit of 98 reads "Up to 98 generations"; 99 or more reads "All generations".
  const std::string subtitle = options.generations < 99
                                   ? "Up to " + std::to_string(options.generations) + " generations"
                                   : std::string("All generations");
  RichReport report;
  report.id = "document/veldra-ancestors-" + anchor(rootId) + "/v0";
  report.key = "report";
  report.title = "Ancestors of " + name;
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(
      ReportTemplate::byId(options.templateId)
          .document(today, std::move(sections), options.pageSize,
                    "The ancestors of " + name + ", from a family tree kept in Veldra.", report.title, subtitle));
  // Taken after `generations()` has run, because the rows are added while the entries are written.
  report.table = context.table();
  return report;
}
