/*
 * Writes a parsed Pelvox value tree as JSON text, and measures single operations in freshly
 * started copies of the benchmark program. The parent puts the input in a temporary file, starts
 * its own executable with two extra environment variables and reads figures back through a pipe.
 * The started copy finds those variables during static initialisation, does the work, prints and
 * exits before main. The two sides agree only through the variable names and the order of the
 * printed numbers, so these must change together.
 */
#include "documents/json_documents.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/numbers.h"
#include "documents/pvox_genealogy_reader.h"
#include "gate/pvox_gate.h"
#include "pelvox/parser.h"
#include "support/generated_documents.h"
#include "support/processes.h"

extern char** environ;

namespace bench_support {

namespace {

void jsonString(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative, pass the control character test
    // and index kHex out of range.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Two digits per byte, high half first: the bytes 0x0f 0xa0 give "0fa0". Hex digits need no
// escaping.
void jsonBytes(std::string& out, std::string_view bytes) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += '"';
}

// Appends to the one output string, recursing for nested values, so the call depth follows the
// depth of the tree. The casts are unchecked and rely on kind() naming the value's real class.
void writeJson(std::string& out, const pelvox::UValue* value) {
  using namespace pelvox;
  if (value == nullptr) {
    out += "null";
    return;
  }
  // Each case returns by itself. A new kind without a case would append nothing and leave a key or
  // comma without its value.
  switch (value->kind()) {
    case ValueKind::map: {
      out += '{';
      bool first = true;
      for (const auto& entry : static_cast<const UMap*>(value)->entries()) {
        if (!first) out += ',';
        first = false;
        jsonString(out, entry.key.text());
        out += ':';
        writeJson(out, entry.value.get());
      }
      out += '}';
      return;
    }
    case ValueKind::seq: {
      out += '[';
      bool first = true;
      for (const auto& item : static_cast<const USeq*>(value)->items()) {
        if (!first) out += ',';
        first = false;
        writeJson(out, item.get());
      }
      out += ']';
      return;
    }
    case ValueKind::text: jsonString(out, static_cast<const UText*>(value)->text()); return;
    case ValueKind::integer: out += static_cast<const UInt*>(value)->value().str(); return;
    case ValueKind::floating: out += base::formatDoubleShortest(static_cast<const UFloat*>(value)->value()); return;
    // Mantissa 1234 with exponent -2 is written as 1234e-2, a valid JSON number that needs no
    // decimal point placed and no rounding through a double.
    case ValueKind::decimal: {
      const auto* d = static_cast<const UDecimal*>(value);
      out += d->mantissa().str();
      out += 'e';
      out += d->exponent().str();
      return;
    }
    case ValueKind::boolean: out += static_cast<const UBool*>(value)->value() ? "true" : "false"; return;
    case ValueKind::null: out += "null"; return;
    case ValueKind::bytes: jsonBytes(out, static_cast<const UBytes*>(value)->bytes()); return;
    case ValueKind::symbol: jsonString(out, ":" + static_cast<const USymbol*>(value)->name()); return;
    case ValueKind::identifier: jsonString(out, "@" + static_cast<const UIdentifier*>(value)->name()); return;
    case ValueKind::reference: jsonString(out, "->@" + static_cast<const UReference*>(value)->name()); return;
    case ValueKind::hash: {
      const auto* h = static_cast<const UHash*>(value);
      out += "{\"algorithm\":";
      jsonString(out, h->algorithm());
      out += ",\"digest\":";
      jsonBytes(out, h->digest());
      out += '}';
      return;
    }
    case ValueKind::timestamp: jsonString(out, static_cast<const UTimestamp*>(value)->text()); return;
    case ValueKind::tagged: {
      const auto* t = static_cast<const UTagged*>(value);
      out += "{\"tag\":" + t->tag().str() + ",\"value\":";
      writeJson(out, t->value().get());
      out += '}';
      return;
    }
    case ValueKind::extension: {
      const auto* e = static_cast<const UExtension*>(value);
      out += "{\"extension\":";
      jsonString(out, e->name());
      out += ",\"value\":";
      writeJson(out, e->value().get());
      out += '}';
      return;
    }
    case ValueKind::annotated: {
      const auto* a = static_cast<const UAnnotated*>(value);
      out += "{\"annotations\":[";
      bool first = true;
      for (const auto& annotation : a->annotations()) {
        if (!first) out += ',';
        first = false;
        jsonString(out, (annotation.isIdentifier() ? "@" : "") + annotation.name());
      }
      out += "],\"value\":";
      writeJson(out, a->value().get());
      out += '}';
      return;
    }
  }
}

// Read into a string of the file's size, so that reading holds the text once
// (a growing stream buffer and its copy would hold it about three times, and
// that transient would count in the probe's peak).
std::string readFile(const std::string& path) {
  // Opening at the end makes tellg give the file's size. A failed open gives -1, so it returns an
  // empty string just as an empty file does.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), size);
  // Cuts the string to what was really read, should the file have become shorter since its size
  // was taken.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::int64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  // The second field counts pages, not bytes, hence the page size below. If the file can't be read
  // the result is 0.
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The peak resident memory of this process's own address space. Not the
// resource usage's maximum: a process started by posix_spawn shares its
// parent's memory until it runs the program, and the kernel carries the
// parent's peak over into the child's maximum, so a large benchmark process
// would be counted as the probe's peak.
std::int64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the label and is in kB: "VmHWM: 2048 kB" gives
    // 2097152.
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}

// A probe process: runs before main when the environment asks for one, so that
// nothing else in the benchmark program touches memory first.
int probeMain() {
  const char* operation = std::getenv("VELDRA_BENCH_PROBE");
  const char* file = std::getenv("VELDRA_BENCH_PROBE_FILE");
  if (operation == nullptr || file == nullptr) return 0;
  std::string text = readFile(file);
  // Taken after the read, so the text counts in the base as well as in the peak.
  const std::int64_t base = residentBytes();
  const std::string op = operation;
  auto start = std::chrono::steady_clock::now();
  double cpuStart = cpuSeconds();
  // Takes something from each result and is printed at the end, so the work has a visible use and
  // can't be optimised away.
  std::size_t sink = 0;
  if (op == "parse") {
    auto doc = pelvox::parse(text);
    sink = doc.body ? 1 : 0;
    // Read while the tree is still alive, which keeps its release out of the wall time.
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  } else if (op == "json") {
    auto doc = nlohmann::json::parse(text);
    sink = doc.size();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  } else if (op == "load") {
    auto tree = PvoxGenealogyReader::load(text);
    sink = tree.gedcom().individualCount();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  } else if (op == "gate") {
    auto doc = pelvox::parse(text);
    // The parse is only preparation here, so both clocks start again; the peak memory still
    // includes it.
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    auto result = PvoxGate::check(doc.body);
    sink = result.violations().size();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  }
  std::printf("%.6f\n", cpuSeconds() - cpuStart);
  std::printf("%lld %lld %zu\n", static_cast<long long>(peakResidentBytes()), static_cast<long long>(base), sink);
  // _exit doesn't flush stdio, and output to a pipe is buffered, so without this the parent would
  // receive nothing.
  std::fflush(stdout);
  _exit(0);
}

// Exists for its initialiser, which runs the probe. In an ordinary run probeMain returns 0 and the
// program goes on to main.
[[maybe_unused]] const int probeRan = probeMain();

}  // namespace

std::string jsonFromValue(const pelvox::ValuePtr& value) {
  std::string out;
  writeJson(out, value.get());
  return out;
}

const std::string& convertedJson(int persons) {
  static std::map<int, std::string> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) {
    const auto doc = pelvox::parse(convertedText(persons));
    // Map nodes don't move, so references handed out earlier stay valid when other sizes are
    // added.
    it = cache.emplace(persons, jsonFromValue(doc.body)).first;
  }
  return it->second;
}

const std::string& probeFile(const std::string& name, const std::string& text) {
  // The files go when the program ends.
  struct Files : std::map<std::string, std::string> {
    ~Files() {
      for (const auto& [name, path] : *this) std::remove(path.c_str());
    }
  };
  static Files paths;
  // The name alone is the key: a later call with the same name and another text gets the first
  // file back.
  auto it = paths.find(name);
  if (it == paths.end()) {
    std::string path = bench_support::temporaryPath(name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    it = paths.emplace(name, path).first;
  }
  return it->second;
}

ProbeResult runProbe(const std::string& operation, const std::string& file) {
  ProbeResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("VELDRA_BENCH_PROBE=" + operation);
  env.push_back("VELDRA_BENCH_PROBE_FILE=" + file);
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since a further push_back could move the
  // strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or the loop below would never see end of
  // file.
  close(fds[1]);
  std::string output;
  char buffer[256];
  ssize_t n = 0;
  while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  // Waiting comes after the pipe is drained, so the child can't block on a full pipe, and it also
  // reaps the child.
  waitpid(pid, &status, 0);
  long long peak = 0, base = 0;
  // Four numbers must be read; the probe's fifth is ignored. The scan stores directly into result,
  // so the times may be set even when ok stays false.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(output.c_str(), "%lf %lf %lld %lld", &result.seconds, &result.cpuSeconds, &peak, &base) == 4) {
    result.peakRssBytes = peak;
    result.baseRssBytes = base;
    result.ok = true;
  }
  return result;
}

}  // namespace bench_support
