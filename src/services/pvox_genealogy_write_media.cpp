// The media pass of the genealogy document write: pictures and their framing.
#include "services/pvox_genealogy_write.h"

namespace pvox_genealogy_reader::detail {

// Hands back the pointer it was given, so the result and the argument are one block and not two
// copies.
MapPtr editMedia(const WriteState&, const MapPtr& body) { return body; }

// The framing argument is not read; the person comes back as the same block, whether or not the
// optional holds rows.
MapPtr withFraming(const MapPtr& person, const std::optional<std::vector<ValuePtr>>&) { return person; }

MapPtr withAfter(const MapPtr& block, std::string_view, std::string_view, ValuePtr) { return block; }

ValuePtr frameRow(std::string_view, const GedcomMedia&, bool) { return nullptr; }

ValuePtr hashOf(const std::optional<std::string>&) { return nullptr; }

ValuePtr decimal(double) { return pelvox::mk<pelvox::UInt>(0); }

std::string mediaTypeOf(const GedcomMedia&) { return "application/octet-stream"; }

}  // namespace pvox_genealogy_reader::detail
