// Media and framing: one media entry per FILE of a multimedia record or of
// an object written in place, renditions of their TRAN lines, and the media
// and framing lines of the persons, families and events that link them.
// Pictures are read only through the caller's reader; crops are turned into
// fractions of the picture's size with integers of any size.
#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <regex>

#include "base/numbers.h"
#include "base/platform_sha256.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"
#include "models/picture_size.h"

namespace pvox_genealogy_service {
namespace {

using boost::multiprecision::cpp_int;

// Writes media entries and the link and framing lines that point to them. mediaLinks() takes the
// OBJE lines of an owner and gets media keys from recordMedia() or inlineMedia(), which create
// entries through mediaEntry() on first use and return the remembered keys afterwards.
// mediaEntry() also stores types, titles and picture sizes under the media key; frame() and
// cropOf() look them up there, so a medium must have its entry before a link to it is framed.
// Entry text and entry order are kept on the converter, apart from the lines returned for the
// owner.
struct Row {
  std::string_view key;
  std::string_view value;
};

// Serves both FORM words and file name endings. Keys must be lower case and without a dot, because
// the lookup text is lower-cased first.
constexpr std::array<Row, 24> kMediaTypes = {{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"txt", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"rtf", "application/rtf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
}};

// Compared with the result of key(), so a new kind must be spelled as key() would give it. Kinds
// outside this list are declared by mediaKind().
constexpr std::array<std::string_view, 16> kMediaKinds = {
    "photo", "document", "certificate", "manuscript", "newspaper", "magazine", "book",  "tombstone",
    "map",   "card",     "film",        "fiche",      "electronic", "audio",   "video", "other"};

// Looked up with the lower-cased _MTYPE, so "Headstone" gives tombstone. A word without a row here
// is used as it stands.
constexpr std::array<Row, 6> kMtypeSynonyms = {{{"portrait", "photo"},
                                                {"photo", "photo"},
                                                {"headstone", "tombstone"},
                                                {"document", "document"},
                                                {"certificate", "certificate"},
                                                {"newspaper", "newspaper"}}};

// The exception list in mediaEntry() repeats these tags. A tag added only here would be written
// both as an identifier and as a marker.
constexpr std::array<std::string_view, 6> kIdentifierTags = {"_OID", "REFN", "RIN", "UID", "EXID", "_UID"};

// An empty result means no match, so no row may have an empty value. Rows with an empty key are
// skipped, which also keeps an empty search text from matching.
std::string_view find(const auto& table, std::string_view key) {
  for (const Row& row : table) {
    if (!row.key.empty() && row.key == key) return row.value;
  }
  return {};
}

std::string lower(std::string_view text) { return base::toLowerFull(text); }

bool isUrl(std::string_view text) {
  const std::string low = lower(text);
  return low.starts_with("http://") || low.starts_with("https://");
}

// A FORM with a slash is taken as a media type already. Otherwise the FORM word is tried, then the
// file ending: "photo.JPG" with no FORM gives image/jpeg. A dot in a folder name does no harm,
// since "b/c" from "a.b/c" matches no row.
std::string mediaTypeOf(std::string_view form, std::string_view file) {
  const std::string f = lower(base::trimView(form));
  if (f.find('/') != std::string::npos) return f;
  if (const std::string_view type = find(kMediaTypes, f); !type.empty()) return std::string(type);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) {
    if (const std::string_view type = find(kMediaTypes, lower(file.substr(dot + 1))); !type.empty()) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::vector<std::string> mediaIdentifiers(const Node& object) {
  std::vector<std::string> rows;
  for (const Node* line : object.children) {
    if (std::find(kIdentifierTags.begin(), kIdentifierTags.end(), line->tag) == kIdentifierTags.end()) continue;
    const std::string value = base::trim(line->value);
    if (value.empty()) continue;
    std::string scheme(line->tag);
    // A REFN of 12 with TYPE "archive" becomes the row | "REFN archive" "12", so that numbers of
    // different kinds under one tag stay apart.
    if (const std::string type = base::trim(line->val("TYPE")); !type.empty()) scheme += " " + type;
    rows.push_back("| " + q(scheme) + " " + q(value));
  }
  return rows;
}

std::optional<std::int64_t> goAtoi(std::string_view text) {
  static const std::regex kWhole("^[+-]?[0-9]+$");
  if (!std::regex_match(text.begin(), text.end(), kWhole)) return std::nullopt;
  // The value is built without a size limit, so the range test below cannot itself overflow. One
  // past the largest 64-bit integer gives nothing instead of wrapping.
  const cpp_int value(std::string(text.starts_with('+') ? text.substr(1) : text));
  if (value > std::numeric_limits<std::int64_t>::max() || value < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return value.convert_to<std::int64_t>();
}

// Gives part / whole as text with at most six decimals, or nothing when it is zero or less. No
// floating point is involved, so the digits do not depend on the platform.
std::optional<std::string> fraction(const cpp_int& part, const cpp_int& whole) {
  if (part <= 0 || whole <= 0) return std::nullopt;
  const cpp_int scaled = part * 1000000;
  cpp_int millionths = scaled / whole;
  const cpp_int remainder = scaled % whole;
  // Rounds half up: for 2 of 3 the quotient is 666666 with remainder 2, and 4 >= 3 raises it to
  // 666667.
  if (remainder * 2 >= whole) ++millionths;
  const cpp_int units = millionths / 1000000;
  std::string digits = cpp_int(millionths % 1000000).str();
  // Restores the leading zeros that the integer lost: 1 of 20 is 50000 millionths, padded to
  // 050000, and so gives 0.05 and not 0.5.
  digits.insert(0, 6 - digits.size(), '0');
  std::string text = units.str() + "." + digits;
  while (text.back() == '0') text.pop_back();
  // The point stops the loop that strips zeros, so 10.000000 becomes 10 and keeps the zero of its
  // whole part.
  if (text.back() == '.') text.pop_back();
  // A part below half a millionth rounds to zero and is left out like a true zero.
  if (text == "0") return std::nullopt;
  return text;
}

}  // namespace

// Gives the bytes of a media file, or nothing when there is no reader, the path is empty or a web
// address, or the reader fails.
std::optional<std::string> Conv::readMediaFile(std::string_view path) {
  if (!readMedia || path.empty() || isUrl(path)) return std::nullopt;
  std::string resolved(path);
  std::replace(resolved.begin(), resolved.end(), '\\', '/');
  static const std::regex kDrive("^[A-Za-z]:/");
  const bool absolute = resolved.starts_with("//") || resolved.starts_with('/') || std::regex_search(resolved, kDrive);
  // Relative paths start from the folder of the converted file: with fileName
  // "C:\trees\family.ged", the path "img\a.jpg" becomes "C:/trees/img/a.jpg".
  if (!absolute) {
    std::string folder = fileName;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::size_t slash = folder.rfind('/');
    resolved = (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + resolved;
  }
  // An exception from the caller's reader is treated as a missing file, so one unreadable picture
  // does not end the conversion.
  try {
    return readMedia(resolved);
  } catch (...) {
    return std::nullopt;
  }
}

void Conv::carryFile(std::string& out, std::string_view mediaKey, std::string_view path) {
  const std::optional<std::string> bytes = readMediaFile(path);
  if (!bytes) {
    // Web addresses are never fetched, so they do not count as missing.
    if (!isUrl(path)) count("media-missing");
    return;
  }
  if (const std::optional<picture_size::PictureSize> size = picture_size::pictureSizeOf(*bytes)) {
    // Sizes are stored height first, here and in declaredSizes; cropOf() relies on that order.
    pictureSizes.insertOrAssign(std::string(mediaKey), {size->height, size->width});
  }
  out += "      digest #sha256:" + base::sha256Hex(*bytes) + "\n";
  count("media-read");
  if (embedMedia) {
    out += "      bytes ~hex:" + base::toHex(*bytes) + "\n";
    count("media-embedded");
  }
}

std::string Conv::mediaKind(std::string_view kindText) {
  const std::string kind = key(kindText);
  if (std::find(kMediaKinds.begin(), kMediaKinds.end(), kind) != kMediaKinds.end()) return kind;
  // An empty text is simply "other", with nothing to declare. An unlisted one such as "Photo
  // Album" becomes photo-album and is declared with "other" as its fallback.
  if (kind.empty()) return "other";
  declare("media-kinds", kind,
          "from a GEDCOM media type " + goQuote(kindText) +
              ". The converter has no synonym for it and does not guess what it means",
          "other");
  return kind;
}

// Writes the entry for one FILE line, then one for each of its TRAN lines. An empty recordKey
// means the object was written in place. The media key must come from freeMediaKey(), since
// storing the entry would replace one already held under that key.
void Conv::mediaEntry(std::string_view mediaKey, const Node& object, const Node& file, std::string_view recordKey,
                      bool firstOfRecord) {
  const std::string fileText = base::trim(file.value);
  const Node* form = file.first("FORM");
  const bool ownForm = form != nullptr;
  // The FORM under the FILE line wins; the one under the object is only a fallback.
  if (!form) form = object.first("FORM");
  std::string formText;
  std::string kindText;
  bool kindFromMtype = false;
  if (form) {
    formText = base::trim(form->value);
    kindText = base::trim(firstNonEmpty({form->val("TYPE"), form->val("MEDI")}));
    const std::string mtype = lower(base::trimView(form->val("_MTYPE")));
    const std::string kindKey = key(kindText);
    // _MTYPE is consulted only when TYPE or MEDI names no known kind. With TYPE "scan" and _MTYPE
    // "Portrait" the kind becomes photo.
    if (!mtype.empty() && std::find(kMediaKinds.begin(), kMediaKinds.end(), kindKey) == kMediaKinds.end()) {
      const std::string_view synonym = find(kMtypeSynonyms, mtype);
      kindText = synonym.empty() ? mtype : std::string(synonym);
      kindFromMtype = true;
    }
    const std::optional<std::int64_t> width = goAtoi(base::trimView(form->val("_WDTH")));
    const std::optional<std::int64_t> height = goAtoi(base::trimView(form->val("_HGHT")));
    // The size stated in the file is kept for crops of pictures that cannot be measured. Both
    // sides must be positive, because cropOf() divides by them.
    if (width && height && *width > 0 && *height > 0) {
      declaredSizes.insertOrAssign(std::string(mediaKey), {*height, *width});
    }
  }
  const std::string title = base::trim(firstNonEmpty({file.val("TITL"), object.val("TITL")}));
  const std::string mediaType = mediaTypeOf(formText, fileText);
  mediaTypes.insertOrAssign(std::string(mediaKey), mediaType);
  mediaTitles.insertOrAssign(std::string(mediaKey), title);

  const bool inPlace = recordKey.empty();
  std::string entry = "    " + keyText(mediaKey) + " {\n";
  entry += "      media-type " + q(mediaType) + "\n";
  // Keeps the original wording when it differs by more than case: FORM "JPG" is written beside
  // image/jpeg, while "image/JPEG" is not.
  if (!formText.empty() && lower(formText) != lower(mediaType)) entry += "      as-recorded " + q(formText) + "\n";
  if (!fileText.empty()) {
    entry += "      file " + q(fileText) + "\n";
    carryFile(entry, mediaKey, fileText);
  } else {
    count("media-located-by-identity");
  }
  const std::vector<std::string> identifiers = mediaIdentifiers(object);
  // Identifiers belong to the whole object, so a record writes them with its first file. A later
  // file without a name gets them too, because nothing else locates it.
  if (!identifiers.empty() && (inPlace || firstOfRecord || fileText.empty())) {
    std::string joined;
    for (const std::string& row : identifiers) joined += (joined.empty() ? "" : ", ") + row;
    entry += "      identifiers [ | scheme value, " + joined + " ]\n";
  }
  if (!kindText.empty()) entry += "      kind " + symbolText(mediaKind(kindText)) + "\n";
  if (!title.empty()) entry += "      title " + q(title) + "\n";
  if (const std::string description = base::trim(object.val("_DSCR")); !description.empty()) {
    entry += "      description " + q(description) + "\n";
  }
  entry += sensitivity(object, "      ");
  if (!inPlace) entry += "      of-record -> @record/" + std::string(recordKey) + "\n";

  std::vector<std::string> items;
  // Notes and unmapped lines of the object are written once, with its first file, and not repeated
  // for the others.
  if (inPlace || firstOfRecord) {
    items.push_back(notesOf(object));
    std::vector<std::string_view> except = {"FILE", "FORM", "TITL", "NOTE", "SNOTE", "CHAN", "RESN",
                                            "_DSCR", "_OID", "REFN", "RIN",  "UID",   "EXID", "_UID"};
    // On an object in place these lines describe the link and are read by frame(). On a record no
    // link reads them, so there they stay as markers.
    if (inPlace) except.insert(except.end(), {"CROP", "_CROP", "_PRIM"});
    for (std::string& marker : markersExcept(object, except)) items.push_back(std::move(marker));
  }
  for (std::string& marker : markersUnder(file, "FILE.", {"FORM", "TITL", "TRAN"})) items.push_back(std::move(marker));
  if (ownForm && form != object.first("FORM")) {
    std::vector<std::string_view> except = {"MEDI"};
    // When the kind was taken from _MTYPE, the text of TYPE appears nowhere else in the entry, so
    // it is kept as a marker.
    if (!kindFromMtype) except.push_back("TYPE");
    for (std::string& marker : markersUnder(*form, "FILE.FORM.", except)) items.push_back(std::move(marker));
  }
  if (const std::string note = joinNotes({items}); !note.empty()) entry += "      note " + q(note) + "\n";
  entry += "    }\n";
  // The text is stored before any rendition key is asked for, since freeMediaKey() sees only
  // stored keys.
  mediaEntries.insertOrAssign(std::string(mediaKey), std::move(entry));
  mediaOrder.emplace_back(mediaKey);
  count("media");

  std::int64_t rendition = 0;
  for (const Node* tran : file.children) {
    if (tran->tag != "TRAN") continue;
    handledTags.insertOrAssign("TRAN", true);
    // Renditions are numbered from 1 within their file, as in m1-tran-1. Their keys are not
    // returned to the callers, so owners link to the main file only.
    const std::string tranKey = freeMediaKey(std::string(mediaKey) + "-tran-" + base::formatInt(++rendition));
    const std::string tranFile = base::trim(tran->value);
    std::string text = "    " + keyText(tranKey) + " {\n";
    text += "      media-type " + q(mediaTypeOf(tran->val("FORM"), tranFile)) + "\n";
    text += "      file " + q(tranFile) + "\n";
    carryFile(text, tranKey, tranFile);
    text += "      rendition-of -> @media/" + std::string(mediaKey) + "\n";
    text += "    }\n";
    mediaEntries.insertOrAssign(tranKey, std::move(text));
    mediaOrder.push_back(tranKey);
    count("media-renditions");
  }
}

// A record with key m1 and two files takes m1-2 for the second. If another record's own key is
// m1-2, its first file then gets m1-2-x.
std::string Conv::freeMediaKey(std::string key) const {
  // Every media key is written into `mediaEntries` as soon as it is given.
  while (mediaEntries.contains(key)) key += "-x";
  return key;
}

// The entries are made on the first call for a record; later calls return the remembered keys, so
// many owners can link one record without repeating it.
std::vector<std::string> Conv::recordMedia(std::string_view xref) {
  if (const std::vector<std::string>* known = mediaKeysOfRecord.find(xref)) return *known;
  const Node* const* found = mediaRecords.find(xref);
  if (!found) return {};
  const Node& object = **found;
  mediaRecordOrder.emplace_back(xref);
  // Multimedia records share the record keys of persons and families, and
  // each takes a key of its own: a person or family with the same xref keeps
  // its key (and stays the record that pointers with that xref name).
  const std::string recordKey = recordKeyFor(xref, RecordKind::kMedia);
  // Grows in step with mediaRecordOrder, so the same position in both lists means the same record.
  mediaRecordKeys.push_back(recordKey);
  const bool hasIdentifiers = !mediaIdentifiers(object).empty();
  std::vector<std::string> keys;
  for (const Node* file : object.children) {
    if (file->tag != "FILE") continue;
    // A FILE without a name is still worth an entry when the object has identifiers to find it by.
    if (base::trimView(file->value).empty() && !hasIdentifiers) {
      count("media-with-no-file");
      continue;
    }
    std::string mediaKey =
        freeMediaKey(keys.empty() ? recordKey : recordKey + "-" + base::formatInt(keys.size() + 1));
    mediaEntry(mediaKey, object, *file, recordKey, keys.empty());
    keys.push_back(std::move(mediaKey));
  }
  if (keys.empty()) count("media-with-no-file");
  // An empty list is remembered as well, so further links to the record do not count its lack of
  // files again.
  mediaKeysOfRecord.insertOrAssign(std::string(xref), keys);
  return keys;
}

std::vector<std::string> Conv::inlineMedia(const Node& object) {
  std::vector<std::string> keys;
  for (const Node* file : object.children) {
    if (file->tag != "FILE") continue;
    if (base::trimView(file->value).empty()) {
      count("media-with-no-file");
      continue;
    }
    const Node* fileForm = file->first("FORM");
    const Node* objectForm = object.first("FORM");
    // Objects in place have no xref, so file, forms and titles together stand for one. The
    // separator byte keeps neighbouring fields from running together, as "ab" + "c" and "a" + "bc"
    // otherwise would.
    const std::string identity = std::string(file->value) + '\x01' + std::string(fileForm ? fileForm->value : "") + '\x01' +
                                 std::string(objectForm ? objectForm->value : "") + '\x01' +
                                 std::string(file->val("TITL")) + '\x01' + std::string(object.val("TITL"));
    if (const std::string* known = inlineMediaKeys.find(identity)) {
      keys.push_back(*known);
      continue;
    }
    // Numbers follow the count of distinct objects so far, so a repeated object uses up no number.
    std::string mediaKey = freeMediaKey("media-" + base::formatInt(inlineMediaKeys.size() + 1));
    inlineMediaKeys.insertOrAssign(identity, mediaKey);
    mediaEntry(mediaKey, object, *file, "", false);
    keys.push_back(std::move(mediaKey));
  }
  if (keys.empty()) count("media-with-no-file");
  return keys;
}

// Turns a pixel rectangle into the share cut off at each side. In a picture 400 wide and 200 high,
// left 100, top 50 and width 200 with no height give "left 0.25, top 0.25, right 0.25": the height
// becomes 150, nothing is cut at the bottom, and that side is left out.
std::optional<std::string> Conv::cropOf(const Node& crop, std::string_view mediaKey,
                                        const std::array<std::string_view, 4>& fields) {
  const std::pair<std::int64_t, std::int64_t>* size = pictureSizes.find(mediaKey);
  // The size measured from the picture itself is preferred to the one the file declares.
  if (!size) size = declaredSizes.find(mediaKey);
  if (!size) {
    count("media-crops-unmeasured");
    return std::nullopt;
  }
  const cpp_int pictureHeight = size->first;
  const cpp_int pictureWidth = size->second;
  const auto origin = [&](std::string_view tag) -> std::optional<cpp_int> {
    const std::string_view text = base::trimView(crop.val(tag));
    // A missing origin means the edge of the picture, while an unreadable one yields nothing and
    // makes the check below refuse the whole crop.
    if (text.empty()) return cpp_int(0);
    const std::optional<std::int64_t> n = goAtoi(text);
    return n ? std::optional<cpp_int>(*n) : std::nullopt;
  };
  const auto extent = [&](const std::optional<cpp_int>& start, std::string_view tag,
                          const cpp_int& whole) -> std::optional<cpp_int> {
    if (!start) return std::nullopt;
    const std::string_view text = base::trimView(crop.val(tag));
    // A missing extent reaches to the far edge. If the origin lies on or past that edge, the
    // result is zero or negative and is refused below.
    if (text.empty()) return whole - *start;
    const std::optional<std::int64_t> n = goAtoi(text);
    return n ? std::optional<cpp_int>(*n) : std::nullopt;
  };
  const std::optional<cpp_int> left = origin(fields[0]);
  const std::optional<cpp_int> top = origin(fields[1]);
  const std::optional<cpp_int> width = extent(left, fields[2], pictureWidth);
  const std::optional<cpp_int> height = extent(top, fields[3], pictureHeight);
  // The sums are of unlimited size, so two huge coordinates cannot wrap around and pass as lying
  // inside the picture.
  if (!left || !top || !width || !height || *left < 0 || *top < 0 || *width <= 0 || *height <= 0 ||
      *left + *width > pictureWidth || *top + *height > pictureHeight) {
    count("media-crops-beyond-the-picture");
    return std::nullopt;
  }
  std::string text;
  const auto part = [&](std::string_view name, const cpp_int& value, const cpp_int& whole) {
    if (const std::optional<std::string> f = fraction(value, whole)) {
      text += (text.empty() ? "" : ", ") + std::string(name) + " " + *f;
    }
  };
  part("left", *left, pictureWidth);
  part("top", *top, pictureHeight);
  part("right", pictureWidth - *left - *width, pictureWidth);
  part("bottom", pictureHeight - *top - *height, pictureHeight);
  count("media-crops");
  // The text is empty when the rectangle covers the whole picture; frame() then writes no crop.
  return text;
}

// Gathers what one link says about its media: crop, title and whether it is the primary one. keys
// must not be empty, as its first element is the default target.
Conv::Frame Conv::frame(const Node& link, const std::vector<std::string>& keys, bool namesRecord) {
  Frame out;
  out.key = keys.front();
  const Node* crop = link.first("CROP");
  std::array<std::string_view, 4> fields = {"LEFT", "TOP", "WIDTH", "HEIGHT"};
  if (!crop) {
    crop = link.first("_CROP");
    fields = {"_LEFT", "_TOP", "_WDTH", "_HGHT"};
    if (crop) handledTags.insertOrAssign("_TYPE", true);
  }
  if (crop) {
    // A record may hold several files, so the crop goes to the first one that is a pixel image.
    // SVG is passed over, and without any match the first key stays.
    for (const std::string& k : keys) {
      const std::string* type = mediaTypes.find(k);
      if (type && type->starts_with("image/") && *type != "image/svg+xml") {
        out.key = k;
        break;
      }
    }
    if (const std::optional<std::string> text = cropOf(*crop, out.key, fields); text && !text->empty()) {
      out.parts.push_back("crop { " + *text + " }");
    }
  }
  if (namesRecord) {
    const std::string title = base::trim(link.val("TITL"));
    const std::string* own = mediaTitles.find(out.key);
    // A title on the link is written only where it differs from the medium's own, so the same
    // title is not stated twice.
    if (!title.empty() && (!own || *own != title)) out.parts.push_back("title " + q(title));
  }
  out.primary = base::toUpperFull(base::trimView(link.val("_PRIM"))) == "Y";
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> Conv::mediaLinks(const Node& owner) {
  return mediaLinks(owner, nullptr);
}

// Returns the links and the framing rows of an owner, with the primary medium first in both. When
// frames is given, it receives the same frames in the same order as the rows.
std::pair<std::vector<std::string>, std::vector<std::string>> Conv::mediaLinks(const Node& owner,
                                                                               std::vector<Frame>* frames) {
  std::vector<std::string> links;
  std::vector<std::string> rows;
  std::vector<std::string> framed;
  std::string primary;
  for (const Node* link : owner.children) {
    if (link->tag != "OBJE") continue;
    read("OBJE");
    const std::string value = base::trim(link->value);
    std::vector<std::string> keys;
    const bool namesRecord = value.starts_with('@');
    if (namesRecord) {
      if (!mediaRecords.contains(value)) {
        count("dangling-media");
        continue;
      }
      keys = recordMedia(value);
    } else {
      keys = inlineMedia(*link);
    }
    for (const std::string& k : keys) links.push_back("-> @media/" + k);
    if (keys.empty()) continue;
    Frame f = frame(*link, keys, namesRecord);
    // Only the first primary counts. A later one loses the mark, but its crop or title can still
    // be written as an ordinary row.
    if (f.primary && !primary.empty()) {
      count("media-primaries-beyond-the-first");
      f.primary = false;
    }
    if (f.parts.empty() && !f.primary) continue;
    // A medium gets one framing row per owner, the first that has something to say.
    if (std::find(framed.begin(), framed.end(), f.key) != framed.end()) {
      count("media-frames-beyond-the-first");
      continue;
    }
    framed.push_back(f.key);
    if (f.primary) {
      f.parts.push_back("primary true");
      primary = f.key;
    }
    std::string row = "{ of -> @media/" + f.key;
    for (const std::string& part : f.parts) row += ", " + part;
    row += " }";
    if (f.primary) {
      rows.insert(rows.begin(), std::move(row));
      // Inserted at the same place as the row, so that both lists stay aligned.
      if (frames) frames->insert(frames->begin(), std::move(f));
    } else {
      rows.push_back(std::move(row));
      if (frames) frames->push_back(std::move(f));
    }
  }
  if (!primary.empty()) {
    const auto first = std::find(links.begin(), links.end(), "-> @media/" + primary);
    // Moves the primary link to the front and keeps the order of the rest: a, b, c with c primary
    // becomes c, a, b.
    if (first != links.end()) std::rotate(links.begin(), first, first + 1);
  }
  return {std::move(links), std::move(rows)};
}

// Beyond writing the lines, this creates the entries of media not met before, through
// mediaLinks().
void Conv::writeMedia(std::string& out, const Node& owner, std::string_view indent) {
  const auto [links, rows] = mediaLinks(owner);
  const auto list = [&](std::string_view name, const std::vector<std::string>& items) {
    // An empty list writes no line at all, so an owner without media leaves the output unchanged.
    if (items.empty()) return;
    out += std::string(indent) + std::string(name) + " [ ";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    out += " ]\n";
  };
  list("media", links);
  list("framing", rows);
}

}  // namespace pvox_genealogy_service
