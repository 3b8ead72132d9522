/*
 * Hands the VELDRA_TREE_STATE_GOLDEN_DIR value to the tests as a path.
 */
#include "tree_state_test_folders.h"

namespace tree_state_test_folders {

std::filesystem::path goldenDir() { return VELDRA_TREE_STATE_GOLDEN_DIR; }

}  // namespace tree_state_test_folders
