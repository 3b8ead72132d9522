#pragma once
// Recognising a media file by its first bytes. Bytes that a document or a
// server would receive from a path outside the tree's own folder must carry one
// of these signatures, so that a received file cannot make the program embed
// or upload an arbitrary local file (a key, a password store, a text).
#include <optional>
#include <string_view>

namespace base {

// The media type whose signature the bytes start with, or nothing. Known:
// JPEG, PNG, GIF, WebP, BMP, TIFF, HEIC/HEIF, PDF, WAV, MP3 (ID3 tag or an
// MPEG audio frame), MP4/M4A/QuickTime ("ftyp" box), Ogg, AVI, RTF and the
// compound-file form of Word documents. Text formats (plain text, HTML, SVG)
// have no signature and are never recognised.
std::optional<std::string_view> knownMediaSignature(std::string_view bytes);

}  // namespace base
