/*
 * Builds both sides of an encoding check and compares them as hex. The small builders make value
 * trees, hexOf encodes such a tree, and compact brings a spaced hex text into the same form by way
 * of bytesOf. expectFailure handles trees that must be refused and checks the exact message. Chain
 * makes trees nested far deeper than the encoder accepts, and holds on to each level so that they
 * can be taken down again step by step.
 */
#pragma once
// Helpers shared by the CBOR encoding tests: byte texts, value builders, the
// failure check and a builder of deep chains.
#include "pelvox/cbor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/utf8.h"
#include "cbor_impl.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"
#include "patch_impl.h"
#include "pelvox/typedarray.h"
#include "support/test_support.h"

namespace cbor_test {


using pelvox::Annotation;
using pelvox::Bytes;
using pelvox::IdentifierAnnotation;
using pelvox::Integer;
using pelvox::MapEntry;
using pelvox::mk;
using pelvox::PelvoxException;
using pelvox::SymbolAnnotation;
using pelvox::UAnnotated;
using pelvox::UBool;
using pelvox::UBytes;
using pelvox::UDecimal;
using pelvox::UExtension;
using pelvox::UFloat;
using pelvox::UHash;
using pelvox::UIdentifier;
using pelvox::UInt;
using pelvox::UMap;
using pelvox::UNull;
using pelvox::UReference;
using pelvox::USeq;
using pelvox::USymbol;
using pelvox::UTagged;
using pelvox::UText;
using pelvox::UTimestamp;
using pelvox::ValuePtr;

inline std::string hexOf(const ValuePtr& value) { return base::toHex(pelvox::encode(value)); }

// Hex digits with optional blanks between them, to bytes.
inline Bytes bytesOf(std::string_view hex) {
  Bytes out;
  // The first digit of a pair, or -1 between pairs. A byte is written only when its second digit
  // arrives, so the input needs an even number of digits.
  int pending = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // Setting bit 0x20 turns a capital into a small letter, so F and f both give 15. Characters
    // are not checked: the caller must pass only hex digits and blanks.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (pending < 0) {
      pending = digit;
    } else {
      out.push_back(static_cast<char>(pending * 16 + digit));
      pending = -1;
    }
  }
  return out;
}
inline std::string compact(std::string_view hex) { return base::toHex(bytesOf(hex)); }

inline ValuePtr integer(std::string_view decimal) { return mk<UInt>(Integer(std::string(decimal))); }
inline ValuePtr text(std::string s) { return mk<UText>(std::move(s)); }
inline ValuePtr seq(std::vector<ValuePtr> items) { return mk<USeq>(std::move(items)); }
inline ValuePtr map(std::vector<MapEntry> entries, bool ordered = true) {
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, ordered);
}

inline void expectFailure(const ValuePtr& value, const std::string& message) {
  try {
    pelvox::encode(value);
    ADD_FAILURE() << "expected failure: " << message;
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.column(), 1);
  }
}

class Chain {
 public:
  explicit Chain(ValuePtr innermost) { nodes_.push_back(std::move(innermost)); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  // Frees the outermost node first. The node inside it is still held by the vector, so no release
  // sets off the next one. Releasing the inner references first would leave the whole chain
  // hanging on its outermost node.
  ~Chain() {
    while (!nodes_.empty()) nodes_.pop_back();
  }
  Chain& wrapInSeq(int times) {
    for (int i = 0; i < times; ++i) nodes_.push_back(seq({nodes_.back()}));
    return *this;
  }
  Chain& wrapInTag(int times, int tag = 40) {
    for (int i = 0; i < times; ++i) nodes_.push_back(mk<UTagged>(tag, nodes_.back()));
    return *this;
  }
  Chain& wrap(const std::function<ValuePtr(ValuePtr)>& make, int times) {
    for (int i = 0; i < times; ++i) nodes_.push_back(make(nodes_.back()));
    return *this;
  }
  // Refers into nodes_, so it holds only while the Chain lives and until the next wrap call, which
  // may move the elements.
  const ValuePtr& root() const { return nodes_.back(); }

 private:
  std::vector<ValuePtr> nodes_;
};


}  // namespace cbor_test
