#pragma once
// Value paths: text that names one value inside a value tree.
//
// A path is empty (the root) or a run of segments: a key, bare (up to the next
// "." or "[") or double-quoted with backslash escapes, introduced by "." after
// the first segment; a position "[n]"; or an identity "[@name]", the sequence
// item that carries the identifier annotation `name`. The library writes keys
// always quoted, so the paths it produces hold any key text safely.
#include <string_view>

#include "pelvox/model.h"

namespace pelvox {

// The value the path names inside `value`, returned as stored (with its own
// annotations); the empty path gives `value` itself. Annotations on the
// containers along the way are looked through. Throws PatchException with
// "invalid path: <path>", "key missing or ambiguous", "path does not address a
// container", "sequence requires numeric position (or unique identity for
// lookup)", "identity missing or ambiguous" or "index out of range".
ValuePtr valueAt(const ValuePtr& value, std::string_view path);

}  // namespace pelvox
