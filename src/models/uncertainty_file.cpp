/*
 * Takes the raw bytes through a chain of checks, each of which assumes the earlier ones passed:
 * size, encoding, JSON with a depth limit, top-level object, model, schema. Parser and model
 * exceptions are caught and reworded, so a refusal reaches the caller as one exception type whose
 * text ends with the same advice. The excerpt helper also serves the model reader, which quotes
 * keys of the file in its own messages.
 */
#include "models/uncertainty_file.h"

#include <cmath>
#include <string>

#include "base/utf8.h"

namespace uncertainty_file {

namespace {

// What to do about any refused file, after the sentence that says what is wrong.
constexpr std::string_view kChooseAnother =
    " Choose the uncertainties file (.json) that Tarnic wrote when it imported the tree.";

std::string refusal(std::string_view what) { return std::string(what).append(kChooseAnother); }

// Where the parser stopped, as "line 3, column 14" taken from its message, or
// empty when the message names no place.
std::string parsePlace(const std::string& message) {
  static constexpr std::string_view kAt = "at line ";
  const std::size_t start = message.find(kAt);
  if (start == std::string::npos) return {};
  const std::size_t end = message.find(':', start);
  if (end == std::string::npos) return {};
  return message.substr(start + 3, end - start - 3);
}

}  // namespace

std::string excerpt(std::string_view text) {
  if (text.size() <= kMaxQuoted) {
    // Fewer bytes than the limit: fewer code units too.
    return std::string(text);
  }
  std::string cut = base::cutUtf16(text, kMaxQuoted);
  // The first test counts bytes but the cut counts UTF-16 units, so a long text may come back
  // whole: 50 two-byte letters are 100 bytes but 50 units, and get no ellipsis.
  if (cut.size() < text.size()) cut += "\u2026";
  return cut;
}

UncertaintyDoc read(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    throw UncertaintyFileError(refusal("This file is larger than 32 MB, too large to be an uncertainties file."));
  }
  if (!base::isValidUtf8(bytes)) throw UncertaintyFileError(refusal("This file is not an uncertainties file: it is not UTF-8 text."));
  // The depth is checked as the parser goes, so that no deep value is built.
  const UncertaintyJson::parser_callback_t depthGuard = [](int depth, UncertaintyJson::parse_event_t,
                                                           UncertaintyJson&) {
    // This exception is not one of the library's, so it passes the catch below and keeps its own
    // wording.
    if (depth > kMaxDepth) throw UncertaintyFileError(refusal("This file is not an uncertainties file: its values nest too deeply."));
    return true;
  };
  UncertaintyJson json;
  try {
    json = UncertaintyJson::parse(bytes.begin(), bytes.end(), depthGuard);
  } catch (const UncertaintyJson::exception& e) {
    // An empty place selects the general sentence, so a message in another form still gives a
    // readable refusal.
    const std::string place = parsePlace(e.what());
    throw UncertaintyFileError(refusal(place.empty() ? "This file is not an uncertainties file: it is not JSON."
                                                     : "This file is not an uncertainties file: it stops being JSON at " +
                                                           place + "."));
  }
  if (!json.is_object()) {
    throw UncertaintyFileError(refusal("This file is not an uncertainties file: it holds a JSON " +
                                       std::string(json.type_name()) + " where the file's record should be."));
  }
  UncertaintyDoc doc;
  try {
    doc = UncertaintyDoc::fromJson(json);
  } catch (const UncertaintyFormatException& e) {
    throw UncertaintyFileError(refusal("This file is not an uncertainties file: " + excerpt(e.what()) + "."));
  }
  // Searching backwards from position 0 tests the prefix alone, so any ending after it is
  // accepted. A file without a schema has an empty one and is refused here.
  if (doc.schema().rfind("tarnic.uncertainties", 0) != 0) {
    throw UncertaintyFileError(refusal("This file is not a Tarnic uncertainties file."));
  }
  return doc;
}

std::int64_t percent(double score) {
  // Comes first because a NaN fails both range comparisons and would reach the rounding, whose
  // result for it is unspecified.
  if (std::isnan(score)) return 0;
  const double scaled = score * 100;
  // Small enough to be an exact double and to fit the result type; infinities stop at it too.
  constexpr double kLimit = 9.0e15;
  if (scaled >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (scaled <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  // 0.125 scales to 12.5 and gives 13; -0.125 gives -13.
  return std::llround(scaled);
}

}  // namespace uncertainty_file
