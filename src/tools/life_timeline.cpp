/*
 * Builds the timeline of one person: their own events, and those of spouses, descendants, siblings
 * and ancestors that fall within their life. `build` finds the person and hands over to a
 * `Builder`, whose constructor settles the birth date and the life window first, because every
 * later row is measured against them. Three gathering passes then fill `own_` and `relatives_`,
 * and `finish` merges both by date. Own rows without a readable date are kept apart as undated,
 * whereas relatives' rows without one are dropped. Events that have no field of their own are read
 * from the raw GEDCOM lines by `eventBlocks`.
 */
#include "tools/life_timeline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

struct EventKind {
  std::string_view tag;
  TimelineCategory category;
  std::string_view title;
};

using Cat = TimelineCategory;

// Tags are compared exactly, so they must be in upper case here, as `readRawLine` delivers them. A
// tag that is not listed gives no row. Birth and death are absent because `ownEntries` takes them
// from the person's own fields.
constexpr std::array<EventKind, 26> kOwnEvents = {{
    {"CHR", Cat::religious, "Christened"},
    {"BAPM", Cat::religious, "Baptised"},
    {"BLES", Cat::religious, "Blessed"},
    {"CONF", Cat::religious, "Confirmed"},
    {"FCOM", Cat::religious, "First communion"},
    {"BARM", Cat::religious, "Bar mitzvah"},
    {"BASM", Cat::religious, "Bat mitzvah"},
    {"ORDN", Cat::religious, "Ordained"},
    {"ADOP", Cat::legal, "Adopted"},
    {"BURI", Cat::burial, "Buried"},
    {"CREM", Cat::burial, "Cremated"},
    {"RESI", Cat::residence, "Residence"},
    {"CENS", Cat::residence, "Census"},
    {"OCCU", Cat::occupation, "Occupation"},
    {"RETI", Cat::occupation, "Retired"},
    {"EDUC", Cat::education, "Education"},
    {"GRAD", Cat::education, "Graduated"},
    {"EMIG", Cat::migration, "Emigrated"},
    {"IMMI", Cat::migration, "Immigrated"},
    {"NATU", Cat::migration, "Naturalised"},
    {"_MILT", Cat::military, "Military service"},
    {"_MILI", Cat::military, "Military service"},
    {"WILL", Cat::legal, "Will"},
    {"PROB", Cat::legal, "Probate"},
    {"EVEN", Cat::other, "Event"},
    {"FACT", Cat::other, "Fact"},
}};

// Most titles end in a preposition so that the spouse's name can follow. `coupleTitle` cuts off "
// with", " from" or " to" when there is no spouse to name, so a title with another ending word
// needs that word added there.
constexpr std::array<EventKind, 9> kCoupleEvents = {{
    {"ENGA", Cat::engagement, "Engaged to"},
    {"MARB", Cat::marriage, "Marriage banns with"},
    {"MARC", Cat::marriage, "Marriage contract with"},
    {"MARL", Cat::marriage, "Marriage licence with"},
    {"MARS", Cat::marriage, "Marriage settlement with"},
    {"DIVF", Cat::divorce, "Divorce filed from"},
    {"DIV", Cat::divorce, "Divorced"},
    {"ANUL", Cat::divorce, "Marriage annulled with"},
    {"EVEN", Cat::other, "Event with"},
}};

// The result points into the table itself, so the table must outlive it; both tables here are
// constants with static lifetime. Null means the tag is not listed.
template <std::size_t N>
const EventKind* findKind(const std::array<EventKind, N>& table, std::string_view tag) {
  for (const auto& kind : table) {
    if (kind.tag == tag) return &kind;
  }
  return nullptr;
}

bool hasDateOrPlace(const std::optional<GedcomEvent>& event) { return event && !event->isEmpty(); }

std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Whole years from an earlier date `a` to a later date `z`.
int wholeYears(const TimelineDate& a, const TimelineDate& z) {
  // From 13 JUN 1877 to 2 MAR 1900 the years differ by 23, but March comes before June, so the
  // result is 22. Where either month is unknown the plain difference of 23 stands, and days matter
  // only within the same month.
  int years = z.year() - a.year();
  if (a.month() && z.month()) {
    if (*z.month() < *a.month()) {
      --years;
    } else if (*z.month() == *a.month() && a.day() && z.day() && *z.day() < *a.day()) {
      --years;
    }
  }
  return years;
}

// The text with its first character upper-cased.
std::string cap(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  base::decodeUtf8(text, pos);
  return base::toUpperFull(text.substr(0, pos)) + std::string(text.substr(pos));
}

std::string_view term(const std::optional<std::string>& sex, std::string_view male, std::string_view female,
                      std::string_view neutral) {
  // The codes are matched exactly; no sex or any other code takes the neutral word.
  if (sex == "M") return male;
  if (sex == "F") return female;
  return neutral;
}

// "son", "grandson", "great-grandson", "great-great-grandson", "3× great-grandson".
std::string generationTerm(int generation, const std::optional<std::string>& sex, std::string_view male,
                           std::string_view female, std::string_view neutral) {
  std::string word(term(sex, male, female, neutral));
  if (generation <= 1) return word;
  if (generation == 2) return "grand" + word;
  if (generation <= 4) {
    std::string out;
    // Generation 3 gets one "great-" and generation 4 gets two. From generation 5 the count is
    // written out instead, as generation minus 2. The two escaped bytes below are the
    // multiplication sign in UTF-8.
    for (int i = 0; i < generation - 2; ++i) out += "great-";
    return out + "grand" + word;
  }
  return base::formatInt(generation - 2) + "\xC3\x97 great-grand" + word;
}

// Line terminators, which a raw line's value may not hold.
bool isLineTerminator(char32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

struct RawLine {
  std::int64_t level = 0;
  std::string tag;
  // A view into the line that was read, so it must not outlive that line. It is empty when nothing
  // follows the tag, which differs from a present value of zero length.
  std::optional<std::string_view> value;
};

// "^\s*(\d+)\s+(?:@[^@]+@\s+)?(\S+)(?:\s(.*))?$": level, an optional
// cross-reference, the tag and, after one white-space character, the value.
std::optional<RawLine> readRawLine(std::string_view line) {
  std::size_t pos = 0;
  // Steps by whole code points, so that white space of several bytes is recognised and no
  // character is split. It returns the new position and leaves `pos` alone.
  auto skipSpace = [&](std::size_t from) {
    std::size_t at = from;
    while (at < line.size()) {
      std::size_t next = at;
      if (!base::isTrimmable(base::decodeUtf8(line, next))) break;
      at = next;
    }
    return at;
  };
  auto nonSpaceEnd = [&](std::size_t from) {
    std::size_t at = from;
    while (at < line.size()) {
      std::size_t next = at;
      if (base::isTrimmable(base::decodeUtf8(line, next))) break;
      at = next;
    }
    return at;
  };

  pos = skipSpace(0);
  std::size_t digitsStart = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
  if (pos == digitsStart) return std::nullopt;
  // Levels past nine digits are simply deep.
  std::string_view digits = line.substr(digitsStart, pos - digitsStart);
  // At most nine ASCII digits reach the parser, so the number always fits and the result can be
  // dereferenced.
  std::int64_t level = digits.size() > 9 ? 1000000000 : *base::parseInt64(digits);
  std::size_t afterSpace = skipSpace(pos);
  // White space must separate level and tag: "1BIRT" is refused.
  if (afterSpace == pos) return std::nullopt;
  pos = afterSpace;

  // The cross-reference is taken only when a tag follows it.
  std::size_t tagStart = pos;
  // In "0 @I1@ INDI" the tag start moves on to "INDI". In "1 @I1@" nothing follows, so "@I1@"
  // itself is read as the tag. An empty pair "@@" is not a cross-reference either.
  if (pos < line.size() && line[pos] == '@') {
    std::size_t close = line.find('@', pos + 1);
    if (close != std::string_view::npos && close > pos + 1) {
      std::size_t afterXref = skipSpace(close + 1);
      if (afterXref > close + 1 && afterXref < line.size()) tagStart = afterXref;
    }
  }
  std::size_t tagEnd = nonSpaceEnd(tagStart);
  if (tagEnd == tagStart) return std::nullopt;

  RawLine raw;
  raw.level = level;
  raw.tag = base::toUpperFull(line.substr(tagStart, tagEnd - tagStart));
  if (tagEnd < line.size()) {
    // Exactly one white-space character is dropped; further ones belong to the value. That matters
    // for continuation lines, where leading spaces are part of the text.
    std::size_t valueStart = tagEnd;
    base::decodeUtf8(line, valueStart);  // the one white-space character
    std::string_view value = line.substr(valueStart);
    for (std::size_t at = 0; at < value.size();) {
      if (isLineTerminator(base::decodeUtf8(value, at))) return std::nullopt;
    }
    raw.value = value;
  }
  return raw;
}

}  // namespace

// A level 1 line opens a block, level 2 lines fill it, and the next line of level 0 or 1 closes
// it. Deeper and unreadable lines are passed over. For example "1 OCCU Miller", "2 DATE 1900", "2
// PLAC Kent" become one OCCU block with the description "Miller", a date and a place.
std::vector<LifeTimeline::EventBlock> LifeTimeline::eventBlocks(const std::vector<std::string>& lines) {
  std::vector<EventBlock> blocks;
  std::optional<std::string> tag;
  std::optional<std::string> value;
  std::optional<std::string> date;
  std::optional<std::string> place;
  std::optional<std::string> type;

  // A set `tag` is the sign of an open block, so calling this with none open adds nothing. All
  // five fields are cleared each time, otherwise a date or place would leak into the next event.
  auto flush = [&] {
    if (tag) {
      EventBlock block;
      block.tag = *tag;
      block.event = GedcomEvent(GedcomEvent::Fields{.date = date, .place = place});
      std::string description = value ? base::trim(*value) : std::string();
      // In GEDCOM a bare "Y" only asserts that the event took place, so it is no description.
      // Trimming waits until here so that spaces between continued parts survive.
      if (!description.empty() && description != "Y") block.description = std::move(description);
      block.type = type;
      blocks.push_back(std::move(block));
    }
    tag.reset();
    value.reset();
    date.reset();
    place.reset();
    type.reset();
  };

  for (const std::string& line : lines) {
    auto raw = readRawLine(line);
    if (!raw) continue;
    if (raw->level == 0) {
      // No tag is set afterwards, so level 2 lines are ignored until a level 1 line opens the next
      // block.
      flush();
    } else if (raw->level == 1) {
      flush();
      tag = raw->tag;
      if (raw->value) value = std::string(*raw->value);
    } else if (raw->level == 2 && tag) {
      // The first line with a value wins, even if that value trims to nothing. A line without a
      // value leaves the field open for a later one.
      auto setOnce = [&](std::optional<std::string>& field) {
        if (!field && raw->value) field = base::trim(*raw->value);
      };
      if (raw->tag == "DATE") {
        setOnce(date);
      } else if (raw->tag == "PLAC") {
        setOnce(place);
      } else if (raw->tag == "TYPE") {
        setOnce(type);
      } else if (raw->tag == "CONT" || raw->tag == "CONC") {
        // CONT starts a new line and CONC joins directly: "Mill" followed by CONC "er" gives
        // "Miller". A CONT without a value adds an empty line.
        std::string joined = value.value_or("");
        if (raw->tag == "CONT") joined += '\n';
        if (raw->value) joined += *raw->value;
        value = std::move(joined);
      }
    }
  }
  // The last block has no following line to close it.
  flush();
  return blocks;
}

// Holds the state of one build. `finish` moves the gathered rows out, so an instance is good for a
// single `run`.
class LifeTimeline::Builder {
 public:
  Builder(const GedcomDocument& document, const GedcomIndividual& person) : doc_(document), person_(person) {
    if (person.birth() && person.birth()->date()) {
      birth_ = TimelineDate::parse(*person.birth()->date());
      birthApproximate_ = TimelineDate::isApproximate(*person.birth()->date());
    }
    // The life window: from the earliest parents' marriage, else the birth,
    // to the death. Known before gathering, so that relatives' rows outside
    // it are never built.
    std::optional<TimelineDate> parentsMarried;
    // A person can be a child in several families; the earliest dated marriage among them opens
    // the window.
    for (const std::string& familyId : person.childFamilyIds()) {
      const GedcomFamily* fam = document.families().find(familyId);
      if (!fam || !hasDateOrPlace(fam->marriage())) continue;
      auto date = TimelineDate::parse(fam->marriage()->date());
      if (date && (!parentsMarried || date->compareTo(*parentsMarried) < 0)) parentsMarried = date;
    }
    // With neither date the window has no start, and a missing or unreadable death date leaves it
    // without an end. An absent bound lets every date through on that side.
    windowStart_ = parentsMarried ? parentsMarried : birth_;
    if (person.death()) windowEnd_ = TimelineDate::parse(person.death()->date());
  }

  LifeTimeline run() {
    // The order of the passes shows in the result only between relatives' rows of equal date and
    // rank, which stay as gathered.
    ownEntries();
    descendants();
    parentsSide();
    return finish();
  }

 private:
  struct EntryArgs {
    std::string title;
    TimelineCategory category;
    std::optional<std::string> description{};
    bool isSelf = false;
    std::optional<std::string> personId{};
    // Settles the order of rows on the same date, lowest first: 0 for the parents' marriage, 1 for
    // the birth, 5 for ordinary events, 8 for the death and 9 for burial or cremation.
    int rank = 5;
  };

  // One row from an event, with the age or years-before figure.
  TimelineEntry entry(const GedcomEvent& event, EntryArgs args) const {
    return entry(event, std::move(args), TimelineDate::parse(event.date()));
  }
  // Takes the date already parsed, because `addRelative` needs it for the window test before the
  // row is built. It must be the date of `event`, whose text is still used for display and for the
  // approximate flag.
  TimelineEntry entry(const GedcomEvent& event, EntryArgs args, std::optional<TimelineDate> date) const {
    TimelineEntry e;
    e.date = std::move(date);
    if (e.date && birth_) {
      // A row gets either an age or a count of years before birth, never both. Parents who married
      // in 1870 before a birth in 1877 give 7 years before. The person's own events dated before
      // the birth get no figure, and an event on the birth date itself gives age 0.
      if (e.date->compareTo(*birth_) < 0) {
        if (!args.isSelf) e.yearsBeforeBirth = wholeYears(*e.date, *birth_);
      } else {
        e.age = wholeYears(*birth_, *e.date);
      }
    }
    // A figure exists only when both dates do, which is what permits the dereferences here. A
    // missing month on either side makes it approximate: born in 1877 with an event on 2 MAR 1900
    // gives 23, though 22 may be true.
    if (e.age || e.yearsBeforeBirth) {
      e.approximate =
          birthApproximate_ || TimelineDate::isApproximate(event.date()) || !e.date->month() || !birth_->month();
    }
    e.dateText = nonEmpty(event.date());
    e.place = nonEmpty(event.place());
    e.title = std::move(args.title);
    e.description = std::move(args.description);
    e.category = args.category;
    e.isSelf = args.isSelf;
    e.personId = std::move(args.personId);
    e.rank = args.rank;
    return e;
  }

  // Null covers both an absent id and an id that leads to no person, so callers need a single
  // test.
  const GedcomIndividual* individual(const std::optional<std::string>& id) const {
    return id ? doc_.individuals().find(*id) : nullptr;
  }
  const GedcomFamily* family(const std::string& id) const { return doc_.families().find(id); }

  // The other partner of a family: the husband, or the wife when the husband is `id`.
  static const std::optional<std::string>& partnerId(const GedcomFamily& family, const std::string& id) {
    return family.husbandId() == id ? family.wifeId() : family.husbandId();
  }

  void addOwn(TimelineEntry e) { own_.push_back(std::move(e)); }
  // Whether a relative's row with that date is shown: a date not before the
  // window's start and not after its end, unknown parts counting as inside.
  bool inWindow(const std::optional<TimelineDate>& date) const {
    // Relatives have no undated list, so a row without a readable date has nowhere to go.
    if (!date) return false;
    if (windowStart_ && date->compareCoarse(*windowStart_) < 0) return false;
    return !(windowEnd_ && date->compareCoarse(*windowEnd_) > 0);
  }

  // A relative's row, when its date falls within the window; `args` makes
  // the row's texts only then.
  template <typename MakeArgs>
  void addRelative(const GedcomEvent& event, MakeArgs&& args) {
    // For someone who lived from 1877 to 1940, a grandchild's birth in 1950 stops at the window
    // test and its title is never put together. `args` runs within this call, so the callers'
    // lambdas may capture locals by reference.
    auto date = TimelineDate::parse(event.date());
    if (!inWindow(date)) return;
    relatives_.push_back(entry(event, args(), std::move(date)));
  }

  // A relative's birth and death, each when it has a date or a place.
  void addLifeEvents(const GedcomIndividual& relative, std::string_view relation) {
    auto name = [&] { return std::string(relation) + " " + relative.fullName(); };
    if (hasDateOrPlace(relative.birth())) {
      addRelative(*relative.birth(), [&] {
        return EntryArgs{.title = "Birth of " + name(), .category = Cat::birth, .personId = relative.id()};
      });
    }
    if (hasDateOrPlace(relative.death())) {
      addRelative(*relative.death(), [&] {
        return EntryArgs{.title = "Death of " + name(), .category = Cat::death, .personId = relative.id()};
      });
    }
  }

  void ownEntries() {
    if (hasDateOrPlace(person_.birth())) {
      addOwn(entry(*person_.birth(), {.title = "Born", .category = Cat::birth, .isSelf = true, .rank = 1}));
    }
    if (hasDateOrPlace(person_.death())) {
      addOwn(entry(*person_.death(), {.title = "Died", .category = Cat::death, .isSelf = true, .rank = 8}));
    }
    for (const EventBlock& block : eventBlocks(person_.extraLines())) {
      const EventKind* kind = findKind(kOwnEvents, block.tag);
      // A known tag needs a date, a place or a description to make a row; "1 RETI Y" alone has
      // none of them.
      if (!kind || (block.event.isEmpty() && !block.description)) continue;
      std::string title(kind->title);
      // These two tags say nothing by themselves, so a TYPE line supplies the title: TYPE
      // "Knighted" gives "Knighted" instead of "Event".
      if ((block.tag == "EVEN" || block.tag == "FACT") && block.type && !block.type->empty()) title = *block.type;
      addOwn(entry(block.event, {.title = std::move(title),
                                 .category = kind->category,
                                 .description = block.description,
                                 .isSelf = true,
                                 .rank = kind->category == Cat::burial ? 9 : 5}));
    }
    for (const std::string& familyId : person_.spouseFamilyIds()) {
      const GedcomFamily* fam = family(familyId);
      if (!fam) continue;
      // Null when the partner is unknown. The couple's events are still listed then, without a
      // name or a person to open.
      const GedcomIndividual* spouse = individual(partnerId(*fam, person_.id()));
      std::optional<std::string> spouseId;
      std::string spouseName;
      if (spouse) {
        spouseId = spouse->id();
        spouseName = spouse->fullName();
      }
      if (hasDateOrPlace(fam->marriage())) {
        addOwn(entry(*fam->marriage(), {.title = spouse ? "Married " + spouseName : "Married",
                                        .category = Cat::marriage,
                                        .isSelf = true,
                                        .personId = spouseId}));
      }
      for (const EventBlock& block : eventBlocks(fam->extraLines())) {
        const EventKind* kind = findKind(kCoupleEvents, block.tag);
        // Stricter than for the person's own events: a value alone is not enough here, as couple
        // rows do not show it.
        if (!kind || block.event.isEmpty()) continue;
        addOwn(entry(block.event, {.title = coupleTitle(*kind, block, spouse ? &spouseName : nullptr),
                                   .category = kind->category,
                                   .isSelf = true,
                                   .personId = spouseId}));
      }
      // These rows are a relative's, so unlike the marriage they have to pass the window.
      if (spouse) addLifeEvents(*spouse, term(spouse->sex(), "husband", "wife", "spouse"));
    }
  }

  static std::string coupleTitle(const EventKind& kind, const EventBlock& block, const std::string* spouseName) {
    if (spouseName) {
      if (block.tag == "DIV") return "Divorced " + *spouseName;
      std::string title(kind.title);
      if (block.tag == "EVEN" && block.type && !block.type->empty()) title = *block.type;
      return title + " " + *spouseName;
    }
    std::string_view title = kind.title;
    // Without a spouse "Engaged to" becomes "Engaged" and "Divorce filed from" becomes "Divorce
    // filed".
    for (std::string_view suffix : {" with", " from", " to"}) {
      if (title.ends_with(suffix)) return std::string(title.substr(0, title.size() - suffix.size()));
    }
    return std::string(title);
  }

  // Goes down generation by generation, `number` being the distance from the person: 1 for
  // children, 2 for grandchildren. Someone reachable by two lines is therefore named by the
  // nearest one.
  void descendants() {
    // Starts with the person and grows with everyone met, which ends the walk even if the family
    // links form a loop. It stores views, so the ids must stay in place while it is used.
    std::unordered_set<std::string_view> seen{person_.id()};
    std::vector<const GedcomIndividual*> generation{&person_};
    for (int number = 1; !generation.empty(); ++number) {
      std::vector<const GedcomIndividual*> next;
      for (const GedcomIndividual* parent : generation) {
        for (const std::string& familyId : parent->spouseFamilyIds()) {
          const GedcomFamily* fam = family(familyId);
          if (!fam) continue;
          for (const std::string& childId : fam->childrenIds()) {
            const GedcomIndividual* child = doc_.individuals().find(childId);
            if (!child || !seen.insert(childId).second) continue;
            // The child is followed further whether or not any of its rows pass the window,
            // because the window filters events and not people.
            next.push_back(child);
            const std::string relation = generationTerm(number, child->sex(), "son", "daughter", "child");
            addLifeEvents(*child, relation);
            for (const std::string& childFamilyId : child->spouseFamilyIds()) {
              const GedcomFamily* own = family(childFamilyId);
              if (!own || !hasDateOrPlace(own->marriage())) continue;
              addRelative(*own->marriage(), [&] {
                const GedcomIndividual* partner = individual(partnerId(*own, child->id()));
                std::string title = cap(relation) + " " + child->fullName() + " married";
                // Gives "Grandson John Bell married Anna Cole", or ends at "married" when the
                // partner is unknown.
                if (partner) {
                  title += ' ';
                  title += partner->fullName();
                }
                return EntryArgs{.title = std::move(title), .category = Cat::marriage, .personId = child->id()};
              });
            }
          }
        }
      }
      generation = std::move(next);
    }
  }

  // Handles the parents' families first, with siblings and half-siblings, and collects the parents
  // as starting points for the climb through earlier generations. Both stages share `seen`, so
  // nobody is introduced twice under different relations.
  void parentsSide() {
    std::unordered_set<std::string_view> seen{person_.id()};
    const auto& childFamilies = person_.childFamilyIds();
    std::vector<std::pair<const GedcomIndividual*, std::string>> ancestors;
    for (const std::string& familyId : childFamilies) {
      const GedcomFamily* fam = family(familyId);
      if (!fam) continue;
      if (hasDateOrPlace(fam->marriage())) {
        addRelative(*fam->marriage(), [&] {
          std::optional<std::string> description;
          // Known parents are joined as "John Bell & Anna Cole"; with one known, that name stands
          // alone, and with none there is no description.
          for (const auto& id : {fam->husbandId(), fam->wifeId()}) {
            const GedcomIndividual* parent = individual(id);
            if (!parent) continue;
            description = description ? *description + " & " + parent->fullName() : parent->fullName();
          }
          return EntryArgs{
              .title = "Parents married", .category = Cat::marriage, .description = std::move(description), .rank = 0};
        });
      }
      // Siblings are marked as seen before the parents' other families are walked, otherwise one
      // who is also listed there could appear again as a half-sibling.
      for (const std::string& childId : fam->childrenIds()) {
        const GedcomIndividual* sibling = doc_.individuals().find(childId);
        if (!sibling || !seen.insert(childId).second) continue;
        addLifeEvents(*sibling, term(sibling->sex(), "brother", "sister", "sibling"));
      }
      const std::pair<const std::optional<std::string>*, std::string_view> slots[] = {{&fam->husbandId(), "father"},
                                                                                      {&fam->wifeId(), "mother"}};
      for (const auto& [slot, role] : slots) {
        const GedcomIndividual* parent = individual(*slot);
        if (!parent || !seen.insert(parent->id()).second) continue;
        // The recorded sex decides the word, and the place in the family only fills in when it is
        // neither "M" nor "F". The side follows the word, not the place.
        const std::string word(term(parent->sex(), "father", "mother", role));
        const std::string side = word == "mother" ? "maternal" : "paternal";
        ancestors.emplace_back(parent, side);
        if (hasDateOrPlace(parent->death())) {
          addRelative(*parent->death(), [&] {
            return EntryArgs{.title = "Death of " + word + " " + parent->fullName(),
                             .category = Cat::death,
                             .personId = parent->id()};
          });
        }
        for (const std::string& otherId : parent->spouseFamilyIds()) {
          if (otherId == familyId) continue;
          const GedcomFamily* other = family(otherId);
          if (!other) continue;
          const GedcomIndividual* partner = individual(partnerId(*other, parent->id()));
          // A marriage in another of the person's own parental families is already shown as
          // "Parents married". Only the marriage row is held back; the children of that family are
          // still visited.
          const bool ownParents = std::find(childFamilies.begin(), childFamilies.end(), otherId) != childFamilies.end();
          if (hasDateOrPlace(other->marriage()) && partner && !ownParents) {
            addRelative(*other->marriage(), [&] {
              return EntryArgs{.title = cap(word) + " " + parent->fullName() + " married " + partner->fullName(),
                               .category = Cat::marriage,
                               .personId = parent->id()};
            });
          }
          for (const std::string& childId : other->childrenIds()) {
            const GedcomIndividual* half = doc_.individuals().find(childId);
            if (!half || !seen.insert(childId).second) continue;
            addLifeEvents(*half, term(half->sex(), "half-brother", "half-sister", "half-sibling"));
          }
        }
      }
    }

    // Starts at 2 for grandparents. Each ancestor inherits the side of the parent it was reached
    // through, so that parent's whole line stays "maternal" or "paternal".
    for (int number = 2; !ancestors.empty(); ++number) {
      std::vector<std::pair<const GedcomIndividual*, std::string>> next;
      for (const auto& [descendant, side] : ancestors) {
        for (const std::string& familyId : descendant->childFamilyIds()) {
          const GedcomFamily* fam = family(familyId);
          if (!fam) continue;
          const std::pair<const std::optional<std::string>*, const char*> slots[] = {{&fam->husbandId(), "M"},
                                                                                     {&fam->wifeId(), "F"}};
          for (const auto& [slot, roleSex] : slots) {
            const GedcomIndividual* ancestor = individual(*slot);
            // An ancestor shared by both sides is listed once, on the side that reaches it first.
            if (!ancestor || !seen.insert(ancestor->id()).second) continue;
            next.emplace_back(ancestor, side);
            // Here the place in the family stands in only when no sex is recorded at all. A
            // recorded code other than "M" or "F" is kept and gives the neutral "grandparent".
            const std::optional<std::string> sex = ancestor->sex() ? ancestor->sex() : std::string(roleSex);
            addLifeEvents(*ancestor, side + " " + generationTerm(number, sex, "father", "mother", "parent"));
          }
        }
      }
      ancestors = std::move(next);
    }
  }

  LifeTimeline finish() {
    LifeTimeline timeline;
    std::vector<TimelineEntry> gathered;
    for (TimelineEntry& e : own_) {
      // Undated rows keep the order in which they were gathered.
      if (e.date) {
        gathered.push_back(std::move(e));
      } else {
        timeline.undated.push_back(std::move(e));
      }
    }
    // Relatives' rows are in the window already.
    for (TimelineEntry& e : relatives_) gathered.push_back(std::move(e));
    // Sorting positions keeps the gathered order as the last tie-break.
    std::vector<std::size_t> order(gathered.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Every gathered row has a date, since undated own rows were split off above and `inWindow`
    // refuses undated relatives. On equal date and rank, own rows precede relatives' rows because
    // they were added first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      int byDate = gathered[a].date->compareTo(*gathered[b].date);
      if (byDate != 0) return byDate < 0;
      return gathered[a].rank < gathered[b].rank;
    });
    timeline.entries.reserve(order.size());
    // Each position occurs once in `order`, so no row is moved from twice.
    for (std::size_t i : order) timeline.entries.push_back(std::move(gathered[i]));
    return timeline;
  }

  // Both references must outlive the builder; `build` meets this by using a temporary within one
  // call.
  const GedcomDocument& doc_;
  const GedcomIndividual& person_;
  // Empty when there is no readable birth date, in which case no row gets an age.
  std::optional<TimelineDate> birth_;
  bool birthApproximate_ = false;
  std::optional<TimelineDate> windowStart_;
  std::optional<TimelineDate> windowEnd_;
  std::vector<TimelineEntry> own_;
  std::vector<TimelineEntry> relatives_;
};

LifeTimeline LifeTimeline::build(const GedcomDocument& document, std::string_view personId) {
  const GedcomIndividual* person = document.individuals().find(personId);
  // An unknown id gives an empty timeline, not an error.
  if (!person) return {};
  return Builder(document, *person).run();
}
