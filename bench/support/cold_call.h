#pragma once
// One call measured the first time it runs in the process: wall time, the
// calling thread's CPU time and the page faults it took (fresh memory the
// kernel had to map). Run the benchmark alone (--benchmark_filter) so that
// nothing before it warmed the caches or the allocator; whatever the benchmark
// builds before the call (its input) is not counted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>

namespace bench_support {

struct ColdCall {
  double wallMs = 0;
  double cpuMs = 0;
  double pageFaults = 0;

  // Puts the figures on the benchmark's counters ("cold_ms", "cold_cpu_ms",
  // "cold_faults").
  void report(benchmark::State& state) const {
    state.counters["cold_ms"] = wallMs;
    state.counters["cold_cpu_ms"] = cpuMs;
    state.counters["cold_faults"] = pageFaults;
  }
};

inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

template <typename Call>
ColdCall coldCall(Call call) {
  const long faults = minorFaults();
  const double cpu = threadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  {
    // The result is destroyed inside the measurement, as a caller's would be.
    auto result = call();
    benchmark::DoNotOptimize(result);
  }
  ColdCall cold;
  cold.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  cold.cpuMs = threadCpuMs() - cpu;
  cold.pageFaults = static_cast<double>(minorFaults() - faults);
  return cold;
}

}  // namespace bench_support
