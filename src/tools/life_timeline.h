#pragma once
// A person's life timeline: the dated events of their own life and couple
// events, together with the births, deaths and marriages of close and distant
// relatives that fall within that life, ordered by date, each with the
// person's age at the time. Own events without a usable date are kept apart.
//
// Pure and stateless: reads an immutable tree and returns plain records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/gedcom_document.h"
#include "tools/timeline_date.h"

// The kind of a timeline event. The order is observable: the timeline view
// picks colours and icons by position.
enum class TimelineCategory {
  birth,
  death,
  burial,
  marriage,
  divorce,
  engagement,
  religious,
  residence,
  occupation,
  education,
  migration,
  military,
  legal,
  other,
};

// One row of a life timeline.
struct TimelineEntry {
  // The event's date text as parsed by `TimelineDate::parse`.
  std::optional<TimelineDate> date;
  // The date text as stored; nothing when empty.
  std::optional<std::string> dateText;
  // Nothing when empty.
  std::optional<std::string> place;
  std::string title;
  // A detail line: the value of an own event, the names of the parents.
  std::optional<std::string> description;
  TimelineCategory category = TimelineCategory::other;
  // True for the person's own events and couple events.
  bool isSelf = false;
  // Whose page the row leads to: the relative, or the spouse of a couple
  // event; nothing for the person's own single events and the parents' marriage.
  std::optional<std::string> personId;
  // Whole years from the person's birth to the event.
  std::optional<int> age;
  // Whole years from a relative's event to the person's birth, for events
  // before the birth.
  std::optional<int> yearsBeforeBirth;
  // The age or years-before figure may be off.
  bool approximate = false;
  // Tie-break among entries of the same date: 0 parents married, 1 born,
  // 5 most, 8 died, 9 burial.
  int rank = 5;
};

class LifeTimeline {
 public:
  // The dated entries, sorted by date, then rank, then the order gathered.
  std::vector<TimelineEntry> entries;
  // The person's own entries without a parsable date, in the order made.
  std::vector<TimelineEntry> undated;

  // The timeline of `personId` in `document`; both lists are empty for an
  // unknown id. Ids in family and person lists that the document does not hold
  // are skipped; links that loop back are followed once.
  static LifeTimeline build(const GedcomDocument& document, std::string_view personId);

 private:
  // One level-1 event read from raw GEDCOM lines.
  struct EventBlock {
    // Upper-cased.
    std::string tag;
    // Date and place from the block's DATE and PLAC lines; no extra lines.
    GedcomEvent event;
    // The block's value with its CONT and CONC lines, trimmed; nothing when
    // empty or "Y".
    std::optional<std::string> description;
    // The TYPE value.
    std::optional<std::string> type;
  };

  static std::vector<EventBlock> eventBlocks(const std::vector<std::string>& lines);

  // The gathering of one timeline (life_timeline.cpp).
  class Builder;
};
