// A GEDCOM file read as the application opens one, in a process of its own:
// the file's bytes, their decoding and the parse. The benchmark
// BM_GedcomReadProcess runs it beside `cat FILE > /dev/null`.
//
//   veldra_gedcom_read_process FILE [COUNT]
//
// Reads the file COUNT times (default 1) and prints the wall time and the
// processor time of each read in nanoseconds, a line per read. Between two reads the earlier tree is released
// (untimed), as when a file is opened again; the last tree stays until the
// process ends, as an open tree does, and ending the process returns its
// memory at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text_decoding.h"
#include "gedcom/gedcom_reading.h"
#include "gedcom/gedcom_service.h"

namespace {

// The whole file, or nothing when it cannot be read.
bool readFile(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return true;
}

// The processor time of this process so far, in nanoseconds.
std::int64_t processorTime() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [COUNT]\n", argv[0]);
    return 2;
  }
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  GedcomDocument doc;
  for (int i = 0; i < count; ++i) {
    if (i > 0) doc = GedcomDocument();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t startCpu = processorTime();
    std::string bytes;
    if (!readFile(argv[1], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    // The bytes become the text and the text the records' copy: one buffer.
    doc = GedcomReading::readOwned(base::decodeText(std::move(bytes)), "bench.ged").document;
    const auto stop = std::chrono::steady_clock::now();
    std::printf("%lld %lld\n", static_cast<long long>(std::chrono::nanoseconds(stop - start).count()),
                static_cast<long long>(processorTime() - startCpu));
  }
  std::fflush(stdout);
  std::_Exit(doc.individuals().empty() ? 1 : 0);
}
