#pragma once
// Where the tree-state tests find their golden files. The folder is named in
// tree_state_test_folders.cpp only, so that the other test files compile the
// same in every checkout (and a compiler cache serves them from one clone to
// the next).
#include <filesystem>

namespace tree_state_test_folders {

// The folder of the golden files, beside the tests' sources.
std::filesystem::path goldenDir();

}  // namespace tree_state_test_folders
