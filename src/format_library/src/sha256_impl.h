#pragma once
// Library-internal parts of the value digest, reachable by the library's tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pelvox/model.h"

namespace pelvox::internal {

// Encodings at least this long go through the digest cache.
inline constexpr std::size_t kDigestCacheThreshold = 1048576;
// The cache keeps a hash state at every multiple of this many bytes.
inline constexpr std::size_t kDigestCheckpointSpacing = 65536;

// The SHA-256 of an encoding, through the digest cache when it is long
// enough. The cache keeps the encoding itself, by shared handle.
Bytes digestOfEncoding(std::shared_ptr<const Bytes> encoding);

class EncodedPieces;

// The same for an encoding in pieces; a repeat or an edit of the last large
// encoding compares the two piece by piece, skipping the pieces both share.
// `pelvox::valueDigest` goes this way without joining the pieces.
Bytes digestOfPieces(std::shared_ptr<const EncodedPieces> encoding);

// Makes every SHA-256 in this process use the portable compression (true) or
// the fastest the processor offers (false). For tests.
void useOnlyPortableSha256(bool portable);

// The number of leading bytes in which `a` and `b` agree.
std::size_t commonPrefix(std::string_view a, std::string_view b);

// How many bytes the digest cache has hashed since the program started; a
// test reads it before and after a digest to see how much was hashed again.
std::uint64_t digestCacheHashedBytes();

}  // namespace pelvox::internal
