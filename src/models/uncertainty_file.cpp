#include "models/uncertainty_file.h"

#include <cmath>
#include <string>

#include "base/utf8.h"

namespace uncertainty_file {

UncertaintyDoc read(std::string_view bytes) {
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
    throw UncertaintyFileError(std::string("FormatException: ") + e.what());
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
    throw UncertaintyFileError("Exception: Not a tarnic uncertainties file (schema \"" + doc.schema() + "\")");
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
