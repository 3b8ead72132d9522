#pragma once
// Programs run as processes of their own by the benchmarks that measure a
// whole process (one at a time, or several at once).
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

// The wall time and the processor time (user and system) of a process.
struct ProcessTimes {
  double wall = 0;
  double cpu = 0;
};

// A process started by `startProcess`, to be ended by `finishProcess`.
struct StartedProcess {
  pid_t pid = 0;
  int output = -1;  // the read end of its standard output, or -1
  double started = 0;
};

// Starts the program with standard output sent to /dev/null or, with
// `collectOutput`, into a pipe that `finishProcess` reads. Aborts when the
// program cannot be started.
StartedProcess startProcess(const std::vector<std::string>& args, bool collectOutput);
// Waits for the process to end, its output (when collected) appended to
// `output`; aborts when it fails.
ProcessTimes finishProcess(StartedProcess& process, std::string* output = nullptr);
// Runs the program to its end with standard output sent to /dev/null, or
// collected into `output`.
ProcessTimes runProcess(const std::vector<std::string>& args, std::string* output = nullptr);

// The path of a file the benchmarks hand to a program: "veldra-bench-<this
// process's id>-<name>" in the temporary folder ($TMPDIR, else /tmp).
std::string temporaryPath(std::string_view name);

}  // namespace bench_support
