// The rules of the root collections :sources, :records, :places and :personas.
#include "base/numbers.h"
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

constexpr std::string_view kSourceKeys[] = {"kind",      "title", "author",   "repository", "reference", "date",
                                            "publisher", "url",   "accessed", "rights",     "note"};
constexpr std::string_view kSourceRequired[] = {"kind", "title"};
constexpr std::string_view kRecordKeys[] = {"in",        "locator",    "kind",          "made",        "covers",
                                            "language",  "script",     "transcription", "translation", "image",
                                            "condition", "provenance", "note"};
constexpr std::string_view kRecordRequired[] = {"in", "locator", "kind", "made"};
constexpr std::string_view kPlaceKeys[] = {"name",        "names",       "type",        "within", "existed",
                                           "coordinates", "identifiers", "as-recorded", "note"};
constexpr std::string_view kPlaceRequired[] = {"name", "type"};
constexpr std::string_view kPersonaKeys[] = {"in-record", "as-named",        "role", "as-stated",
                                             "position",  "sex-as-recorded", "note"};
constexpr std::string_view kPersonaRequired[] = {"in-record", "as-named", "role"};

// Place types that need no :within: they stand at the top of a hierarchy or
// outside every one.
bool standsAlone(std::string_view type) { return type == "country" || type == "body-of-water" || type == "unlocated"; }

}  // namespace

void Checker::sources(const Value* value) {
  each(value, "sources", [&](const Block& source, const Path& where) {
    keys(source, kSourceKeys, where);
    require(source, where, kSourceRequired);
    if (const auto* held = _entry(&source, "kind")) sym(held->value.get(), sets::sourceKinds, where, "kind");
    if (_has(&source, "url") && !_has(&source, "accessed"))
      err(cat(where, ": :url is present, so :accessed is required"));
    count("sources");
  });
}

void Checker::records(const Value* value) {
  each(value, "records", [&](const Block& record, const Path& where) {
    keys(record, kRecordKeys, where);
    require(record, where, kRecordRequired);
    if (const auto* held = _entry(&record, "in")) refTo(held->value.get(), "source", where, "in");
    if (const auto* held = _entry(&record, "image")) {
      const Path imageWhere = dot(where, "image");
      const std::string_view image = refTo(held->value.get(), "media", imageWhere);
      if (!image.empty() && renditions.count(image) != 0) {
        err(cat(imageWhere, ": @", image,
                " is a rendition — link its original, and a reader shows the rendition for it"));
      }
    }
    if (const auto* held = _entry(&record, "kind")) sym(held->value.get(), sets::recordKinds, where, "kind");
    if (const auto* held = _entry(&record, "made")) date(held->value.get(), dot(where, "made"));
    if (const auto* held = _entry(&record, "covers")) date(held->value.get(), dot(where, "covers"));
    count("records");
  });
}

void Checker::places(const Value* value) {
  each(value, "places", [&](const Block& place, const Path& where) {
    keys(place, kPlaceKeys, where);
    require(place, where, kPlaceRequired);
    std::string_view type;
    if (const auto* held = _entry(&place, "type")) type = sym(held->value.get(), sets::placeTypes, where, "type");

    if (const auto* held = _entry(&place, "within")) {
      const auto rows = _rows(held->value.get());
      const Path withinWhere = dot(where, "within");
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Path rowWhere = index(withinWhere, i);
        if (_has(rows[i], "place")) {
          refTo(_at(rows[i], "place"), "place", rowWhere, "place");
        } else {
          err(cat(rowWhere, ": :place is required"));
        }
        if (_has(rows[i], "purpose")) {
          sym(_at(rows[i], "purpose"), sets::containmentPurposes, rowWhere, "purpose");
        } else {
          err(cat(rowWhere, ": :purpose is required — one hierarchy silently standing in for six"));
        }
      }
    } else if (!type.empty() && !standsAlone(type)) {
      err(cat(where, ": :within is required for a :", type));
    }
    if (type == "unlocated") count("unlocated-places");
    count("places");
  });
}

void Checker::personas(const Value* value) {
  each(value, "personas", [&](const Block& persona, const Path& where) {
    keys(persona, kPersonaKeys, where);
    require(persona, where, kPersonaRequired);
    if (const auto* held = _entry(&persona, "in-record")) {
      const Value* inRecord = held->value.get();
      const Path inRecordWhere = dot(where, "in-record");
      if (const auto* list = _list(inRecord)) {
        if (list->items().size() != 1) {
          err(cat(where, ": :in-record names ", base::formatUInt(static_cast<std::uint64_t>(list->items().size())),
                  " records — a persona belongs to exactly one"));
        }
        for (const auto& item : list->items()) refTo(item.get(), "record", inRecordWhere);
      } else {
        refTo(inRecord, "record", inRecordWhere);
      }
    }
    if (const auto* held = _entry(&persona, "role")) sym(held->value.get(), sets::eventRoles, where, "role");
    if (const auto* held = _entry(&persona, "as-named")) name(held->value.get(), dot(where, "as-named"), false);
    count("personas");
  });
}

}  // namespace pvox_gate
