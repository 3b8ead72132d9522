// The events and places passes of the genealogy document write.
#include "services/pvox_date_block.h"
#include "services/pvox_genealogy_write.h"

#include "pelvox/parser.h"

namespace pvox_genealogy_reader::detail {

// Passes the date text and the year span straight on; an empty optional from the date block code
// reaches the caller unchanged.
std::optional<std::string> defaultDateBlockBody(std::string_view dateText, std::int64_t withinYears) {
  return pvox_date_block::dateBlockBody(dateText, withinYears);
}

// Hands back the stored value itself, not a copy.
ValuePtr editEvents(WriteState&, const MapPtr& body) { return get(body, "events"); }

MapPtr editEvent(const WriteState&, const MapPtr& event, const GedcomEvent&, const PlaceKeys&) { return event; }

ValuePtr dropParticipants(const ValuePtr& event, const std::unordered_set<std::string>&) { return event; }

ValuePtr dateBlock(const WriteState&, const std::string&, const ValuePtr& stored, std::optional<std::int64_t>) {
  return stored;
}

// Turns the text of a date block into a value by wrapping it in a minimal document, parsing that
// and taking out `scratch.date`. The body goes in as it stands between the braces, so it must be
// the entries alone, without braces of its own.
ValuePtr inlineBlock(std::string_view body) {
  const pelvox::PelvoxDocument document =
      pelvox::parse("%pelvox 0 scratch/date/v0\n\nscratch { date { " + std::string(body) + " } }\n");
  return get(get(document.body, "scratch"), "date");
}

ValuePtr editPlaces(const WriteState&, const MapPtr& body) { return get(body, "places"); }

std::vector<std::string> placeStrings(const GedcomDocument&) { return {}; }

PlaceKeys placeKeys(const MapPtr&, const GedcomDocument&) { return {}; }

}  // namespace pvox_genealogy_reader::detail
