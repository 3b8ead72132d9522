#pragma once
// The canonical text formatter: writes values in the one layout of the Pelvox
// text format. There are no options; the same value with the same comments and
// header always gives the same text, and the text reads back through
// `pelvox::parse` as an equal value (a tagged value whose tag is not a typed
// array's reads back as the extension `!cbor/tag [ tag, value ]`).
#include <string>
#include <string_view>

#include "pelvox/model.h"

namespace pelvox {

// The whole document: the "%pelvox" header line and an empty line when there
// is a header, then the body (a block as its entries, without braces), ending
// with a line feed.
// Throws PelvoxException "value nested deeper than 1024" (line 1, column 1)
// for a body nested too deep, and FormatError for a typed array whose tagged
// form is malformed; nothing is written then.
std::string formatDocument(const PelvoxDocument& document);

// One value at indent 0, without header and without a final line feed. Throws
// as `formatDocument` does.
std::string formatValue(const ValuePtr& value);

// True when `text` is one word of the text syntax: not empty, and every code
// point a word character (ASCII letters, digits and "_-./+", or any other
// letter, number or mark). Such a text may follow "@", "->" or "#" unquoted.
bool isWord(std::string_view text);

}  // namespace pelvox
