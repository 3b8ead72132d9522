/*
 * Spawns a program with posix_spawn, then reaps it and works out its times. The StartedProcess
 * carries the pid, the pipe's read end and the start time from the first step to the second, so
 * each started process needs one finishing call.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern "C" char** environ;

namespace bench_support {

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

StartedProcess startProcess(const std::vector<std::string>& args, bool collectOutput) {
  // These pointers borrow from `args`, whose first entry must be the program's path: posix_spawn
  // does no PATH search.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (collectOutput) {
    // Close-on-exec keeps other children from inheriting the write end, which would delay end of
    // file; the dup2 copy stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  StartedProcess process;
  process.started = now();
  if (posix_spawn(&process.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, reading would never reach end of file.
  if (collectOutput) {
    ::close(pipeEnds[1]);
    process.output = pipeEnds[0];
  }
  return process;
}

ProcessTimes finishProcess(StartedProcess& process, std::string* output) {
  // Drained before waiting, since a child blocked on a full pipe would never exit.
  if (process.output >= 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(process.output, buffer, sizeof buffer)) > 0;) {
      if (output) output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(process.output);
    process.output = -1;
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(process.pid, &status, 0, &usage);
  const double stop = now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  // For example, 1 s and 500000 µs give 1.5.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {stop - process.started, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

ProcessTimes runProcess(const std::vector<std::string>& args, std::string* output) {
  StartedProcess process = startProcess(args, output != nullptr);
  return finishProcess(process, output);
}

std::string temporaryPath(std::string_view name) {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string path = folder && *folder ? folder : "/tmp";
  path += "/veldra-bench-";
  path += std::to_string(::getpid());
  path += '-';
  path += name;
  return path;
}

}  // namespace bench_support
