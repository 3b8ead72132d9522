/*
 * Wraps two folder macros in functions that return them as filesystem paths.
 */
#include "report_test_folders.h"

namespace report_test_folders {

std::filesystem::path goldenDir() { return VELDRA_REPORTS_TEST_DIR; }

std::filesystem::path picturesDir() { return VELDRA_WALL_CHART_PICTURES; }

}  // namespace report_test_folders
