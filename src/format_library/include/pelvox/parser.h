#pragma once
// Reading Pelvox text into values.
#include <string_view>

#include "pelvox/model.h"

namespace pelvox {

// Reads the text of a Pelvox document: an optional "%pelvox" header and a body
// block (`ordered` true). Comments are kept on the entries, items, rows and
// blocks they belong to. Throws PelvoxException with the position of the
// offending token; nothing is returned on failure.
PelvoxDocument parse(std::string_view text);

// Checks that `text` reads as a Pelvox document without building its values:
// returns for exactly the texts `parse` accepts, and for every other text
// throws the PelvoxException `parse` throws (same message, line and column).
// Needs memory for the keys of the open blocks only, not for the document.
void checkParses(std::string_view text);

}  // namespace pelvox
