// The text reports over a generated tree of 10,000 people: all descendants of
// one person, 99 generations of ancestors, the family group sheets of a person
// with 50 families; then the HTML, CSV and plain text of the descendant report.
// Builds report entries per second (side-table rows), renderers bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "reports/rd_reader.h"
#include "reports/report_builders.h"
#include "reports/report_renderers.h"

namespace {

// An upper limit: the descendant loop in generate() adds four people at a time and stops at 9,997.
constexpr int kPeople = 10000;
// A fixed day, so the date handed to the builders is the same on every run.
const CalendarDate kToday{2025, 6, 1};

// The ids are keys into the document's individuals, one starting person per report. No family
// joins the three branches, so each report has its own part of the tree to walk.
struct Generated {
  GedcomDocument document;
  std::string descendantRoot;
  std::string ancestorRoot;
  std::string manyFamilies;
};

// A descendant tree (each person one partner and three children, breadth
// first), a line of 100 couples where each father is the son of the next, and
// one man with 50 partners and two children by each; filled to 10,000 people.
Generated generate() {
  std::vector<GedcomIndividual::Fields> people;
  std::vector<GedcomFamily::Fields> families;
  // Returns the person's index, not a reference, because a later push_back may move the vector's
  // elements. The id is the index plus one: index 0 is "@I1@".
  const auto addPerson = [&](const std::string& given, const char* sex, int year) {
    GedcomIndividual::Fields fields;
    fields.id = "@I" + std::to_string(people.size() + 1) + "@";
    fields.givenName = given;
    fields.surname = "Hall";
    fields.sex = sex;
    fields.birth = GedcomEvent(GedcomEvent::Fields{.date = "12 MAR " + std::to_string(year), .place = "Leeds"});
    fields.death = GedcomEvent(GedcomEvent::Fields{.date = "ABT " + std::to_string(year + 60), .place = "York"});
    fields.notes = "A note on " + given + ".";
    people.push_back(std::move(fields));
    return people.size() - 1;
  };
  // Links both ways: the family lists its members' ids, and each member gets the family's id. The
  // move into families comes last because fields.id is read until then.
  const auto addFamily = [&](std::size_t husband, std::size_t wife, const std::vector<std::size_t>& children) {
    GedcomFamily::Fields fields;
    fields.id = "@F" + std::to_string(families.size() + 1) + "@";
    fields.husbandId = people[husband].id;
    fields.wifeId = people[wife].id;
    fields.marriage = GedcomEvent(GedcomEvent::Fields{.date = "BET 1800 AND 1810", .place = "Bath"});
    for (std::size_t child : children) {
      fields.childrenIds.push_back(people[child].id);
      people[child].childFamilyIds.push_back(fields.id);
    }
    people[husband].spouseFamilyIds.push_back(fields.id);
    people[wife].spouseFamilyIds.push_back(fields.id);
    families.push_back(std::move(fields));
  };

  Generated out;
  // The line of ancestors: couple k's father is the son of couple k + 1.
  std::vector<std::size_t> fathers;
  for (int k = 0; k < 100; ++k) {
    const std::size_t father = addPerson("Father" + std::to_string(k), "M", 1900 - 25 * k);
    const std::size_t mother = addPerson("Mother" + std::to_string(k), "F", 1902 - 25 * k);
    // This must run before the push_back below, while fathers.back() is still the father of couple
    // k - 1. Couple 0 has no child yet and gets its family after the loop.
    if (k > 0) addFamily(father, mother, {fathers.back()});
    fathers.push_back(father);
  }
  const std::size_t ancestorRoot = addPerson("Root", "F", 1930);
  // Each mother is added right after her father, so fathers[0] + 1 is the mother of couple 0. That
  // leaves 100 couples above the root, enough for the 99 generations asked.
  addFamily(fathers[0], fathers[0] + 1, {ancestorRoot});

  // A man with 50 partners.
  const std::size_t many = addPerson("Many", "M", 1800);
  for (int k = 0; k < 50; ++k) {
    const std::size_t partner = addPerson("Partner" + std::to_string(k), "F", 1801);
    const std::size_t a = addPerson("KidA" + std::to_string(k), "M", 1830);
    const std::size_t b = addPerson("KidB" + std::to_string(k), "F", 1832);
    addFamily(many, partner, {a, b});
  }

  // The descendants, breadth first.
  const std::size_t root = addPerson("Founder", "M", 1700);
  std::vector<std::size_t> queue{root};
  // The queue grows while it is walked, hence an index instead of iterators. A round adds a
  // partner and three children, and the + 4 lets it start only if all four fit: from 353 people,
  // 2,411 rounds give 353 + 4 × 2,411 = 9,997.
  for (std::size_t next = 0; next < queue.size() && people.size() + 4 <= static_cast<std::size_t>(kPeople); ++next) {
    const std::size_t parent = queue[next];
    const std::size_t partner = addPerson("Spouse", "F", 1700);
    std::vector<std::size_t> children;
    for (int c = 0; c < 3; ++c) {
      children.push_back(addPerson("Child" + std::to_string(c), c % 2 ? "F" : "M", 1725));
      queue.push_back(children.back());
    }
    addFamily(parent, partner, children);
  }

  GedcomDocument::Fields fields;
  // Converted only now, since families made later still add ids to people made earlier.
  for (auto& person : people) fields.individuals.insertOrAssign(person.id, GedcomIndividual(person));
  for (auto& family : families) fields.families.insertOrAssign(family.id, GedcomFamily(family));
  out.document = GedcomDocument(std::move(fields));
  // Index to id again: the founder is index 352, so "@I353@".
  out.descendantRoot = "@I" + std::to_string(root + 1) + "@";
  out.ancestorRoot = "@I" + std::to_string(ancestorRoot + 1) + "@";
  out.manyFamilies = "@I" + std::to_string(many + 1) + "@";
  return out;
}

// Generated on the first call and kept until the process ends, so every benchmark here shares one
// tree.
const Generated& tree() {
  static const Generated generated = generate();
  return generated;
}

// The descendant branch is only nine generations deep, founder included, so a limit of 99 does not
// cut it short.
ReportOptions allOf() {
  return ReportOptions{}.copyWith({.generations = 99, .living = LivingPolicy::include, .includeNotes = true});
}

void BM_DescendantReport(benchmark::State& state) {
  tree();  // generated outside the timing
  std::size_t entries = 0;
  for (auto _ : state) {
    const RichReport report = DescendantReportBuilder::build(tree().document, tree().descendantRoot, allOf(), kToday);
    // Summed over all iterations; kIsRate then divides the sum by the measured time.
    entries += report.table.rows.size();
    benchmark::DoNotOptimize(report.body);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DescendantReport)->Unit(benchmark::kMillisecond);

void BM_AncestorReport99(benchmark::State& state) {
  // Needed here too: when this benchmark runs alone, nothing else has generated the tree.
  tree();
  std::size_t entries = 0;
  for (auto _ : state) {
    const RichReport report = AncestorReportBuilder::build(tree().document, tree().ancestorRoot, allOf(), kToday);
    entries += report.table.rows.size();
    benchmark::DoNotOptimize(report.body);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AncestorReport99)->Unit(benchmark::kMillisecond);

void BM_FamilyGroup50(benchmark::State& state) {
  tree();
  std::size_t entries = 0;
  for (auto _ : state) {
    // The subject has 50 families of two children each, so the work lies in many small families,
    // not in depth.
    const RichReport report = FamilyGroupReportBuilder::build(tree().document, tree().manyFamilies, allOf(), kToday);
    entries += report.table.rows.size();
    benchmark::DoNotOptimize(report.body);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FamilyGroup50)->Unit(benchmark::kMillisecond);

// Built once and shared by the three renderer benchmarks; the first call also generates the tree
// if no benchmark has yet.
const RichReport& descendantReport() {
  static const RichReport report =
      DescendantReportBuilder::build(tree().document, tree().descendantRoot, allOf(), kToday);
  return report;
}

void BM_DescendantHtml(benchmark::State& state) {
  descendantReport();  // built outside the timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = report_renderers::renderReportHtml(descendantReport());
    bytes += page.size();
    benchmark::DoNotOptimize(page.data());
  }
  // Takes the total over all iterations, from which the library works out bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DescendantHtml)->Unit(benchmark::kMillisecond);

void BM_DescendantCsv(benchmark::State& state) {
  descendantReport();  // built outside the timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Only the side table is rendered, so the size of the body does not affect this figure.
    const std::string csv = report_renderers::renderCsv(descendantReport().table);
    bytes += csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DescendantCsv)->Unit(benchmark::kMillisecond);

void BM_DescendantPlainText(benchmark::State& state) {
  descendantReport();  // built outside the timing
  std::size_t bytes = 0;
  for (auto _ : state) {
    // value(), RdDocument::of and rdPlainText all run inside the timing, so the rate covers the
    // whole chain, not the text writing alone.
    const std::string text = rd_reader::rdPlainText(rd_reader::RdDocument::of(descendantReport().value()));
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DescendantPlainText)->Unit(benchmark::kMillisecond);

}  // namespace
