// Any text either parses or fails with a PelvoxException; nothing else, and
// checking it without building values gives the same outcome. A
// text that parses is written in canonical form, and that form reads back as
// an equal value and is written again unchanged. A body that encodes has the
// SHA-256 of its encoding as its value digest, the same on every call, and
// the body read back from the canonical text encodes and digests alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "pelvox/parser.h"
#include "pelvox/sha256.h"

namespace {

[[noreturn]] void broken(const char* law, const std::string& written, const std::string& detail = {}) {
  std::fprintf(stderr, "%s\n--- canonical text ---\n%s\n--- detail ---\n%s\n", law, written.c_str(), detail.c_str());
  std::abort();
}

// A failure as "line:column: message".
std::string failureText(const pelvox::PelvoxException& e) {
  return std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pelvox::PelvoxDocument doc;
  std::optional<std::string> parseFailure;
  try {
    doc = pelvox::parse(text);
  } catch (const pelvox::PelvoxException& e) {
    parseFailure = failureText(e);
  }
  // The check that builds no values accepts and refuses exactly as parse does.
  std::optional<std::string> checkFailure;
  try {
    pelvox::checkParses(text);
  } catch (const pelvox::PelvoxException& e) {
    checkFailure = failureText(e);
  }
  if (parseFailure != checkFailure) {
    broken("checkParses and parse disagree", std::string(text),
           "parse: " + parseFailure.value_or("accepted") + "\ncheckParses: " + checkFailure.value_or("accepted"));
  }
  if (parseFailure) return 0;
  std::string written;
  try {
    written = pelvox::formatDocument(doc);
  } catch (const pelvox::PelvoxException& e) {
    // The parser takes 1024 levels below the body; the body itself is one
    // more, which the formatter refuses.
    if (e.message() == "value nested deeper than 1024") return 0;
    broken("formatting a parsed document failed", {}, e.message());
  }
  pelvox::PelvoxDocument back;
  try {
    back = pelvox::parse(written);
  } catch (const pelvox::PelvoxException& e) {
    broken("the canonical text does not parse", written,
           std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message());
  }
  // Values the encoder refuses cannot be compared: keys that differ only in
  // malformed UTF-8 encode alike (each malformed sequence as U+FFFD), and the
  // encoder counts the body itself as a level, so a body read at the parser's
  // depth limit is one level too deep for it. Their text must still read
  // back and format to itself.
  std::optional<pelvox::Bytes> encoded;
  try {
    encoded = pelvox::encode(doc.body);
  } catch (const pelvox::PelvoxException&) {
  }
  if (encoded) {
    try {
      if (!pelvox::equalValues(back.body, doc.body)) broken("the canonical text reads back as another value", written);
    } catch (const pelvox::PelvoxException& e) {
      broken("the value read back cannot be encoded", written, e.message());
    }
    const pelvox::Bytes expected = pelvox::sha256::sha256(*encoded);
    try {
      if (pelvox::valueDigest(doc.body) != expected) broken("the value digest is not the SHA-256 of the encoding", written);
      if (pelvox::valueDigest(doc.body) != expected) broken("a second digest of the same value differs", written);
      if (pelvox::valueDigest(back.body) != expected) broken("the value read back digests differently", written);
    } catch (const pelvox::PelvoxException& e) {
      broken("digesting an encodable value failed", written, e.message());
    }
  }
  const bool sameHeader = back.header.has_value() == doc.header.has_value() &&
                          (!doc.header || (back.header->version == doc.header->version &&
                                           back.header->label == doc.header->label));
  if (!sameHeader) broken("the canonical text reads back with another header", written);
  const std::string again = pelvox::formatDocument(back);
  if (again != written) broken("formatting is not idempotent", written, again);
  return 0;
}
