#pragma once
// The canonical encoding in pieces, and the encoder's memo of a large block's
// key order. Library-internal.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/model.h"

namespace pelvox::internal {

// True when two keys have the same text. Keys copied from one another, and
// the keys of one text that one parse read, share their text, so most keys
// compared in a walk over two versions of a tree are settled by address
// without reading the text.
inline bool sameKeyText(const UKey& a, const UKey& b) {
  const std::string& x = a.asText();
  const std::string& y = b.asText();
  return &x == &y || x == y;
}

// True when the two blocks hold the keys of one block at the same positions:
// each is that block or an overlay of it.
inline bool sharesKeys(const UMap& a, const UMap& b) {
  const UMap* x = a.overlayOf() != nullptr ? a.overlayOf() : &a;
  const UMap* y = b.overlayOf() != nullptr ? b.overlayOf() : &b;
  return x == y;
}

// A canonical encoding held as a run of byte pieces: the kept encodings of
// unchanged containers are referred to where they lie, and only the bytes
// around them are written afresh. Concatenated, the pieces are exactly
// `pelvox::encode` of the value.
//
// Two piece lists that refer to one kept encoding at the same offset agree
// there without comparing bytes, so comparing or hashing again after an edit
// skips the shared parts. The pieces stay valid while the object lives.
class EncodedPieces {
 public:
  EncodedPieces() = default;
  EncodedPieces(const EncodedPieces&) = delete;
  EncodedPieces& operator=(const EncodedPieces&) = delete;

  // The pieces in order; none is empty.
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  // The length of the whole encoding.
  std::size_t size() const { return size_; }

  // The encoding of the value. Throws as `pelvox::encode` does.
  static std::shared_ptr<const EncodedPieces> of(const ValuePtr& value);
  // One piece holding the given bytes.
  static std::shared_ptr<const EncodedPieces> of(std::shared_ptr<const Bytes> bytes);

 private:
  std::vector<std::string_view> pieces_;
  std::size_t size_ = 0;
  // Owners of the bytes: the bytes written afresh, the value whose containers
  // hold the kept encodings, or a whole encoding given as bytes.
  std::string fresh_;
  ValuePtr value_;
  std::shared_ptr<const Bytes> bytes_;
};

// The number of leading bytes in which two piece lists agree.
std::size_t commonPrefix(const EncodedPieces& a, const EncodedPieces& b);

// True when the two encodings are byte-identical.
inline bool sameEncoding(const EncodedPieces& a, const EncodedPieces& b) {
  return a.size() == b.size() && commonPrefix(a, b) == a.size();
}

// True when the two values' encodings are byte-identical: small values are
// encoded whole, large ones in pieces. Throws as `pelvox::encode` does, for
// `a` first.
bool equalEncodings(const ValuePtr& a, const ValuePtr& b);

// Checks that the value can be encoded, without building the encoding.
// Throws as `pelvox::encode` does.
void checkEncodable(const ValuePtr& value);
// The same for a value that shares subtrees with `checked`, a value that
// passed this check before: a subtree that is the very node `checked` holds
// at the same place is not walked again.
void checkEncodable(const ValuePtr& value, const ValuePtr& checked);

// Hands the key order that the encoder keeps for `source` to `target`, a
// block built with the same keys at the same positions (its values may
// differ). Does nothing when `source` keeps no key order, when `target`
// already keeps something, or when the two differ in size.
void inheritKeyOrder(const UMap& source, const UMap& target);

// True when the encoder keeps the block's key order (for tests).
bool keepsKeyOrder(const UMap& map);

}  // namespace pelvox::internal
