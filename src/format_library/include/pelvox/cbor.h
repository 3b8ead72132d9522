#pragma once
// Canonical CBOR encoding of values. Two values are the same value exactly
// when their canonical encodings are byte-identical.
#include "pelvox/model.h"

namespace pelvox {

// The canonical CBOR encoding of a value. Throws PelvoxException (line 1,
// column 1) for a tree that cannot be encoded.
Bytes encode(const ValuePtr& value);

}  // namespace pelvox
