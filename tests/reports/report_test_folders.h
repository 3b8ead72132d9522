#pragma once
// Where the reports' tests find their golden files and leave their pictures.
// Both folders are named in report_test_folders.cpp only, so that the other
// test files compile the same in every checkout (and a compiler cache serves
// them from one clone to the next).
#include <filesystem>

namespace report_test_folders {

// The folder of the golden files, beside the tests' sources.
std::filesystem::path goldenDir();

// The build folder's place for the pictures the tests leave to look at.
std::filesystem::path picturesDir();

}  // namespace report_test_folders
