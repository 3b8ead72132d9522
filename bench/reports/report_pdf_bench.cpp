// Whole PDF reports from a generated tree of 3,000 people shaped like a royal
// house: the descendant report of its founder over five generations (about
// 26 pages) and the drawn wall chart of five generations asked, on A2 (which
// holds four) and on A1.
//
// The first PDF of a process also loads the fonts: run a *Cold benchmark
// alone (--benchmark_filter=DescendantPdfCold) to measure that case.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "pdf_bench_support.h"
#include "reports/report_builders.h"
#include "reports/wall_chart.h"

namespace {

const CalendarDate kToday{2025, 6, 1};
constexpr int kPeople = 3000;

// Breadth first from one couple: every child gets a partner and one to four
// children until 3,000 people exist.
GedcomDocument royalTree() {
  std::vector<GedcomIndividual::Fields> people;
  std::vector<GedcomFamily::Fields> families;
  const char* given[] = {"Henry", "Mary Louise", "Edward", "Victoria Adelaide", "George", "Charlotte", "William"};
  const char* houses[] = {"Windsor", "Hanover", "Saxe-Coburg and Gotha", "Hohenzollern-Sigmaringen"};
  const auto add = [&](const char* sex, int year) {
    GedcomIndividual::Fields fields;
    fields.id = "@I" + std::to_string(people.size() + 1) + "@";
    fields.givenName = given[people.size() % 7];
    fields.surname = houses[people.size() % 4];
    fields.sex = sex;
    fields.birth = GedcomEvent(GedcomEvent::Fields{.date = "12 MAR " + std::to_string(year), .place = "London"});
    fields.death = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(year + 64), .place = "Windsor Castle"});
    people.push_back(std::move(fields));
    return people.size() - 1;
  };
  std::vector<std::pair<std::size_t, int>> queue{{add("M", 1600), 1600}};
  for (std::size_t at = 0; at < queue.size() && people.size() < kPeople; ++at) {
    const auto [parent, year] = queue[at];
    const std::size_t partner = add(people[parent].sex == "M" ? "F" : "M", year + 2);
    GedcomFamily::Fields family;
    family.id = "@F" + std::to_string(families.size() + 1) + "@";
    family.husbandId = people[parent].id;
    family.wifeId = people[partner].id;
    family.marriage = GedcomEvent(GedcomEvent::Fields{.date = std::to_string(year + 22)});
    const int children = 1 + static_cast<int>(people.size() % 4);
    for (int k = 0; k < children && people.size() < kPeople; ++k) {
      const std::size_t child = add(k % 2 ? "F" : "M", year + 25 + k);
      family.childrenIds.push_back(people[child].id);
      people[child].childFamilyIds.push_back(family.id);
      queue.emplace_back(child, year + 25 + k);
    }
    people[parent].spouseFamilyIds.push_back(family.id);
    people[partner].spouseFamilyIds.push_back(family.id);
    families.push_back(std::move(family));
  }
  GedcomDocument::Fields fields;
  for (auto& person : people) fields.individuals.insertOrAssign(person.id, GedcomIndividual(person));
  for (auto& family : families) fields.families.insertOrAssign(family.id, GedcomFamily(family));
  return GedcomDocument(std::move(fields));
}

RichReport descendantReport() {
  return DescendantReportBuilder::build(royalTree(), "@I1@", ReportOptions{}.copyWith({.generations = 5}), kToday);
}

// Five generations asked: the A2 sheet letters four of them legibly, the A1
// sheet all five.
RichReport wallChart(const char* paper = "a2") {
  ReportOptions options;
  options.type = ReportType::wallChart;
  options.generations = 5;
  options.paperId = paper;
  // The last person: a long line of ancestors above them.
  return WallChartBuilder::build(royalTree(), "@I" + std::to_string(kPeople) + "@", options, std::nullopt,
                                 std::nullopt, {}, kToday);
}

void BM_DescendantPdfCold(benchmark::State& state) { reports_bench::renderPdf(state, descendantReport()); }
BENCHMARK(BM_DescendantPdfCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DescendantPdf(benchmark::State& state) { reports_bench::renderPdf(state, descendantReport()); }
BENCHMARK(BM_DescendantPdf)->Unit(benchmark::kMillisecond);

void BM_WallChartA2PdfCold(benchmark::State& state) { reports_bench::renderPdf(state, wallChart()); }
BENCHMARK(BM_WallChartA2PdfCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WallChartA2Pdf(benchmark::State& state) { reports_bench::renderPdf(state, wallChart()); }
BENCHMARK(BM_WallChartA2Pdf)->Unit(benchmark::kMillisecond);

void BM_WallChartA1PdfCold(benchmark::State& state) { reports_bench::renderPdf(state, wallChart("a1")); }
BENCHMARK(BM_WallChartA1PdfCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WallChartA1Pdf(benchmark::State& state) { reports_bench::renderPdf(state, wallChart("a1")); }
BENCHMARK(BM_WallChartA1Pdf)->Unit(benchmark::kMillisecond);

}  // namespace
