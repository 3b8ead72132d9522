/*
 * Tells a picture's media type, turns references into file paths and derives names for stored
 * pictures. It works on the strings it is given: no function here opens a file or keeps state
 * between calls. serverReference chains the others, cleaning the name with sanitisedName, cutting
 * it with stemOf and taking the extension from extensionForType, with the digest coming from
 * GedcomMedia.
 */
#include "models/media_storage.h"

#include <filesystem>

#include "base/text.h"
#include "models/gedcom_media.h"

namespace media_storage {

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// Changes A to Z only, whatever the locale, so the bytes of a UTF-8 name outside ASCII stay as
// they are.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> pictureMediaType(std::string_view bytes, std::string_view fileName) {
  using namespace std::string_view_literals;
  // The signatures come before the name, so PNG bytes named "a.jpg" give "image/png".
  if (startsWith(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (startsWith(bytes, "\x89PNG"sv)) return "image/png";
  if (startsWith(bytes, "GIF8"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF length and are skipped. Other RIFF data, such as WAV, falls through
  // to the name.
  if (startsWith(bytes, "RIFF"sv) && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
  const std::string name = asciiLower(fileName);
  if (endsWith(name, ".jpg") || endsWith(name, ".jpeg")) return "image/jpeg";
  if (endsWith(name, ".png")) return "image/png";
  if (endsWith(name, ".gif")) return "image/gif";
  if (endsWith(name, ".webp")) return "image/webp";
  return std::nullopt;
}

std::string resolveMediaPath(std::string_view reference, const std::optional<std::string>& folder) {
  std::string path(reference);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (folder && !std::filesystem::path(path).is_absolute()) {
    return (std::filesystem::path(*folder) / path).string();
  }
  return path;
}

std::string sanitisedName(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::size_t slash = slashed.rfind('/');
  // Trimming comes before the tests below, so " .. " also becomes "image", as does "photos/" with
  // its empty last element.
  std::string last = base::trim(slash == std::string::npos ? slashed : slashed.substr(slash + 1));
  if (last.empty() || last == "." || last == "..") return "image";
  return last;
}

std::string stemOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and ".gz"; ".png" is all stem.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

std::optional<std::string> extensionForType(std::string_view mediaType) {
  if (mediaType == "image/jpeg") return "jpg";
  if (mediaType == "image/png") return "png";
  if (mediaType == "image/gif") return "gif";
  if (mediaType == "image/webp") return "webp";
  return std::nullopt;
}

std::string serverReference(std::string_view bytes, std::string_view fileName, std::string_view mediaType) {
  const std::string digest = GedcomMedia::digestOf(bytes);  // "sha256:" + 64 hex digits
  const std::string hex = digest.substr(std::string_view("sha256:").size(), 12);
  // Trimmed again because "photo .jpg" leaves the stem "photo " once its extension is cut.
  std::string stem = base::trim(stemOf(sanitisedName(fileName)));
  if (stem.empty()) stem = "image";
  // The extension follows the type, not the name: "scan.png" sent as "image/jpeg" ends in
  // "-scan.jpg", and an unknown type ends in ".bin".
  return "media/" + hex + "-" + stem + "." + extensionForType(mediaType).value_or("bin");
}

}  // namespace media_storage
