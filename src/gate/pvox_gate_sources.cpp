// The rules of the root collections :sources, :records, :places and :personas.
#include "base/numbers.h"
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

// Walks the four root collections entry by entry, with each handing every block and its path to a
// lambda. The lambda splits the block into Fields, tests the required keys, then checks symbols,
// references and nested blocks, and finally adds to the collection's tally. An entry with errors
// is still counted, and its remaining rules still run. Dates and names inside entries go to the
// checker's shared methods. The renditions set is read for record images, so it has to be filled
// before records runs.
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
    const Fields f = fields(source, kSourceKeys, where);
    require(f, where, slots(kSourceKeys, kSourceRequired));
    if (const auto* held = f[slot(kSourceKeys, "kind")]) sym(held->value.get(), sets::sourceKinds, where, "kind");
    // The rule runs one way: :accessed without :url is accepted.
    if (f.has(slot(kSourceKeys, "url")) && !f.has(slot(kSourceKeys, "accessed")))
      err(cat(where, ": :url is present, so :accessed is required"));
    count("sources");
  });
}

void Checker::records(const Value* value) {
  each(value, "records", [&](const Block& record, const Path& where) {
    const Fields f = fields(record, kRecordKeys, where);
    // Presence alone is tested here; the content of :made is checked further down by date, which
    // reports its own errors under the longer path.
    require(f, where, slots(kRecordKeys, kRecordRequired));
    if (const auto* held = f[slot(kRecordKeys, "in")]) refTo(held->value.get(), "source", where, "in");
    if (const auto* held = f[slot(kRecordKeys, "image")]) {
      const Path imageWhere = dot(where, "image");
      // The path already ends in the field name, so refTo gets no field label here, unlike the
      // call for :in.
      const std::string_view image = refTo(held->value.get(), "media", imageWhere);
      // A rendition is itself media, so the reference check cannot be relied on to refuse it; this
      // second test does. An empty name means there is nothing to look up.
      if (!image.empty() && renditions.count(image) != 0) {
        err(cat(imageWhere, ": @", image,
                " is a rendition — link its original, and a reader shows the rendition for it"));
      }
    }
    if (const auto* held = f[slot(kRecordKeys, "kind")]) sym(held->value.get(), sets::recordKinds, where, "kind");
    if (const auto* held = f[slot(kRecordKeys, "made")]) date(held->value.get(), dot(where, "made"));
    if (const auto* held = f[slot(kRecordKeys, "covers")]) date(held->value.get(), dot(where, "covers"));
    count("records");
  });
}

void Checker::places(const Value* value) {
  each(value, "places", [&](const Block& place, const Path& where) {
    const Fields f = fields(place, kPlaceKeys, where);
    require(f, where, slots(kPlaceKeys, kPlaceRequired));
    // Stays empty when :type is missing. The :within rule below then keeps quiet, as require has
    // already reported the gap.
    std::string_view type;
    if (const auto* held = f[slot(kPlaceKeys, "type")]) type = sym(held->value.get(), sets::placeTypes, where, "type");

    if (const auto* held = f[slot(kPlaceKeys, "within")]) {
      const Path withinWhere = dot(where, "within");
      // Each row pairs a containing place with the purpose of that containment, so a place can
      // stand in several hierarchies. A row lacking both keys gets two errors.
      eachRow(held->value.get(), [&](const Block& row, std::size_t i) {
        const Path rowWhere = index(withinWhere, i);
        if (const auto* inner = _entry(&row, "place")) {
          refTo(inner->value.get(), "place", rowWhere, "place");
        } else {
          err(cat(rowWhere, ": :place is required"));
        }
        if (const auto* purpose = _entry(&row, "purpose")) {
          sym(purpose->value.get(), sets::containmentPurposes, rowWhere, "purpose");
        } else {
          err(cat(rowWhere, ": :purpose is required — one hierarchy silently standing in for six"));
        }
      });
    } else if (!type.empty() && !standsAlone(type)) {
      err(cat(where, ": :within is required for a :", type));
    }
    // An unlocated place adds to both tallies: three places with one unlocated give 3 for places
    // and 1 for unlocated-places.
    if (type == "unlocated") count("unlocated-places");
    count("places");
  });
}

void Checker::personas(const Value* value) {
  each(value, "personas", [&](const Block& persona, const Path& where) {
    const Fields f = fields(persona, kPersonaKeys, where);
    require(f, where, slots(kPersonaKeys, kPersonaRequired));
    if (const auto* held = f[slot(kPersonaKeys, "in-record")]) {
      const Value* inRecord = held->value.get();
      const Path inRecordWhere = dot(where, "in-record");
      // A list holding one record is accepted just like a bare reference.
      if (const auto* list = _list(inRecord)) {
        // Both ends fail: an empty list is reported as naming 0 records, a list of two as naming
        // 2.
        if (list->items().size() != 1) {
          err(cat(where, ": :in-record names ", base::formatUInt(static_cast<std::uint64_t>(list->items().size())),
                  " records — a persona belongs to exactly one"));
        }
        // Runs whatever the list's size, so bad references in an overlong list are reported along
        // with its length.
        for (const auto& item : list->items()) refTo(item.get(), "record", inRecordWhere);
      } else {
        refTo(inRecord, "record", inRecordWhere);
      }
    }
    if (const auto* held = f[slot(kPersonaKeys, "role")]) sym(held->value.get(), sets::eventRoles, where, "role");
    if (const auto* held = f[slot(kPersonaKeys, "as-named")]) name(held->value.get(), dot(where, "as-named"), false);
    count("personas");
  });
}

}  // namespace pvox_gate
