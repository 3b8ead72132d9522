// The JSON forms of the family-tree model's classes.
#include "models/model_json.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/carried_lines.h"
#include "models/gedcom_event.h"
#include "models/gedcom_family.h"
#include "models/gedcom_individual.h"
#include "models/gedcom_media.h"

namespace {

// Being [[noreturn]], it lets the readers below use a value straight after their type check, with
// no return path for the failed case.
[[noreturn]] void fail(std::string_view key, std::string_view expected) {
  throw ModelJsonException("JSON key \"" + std::string(key) + "\": expected " + std::string(expected));
}

// Without this check an array or a number would pass as an object with no keys, because find() on
// a non-object yields end(), and the result would be an empty model object instead of an error.
void requireObject(const ModelJson& value, std::string_view what) {
  if (!value.is_object()) throw ModelJsonException(std::string(what) + ": expected a JSON object");
}

// The value under `key`, or null when the key is missing or holds null.
const ModelJson* valueAt(const ModelJson& object, std::string_view key) {
  // The pointer returned leads into `object`, so it must not outlive it or be kept across a change
  // to it. Treating null as missing here is what lets the readers built on this function accept an
  // explicit null for an optional key.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty text is still a stated value: "" comes back as an empty string, and only a missing or
// null key gives nothing.
std::optional<std::string> optionalText(const ModelJson& object, std::string_view key) {
  const ModelJson* value = valueAt(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(key, "a text");
  return value->get<std::string>();
}

// The fallback stands in for a missing or null key only; a value of another type still throws
// through optionalText.
std::string textOr(const ModelJson& object, std::string_view key, std::string fallback) {
  auto text = optionalText(object, key);
  return text ? std::move(*text) : std::move(fallback);
}

// A JSON integer that fits in 64 bits; a real number (even 2.0) is refused.
std::optional<std::int64_t> optionalInteger(const ModelJson& object, std::string_view key) {
  const ModelJson* value = valueAt(object, key);
  if (!value) return std::nullopt;
  // This test must come first: the library also reports unsigned numbers as integers, and reading
  // one above the signed maximum directly would wrap it to a negative. 9223372036854775807 is
  // accepted, 9223372036854775808 throws.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(key, "an integer within 64 bits");
    }
    return static_cast<std::int64_t>(number);
  }
  if (!value->is_number_integer()) fail(key, "an integer");
  return value->get<std::int64_t>();
}

// A missing or null key gives an empty list, but a null inside the array is refused like any other
// element that is not a text. One bad element rejects the whole list, so no caller receives part
// of it.
std::vector<std::string> textList(const ModelJson& object, std::string_view key) {
  std::vector<std::string> out;
  const ModelJson* value = valueAt(object, key);
  if (!value) return out;
  if (!value->is_array()) fail(key, "an array of texts");
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) fail(key, "an array of texts");
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Starts from an explicit array so that an empty list is written as [] and not as null, which is
// what a default-constructed JSON value would be.
ModelJson textArray(const std::vector<std::string>& texts) {
  ModelJson array = ModelJson::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// An event worth writing: its date or place is a non-empty text.
bool eventWorthWriting(const std::optional<GedcomEvent>& event) { return event && !event->isEmpty(); }

std::optional<GedcomEvent> optionalEvent(const ModelJson& object, std::string_view key) {
  const ModelJson* value = valueAt(object, key);
  if (!value) return std::nullopt;
  // Checked here although GedcomEvent::fromJson checks again, because this message names the key,
  // such as "birth" or "death", while the inner one could only say "event".
  if (!value->is_object()) fail(key, "an event object");
  return GedcomEvent::fromJson(*value);
}

CarriedLines optionalCarried(const ModelJson& object, std::string_view key) {
  const ModelJson* value = valueAt(object, key);
  if (!value) return {};
  if (!value->is_object()) fail(key, "an object of carried lines");
  return CarriedLines::fromJson(*value);
}

// Entries that turn out empty are dropped, so the result can be shorter than the array and an
// index into one does not hold for the other. A null element is refused, not skipped.
std::vector<CarriedLines> carriedList(const ModelJson& object, std::string_view key) {
  std::vector<CarriedLines> out;
  const ModelJson* value = valueAt(object, key);
  if (!value) return out;
  if (!value->is_array()) fail(key, "an array of objects of carried lines");
  for (const auto& element : *value) {
    if (!element.is_object()) fail(key, "an array of objects of carried lines");
    CarriedLines carried = CarriedLines::fromJson(element);
    if (!carried.empty()) out.push_back(std::move(carried));
  }
  return out;
}

// Does not go through valueAt, since here a missing or null key is an error, not an absence. An
// empty text passes. The toJson methods of individuals and families do not write "gedcomId", so
// their output needs that key added before fromServerData accepts it.
std::string requiredId(const ModelJson& object) {
  const auto it = object.find("gedcomId");
  if (it == object.end() || !it->is_string()) fail("gedcomId", "a text");
  return it->get<std::string>();
}

}  // namespace

// ---- CarriedLines ----

ModelJson CarriedLines::toJson() const {
  ModelJson object = ModelJson::object();
  object["owner"] = owner();
  object["lines"] = textArray(lines());
  // "owner" and "lines" are written even when empty; "before" is left out then, and textList reads
  // the missing key back as an empty list.
  if (!before().empty()) object["before"] = textArray(before());
  return object;
}

CarriedLines CarriedLines::fromJson(const ModelJson& object) {
  requireObject(object, "carried lines");
  return CarriedLines(textOr(object, "owner", ""), textList(object, "lines"), textList(object, "before"));
}

// ---- MediaCrop ----

ModelJson MediaCrop::toJson() const {
  ModelJson object = ModelJson::object();
  // The comparison leaves out zero, negative and NaN insets alike, and fromJson reads each as 0.
  // Insets of 0.1 left and 0 elsewhere give {"left": 0.1}; a crop that cuts nothing gives {}.
  if (left() > 0) object["left"] = left();
  if (top() > 0) object["top"] = top();
  if (right() > 0) object["right"] = right();
  if (bottom() > 0) object["bottom"] = bottom();
  return object;
}

MediaCrop MediaCrop::fromJson(const ModelJson& object) {
  requireObject(object, "crop");
  const auto inset = [&](std::string_view key) -> double {
    const ModelJson* value = valueAt(object, key);
    if (!value) return 0;
    // Integers and reals both pass, so 0 is as good as 0.0. The number is taken as it stands:
    // clamping and rounding happen in ofRect, not here.
    if (!value->is_number()) fail(key, "a number");
    return value->get<double>();
  };
  // Designated initialisers must keep the order in which Fields declares its members. They are
  // also evaluated in that order, so when several insets are wrong, the exception names the first
  // of them.
  return MediaCrop(Fields{.left = inset("left"), .top = inset("top"), .right = inset("right"), .bottom = inset("bottom")});
}

// ---- PixelCrop ----

ModelJson PixelCrop::toJson() const {
  ModelJson object = ModelJson::object();
  // Tests whether the value is stated, not whether it is above 0: a stated top of 0 is written and
  // comes back as stated, unlike a zero inset of MediaCrop.
  if (top()) object["top"] = *top();
  if (left()) object["left"] = *left();
  if (height()) object["height"] = *height();
  if (width()) object["width"] = *width();
  return object;
}

PixelCrop PixelCrop::fromJson(const ModelJson& object) {
  requireObject(object, "pixel crop");
  return PixelCrop(Fields{
      .top = optionalInteger(object, "top"),
      .left = optionalInteger(object, "left"),
      .height = optionalInteger(object, "height"),
      .width = optionalInteger(object, "width"),
  });
}

// ---- GedcomMedia ----

ModelJson GedcomMedia::toJson() const {
  const Fields& f = fields();
  ModelJson object = ModelJson::object();
  object["file"] = f.file;
  // An empty form or title is left out and so comes back as absent. The optional texts from "key"
  // on are tested for presence only, so an empty one is written and survives the round trip.
  if (hasText(f.form)) object["form"] = *f.form;
  if (hasText(f.title)) object["title"] = *f.title;
  if (f.key) object["key"] = *f.key;
  if (f.mediaType) object["mediaType"] = *f.mediaType;
  if (f.digest) object["digest"] = *f.digest;
  if (f.crop) object["crop"] = f.crop->toJson();
  if (f.pixelCrop) object["pixelCrop"] = f.pixelCrop->toJson();
  if (f.primary) object["primary"] = true;
  if (f.linkTitle) object["linkTitle"] = *f.linkTitle;
  if (f.linkNote) object["linkNote"] = *f.linkNote;
  if (!f.linkLines.empty()) object["linkLines"] = textArray(f.linkLines);
  return object;
}

// Leaves bytes and preview null, as the JSON carries neither; code that needs them must attach
// them afterwards. Unknown keys are ignored.
GedcomMedia GedcomMedia::fromJson(const ModelJson& object) {
  requireObject(object, "media");
  Fields f;
  f.file = textOr(object, "file", "");
  f.form = optionalText(object, "form");
  f.title = optionalText(object, "title");
  f.key = optionalText(object, "key");
  f.mediaType = optionalText(object, "mediaType");
  f.digest = optionalText(object, "digest");
  // Lenient about the value, strict about its content: "crop": 5 leaves the crop absent, while
  // "crop": {"left": "x"} throws from MediaCrop::fromJson. The pixel crop below follows the same
  // rule.
  if (const ModelJson* crop = valueAt(object, "crop"); crop && crop->is_object()) f.crop = MediaCrop::fromJson(*crop);
  if (const ModelJson* pixels = valueAt(object, "pixelCrop"); pixels && pixels->is_object()) {
    f.pixelCrop = PixelCrop::fromJson(*pixels);
  }
  const ModelJson* primary = valueAt(object, "primary");
  // The type is tested before get<bool>(), which throws on anything but a boolean. So 1 or "true"
  // counts as false here instead of failing the whole entry.
  f.primary = primary && primary->is_boolean() && primary->get<bool>();
  f.linkTitle = optionalText(object, "linkTitle");
  f.linkNote = optionalText(object, "linkNote");
  f.linkLines = textList(object, "linkLines");
  return GedcomMedia(std::move(f));
}

// ---- GedcomEvent ----

ModelJson GedcomEvent::toJson() const {
  ModelJson object = ModelJson::object();
  if (hasText(date_)) object["date"] = *date_;
  if (hasText(place_)) object["place"] = *place_;
  const Rest& r = rest();
  if (!r.extraLines.empty()) object["extraLines"] = textArray(r.extraLines);
  // Presence decides for these two, so a withinYears of 0 and an empty lineValue are written,
  // while an empty date or place above is not.
  if (r.withinYears) object["withinYears"] = *r.withinYears;
  if (r.lineValue) object["lineValue"] = *r.lineValue;
  if (!r.dateLines.empty()) object["dateLines"] = r.dateLines.toJson();
  if (!r.placeLines.empty()) object["placeLines"] = r.placeLines.toJson();
  return object;
}

GedcomEvent GedcomEvent::fromJson(const ModelJson& object) {
  requireObject(object, "event");
  return GedcomEvent(Fields{
      .date = optionalText(object, "date"),
      .place = optionalText(object, "place"),
      .extraLines = textList(object, "extraLines"),
      .withinYears = optionalInteger(object, "withinYears"),
      .lineValue = optionalText(object, "lineValue"),
      .dateLines = optionalCarried(object, "dateLines"),
      .placeLines = optionalCarried(object, "placeLines"),
  });
}

// ---- GedcomIndividual ----

ModelJson GedcomIndividual::toJson() const {
  // The fields are spread over two structures, Data and the Rest that rest() returns, so a new
  // field must be written from the one that holds it and read back in fromServerData under the
  // same key.
  const Data& f = *d_;
  const Rest& r = rest();
  ModelJson object = ModelJson::object();
  object["givenName"] = f.givenName;
  object["surname"] = f.surname;
  if (sex()) object["sex"] = *sex();
  if (eventWorthWriting(f.birth)) object["birth"] = f.birth->toJson();
  if (eventWorthWriting(death())) object["death"] = death()->toJson();
  // Both family lists are written even when empty, as are the two names above, so a reader of this
  // JSON can count on these four keys.
  object["spouseFamilyIds"] = textArray(f.spouseFamilyIds);
  object["childFamilyIds"] = textArray(f.childFamilyIds);
  if (hasText(r.notes)) object["notes"] = *r.notes;
  if (f.changeDate) object["changeDate"] = *f.changeDate;
  if (!r.changeNotes.empty()) object["changeNotes"] = textArray(r.changeNotes);
  // Entries keep their order. With no media the key is left out, which fromServerData reads as an
  // empty list.
  if (!r.media.empty()) {
    ModelJson media = ModelJson::array();
    for (const auto& entry : r.media) media.push_back(entry.toJson());
    object["media"] = std::move(media);
  }
  if (f.nameValue) object["nameValue"] = *f.nameValue;
  if (!r.nameExtraLines.empty()) object["nameExtraLines"] = textArray(r.nameExtraLines);
  if (!r.extraLines.empty()) object["extraLines"] = textArray(r.extraLines);
  if (!r.noteLines.empty()) object["noteLines"] = r.noteLines.toJson();
  if (!r.givenNameLines.empty()) object["givenNameLines"] = r.givenNameLines.toJson();
  if (!r.surnameLines.empty()) object["surnameLines"] = r.surnameLines.toJson();
  if (!r.changeDateLines.empty()) object["changeDateLines"] = r.changeDateLines.toJson();
  return object;
}

GedcomIndividual GedcomIndividual::fromServerData(const ModelJson& object) {
  requireObject(object, "individual");
  Fields f;
  // Read first, so a record without an id fails before any other key is looked at. A wrong type
  // further down throws too, so the caller gets a complete individual or none.
  f.id = requiredId(object);
  f.givenName = textOr(object, "givenName", "");
  f.surname = textOr(object, "surname", "");
  f.sex = optionalText(object, "sex");
  f.birth = optionalEvent(object, "birth");
  f.death = optionalEvent(object, "death");
  f.spouseFamilyIds = textList(object, "spouseFamilyIds");
  f.childFamilyIds = textList(object, "childFamilyIds");
  f.notes = optionalText(object, "notes");
  f.changeDate = optionalText(object, "changeDate");
  f.changeNotes = textList(object, "changeNotes");
  if (const ModelJson* media = valueAt(object, "media")) {
    if (!media->is_array()) fail("media", "an array of media objects");
    f.media.reserve(media->size());
    for (const auto& element : *media) {
      // Checked per element so that the message names "media"; a null in the array is refused,
      // although a null in place of the whole array means no media.
      if (!element.is_object()) fail("media", "an array of media objects");
      f.media.push_back(GedcomMedia::fromJson(element));
    }
  }
  f.nameValue = optionalText(object, "nameValue");
  f.nameExtraLines = textList(object, "nameExtraLines");
  f.extraLines = textList(object, "extraLines");
  f.noteLines = optionalCarried(object, "noteLines");
  f.givenNameLines = optionalCarried(object, "givenNameLines");
  f.surnameLines = optionalCarried(object, "surnameLines");
  f.changeDateLines = optionalCarried(object, "changeDateLines");
  return GedcomIndividual(std::move(f));
}

// ---- GedcomFamily ----

ModelJson GedcomFamily::toJson() const {
  const Fields& f = fields();
  ModelJson object = ModelJson::object();
  if (f.husbandId) object["husbandId"] = *f.husbandId;
  if (f.wifeId) object["wifeId"] = *f.wifeId;
  object["childrenIds"] = textArray(f.childrenIds);
  if (eventWorthWriting(f.marriage)) object["marriage"] = f.marriage->toJson();
  if (!f.extraLines.empty()) object["extraLines"] = textArray(f.extraLines);
  if (f.formality) object["formality"] = *f.formality;
  if (!f.parentageBasis.empty()) {
    ModelJson basis = ModelJson::object();
    // One member per entry, the map's key becoming the JSON key and its code the text value, as in
    // {"<key>": "<code>"}.
    for (const auto& [key, code] : f.parentageBasis) basis[key] = code;
    object["parentageBasis"] = std::move(basis);
  }
  if (!f.husbandLines.empty()) object["husbandLines"] = f.husbandLines.toJson();
  if (!f.wifeLines.empty()) object["wifeLines"] = f.wifeLines.toJson();
  if (!f.childLines.empty()) {
    ModelJson children = ModelJson::array();
    // Writes the entries as they are, empty ones included; carriedList drops those on reading, so
    // the list can come back shorter.
    for (const auto& carried : f.childLines) children.push_back(carried.toJson());
    object["childLines"] = std::move(children);
  }
  return object;
}

GedcomFamily GedcomFamily::fromServerData(const ModelJson& object) {
  requireObject(object, "family");
  Fields f;
  f.id = requiredId(object);
  f.husbandId = optionalText(object, "husbandId");
  f.wifeId = optionalText(object, "wifeId");
  f.childrenIds = textList(object, "childrenIds");
  f.marriage = optionalEvent(object, "marriage");
  f.extraLines = textList(object, "extraLines");
  f.formality = optionalText(object, "formality");
  if (const ModelJson* basis = valueAt(object, "parentageBasis")) {
    if (!basis->is_object()) fail("parentageBasis", "an object of texts");
    for (const auto& [key, code] : basis->items()) {
      // The entries are tested directly, not through valueAt, so a null code is an error here and
      // does not count as a missing entry.
      if (!code.is_string()) fail("parentageBasis", "an object of texts");
      f.parentageBasis.insertOrAssign(key, code.get<std::string>());
    }
  }
  f.husbandLines = optionalCarried(object, "husbandLines");
  f.wifeLines = optionalCarried(object, "wifeLines");
  f.childLines = carriedList(object, "childLines");
  return GedcomFamily(std::move(f));
}
