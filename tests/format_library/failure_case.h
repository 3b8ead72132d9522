#pragma once
// A table row for texts that must fail with a PelvoxException, and the check
// of its message and position.
#include <gtest/gtest.h>

#include <string>

#include "pelvox/model.h"

namespace pelvox_test {

struct FailCase {
  std::string input;
  std::string message;
  int line;
  int column;
};

// Runs `read` on the case's input and expects the case's failure.
template <typename Read>
void expectFailure(const FailCase& c, Read read) {
  try {
    read(c.input);
    ADD_FAILURE() << "no failure for: " << c.input;
  } catch (const pelvox::PelvoxException& e) {
    EXPECT_EQ(e.message(), c.message) << "input: " << c.input;
    EXPECT_EQ(e.line(), c.line) << "input: " << c.input;
    EXPECT_EQ(e.column(), c.column) << "input: " << c.input;
  }
}

}  // namespace pelvox_test
