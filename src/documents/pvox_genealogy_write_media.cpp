// The media pass of the genealogy document write: each person's references to
// the body's `media` block and its framing rows are rewritten from the model's
// pictures, the media entries those pictures use are found or made, and their
// titles and digests refreshed. A person whose pictures did not change is left
// exactly as it was stored.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "models/gedcom_media.h"
#include "pelvox/format.h"
#include "pelvox/merge.h"
#include "models/picture_size.h"
#include "documents/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {

namespace {

using pelvox::mk;

constexpr std::string_view kMediaPrefix = "media/";
constexpr std::string_view kNewMediaPrefix = "veldra-media-";

bool isBlank(std::string_view text) { return base::trimView(text).empty(); }

ValuePtr mediaReference(std::string_view key) { return referenceValue(std::string(kMediaPrefix) + std::string(key)); }

// A digest text read as a hash value. `value` is null when the text says no
// hash that can be written; `badDigit` tells that a digit pair was not
// hexadecimal.
struct ReadHash {
  ValuePtr value;
  bool badDigit = false;
};

ReadHash readHash(const std::optional<std::string>& digestText) {
  if (!digestText) return {};
  const std::string_view text = *digestText;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view digits = text.substr(colon + 1);
  if (digits.size() % 2 != 0) return {};
  std::optional<pelvox::Bytes> digest = base::fromHex(digits);
  if (!digest) return {nullptr, true};
  // "#sha256:" with no digits, or an algorithm with a blank or a bracket in
  // it, would be written as text that no longer reads back as a document.
  const std::string_view algorithm = text.substr(0, colon);
  if (digest->empty() || !pelvox::isWord(algorithm)) return {};
  return {mk<pelvox::UHash>(std::string(algorithm), std::move(*digest))};
}

// The digest a picture's media entry should hold, or null. Bytes the picture
// carries decide it: their sha256, unless the picture's digest text is a
// readable digest of another algorithm, which cannot be checked here and is
// kept. Without bytes it is the picture's digest text, when that reads as a
// hash. An unreadable digest text is never an error, so that one bad text
// cannot refuse every later save.
ValuePtr digestOfPicture(const GedcomMedia& picture) {
  const ReadHash stated = readHash(picture.digest());
  if (const SharedBytes& bytes = picture.bytes()) {
    const auto* hash = pelvox::as<pelvox::UHash>(stated.value);
    if (hash != nullptr && hash->algorithm() != "sha256") return stated.value;
    return readHash(GedcomMedia::digestOf(*bytes)).value;
  }
  return stated.value;
}

bool sameHash(const ValuePtr& a, const ValuePtr& b) {
  const auto* x = pelvox::as<pelvox::UHash>(bare(a));
  const auto* y = pelvox::as<pelvox::UHash>(bare(b));
  return x != nullptr && y != nullptr && x->algorithm() == y->algorithm() && x->digest() == y->digest();
}

// Same length and pairwise equal values.
bool sameList(const std::vector<ValuePtr>& a, const std::vector<ValuePtr>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!pelvox::equalValues(a[i], b[i])) return false;
  }
  return true;
}

// The media block as the pass edits it.
class MediaBlock {
 public:
  explicit MediaBlock(MapPtr media) : media_(std::move(media)) {}

  const MapPtr& value() const { return media_; }
  bool changed() const { return changed_; }
  bool has(std::string_view key) const { return media_->indexOf(key).has_value(); }

  // The key of the entry a picture goes to, made when there is none.
  std::string entryFor(const GedcomMedia& picture) {
    if (const auto& key = picture.key(); key && has(*key)) return *key;
    if (!isBlank(picture.file())) {
      indexFiles();
      if (const auto found = keyOfFile_.find(picture.file()); found != keyOfFile_.end()) return found->second;
    }
    while (has(std::string(kNewMediaPrefix) + base::formatInt(nextNumber_))) ++nextNumber_;
    std::string key = std::string(kNewMediaPrefix) + base::formatInt(nextNumber_);
    media_ = with(media_, key, newEntry(picture));
    changed_ = true;
    if (filesIndexed_ && !isBlank(picture.file())) keyOfFile_.try_emplace(picture.file(), key);
    return key;
  }

  // Brings the entry's title and digest up to the picture. An entry that is
  // not a block cannot be read and is left as it is.
  void refreshEntry(const std::string& key, const GedcomMedia& picture) {
    const ValuePtr stored = media_->get(key);
    const MapPtr entry = map(stored);
    if (!entry) return;
    MapPtr updated = entry;
    std::optional<std::string> title;
    if (picture.title() && !isBlank(*picture.title())) title = picture.title();
    if (title != text(entry, "title")) updated = withOrWithout(updated, "title", title ? textValue(*title) : nullptr);
    if (const ValuePtr digest = digestOfPicture(picture); digest && !sameHash(digest, get(entry, "digest"))) {
      updated = with(updated, "digest", digest);
    }
    if (updated == entry) return;
    media_ = with(media_, key, rewrap(stored, updated));
    changed_ = true;
  }

 private:
  static ValuePtr newEntry(const GedcomMedia& picture) {
    KeyValues entries;
    entries.emplace_back("media-type", textValue(mediaTypeOf(picture)));
    if (!isBlank(picture.file())) entries.emplace_back("file", textValue(picture.file()));
    if (ValuePtr digest = digestOfPicture(picture)) entries.emplace_back("digest", std::move(digest));
    if (picture.bytes()) entries.emplace_back("bytes", mk<pelvox::UBytes>(*picture.bytes()));
    if (picture.form() && !isBlank(*picture.form())) entries.emplace_back("as-recorded", textValue(*picture.form()));
    if (picture.title() && !isBlank(*picture.title())) entries.emplace_back("title", textValue(*picture.title()));
    return block(std::move(entries));
  }

  // File text to the key of the first entry with exactly that `file` that is
  // no rendition; built when first needed, then kept up with new entries.
  void indexFiles() {
    if (filesIndexed_) return;
    filesIndexed_ = true;
    for (const auto& entry : media_->entries()) {
      if (get(entry.value, "rendition-of")) continue;
      // An entry whose key no reference can name is never linked to.
      if (!pelvox::isWord(entry.key.text())) continue;
      if (const auto file = text(entry.value, "file")) keyOfFile_.try_emplace(*file, entry.key.text());
    }
  }

  MapPtr media_;
  bool changed_ = false;
  std::int64_t nextNumber_ = 1;  // no key below it is free
  bool filesIndexed_ = false;
  std::unordered_map<std::string, std::string> keyOfFile_;
};

// The model's pictures in writing order: the first primary one, every
// non-primary one, then the other primary ones, no longer primary.
std::vector<GedcomMedia> writingOrder(const std::vector<GedcomMedia>& pictures) {
  std::vector<GedcomMedia> ordered;
  ordered.reserve(pictures.size());
  std::optional<std::size_t> firstPrimary;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].primary()) {
      firstPrimary = i;
      break;
    }
  }
  if (firstPrimary) ordered.push_back(pictures[*firstPrimary]);
  for (const auto& picture : pictures) {
    if (!picture.primary()) ordered.push_back(picture);
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].primary() && i != firstPrimary) ordered.push_back(pictures[i].withPrimary(false));
  }
  return ordered;
}

// The person's value with its references and framing written from the
// individual's pictures, or null when they are as stored.
ValuePtr editPersonMedia(MediaBlock& media, const ValuePtr& stored, const GedcomIndividual& individual) {
  const MapPtr person = map(stored);
  if (!person) return nullptr;
  const std::vector<ValuePtr> storedItems = list(person, "media");
  std::vector<ValuePtr> foreign;
  for (const auto& item : storedItems) {
    const auto key = mediaKey(item);
    if (!key || !media.has(*key)) foreign.push_back(item);
  }

  std::vector<std::string> keys;
  std::vector<GedcomMedia> keyPictures;
  std::unordered_set<std::string> seen;
  for (const auto& picture : writingOrder(individual.media())) {
    if (isBlank(picture.file()) && !picture.bytes() && !picture.key()) continue;
    std::string key = media.entryFor(picture);
    media.refreshEntry(key, picture);
    if (seen.insert(key).second) {
      keys.push_back(std::move(key));
      keyPictures.push_back(picture);
    }
  }

  // A stored reference or row that says what the new one says is kept as
  // stored, so that its identifier annotation, comments and entry order stay.
  const auto keep = [](const ValuePtr& stored, ValuePtr made) {
    return stored && pelvox::equalValues(bare(stored), made) ? stored : made;
  };
  base::OrderedMap<std::string, ValuePtr> storedReference;
  for (const auto& item : storedItems) {
    if (auto key = mediaKey(item); key && !storedReference.contains(*key)) storedReference.insertOrAssign(*key, item);
  }
  const std::vector<ValuePtr> storedRows = list(person, "framing");
  const base::OrderedMap<std::string, ValuePtr> storedRow = framesByKey(storedRows);

  std::vector<ValuePtr> items;
  items.reserve(keys.size() + foreign.size());
  for (const auto& key : keys) {
    const ValuePtr* stored = storedReference.find(key);
    items.push_back(keep(stored ? *stored : nullptr, mediaReference(key)));
  }
  std::unordered_set<std::string> foreignKeys;
  for (const auto& item : foreign) {
    items.push_back(item);
    if (auto key = mediaKey(item)) foreignKeys.insert(std::move(*key));
  }

  // A stored row holding entries the model does not show (an assertion, keys
  // of a later vocabulary) gets the model's entries written into it, so the
  // others stay; any other row is the model's.
  constexpr std::string_view kShown[] = {"of", "crop", "title", "primary", "note"};
  const auto intoStored = [&keep, &kShown](const ValuePtr& stored, ValuePtr made) {
    const MapPtr storedBlock = map(stored);
    const MapPtr madeBlock = map(made);
    const auto shown = [&kShown](std::string_view key) {
      return std::find(std::begin(kShown), std::end(kShown), key) != std::end(kShown);
    };
    const bool holdsMore = storedBlock && std::any_of(storedBlock->entries().begin(), storedBlock->entries().end(),
                                                      [&](const auto& entry) { return !shown(entry.key.text()); });
    if (!holdsMore || !madeBlock) return keep(stored, std::move(made));
    MapPtr merged = storedBlock;
    for (const std::string_view key : kShown) {
      const ValuePtr value = get(madeBlock, key);
      const ValuePtr storedValue = get(storedBlock, key);
      if (value && storedValue && pelvox::equalValues(bare(storedValue), value)) continue;
      merged = withOrWithout(merged, key, value);
    }
    return merged == storedBlock ? stored : rewrap(stored, merged);
  };
  // A crop the tree still shows as the load read it is written back as it was
  // stored: the tree keeps six digits of an edge, so writing its own crop would
  // change edges stored with more digits (or out of range) on every save.
  const auto storedCrop = [](const ValuePtr& stored, ValuePtr made, const GedcomMedia& picture) -> ValuePtr {
    const MapPtr madeBlock = map(made);
    const MapPtr storedBlock = map(stored);
    if (!madeBlock || !storedBlock || !picture.crop() || !get(madeBlock, "crop")) return made;
    const ValuePtr crop = get(storedBlock, "crop");
    if (!crop || cropOf(stored) != picture.crop()) return made;
    return withOrWithout(madeBlock, "crop", crop);
  };
  std::vector<ValuePtr> rows;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ValuePtr row = frameRow(keys[i], keyPictures[i], i == 0)) {
      const ValuePtr* stored = storedRow.find(keys[i]);
      if (stored) row = storedCrop(*stored, std::move(row), keyPictures[i]);
      rows.push_back(stored ? intoStored(*stored, std::move(row)) : std::move(row));
    }
  }
  // Stored rows the model never showed stay: rows that frame no media entry,
  // those of foreign references, and those of pictures the person's
  // references do not name. A row of a picture the person no longer has goes
  // with it.
  std::unordered_set<std::string> listed(keys.begin(), keys.end());
  for (const auto& item : storedItems) {
    if (auto key = mediaKey(item)) listed.insert(std::move(*key));
  }
  for (const auto& row : storedRows) {
    const auto key = mediaKey(get(row, "of"));
    if (!key || foreignKeys.count(*key) != 0 || listed.count(*key) == 0) rows.push_back(row);
  }

  if (sameList(items, storedItems) && sameList(rows, storedRows)) return nullptr;
  MapPtr edited = items.empty() ? without(person, "media") : with(person, "media", mk<pelvox::USeq>(std::move(items)));
  edited = withFraming(edited, rows.empty() ? std::nullopt : std::optional(std::move(rows)));
  return rewrap(stored, edited);
}

}  // namespace

MapPtr editMedia(const WriteState& state, const MapPtr& body) {
  const ValuePtr storedMedia = get(body, "media");
  const MapPtr storedMediaBlock = map(storedMedia);
  MediaBlock media(storedMediaBlock ? storedMediaBlock : mk<pelvox::UMap>());

  MapPtr result = body;
  const ValuePtr storedPersons = get(body, "persons");
  if (const MapPtr persons = map(storedPersons)) {
    // The entries, copied only from the first person whose media changed:
    // most writes change none.
    std::vector<pelvox::MapEntry> entries;
    bool anyChanged = false;
    // `state.individualOfKey`, walking the key table and the individuals in
    // their order, which is usually that of the persons block.
    WalkLookup xrefs(state.xrefOfKey);
    WalkLookup individuals(state.model.individuals());
    const pelvox::ListView<pelvox::MapEntry> stored = persons->entries();
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const pelvox::MapEntry& entry = stored[i];
      const std::string* xref = xrefs.find(entry.key.text());
      if (xref == nullptr) xref = state.newPersons.find(entry.key.text());
      const GedcomIndividual* individual = xref != nullptr ? individuals.find(*xref) : nullptr;
      ValuePtr edited = individual != nullptr ? editPersonMedia(media, entry.value, *individual) : nullptr;
      if (edited) {
        if (!anyChanged) {
          entries.reserve(stored.size());
          entries.insert(entries.end(), stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(i));
        }
        entries.emplace_back(entry.key, std::move(edited), entry.comments());
        anyChanged = true;
      } else if (anyChanged) {
        entries.push_back(entry);
      }
    }
    if (anyChanged) {
      auto rebuilt = mk<pelvox::UMap>(std::move(entries), persons->trailingComments(), persons->ordered());
      result = with(result, "persons", rewrap(storedPersons, std::move(rebuilt)));
    }
  }
  if (media.changed()) {
    // A stored `media` of another kind holds what the write cannot read and is
    // never replaced: a write that must add to it fails instead.
    if (storedMedia && !storedMediaBlock) sectionToAddTo(body, "media");
    result =
        withAfter(result, "places", "media", storedMediaBlock ? rewrap(storedMedia, media.value()) : media.value());
  }
  return result;
}

MapPtr withFraming(const MapPtr& person, const std::optional<std::vector<ValuePtr>>& rows) {
  if (!rows || rows->empty()) return without(person, "framing");
  ValuePtr sequence = mk<pelvox::USeq>(*rows);
  if (!person->indexOf("framing") && person->indexOf("media")) {
    return withAfter(person, "media", "framing", std::move(sequence));
  }
  return with(person, "framing", std::move(sequence));
}

MapPtr withAfter(const MapPtr& block, std::string_view afterKey, std::string_view key, ValuePtr value) {
  if (block->indexOf(key)) return with(block, key, std::move(value));
  const auto after = block->indexOf(afterKey);
  if (!after) return with(block, key, std::move(value));
  std::vector<pelvox::MapEntry> entries;
  entries.reserve(block->size() + 1);
  const auto& stored = block->entries();
  entries.insert(entries.end(), stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(*after + 1));
  entries.emplace_back(std::string(key), std::move(value));
  entries.insert(entries.end(), stored.begin() + static_cast<std::ptrdiff_t>(*after + 1), stored.end());
  return mk<pelvox::UMap>(std::move(entries), block->trailingComments(), block->ordered());
}

ValuePtr frameRow(std::string_view mediaKey, const GedcomMedia& picture, bool first) {
  std::optional<MediaCrop> crop = picture.crop();
  if (!crop && picture.pixelCrop()) {
    std::optional<std::string_view> bytes;
    if (picture.bytes()) bytes = *picture.bytes();
    if (const auto size = picture_size::pictureSizeOf(bytes)) {
      crop = picture.pixelCrop()->toFractions(size->width, size->height);
    }
  }
  const bool primary = first && picture.primary();
  const bool titled = picture.linkTitle() && !picture.linkTitle()->empty();
  const bool noted = picture.linkNote().has_value();
  if (!crop && !primary && !titled && !noted) return nullptr;

  KeyValues entries;
  entries.emplace_back("of", mediaReference(mediaKey));
  if (crop) {
    KeyValues edges;
    const std::pair<const char*, double> insets[] = {
        {"left", crop->left()}, {"top", crop->top()}, {"right", crop->right()}, {"bottom", crop->bottom()}};
    for (const auto& [edge, inset] : insets) {
      if (!(inset > 0)) continue;
      if (ValuePtr number = decimal(inset)) edges.emplace_back(edge, std::move(number));
    }
    if (!edges.empty()) entries.emplace_back("crop", block(std::move(edges)));
  }
  if (titled) entries.emplace_back("title", textValue(*picture.linkTitle()));
  if (primary) entries.emplace_back("primary", mk<pelvox::UBool>(true));
  if (noted) entries.emplace_back("note", textValue(*picture.linkNote()));
  return block(std::move(entries));
}

ValuePtr hashOf(const std::optional<std::string>& digestText) {
  ReadHash read = readHash(digestText);
  if (read.badDigit) throw pelvox::FormatError("a picture digest holds a digit pair that is not hexadecimal");
  return std::move(read.value);
}

ValuePtr decimal(double fraction) {
  const double scaled = std::round(fraction * 1e6);  // halves away from zero
  if (!std::isfinite(scaled)) return nullptr;
  pelvox::Integer n(scaled);
  if (n == 0) return mk<pelvox::UInt>(0);
  std::int64_t exponent = -6;
  while (exponent < 0 && n % 10 == 0) {
    n /= 10;
    ++exponent;
  }
  if (exponent == 0) return mk<pelvox::UInt>(std::move(n));
  return mk<pelvox::UDecimal>(pelvox::Integer(exponent), std::move(n));
}

std::string mediaTypeOf(const GedcomMedia& picture) {
  if (const auto& type = picture.mediaType(); type && type->find('/') != std::string::npos) return *type;
  std::string extension;
  if (const auto& form = picture.form(); form && !isBlank(*form)) {
    extension = base::toLowerFull(base::trimView(*form));
  } else if (const std::size_t dot = picture.file().rfind('.'); dot != std::string::npos) {
    extension = base::toLowerFull(std::string_view(picture.file()).substr(dot + 1));
  }
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},    {"png", "image/png"},  {"gif", "image/gif"},
      {"bmp", "image/bmp"},   {"webp", "image/webp"},    {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"heic", "image/heic"}, {"pdf", "application/pdf"}};
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace pvox_genealogy_reader::detail
