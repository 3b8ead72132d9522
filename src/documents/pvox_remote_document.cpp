/*
 * Turns document values into forms for storage: a patch text between two values, a hex digest, and
 * a document split from its embedded pictures. The split parses the text, collects one set of
 * patch operations over the subject's media block, applies them in a single edit and formats the
 * result. Bytes taken out of the text are returned beside it as carried pictures.
 */
#include "documents/pvox_remote_document.h"

#include <optional>

#include "gate/pvox_gate.h"
#include "models/gedcom_media.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "pelvox/sha256.h"

namespace pvox_remote_document {

namespace {

using pelvox::as;
using pelvox::ValuePtr;

// An annotated value's inner value, through every annotation.
const pelvox::UValue* bare(const ValuePtr& value) {
  // The result is a raw pointer that owns nothing, so the value must outlive its use.
  const pelvox::UValue* v = value.get();
  while (const auto* annotated = as<pelvox::UAnnotated>(v)) v = annotated->value().get();
  return v;
}

const pelvox::UMap* mapOf(const ValuePtr& value) { return as<pelvox::UMap>(bare(value)); }

// The value of the first entry with that key, as stored; null when the value
// is no block or has no such entry.
ValuePtr field(const ValuePtr& value, std::string_view key) {
  const pelvox::UMap* map = mapOf(value);
  return map != nullptr ? map->get(key) : nullptr;
}

// A path segment that holds any key: quoted, backslashes doubled and quotes escaped.
std::string quotedKey(std::string_view key) {
  // Quoting keeps a key with a dot in it as one segment: a.b becomes "a.b".
  std::string out;
  out.reserve(key.size() + 2);
  out += '"';
  for (const char c : key) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string patchTextBetween(const pelvox::ValuePtr& from, const pelvox::ValuePtr& to) {
  return pelvox::formatDocument(pelvox::diffValues(from, to).toDocument());
}

std::string digestHex(const pelvox::ValuePtr& value) { return hexOf(pelvox::valueDigest(value)); }

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Plain char may be signed, and a negative value would index outside the digits. Byte 0xA7
    // gives 'a' from the high half and '7' from the low.
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

DetachedDocument detachMedia(std::string text, const std::function<bool(std::string_view mediaType)>& storable) {
  const pelvox::PelvoxDocument document = pelvox::parse(text);
  const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(document.body);
  const pelvox::UMap* media = subject ? mapOf(field(subject->value, "media")) : nullptr;
  // Without a media block the text goes back byte for byte, not reformatted.
  if (media == nullptr) return DetachedDocument{std::move(text), {}};

  const std::string mediaPath = quotedKey(subject->key.text()) + "." + quotedKey("media") + ".";
  std::vector<pelvox::PatchOperation> operations;
  std::vector<CarriedPicture> pictures;
  for (const pelvox::MapEntry& entry : media->entries()) {
    const pelvox::UMap* item = mapOf(entry.value);
    if (item == nullptr) continue;
    // Kept with its annotations, because the drop operation below is given the value as stored.
    const ValuePtr storedBytes = item->get("bytes");
    const auto* bytes = as<pelvox::UBytes>(bare(storedBytes));
    const auto* digest = as<pelvox::UHash>(bare(item->get("digest")));
    // The digest identifies the carried picture, so an entry without one keeps its bytes in the
    // document.
    if (bytes == nullptr || digest == nullptr) continue;
    const auto* typeText = as<pelvox::UText>(bare(item->get("media-type")));
    const std::string mediaType = typeText != nullptr ? typeText->text() : "application/octet-stream";
    if (!storable(mediaType)) continue;

    const std::string& key = entry.key.text();
    // For key p1 and a type with no known extension this gives "p1.bin".
    const std::string fileName = key + "." + std::string(GedcomMedia::extensionOfType(mediaType).value_or("bin"));
    const std::string entryPath = mediaPath + quotedKey(key);
    operations.emplace_back("drop", entryPath + "." + quotedKey("bytes"), storedBytes);
    // An entry that already names a file keeps that path, while the carried picture still gets the
    // name made from the key.
    if (!item->indexOf("file")) {
      operations.emplace_back("add", entryPath + "." + quotedKey("file"), nullptr,
                              pelvox::mk<pelvox::UText>("media/" + fileName));
    }
    pictures.push_back(
        CarriedPicture{digest->algorithm() + ":" + hexOf(digest->digest()), mediaType, bytes->bytes(), fileName});
  }
  // Operations and pictures grow together, so no operations also means no pictures.
  if (operations.empty()) return DetachedDocument{std::move(text), {}};
  const ValuePtr body = pelvox::editValues(document.body, operations, "detach media for storage").value;
  return DetachedDocument{pelvox::formatDocument(pelvox::PelvoxDocument{document.header, body}), std::move(pictures)};
}

}  // namespace pvox_remote_document
