#pragma once
// Structural sameness of value trees, shared by the diff and the merge.
// Library-internal.
#include <vector>

#include "pelvox/model.h"

namespace pelvox::internal {

// True when the two values are the same value, decided from the structure:
// one and the same object; blocks with the same keys whose values are the same
// (entry order, comments and `ordered` do not count); sequences item by item
// (column keys and comments do not count); annotated values with the same
// annotations over the same value; texts, integers, nulls, booleans, byte
// strings, symbols, references, identifiers and hashes by content (texts code
// unit by code unit). Other kinds (floats, decimals, timestamps, tagged
// values, extensions) are compared as `equalValues` does. Iterative: any depth
// is safe.
bool same(const ValuePtr& a, const ValuePtr& b);

// The same number of annotations, position by position of the same kind and
// name.
bool annotationsSame(const std::vector<Annotation>& a, const std::vector<Annotation>& b);

}  // namespace pelvox::internal
