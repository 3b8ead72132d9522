#pragma once
// A table row for texts that must fail with a PelvoxException, and the check
// of its message and position.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "pelvox/model.h"

namespace pelvox_test {

// Texts are literals: a table of these rows needs no code to build or
// destroy, however long it is.
struct FailCase {
  const char* input;
  const char* message;
  int line;
  int column;
};

// Failure messages show the case as its texts.
inline void PrintTo(const FailCase& c, std::ostream* os) {
  *os << "input \"" << c.input << "\", message \"" << c.message << "\" at " << c.line << ":" << c.column;
}

// Runs `read` on the case's input and expects the case's failure.
template <typename Read>
void expectFailure(const FailCase& c, Read read) {
  try {
    read(std::string(c.input));
    ADD_FAILURE() << "no failure for: " << c.input;
  } catch (const pelvox::PelvoxException& e) {
    EXPECT_EQ(e.message(), c.message) << "input: " << c.input;
    EXPECT_EQ(e.line(), c.line) << "input: " << c.input;
    EXPECT_EQ(e.column(), c.column) << "input: " << c.input;
  }
}

// A test name made of the letters and digits of `text`, words joined by "_"
// and cut to a readable length; `index` keeps names unique.
inline std::string readableName(const std::string& text, std::size_t index) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      if (gap && !name.empty()) name.push_back('_');
      name.push_back(c);
      gap = false;
    } else {
      gap = true;
    }
    if (name.size() >= 48) break;
  }
  if (name.empty()) name = "case";
  return name + "_" + std::to_string(index);
}

// Names a failure case by the message it expects.
struct FailCaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return readableName(info.param.message, info.index);
  }
};

}  // namespace pelvox_test
