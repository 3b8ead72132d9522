/*
 * Turns short value texts into parsed values and the outcomes of patch calls into plain strings
 * and values that a test can compare. `val` is the base of the others: tests build inputs with it,
 * and `expectValue` parses the expected text the same way before comparing.
 */
#pragma once
// Helpers shared by the patch tests: values from text, the message of a
// failed patch, applying operations and digests as numbers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch_impl.h"
#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"
#include "pelvox/sha256.h"

namespace patch_test {

using namespace pelvox;

// Parses the text as the entry `x` of a document and takes that entry out, so a bare value such as
// "[ 1 ]" can be written without a key.
inline ValuePtr val(const std::string& text) { return as<UMap>(parse("x " + text).body)->get("x"); }

// Only a `PatchException` is caught; any other exception leaves the function and fails the test.
// The marker text tells a missing failure from a message.
inline std::string patchMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const PatchException& e) {
    return e.message();
  }
  return "<no PatchException>";
}

inline ValuePtr apply(const ValuePtr& value, std::vector<PatchOperation> operations) {
  return editValues(value, operations).value;
}

// Reads each byte as unsigned, so that values from 128 up do not become negative numbers.
inline std::vector<int> digestOf(const ValuePtr& v) {
  std::vector<int> out;
  for (unsigned char c : valueDigest(v)) out.push_back(c);
  return out;
}

inline void expectValue(const ValuePtr& actual, const std::string& expectedText) {
  EXPECT_TRUE(equalValues(actual, val(expectedText))) << formatValue(actual) << "\nexpected " << expectedText;
}

}  // namespace patch_test
