// The ratios the document open is held to, measured side by side on the
// converted document: the parse against a general-purpose JSON reader's DOM
// parse of the same content written as JSON, the gate and the whole load
// against the parse, each warm (alternating in one process) and cold (the
// first run in a fresh process, which also gives the load's peak memory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "documents/pvox_genealogy_reader.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "support/generated_documents.h"
#include "documents/json_documents.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Warm: one Pelvox parse and one JSON DOM parse per iteration; the releases of
// both trees are outside the timings.
void BM_RatioParseVsJson(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  const std::string& json = bench_support::convertedJson(static_cast<int>(state.range(0)));
  double pelvoxSeconds = 0, jsonSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto doc = pelvox::parse(text);
    const double p = secondsSince(start);
    start = Clock::now();
    auto dom = nlohmann::json::parse(json);
    const double j = secondsSince(start);
    benchmark::DoNotOptimize(doc);
    benchmark::DoNotOptimize(dom);
    pelvoxSeconds += p;
    jsonSeconds += j;
    state.SetIterationTime(p);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pelvox_MBps"] = static_cast<double>(text.size()) * n / pelvoxSeconds / 1e6;
  state.counters["json_MBps"] = static_cast<double>(json.size()) * n / jsonSeconds / 1e6;
  state.counters["json_over_pelvox"] = jsonSeconds / pelvoxSeconds;
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["json_MB"] = static_cast<double>(json.size()) / 1e6;
}
BENCHMARK(BM_RatioParseVsJson)->Arg(50000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Warm: parse, gate and whole load alternating; ratios gate/parse, load/parse.
void BM_RatioGateAndLoadVsParse(benchmark::State& state) {
  const std::string& text = bench_support::convertedText(static_cast<int>(state.range(0)));
  double parseSeconds = 0, gateSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto doc = pelvox::parse(text);
    const double p = secondsSince(start);
    start = Clock::now();
    auto result = PvoxGate::check(doc.body);
    const double g = secondsSince(start);
    benchmark::DoNotOptimize(result);
    doc.body.reset();
    start = Clock::now();
    auto tree = PvoxGenealogyReader::load(text);
    const double l = secondsSince(start);
    benchmark::DoNotOptimize(tree);
    parseSeconds += p;
    gateSeconds += g;
    loadSeconds += l;
    state.SetIterationTime(l);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["parse_s"] = parseSeconds / n;
  state.counters["gate_s"] = gateSeconds / n;
  state.counters["load_s"] = loadSeconds / n;
  state.counters["gate_over_parse"] = gateSeconds / parseSeconds;
  state.counters["load_over_parse"] = loadSeconds / parseSeconds;
}
BENCHMARK(BM_RatioGateAndLoadVsParse)->Arg(50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Cold: every figure from a fresh process. The load's peak resident memory
// is given per byte of document text (the text itself included), and its
// growth over the text alone.
void BM_RatioColdProcess(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const std::string& text = bench_support::convertedText(persons);
  const std::string& pelvoxFile = bench_support::probeFile("converted.pvox", text);
  const std::string& jsonFile = bench_support::probeFile("converted.json", bench_support::convertedJson(persons));
  double parseSeconds = 0, jsonSeconds = 0, gateSeconds = 0, loadSeconds = 0;
  double parseCpu = 0, jsonCpu = 0, gateCpu = 0, loadCpu = 0;
  double loadPeak = 0, loadGrowth = 0, parsePeak = 0;
  for (auto _ : state) {
    const auto parse = bench_support::runProbe("parse", pelvoxFile);
    const auto json = bench_support::runProbe("json", jsonFile);
    const auto gate = bench_support::runProbe("gate", pelvoxFile);
    const auto load = bench_support::runProbe("load", pelvoxFile);
    if (!parse.ok || !json.ok || !gate.ok || !load.ok) {
      state.SkipWithError("a probe process failed");
      return;
    }
    parseSeconds += parse.seconds;
    jsonSeconds += json.seconds;
    gateSeconds += gate.seconds;
    loadSeconds += load.seconds;
    parseCpu += parse.cpuSeconds;
    jsonCpu += json.cpuSeconds;
    gateCpu += gate.cpuSeconds;
    loadCpu += load.cpuSeconds;
    parsePeak = std::max(parsePeak, static_cast<double>(parse.peakRssBytes));
    loadPeak = std::max(loadPeak, static_cast<double>(load.peakRssBytes));
    loadGrowth = std::max(loadGrowth, static_cast<double>(load.peakRssBytes - load.baseRssBytes));
    state.SetIterationTime(load.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  const double size = static_cast<double>(text.size());
  state.counters["parse_s"] = parseSeconds / n;
  state.counters["json_s"] = jsonSeconds / n;
  state.counters["gate_s"] = gateSeconds / n;
  state.counters["load_s"] = loadSeconds / n;
  state.counters["json_over_pelvox"] = jsonSeconds / parseSeconds;
  state.counters["gate_over_parse"] = gateSeconds / parseSeconds;
  state.counters["load_over_parse"] = loadSeconds / parseSeconds;
  state.counters["cpu_json_over_pelvox"] = jsonCpu / parseCpu;
  state.counters["cpu_gate_over_parse"] = gateCpu / parseCpu;
  state.counters["cpu_load_over_parse"] = loadCpu / parseCpu;
  state.counters["parse_peak_per_byte"] = parsePeak / size;
  state.counters["load_peak_per_byte"] = loadPeak / size;
  state.counters["load_growth_per_byte"] = loadGrowth / size;
  state.counters["load_peak_MB"] = loadPeak / 1e6;
}
BENCHMARK(BM_RatioColdProcess)->Arg(50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
