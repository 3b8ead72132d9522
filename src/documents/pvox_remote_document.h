#pragma once
// The two document functions a server tree's background push needs: the patch
// text between two bodies and the hexadecimal value digest.
#include <string>
#include <string_view>

#include "pelvox/model.h"

namespace pvox_remote_document {

// The formatted patch document that turns `from` into `to` (the structural
// diff of the format library). Throws what the diff throws.
std::string patchTextBetween(const pelvox::ValuePtr& from, const pelvox::ValuePtr& to);

// The value digest as 64 lower-case hexadecimal digits.
std::string digestHex(const pelvox::ValuePtr& value);

// Each byte as two lower-case hexadecimal digits, no separator.
std::string hexOf(std::string_view bytes);

}  // namespace pvox_remote_document
