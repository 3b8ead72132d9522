#pragma once
// The document functions of a server tree: the patch text between two bodies
// and the hexadecimal value digest (the background push), and the carried
// pictures taken out of a document before it is stored on a server.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/model.h"

// One picture taken out of a document for upload.
struct CarriedPicture {
  // The entry's digest hash as its algorithm, ":" and lower-case hexadecimal
  // digits ("sha256:…", the form of GedcomMedia::digestOf).
  std::string digest;
  std::string mediaType;
  std::string bytes;
  // The media key, "." and the extension of the media type ("bin" when unknown).
  std::string fileName;
};

// A document without the bytes of its storable pictures, and those pictures
// in the order of the media entries.
struct DetachedDocument {
  std::string text;
  std::vector<CarriedPicture> pictures;
};

namespace pvox_remote_document {

// The formatted patch document that turns `from` into `to` (the structural
// diff of the format library). Throws what the diff throws.
std::string patchTextBetween(const pelvox::ValuePtr& from, const pelvox::ValuePtr& to);

// The value digest as 64 lower-case hexadecimal digits.
std::string digestHex(const pelvox::ValuePtr& value);

// Each byte as two lower-case hexadecimal digits, no separator.
std::string hexOf(std::string_view bytes);

// Takes the carried bytes out of every media entry of the subject whose
// bytes are a byte string, whose digest is a hash and whose media type
// ("application/octet-stream" when absent) `storable` accepts: the bytes are
// dropped and, when the entry has no "file", "media/<key>.<extension>" is
// added. Without such entries the text is given back unchanged. A text that
// does not parse throws the parser's PelvoxException.
DetachedDocument detachMedia(std::string text, const std::function<bool(std::string_view mediaType)>& storable);

}  // namespace pvox_remote_document
