// Any bytes given to the pictures' own readers: the header size reader, the
// media signature check and the picture type of an import. None of them
// fails; a size they give is positive; a type they give has its extension and
// is one a signature or the name names; and what the bytes begin with
// decides the answer whatever follows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/media_signature.h"
#include "models/media_storage.h"
#include "models/picture_size.h"

namespace {

[[noreturn]] void broken(const char* law) {
  std::fprintf(stderr, "broken: %s\n", law);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte says how much of the rest is a file name (at most 32 bytes).
  const std::size_t nameLength = size ? (data[0] % 33) : 0;
  const std::string_view rest = size ? input.substr(1) : input;
  const std::string_view name = rest.substr(0, nameLength < rest.size() ? nameLength : rest.size());
  const std::string_view bytes = rest.substr(name.size());

  if (const auto found = picture_size::pictureSizeOf(bytes)) {
    if (found->width <= 0 || found->height <= 0) broken("a picture size is positive");
  }
  if (picture_size::pictureSizeOf(std::nullopt)) broken("no bytes have no size");

  const std::optional<std::string_view> signature = base::knownMediaSignature(bytes);
  if (signature && signature->empty()) broken("a signature names its type");

  const std::optional<std::string> type = media_storage::pictureMediaType(bytes, name);
  if (type && !media_storage::extensionForType(*type)) broken("a picture type has an extension");
  // Bytes that begin with a picture signature are that picture, whatever the name says.
  const std::optional<std::string> byBytes = media_storage::pictureMediaType(bytes, "");
  if (byBytes && media_storage::pictureMediaType(bytes, name) != byBytes) broken("the bytes decide before the name");
  // What follows the header does not change the type.
  if (byBytes && media_storage::pictureMediaType(std::string(bytes) + "trailing", "") != byBytes) {
    broken("bytes after the signature change nothing");
  }
  return 0;
}
