// Any bytes read as a date text give a date or nothing, and a date's GEDCOM
// text reads back as the same day (for years of three digits or more, which
// the word form reads). Any bytes read as a GEDCOM file give a
// tree on which the timeline, the relationship naming and the issue scans
// finish without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gedcom/gedcom_service.h"
#include "tools/issue_scanner.h"
#include "tools/life_timeline.h"
#include "tools/relationship_engine.h"
#include "tools/timeline_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto date = TimelineDate::parse(text)) {
    if (auto gedcom = date->gedcom(); gedcom && date->year() >= 100) {
      auto again = TimelineDate::parse(*gedcom);
      if (!again || again->compareTo(*date) != 0) std::abort();
    }
  }
  TimelineDate::numeric(text);
  TimelineDate::isApproximate(text);

  const GedcomDocument doc = GedcomService::parse(text, std::nullopt);
  const auto& people = doc.individuals();
  const std::size_t count = people.size() < 8 ? people.size() : 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& id = people.entryAt(i).first;
    LifeTimeline::build(doc, id);
    const std::string& first = people.entryAt(0).first;
    RelationshipEngine::describe(doc, first, id);
    RelationshipEngine::explain(doc, first, id);
  }
  issue_scanner::scanNumericDates(&doc);
  issue_scanner::scanEmptyUnions(&doc);
  return 0;
}
