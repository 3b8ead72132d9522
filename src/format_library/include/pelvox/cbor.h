#pragma once
// Canonical CBOR encoding of values. Two values are the same value exactly
// when their canonical encodings are byte-identical.
//
// What is encoded is a value's kind and content; comments, the `ordered` flag,
// the order of a map's entries, a table's column keys and document headers are
// not. Map keys are written in length-first order (shorter encoded key first,
// then bytewise), floats in the shortest width that holds them exactly,
// integers beyond 64 bits as bignums (tags 2 and 3).
#include "pelvox/model.h"

namespace pelvox {

// The canonical CBOR encoding of a value. Pure; may run on any thread.
// Throws PelvoxException (line 1, column 1) for a tree that cannot be encoded:
// "value nested deeper than 1024", "map contains duplicate keys",
// "annotated value has no annotations", "CBOR argument exceeds 64 bits".
Bytes encode(const ValuePtr& value);

}  // namespace pelvox
