/*
 * Recognises a media type from the first bytes of a file, without looking at its name. The tests
 * run in order and the first match wins; nullopt means that none fitted.
 */
#include "base/media_signature.h"

namespace base {

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

bool hasAt(std::string_view bytes, std::size_t at, std::string_view what) {
  return bytes.size() >= at + what.size() && bytes.substr(at, what.size()) == what;
}

}  // namespace

std::optional<std::string_view> knownMediaSignature(std::string_view b) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full literal length, which matters for the TIFF marks below: as C
  // strings they would end at their zero byte.
  if (startsWith(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (startsWith(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (startsWith(b, "GIF87a"sv) || startsWith(b, "GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF chunk size, so the kind is read at offset 8.
  if (startsWith(b, "RIFF"sv) && hasAt(b, 8, "WEBP"sv)) return "image/webp";
  if (startsWith(b, "RIFF"sv) && hasAt(b, 8, "WAVE"sv)) return "audio/wav";
  if (startsWith(b, "RIFF"sv) && hasAt(b, 8, "AVI "sv)) return "video/x-msvideo";
  if (startsWith(b, "BM"sv) && b.size() >= 14) return "image/bmp";
  if (startsWith(b, "II*\0"sv) || startsWith(b, "MM\0*"sv)) return "image/tiff";
  if (hasAt(b, 4, "ftyp"sv) && b.size() >= 12) {
    const std::string_view brand = b.substr(8, 4);
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc") {
      return "image/heic";
    }
    if (brand == "M4A ") return "audio/mp4";
    if (brand == "qt  ") return "video/quicktime";
    // An "ftyp" box with a brand not listed above is taken as MP4 video.
    return "video/mp4";
  }
  if (startsWith(b, "%PDF-"sv)) return "application/pdf";
  if (startsWith(b, "ID3"sv) && b.size() >= 10) return "audio/mpeg";
  // The casts matter where char is signed, as 0xFF would compare as -1. FF FB 90 passes; FF F1,
  // which starts AAC audio, has zero layer bits and does not.
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0 &&
      (static_cast<unsigned char>(b[1]) & 0x06) != 0 && (static_cast<unsigned char>(b[2]) & 0xF0) != 0xF0) {
    return "audio/mpeg";  // an MPEG audio frame header (layer set, bit rate not "bad")
  }
  if (startsWith(b, "OggS"sv)) return "audio/ogg";
  if (startsWith(b, "{\\rtf"sv)) return "application/rtf";
  if (startsWith(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return "application/msword";
  return std::nullopt;
}

}  // namespace base
