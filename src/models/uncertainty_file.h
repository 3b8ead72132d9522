#pragma once
// Reading an importer's uncertainty file from its bytes, for the review of its
// links: strict decoding, bounded parsing, the model and its schema.
#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "models/uncertainty.h"

// A file that is not an importer's uncertainty file, with the text a reader
// of it is shown.
class UncertaintyFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace uncertainty_file {

// Values nested deeper than this are refused while parsing.
inline constexpr int kMaxDepth = 256;
// A file larger than this is refused before it is decoded or parsed: an
// importer's file of a few thousand items is a few megabytes.
inline constexpr std::size_t kMaxBytes = 32u * 1024 * 1024;
// A refusal quotes at most this many characters of the file.
inline constexpr std::size_t kMaxQuoted = 80;

// Text of the file as a refusal quotes it: at most `kMaxQuoted` UTF-16 code
// units (never a split pair), "…" after a cut.
std::string excerpt(std::string_view text);

// Reads an uncertainty file's bytes: at most `kMaxBytes`, strict UTF-8 (malformed bytes are
// refused, never replaced), JSON nested at most `kMaxDepth` deep, an object at
// the top, the model, and a schema that begins with "tarnic.uncertainties".
// Throws UncertaintyFileError with the text to show: a sentence saying what is
// wrong and what to choose instead, naming no parser, class or schema id.
UncertaintyDoc read(std::string_view bytes);

// A score as a whole percentage, halves away from zero; a score that is not a
// number gives 0 and one beyond the range saturates.
std::int64_t percent(double score);

}  // namespace uncertainty_file
