#pragma once
// The pure half of the picture stores: a picture's media type from its bytes
// or its name, a picture reference as a file path, and the names the stores
// give imported pictures. The stores themselves (files, uploads) live in the
// Qt layer (app/platform/media_storage.h).
#include <optional>
#include <string>
#include <string_view>

namespace media_storage {

// By the first bytes when they are long enough to hold a signature (FF D8 FF
// JPEG, 89 50 4E 47 PNG, "GIF8" GIF, "RIFF" with "WEBP" from the ninth byte
// WebP), else by the name's extension, lower-cased (.jpg/.jpeg, .png, .gif,
// .webp), else nothing.
std::optional<std::string> pictureMediaType(std::string_view bytes, std::string_view fileName);

// The reference with every backslash made a slash; joined to `folder` when one
// is given and the reference is not an absolute path.
std::string resolveMediaPath(std::string_view reference, const std::optional<std::string>& folder);

// The last path element of `name` (backslashes read as slashes), trimmed;
// "image" when that is empty, "." or "..".
std::string sanitisedName(std::string_view name);

// The name without its extension (from the last "."), and the extension with
// its dot ("" when there is none). A leading dot alone is not an extension.
std::string stemOf(std::string_view name);
std::string extensionOf(std::string_view name);

// "jpg", "png", "gif" or "webp" for the four picture types; nothing otherwise.
std::optional<std::string> extensionForType(std::string_view mediaType);

// The reference a picture uploaded to the server takes: "media/", the first 12
// hexadecimal digits of the bytes' SHA-256, "-", the stem of the sanitised
// name, "." and the type's extension.
std::string serverReference(std::string_view bytes, std::string_view fileName, std::string_view mediaType);

}  // namespace media_storage
