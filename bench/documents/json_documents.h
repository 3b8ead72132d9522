#pragma once
// The same content as a Pelvox document written as JSON, so that the parser
// can be set against a general-purpose JSON reader on equal input, and the
// fresh-process probes the benchmarks run to see a first run and its peak
// memory.
#include <cstdint>
#include <string>

#include "pelvox/model.h"

namespace bench_support {

// The value as JSON: a block is an object (stored order), a list an array,
// texts, names, timestamps, hashes and bytes are strings, integers, floats
// and decimals numbers, annotations and tagged or extension values objects
// holding the inner value.
std::string jsonFromValue(const pelvox::ValuePtr& value);

// The converted document of `persons` persons as JSON (cached per process).
const std::string& convertedJson(int persons);

// What one probe in a fresh process measured.
struct ProbeResult {
  double seconds = 0;            // the timed operation alone, wall clock
  double cpuSeconds = 0;         // the same in processor time (less shaken by other load)
  std::int64_t peakRssBytes = 0; // the process's peak resident memory
  std::int64_t baseRssBytes = 0; // resident memory before the operation (the text read)
  bool ok = false;
};

// Runs /proc/self/exe as a probe: it reads `file`, records its resident memory,
// runs `operation` once ("parse", "json", "load" or "gate") and reports.
ProbeResult runProbe(const std::string& operation, const std::string& file);

// Writes the text to a file under the temporary directory, once per name in a
// process, and gives its path.
const std::string& probeFile(const std::string& name, const std::string& text);

}  // namespace bench_support
