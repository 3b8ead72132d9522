#include "models/uncertainty_file.h"

#include <cmath>
#include <string>

#include "base/utf8.h"

namespace uncertainty_file {

namespace {

// The parser's message with the token it quotes ("last read: '…'") cut to an
// excerpt: a long string token would otherwise come whole into the text.
std::string boundedParseMessage(std::string message) {
  static constexpr std::string_view kLastRead = "last read: '";
  const std::size_t start = message.find(kLastRead);
  if (start == std::string::npos) return message;
  const std::size_t from = start + kLastRead.size();
  std::size_t end = message.find("'; expected", from);
  if (end == std::string::npos) end = message.rfind('\'');
  if (end == std::string::npos || end < from) end = message.size();
  return message.substr(0, from) + excerpt(std::string_view(message).substr(from, end - from)) + message.substr(end);
}

}  // namespace

std::string excerpt(std::string_view text) {
  if (text.size() <= kMaxQuoted) {
    // Fewer bytes than the limit: fewer code units too.
    return std::string(text);
  }
  std::string cut = base::cutUtf16(text, kMaxQuoted);
  if (cut.size() < text.size()) cut += "\u2026";
  return cut;
}

UncertaintyDoc read(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) {
    throw UncertaintyFileError("Exception: The file is larger than 32 MB, too large for an uncertainties file");
  }
  if (!base::isValidUtf8(bytes)) throw UncertaintyFileError("FormatException: The file is not valid UTF-8 text");
  // The depth is checked as the parser goes, so that no deep value is built.
  const UncertaintyJson::parser_callback_t depthGuard = [](int depth, UncertaintyJson::parse_event_t,
                                                           UncertaintyJson&) {
    if (depth > kMaxDepth) throw UncertaintyFileError("FormatException: The file nests values too deeply");
    return true;
  };
  UncertaintyJson json;
  try {
    json = UncertaintyJson::parse(bytes.begin(), bytes.end(), depthGuard);
  } catch (const UncertaintyJson::exception& e) {
    throw UncertaintyFileError("FormatException: " + boundedParseMessage(e.what()));
  }
  if (!json.is_object()) {
    throw UncertaintyFileError(std::string("TypeError: The file holds a JSON ") + json.type_name() +
                               ", not an object");
  }
  UncertaintyDoc doc;
  try {
    doc = UncertaintyDoc::fromJson(json);
  } catch (const UncertaintyFormatException& e) {
    throw UncertaintyFileError(std::string("TypeError: ") + e.what());
  }
  if (doc.schema().rfind("tarnic.uncertainties", 0) != 0) {
    throw UncertaintyFileError("Exception: Not a tarnic uncertainties file (schema \"" + excerpt(doc.schema()) + "\")");
  }
  return doc;
}

std::int64_t percent(double score) {
  if (std::isnan(score)) return 0;
  const double scaled = score * 100;
  constexpr double kLimit = 9.0e15;
  if (scaled >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (scaled <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return std::llround(scaled);
}

}  // namespace uncertainty_file
