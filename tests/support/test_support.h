#pragma once
// Helpers shared by the test suites.
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The folder of outside test inputs, or nothing when it is absent.
std::optional<std::filesystem::path> testdataDir();

// Where the outside test inputs are looked for, for skip messages. The folder is
// named in one source file only, so that the other test files compile the same
// in every checkout (and a compiler cache serves them from one clone to the next).
const char* testdataDirText();

// Reads a whole file as bytes.
std::string readFile(const std::filesystem::path& path);

}  // namespace test_support

// Skips the current test with a clear message when the outside inputs are absent;
// otherwise binds `dir` to their folder.
#define VELDRA_REQUIRE_TESTDATA(dir)                                                   \
  auto dir##_opt = ::test_support::testdataDir();                                      \
  if (!dir##_opt) GTEST_SKIP() << "outside test data not found at "                    \
                                  << ::test_support::testdataDirText()                 \
                                  << " (set VELDRA_TESTDATA_DIR); skipping";           \
  const std::filesystem::path dir = *dir##_opt
