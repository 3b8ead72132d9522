// The descendant report: the root and their descendants generation by
// generation, each with a numbered entry, their partners and their children.
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "reports/report_builders.h"
#include "reports/report_context.h"
#include "reports/report_template.h"
#include "reports/rich_document.h"

using namespace rich_document;
using namespace report_builders;
using namespace report_builders::detail;
using pelvox::ValuePtr;

namespace {

// Walks the descendants breadth first. The numbers given so far live in numbers_, which ties the
// two halves together: childItem hands out a number when a child is listed, and writePerson reads
// it back when that child's own entry is written one generation later.
class DescendantWriter {
 public:
  DescendantWriter(Context& context, const std::string& rootId) : context_(context) { numbers_[rootId] = 1; }

  // Each pass writes one generation and collects the ids of the following one in next. It stops at
  // the generation limit or when nobody is left to continue, so a limit of 0 gives no sections.
  std::vector<ValuePtr> generations(const std::string& rootId) {
    std::vector<ValuePtr> sections;
    std::vector<std::string> current{rootId};
    const int limit = context_.options().generations;
    for (int i = 1; i <= limit && !current.empty(); ++i) {
      std::vector<ValuePtr> blocks;
      std::vector<std::string> next;
      for (const std::string& id : current) {
        const GedcomIndividual* person = context_.person(std::string_view(id));
        if (person != nullptr) writePerson(*person, i, blocks, next);
      }
      sections.push_back(generationSection(std::move(blocks), i));
      current = std::move(next);
    }
    return sections;
  }

 private:
  bool living(const GedcomIndividual& person) const { return context_.privacy().isLiving(person); }
  bool includeAll() const { return context_.privacy().policy() == LivingPolicy::include; }

  void writePerson(const GedcomIndividual& person, int generation, std::vector<ValuePtr>& blocks,
                   std::vector<std::string>& next) {
    // at() throws for an id without a number, so a person must be numbered before being queued.
    // The constructor does this for the root, childItem for everyone else.
    const std::string number = std::to_string(numbers_.at(person.id()));
    context_.row({number, std::to_string(generation)}, person);
    blocks.push_back(context_.entry(number + ". " + person.fullName(), person));
    for (const GedcomFamily* family : context_.spouseFamilies(person)) {
      const std::optional<std::string>& partnerId =
          family->husbandId() == person.id() ? family->wifeId() : family->husbandId();
      // A partner who may not be shown is left out of both the marriage line and the intro, but
      // the children of that family are still listed.
      const GedcomIndividual* partner = context_.visible(partnerId);
      if (partner != nullptr) writePartner(person, *partner, *family, blocks);
      const std::vector<const GedcomIndividual*> children = context_.visibleChildren(*family);
      if (children.empty()) continue;
      std::string intro = "Children of " + person.fullName();
      if (partner != nullptr) intro += " and " + partner->fullName();
      blocks.push_back(rdParagraph({rdRun(intro + ":")}, "intro"));
      std::vector<ValuePtr> items;
      items.reserve(children.size());
      // The order of these calls matters: each one may take the next number and append to next, so
      // the listing order fixes both the numbering and the order of the following section.
      for (const GedcomIndividual* child : children) items.push_back(childItem(*child, generation, next));
      blocks.push_back(rdList(std::move(items)));
    }
    if (ValuePtr notes = context_.notes(person)) blocks.push_back(std::move(notes));
  }

  void writePartner(const GedcomIndividual& person, const GedcomIndividual& partner, const GedcomFamily& family,
                    std::vector<ValuePtr>& blocks) {
    std::string line = pronounOf(person) + (family.marriage() ? " married " : " had a family with ") +
                       partner.fullName();
    const std::string lifespan = partner.lifespan();
    if (!context_.privacy().hidesDetails(partner) && !lifespan.empty()) line += " (" + lifespan + ")";
    // The marriage date and place concern both partners, so under any policy but include, one
    // living partner is enough to leave them out. The partner's own vitals below depend on the
    // partner alone.
    if (includeAll() || (!living(person) && !living(partner))) {
      if (auto clause = eventClause(family.marriage(), context_.options().includePlaces)) line += " " + *clause;
    }
    blocks.push_back(rdParagraph({rdRun(line + ".")}, "body"));
    if (context_.options().includeSpouses && (includeAll() || !living(partner))) {
      std::string sentences = vitalsSentences(partner, partner.fullName(), context_.options().includePlaces);
      if (!sentences.empty()) blocks.push_back(rdParagraph({rdRun(std::move(sentences))}, "body"));
    }
  }

  // Builds one line of a children list and decides whether the child gets an entry of its own. A
  // child who already has a number keeps it and is not queued again, which keeps a person reached
  // by two lines from being written out twice.
  ValuePtr childItem(const GedcomIndividual& child, int generation, std::vector<std::string>& next) {
    std::optional<std::int64_t> earlier;
    if (const auto found = numbers_.find(child.id()); found != numbers_.end()) earlier = found->second;
    // The generation passed in is the parent's. With a limit of 3, a child of a generation 2
    // person can continue into generation 3, while a child of a generation 3 person is only
    // listed.
    const bool continues =
        !earlier && generation < context_.options().generations && context_.hasVisibleChildren(child);
    std::optional<std::int64_t> number = earlier;
    // With ngsq numbering each newly met child takes a number; otherwise only those who continue
    // do. If the root has A without children and then B with some, ngsq gives A 2 and B 3, the
    // other numbering gives B 2 and A none.
    if (!number && (continues || context_.options().numbering == DescendantNumbering::ngsq)) {
      number = nextNumber_++;
      numbers_[child.id()] = *number;
    }
    if (continues) {
      // A continuing child gets its table row from writePerson later, so adding one here too would
      // double it.
      next.push_back(child.id());
    } else if (!earlier) {
      context_.row({number ? std::to_string(*number) : "", std::to_string(generation + 1)}, child);
    }
    std::vector<ValuePtr> runs;
    if (number) runs.push_back(boldRun((continues ? "+" : "") + std::to_string(*number) + " "));
    runs.push_back(continues ? boldRun(child.fullName()) : rdRun(child.fullName()));
    const std::string lifespan = child.lifespan();
    // The conditional binds looser than ||, so either a hidden person or an empty lifespan gives
    // an empty run.
    runs.push_back(rdRun(context_.privacy().hidesDetails(child) || lifespan.empty() ? "" : " (" + lifespan + ")"));
    if (earlier) {
      runs.push_back(rdRun(" (see "));
      runs.push_back(linkRun(std::to_string(*earlier), anchor(child.id())));
      runs.push_back(rdRun(")"));
    }
    return rdMap({{"block", rdSym("list-item")}, {"children", rdSeq({rdParagraph(std::move(runs), "body")})}});
  }

  Context& context_;
  std::unordered_map<std::string, std::int64_t> numbers_;
  std::int64_t nextNumber_ = 2;
};

}  // namespace

RichReport DescendantReportBuilder::build(const GedcomDocument& document, const std::string& rootId,
                                          const ReportOptions& options, const CalendarDate& today) {
  const GedcomIndividual* root = document.individuals().find(rootId);
  if (root == nullptr) throw std::invalid_argument("No person " + rootId + " in this tree");
  const ReportPrivacy privacy(options, today, document);
  Context context(document, options, privacy, {"Number", "Generation"});
  // Writing the sections also fills the context's table rows, so this has to run before
  // context.table() is read below.
  std::vector<ValuePtr> sections = DescendantWriter(context, rootId).generations(rootId);

  const std::string name = root->fullName();
  // The 99 changes only this wording. The writer still stops at whatever number the option holds.
  const std::string covered = options.generations < 99
                                  ? "Up to " + std::to_string(options.generations) + " generations"
                                  : std::string("All generations");
  const std::string subtitle = covered + " \u00b7 " + std::string(label(options.numbering)) + " numbering";
  RichReport report;
  report.id = "document/veldra-descendants-" + anchor(rootId) + "/v0";
  report.key = "report";
  report.title = "Descendants of " + name;
  report.body = pelvox::static_pointer_cast<const pelvox::UMap>(ReportTemplate::byId(options.templateId)
                                             .document(today, std::move(sections), options.pageSize,
                                                       "The descendants of " + name +
                                                           ", from a family tree kept in Veldra.",
                                                       report.title, subtitle));
  report.table = context.table();
  return report;
}
