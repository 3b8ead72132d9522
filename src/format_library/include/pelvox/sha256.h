#pragma once
// The library's own streaming SHA-256 (FIPS 180-4) and the value digest: the
// SHA-256 of a value's canonical CBOR encoding. Files and texts elsewhere are
// hashed with the platform's SHA-256 (base/platform_sha256.h); value digests
// always go through this one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelvox/model.h"

namespace pelvox {

// One running SHA-256 computation. Copies share nothing.
class Sha256 {
 public:
  // A fresh state: the initial hash values, nothing added.
  Sha256();

  // An independent state equal to this one.
  Sha256 copy() const { return *this; }

  // Adds bytes[start, end); `end` defaults to the length of `bytes`.
  // Throws std::out_of_range when the range does not lie inside `bytes`.
  void add(std::string_view bytes, std::size_t start = 0, std::size_t end = std::string_view::npos);

  // The 32-byte digest of everything added so far. The state is left as it
  // was, so more bytes may be added afterwards and the message goes on.
  Bytes close() const;

 private:
  std::array<std::uint32_t, 8> words_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t waiting_ = 0;   // bytes waiting in `buffer_`, 0 to 63
  std::uint64_t total_ = 0;   // bytes added in all
};

namespace sha256 {

// The 32-byte SHA-256 of a byte string.
Bytes sha256(std::string_view bytes);

}  // namespace sha256

// The SHA-256 of the value's canonical encoding (`pelvox::encode`), 32 bytes.
// Fails only as the encoder fails, with its PelvoxException.
//
// Encodings of 1 MiB or more go through a cache of two entries that keeps the
// hash state at every 64 KiB boundary of the last two such encodings, so
// digesting an edited large document hashes again only from the last boundary
// before the first changed byte, and a repeat of either encoding (a diff of
// the edited value against the one it replaced) hashes nothing. The encoding
// is never joined into one buffer: the cache keeps it as pieces that refer to
// the encodings kept by the value's containers, and holds the last two large
// values digested so that those stay alive. The cache is shared by
// all threads and guarded by a lock; it never changes a result.
Bytes valueDigest(const ValuePtr& value);

}  // namespace pelvox
