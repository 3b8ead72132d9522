#pragma once
// Library-internal: the tolerant value accessors, date reading and media
// projection shared by the genealogy document load, write and export support.
//
// Every accessor takes a value that may be null (absent) and never throws: it
// looks through annotations, takes the first entry of a key, and reads a
// missing value or one of another kind as absent, so that a document that does
// not conform still loads and its faults are left to the gate.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_media.h"
#include "pelvox/model.h"

namespace pvox_genealogy_reader::detail {

using pelvox::ValuePtr;
using MapPtr = pelvox::Ref<const pelvox::UMap>;

// ---- Value access -------------------------------------------------------

// The value with every annotation layer removed (null stays null).
ValuePtr bare(const ValuePtr& value);
// When the stripped value is a block: the value of its first entry with that
// key, as stored (annotations kept); otherwise, or without such an entry, null.
ValuePtr get(const ValuePtr& value, std::string_view key);
// The stripped value when it is a block, else null.
MapPtr map(const ValuePtr& value);
// The items of the entry's value, stripped, when it is a sequence (each item
// as stored); else an empty list.
std::vector<ValuePtr> list(const ValuePtr& value, std::string_view key);
// The text of the entry's value, stripped, when it is a text value.
std::optional<std::string> text(const ValuePtr& value, std::string_view key);
// The name of the entry's value, stripped, when it is a symbol.
std::optional<std::string> symbol(const ValuePtr& value, std::string_view key);
// When the entry's value, stripped, is a reference named "<kind>/<key>": the key.
std::optional<std::string> ref(const ValuePtr& value, std::string_view key, std::string_view kind);

// The same readings without copying, for callers that only look at what they
// find: the views point into the value, which must outlive them.
// The items of the entry's value, stripped, when it is a sequence; else null.
std::optional<pelvox::ListView<ValuePtr>> itemsOf(const ValuePtr& value, std::string_view key);
// The number of those items; 0 when the entry is not a sequence.
std::size_t countOf(const ValuePtr& value, std::string_view key);
// The name of the entry's value, stripped, when it is a symbol; else null.
const std::string* symbolOf(const ValuePtr& value, std::string_view key);
// When the entry's value, stripped, is a reference named "<kind>/<key>": the key.
std::optional<std::string_view> refOf(const ValuePtr& value, std::string_view key, std::string_view kind);

// ---- Dates --------------------------------------------------------------

// The entry's value stripped, as text: a text as it is, a timestamp as written,
// an integer in decimal; anything else gives nothing.
std::optional<std::string> scalar(const ValuePtr& block, std::string_view key);
// An ISO-like "YYYY", "YYYY-MM" or "YYYY-MM-DD" in GEDCOM order ("7 MAR 1850").
std::string gedValue(std::string_view text);
// The GEDCOM date text of a date block, or nothing.
std::optional<std::string> dateString(const ValuePtr& date);
// The tolerance in years of a date block's `within`, or nothing; clamped to
// the signed 64-bit range.
std::optional<std::int64_t> withinYears(const ValuePtr& date);

// The largest number of the ids that are exactly "@I<digits>@", or 0; a number
// beyond the signed 64-bit range counts as 0.
std::int64_t highest(const std::vector<std::string>& ids);

// The person keys that take an event as their own (its birth, death or other
// life event): when some participant's `role` is the symbol `subject`, the
// person participants whose role is `subject`; otherwise every person
// participant. In participant order, repeats kept.
std::vector<std::string> eventOwners(const ValuePtr& event);

// ---- Media --------------------------------------------------------------

// The media key of a reference "media/<key>" (one leading "@" dropped), or nothing.
std::optional<std::string> mediaKey(const ValuePtr& value);
// Media key to framing row, for every row whose `of` names a media key; a later
// row for the same key replaces the earlier one.
base::OrderedMap<std::string, ValuePtr> framesByKey(const std::vector<ValuePtr>& rows);
// The picture of a media entry (no preview, crop, link title or note; not primary).
GedcomMedia projectMedia(std::string_view key, const ValuePtr& entry);
// Lower-case hexadecimal, two digits a byte.
std::string hex(std::string_view bytes);
// The body's media section with the preview of every picture found once, so
// that projecting many pictures does not scan the section for each of them.
// Holds the section it was made from.
class MediaSection {
 public:
  explicit MediaSection(MapPtr section);
  const MapPtr& map() const { return map_; }
  // The first entry keyed `key`, as stored, or null.
  ValuePtr entry(std::string_view key) const;
  // The bytes of the first entry, in section order, that is a rendition of the
  // picture keyed `key` and carries bytes; null when there is none.
  SharedBytes previewOf(std::string_view key) const;

 private:
  MapPtr map_;
  std::unordered_map<std::string, SharedBytes> previews_;
};

// The picture with the bytes of its first rendition that carries bytes as preview.
GedcomMedia withRendition(const GedcomMedia& picture, const MapPtr& mediaSection);
GedcomMedia withRendition(const GedcomMedia& picture, const MediaSection& mediaSection);
// The crop of a framing row, or nothing when no inset is greater than 0.
std::optional<MediaCrop> cropOf(const ValuePtr& row);
// An integer or decimal as a double (exact power of ten); nothing for other kinds.
std::optional<double> fractionOf(const ValuePtr& value);
// True only for the boolean true (annotations looked through).
bool isTrue(const ValuePtr& value);
// The picture framed by the row (crop, primary, link title and note); unchanged without a row.
GedcomMedia framed(const GedcomMedia& picture, const ValuePtr& row);
// A person's pictures: its `media` references that name entries of the media
// section, with previews and the person's framing.
std::vector<GedcomMedia> personMedia(const ValuePtr& person, const MapPtr& mediaSection);
std::vector<GedcomMedia> personMedia(const ValuePtr& person, const MediaSection& mediaSection);
// The GEDCOM OBJE lines at `level` of media references to entries of the media
// section, framed by the given rows.
std::vector<std::string> objeLines(int level, pelvox::ListView<ValuePtr> mediaRefs, const MapPtr& mediaSection,
                                   const std::vector<ValuePtr>& framingRows);

}  // namespace pvox_genealogy_reader::detail
