/*
 * Locates the outside test inputs through a path fixed at build time and reads whole files; an
 * absent folder gives nullopt, an unreadable file throws.
 */
#include "support/test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

const char* testdataDirText() { return VELDRA_TESTDATA_DIR; }

std::optional<std::filesystem::path> testdataDir() {
  std::filesystem::path dir(VELDRA_TESTDATA_DIR);
  std::error_code ec;
  // With ec, a failed lookup counts as absent instead of throwing.
  if (std::filesystem::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace test_support
