// The GEDCOM reader: text to `GedcomDocument`.
//
// The text is read record by record: each level-0 line and the deeper lines
// after it are tokenized into one reused buffer of views, so memory stays in
// proportion to the largest record. A first pass reads the families and the
// shared media objects (links to both may point forward) and indexes the
// families by person id; the second pass builds every individual once,
// complete, and the document is constructed once at the end. A large text is
// cut at level-0 lines into parts that each pass reads at the same time; what
// the parts find is stored in file order.
//
// Finding lines and records, cutting the text into parts, the threads and
// their heaps are in reader_support.h, the id table in slot_table.h. What is
// left here, a little over 1,000 lines, is one reader: the readers of a
// record's fields and the two passes that call them share the line helpers
// above the passes and the reader's state, and cutting between them would
// make those helpers a header of their own that nothing else uses.
#include "gedcom/gedcom_service.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "gedcom/gedcom_line.h"
#include "gedcom/gedcom_reading.h"
#include "gedcom/reader_support.h"
#include "gedcom/slot_table.h"

namespace {

using gedcom_line::GedcomLine;
using gedcom_line::trimView;
using reader_support::firstLineEnd;
using reader_support::forEachRecord;
using reader_support::Lines;
using reader_support::prefetch;
using reader_support::runParts;
using reader_support::textParts;
using slot_table::SlotTable;

// Whether `text` is `literal`; the length is known here, so the comparison
// is a few instructions rather than a library call.
template <std::size_t N>
bool is(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// The end of the block of line `i`: the first later line whose level is not
// greater than its own.
std::size_t blockEnd(Lines lines, std::size_t i) {
  const std::int64_t level = lines[i].level;
  std::size_t j = i + 1;
  while (j < lines.size() && lines[j].level > level) ++j;
  return j;
}

void appendRaw(Lines lines, std::size_t begin, std::size_t end, std::vector<std::string>& out) {
  const std::size_t needed = out.size() + (end - begin);
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  for (std::size_t j = begin; j < end; ++j) out.emplace_back(lines[j].raw);
}

bool isPointer(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '@' && trimmed.back() == '@';
}

// A NOTE's text: its value, then every deeper CONT (a line feed and its value)
// and CONC (its value) in its block, values untrimmed.
std::string continuedText(Lines lines, std::size_t i) {
  const std::size_t end = blockEnd(lines, i);
  // Sized once, so that the text is not moved as it grows.
  std::size_t size = lines[i].value.size();
  for (std::size_t j = i + 1; j < end; ++j) {
    if (is(lines[j].tag, "CONT")) {
      size += 1 + lines[j].value.size();
    } else if (is(lines[j].tag, "CONC")) {
      size += lines[j].value.size();
    }
  }
  std::string text;
  text.reserve(size);
  text.append(lines[i].value);
  for (std::size_t j = i + 1; j < end; ++j) {
    if (is(lines[j].tag, "CONT")) {
      text.push_back('\n');
      text.append(lines[j].value);
    } else if (is(lines[j].tag, "CONC")) {
      text.append(lines[j].value);
    }
  }
  return text;
}

// The lines under a NOTE other than its continuations, carried by its text.
CarriedLines noteCarried(Lines lines, std::size_t i, std::size_t end, const std::string& text) {
  std::vector<std::string> carried;
  for (std::size_t j = i + 1; j < end; ++j) {
    if (!is(lines[j].tag, "CONT") && !is(lines[j].tag, "CONC")) carried.emplace_back(lines[j].raw);
  }
  // Most notes carry nothing; their text is then not copied.
  if (carried.empty()) return {};
  return CarriedLines(text, std::move(carried));
}

// Given name and surname of a NAME value: the first part enclosed in slashes
// is the surname; the given name is the value without every occurrence of
// that part, slashes included. `scratch` is working space, reused between
// calls so that joining the rest costs no allocation.
void nameParts(std::string_view value, std::string& scratch, std::string& given, std::string& surname) {
  const std::size_t open = value.find('/');
  const std::size_t close = open == std::string_view::npos ? open : value.find('/', open + 1);
  if (close == std::string_view::npos) {
    given.assign(trimView(value));
    surname.clear();
    return;
  }
  const std::string_view part = value.substr(open, close - open + 1);
  surname.assign(trimView(value.substr(open + 1, close - open - 1)));
  scratch.clear();
  std::size_t pos = 0;
  for (std::size_t found = open; found != std::string_view::npos; found = value.find(part, pos)) {
    scratch.append(value.substr(pos, found - pos));
    pos = found + part.size();
  }
  scratch.append(value.substr(pos));
  given.assign(trimView(scratch));
}

// The raw lines under line `i` (its block, `end` from `blockEnd`, without
// the line itself).
std::vector<std::string> rawUnder(Lines lines, std::size_t i, std::size_t end) {
  std::vector<std::string> out;
  if (end > i + 1) {
    out.reserve(end - i - 1);
    appendRaw(lines, i + 1, end, out);
  }
  return out;
}

// Where a singular line of a structure stands (a DATE of an event, a GIVN of
// a name): the last one counts, and the earlier ones are carried before it.
struct Singular {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t last = kNone;
  std::size_t lastEnd = 0;
  std::size_t count = 0;

  void see(std::size_t j, std::size_t end) {
    last = j;
    lastEnd = end;
    ++count;
  }

  // The lines the counted line carries, owned by `owner`: those under it,
  // and the blocks of the earlier lines with `tag` at its level (found again
  // from line `from` of the structure on).
  template <std::size_t N>
  CarriedLines carried(Lines lines, std::size_t from, const char (&tag)[N], std::string_view owner) const {
    if (last == kNone || (lastEnd == last + 1 && count == 1)) return {};
    std::vector<std::string> before;
    if (count > 1) {
      const std::int64_t level = lines[last].level;
      for (std::size_t j = from; j < last;) {
        if (lines[j].level == level && is(lines[j].tag, tag)) {
          const std::size_t end = blockEnd(lines, j);
          appendRaw(lines, j, end, before);
          j = end;
        } else {
          ++j;
        }
      }
    }
    return CarriedLines(std::string(owner), rawUnder(lines, last, lastEnd), std::move(before));
  }
};

// An event line's DATE and PLAC (level 2, trimmed, later ones replacing
// earlier ones) and the raw blocks of its other level-2 lines, built in `out`.
// The lines under the DATE and PLAC that count, and the earlier DATE and
// PLAC lines, are carried by them; the text on the event line is kept.
void readEvent(Lines lines, std::size_t i, std::size_t end, std::optional<GedcomEvent>& out) {
  GedcomEvent::Fields f;
  Singular date;
  Singular place;
  for (std::size_t j = i + 1; j < end;) {
    if (lines[j].level != 2) {
      ++j;
      continue;
    }
    const std::size_t subEnd = blockEnd(lines, j);
    if (is(lines[j].tag, "DATE")) {
      f.date.emplace(trimView(lines[j].value));
      date.see(j, subEnd);
    } else if (is(lines[j].tag, "PLAC")) {
      f.place.emplace(trimView(lines[j].value));
      place.see(j, subEnd);
    } else {
      appendRaw(lines, j, subEnd, f.extraLines);
    }
    j = subEnd;
  }
  if (f.date) f.dateLines = date.carried(lines, i + 1, "DATE", *f.date);
  if (f.place) f.placeLines = place.carried(lines, i + 1, "PLAC", *f.place);
  if (!trimView(lines[i].value).empty()) {
    f.lineValue.emplace(lines[i].value);
  } else if (!f.date && !f.place && f.extraLines.empty()) {
    // A bare event line ("1 DEAT" alone) is written back bare.
    f.lineValue.emplace();
  }
  out.emplace(std::move(f));
}

// Whether line `j` is one of the framing lines of the link at line `i`
// (CROP, _PRIM, and TITL when the link is a pointer), which `readFraming`
// reads with their blocks.
bool isFramingLine(Lines lines, std::size_t i, std::size_t j, bool pointerLink) {
  if (lines[j].level != lines[i].level + 1) return false;
  return is(lines[j].tag, "CROP") || is(lines[j].tag, "_PRIM") || (pointerLink && is(lines[j].tag, "TITL"));
}

// The media of an OBJE structure's body: every FILE at any depth with the
// FORM and TITL that follow it; a TITL before the first FILE titles every
// file that has no title of its own, and a FORM before the first FILE (the
// older layout, where FORM stands beside FILE) is the first file's form
// unless that file states its own.
//
// For a person's link (`personLink`), the framing lines are left to
// `readFraming`, and every other line that no field holds is kept in the
// link lines of an entry: of the entry whose FILE it follows, or of the
// first entry for lines before the first FILE.
std::vector<GedcomMedia> objectBody(Lines lines, std::size_t i, std::size_t end, bool personLink = false) {
  std::vector<GedcomMedia> out;
  std::string_view objectTitle;
  std::optional<std::string_view> file;
  std::optional<std::string_view> form;
  std::string_view fileTitle;
  std::vector<std::string> linkLines;
  const auto finish = [&] {
    if (!file) return;
    const std::string_view path = trimView(*file);
    if (!path.empty()) {
      GedcomMedia::Fields f;
      f.file = std::string(path);
      if (form) f.form = std::string(trimView(*form));
      std::string_view title = trimView(fileTitle);
      if (title.empty()) title = trimView(objectTitle);
      if (!title.empty()) f.title = std::string(title);
      f.linkLines = std::move(linkLines);
      linkLines.clear();
      out.emplace_back(std::move(f));
    }
    file.reset();
    form.reset();
    fileTitle = {};
  };
  for (std::size_t j = i + 1; j < end; ++j) {
    const GedcomLine& line = lines[j];
    if (personLink && isFramingLine(lines, i, j, false)) {
      j = blockEnd(lines, j) - 1;
      continue;
    }
    if (is(line.tag, "FILE") && !trimView(line.value).empty()) {
      finish();
      file = line.value;
    } else if (is(line.tag, "FORM")) {
      form = line.value;
    } else if (is(line.tag, "TITL")) {
      if (file) {
        fileTitle = line.value;
      } else {
        objectTitle = line.value;
      }
    } else if (personLink) {
      linkLines.emplace_back(line.raw);
    }
  }
  finish();
  return out;
}

// The lines of a pointer link to a shared object other than its framing.
std::vector<std::string> pointerLinkLines(Lines lines, std::size_t i, std::size_t end) {
  std::vector<std::string> out;
  for (std::size_t j = i + 1; j < end; ++j) {
    if (isFramingLine(lines, i, j, true)) {
      j = blockEnd(lines, j) - 1;
      continue;
    }
    out.emplace_back(lines[j].raw);
  }
  return out;
}

// What a person's OBJE link says about the media it links.
struct Framing {
  bool hasCrop = false;
  PixelCrop::Fields crop{};
  std::optional<std::string> linkTitle{};
  bool primary = false;
};

std::optional<std::int64_t> integerValue(std::string_view value) { return base::parseInt64(trimView(value)); }

Framing readFraming(Lines lines, std::size_t i, std::size_t end, bool pointerLink) {
  Framing framing;
  const std::int64_t childLevel = lines[i].level + 1;
  for (std::size_t j = i + 1; j < end; ++j) {
    const GedcomLine& line = lines[j];
    if (line.level != childLevel) continue;
    if (is(line.tag, "CROP")) {
      framing.hasCrop = true;
      framing.crop = {};
      bool seen[4] = {false, false, false, false};
      const std::size_t cropEnd = blockEnd(lines, j);
      for (std::size_t k = j + 1; k < cropEnd; ++k) {
        if (lines[k].level != childLevel + 1) continue;
        static constexpr std::string_view kTags[4] = {"TOP", "LEFT", "HEIGHT", "WIDTH"};
        std::optional<std::int64_t>* slots[4] = {&framing.crop.top, &framing.crop.left, &framing.crop.height,
                                                 &framing.crop.width};
        for (int t = 0; t < 4; ++t) {
          if (lines[k].tag == kTags[t] && !seen[t]) {
            seen[t] = true;
            *slots[t] = integerValue(lines[k].value);
          }
        }
      }
    } else if (is(line.tag, "TITL")) {
      if (pointerLink) framing.linkTitle = std::string(trimView(line.value));
    } else if (is(line.tag, "_PRIM")) {
      const std::string_view flag = trimView(line.value);
      framing.primary = is(flag, "Y") || is(flag, "y");
    }
  }
  return framing;
}

bool isLowerSvg(const std::optional<std::string>& mediaType) {
  return mediaType && base::toLowerFull(*mediaType) == "image/svg+xml";
}

// Applies a link's framing to the media it produced (a copy of the list):
// the framed entry, or the first one, gets `linkLines` added to its own.
void applyFraming(std::vector<GedcomMedia>& media, const Framing& framing, std::vector<std::string> linkLines) {
  if (media.empty()) return;
  if (!framing.hasCrop && !framing.linkTitle && !framing.primary) {
    if (linkLines.empty()) return;
    GedcomMedia::Fields f = media[0].fields();
    f.linkLines.insert(f.linkLines.end(), linkLines.begin(), linkLines.end());
    media[0] = GedcomMedia(std::move(f));
    return;
  }
  std::size_t target = 0;
  if (framing.hasCrop) {
    for (std::size_t k = 0; k < media.size(); ++k) {
      if (media[k].isImage() && !isLowerSvg(media[k].mediaType())) {
        target = k;
        break;
      }
    }
  }
  GedcomMedia::Fields f = media[target].fields();
  const PixelCrop::Fields& c = framing.crop;
  const bool anyValue = c.top || c.left || c.height || c.width;
  f.pixelCrop = framing.hasCrop && anyValue ? std::optional<PixelCrop>(PixelCrop(c)) : std::nullopt;
  f.primary = framing.primary;
  f.linkTitle = framing.linkTitle && !framing.linkTitle->empty() && framing.linkTitle != f.title
                    ? framing.linkTitle
                    : std::nullopt;
  f.crop.reset();
  f.linkNote.reset();
  f.linkLines.insert(f.linkLines.end(), linkLines.begin(), linkLines.end());
  media[target] = GedcomMedia(std::move(f));
}

// The first primary entry moves to the front; later primary entries lose the mark.
void putPrimaryFirst(std::vector<GedcomMedia>& media) {
  std::size_t first = media.size();
  for (std::size_t k = 0; k < media.size(); ++k) {
    if (media[k].primary()) {
      first = k;
      break;
    }
  }
  if (first == media.size()) return;
  std::vector<GedcomMedia> ordered;
  ordered.reserve(media.size());
  ordered.push_back(media[first]);
  for (std::size_t k = 0; k < media.size(); ++k) {
    if (k == first) continue;
    ordered.push_back(media[k].primary() ? media[k].withPrimary(false) : media[k]);
  }
  media = std::move(ordered);
}

template <std::size_t N>
bool isRecord(Lines lines, const char (&tag)[N]) {
  return is(lines[0].tag, tag) && !lines[0].xref.empty();
}

// Fresh ids of one kind ("@I" or "@F") for records whose id an earlier
// record of that kind has: the prefix, a number and "@", from the kind's
// counter on, skipping the ids the file uses and those already given.
class FreshIds {
 public:
  FreshIds(std::string_view prefix, std::int64_t counter, std::unordered_set<std::string> taken)
      : prefix_(prefix), number_(static_cast<std::uint64_t>(std::max<std::int64_t>(counter, 1))),
        taken_(std::move(taken)) {}

  std::string next() {
    while (true) {
      std::string id(prefix_);
      id += base::formatUInt(number_++);
      id += '@';
      if (taken_.insert(id).second) return id;
    }
  }

 private:
  std::string_view prefix_;
  std::uint64_t number_;
  std::unordered_set<std::string> taken_;
};

// The reader works in two passes over the text. The first reads the families
// and the shared media objects, indexes the families by the people they name
// and notes the id of every individual record. The second reads everything
// else in file order and builds each individual once, complete with its
// family links and linked media.
//
// Every person id, whether a family names it or an individual record has
// it, gets one slot number, looked up once for all between the passes;
// the second pass then reads each individual's slot from an array.
class Reader {
 public:
  // `text`: the text read, which the records keep as their sources.
  explicit Reader(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

  // The first pass over the parts of the text (`textParts`), read at the
  // same time: each part's families and shared media objects, and how many
  // individual records it has. The families are then stored in file order.
  void firstPass(const std::vector<std::string_view>& parts) {
    std::vector<FirstPart> work(parts.size());
    runParts(
        parts.size(), [&](std::size_t k) { return kHeapBytesPerTextByte * parts[k].size(); },
        [&](std::size_t k) { readFirstPart(parts[k], work[k]); });
    // The lists are sized once for all parts, rather than grown as they fill.
    std::size_t families = 0;
    std::size_t mentions = 0;
    for (const FirstPart& part : work) {
      families += part.families.size();
      mentions += part.mentions;
    }
    families_.reserve(families);
    familyIds_.reserve(families);
    familySlots_.reserve(families);
    mentions_.reserve(mentions);
    for (FirstPart& part : work) {
      // Each family's data, built on another thread, is read for the people
      // it names; the data of families a few places on, then their lists of
      // children, are asked for ahead.
      constexpr std::size_t kFar = 8;
      constexpr std::size_t kNear = 4;
      auto& found = part.families;
      for (std::size_t i = 0; i < found.size(); ++i) {
        if (i + kFar < found.size()) prefetch(&found[i + kFar].second.fields());
        if (i + kNear < found.size()) prefetch(found[i + kNear].second.fields().childrenIds.data());
        storeFamily(found[i].first, std::move(found[i].second));
      }
      for (auto& [xref, media] : part.media) sharedMedia_.insert_or_assign(std::move(xref), std::move(media));
      individualRecords_ += part.individualRecords;
      partRecords_.push_back(part.individualRecords);
    }
    renameRepeatedFamilies();
  }

  // Each person's spouse and child families, in family order, from the
  // families alone (a family once per person and list). The links of all
  // people stand in one flat array, grouped by slot in the order people are
  // first named, so reading a person's links is one contiguous run.
  void indexFamilies(std::size_t textSize) {
    sharedCopyBudget_ = kSharedCopiesPerByte * textSize + kSharedCopiesBase;
    if (familyReplaced_) {
      // A replaced family's mentions are stale; all are noted again.
      mentions_.clear();
      for (std::size_t k = 0; k < families_.size(); ++k) noteMentions(k);
    }
    const std::vector<Mention>& mentions = mentions_;
    personSlots_.reserve(mentions.size());
    // Counts and places in 32 bits, as the slot numbers.
    std::vector<std::uint32_t> mentionSlots(mentions.size());
    std::vector<std::uint32_t> counts;
    counts.reserve(mentions.size());
    personSlots_.insertAll(
        mentions.size(), [&](std::size_t i) { return mentions[i].person; },
        [&](std::size_t i, std::size_t slot, bool fresh) {
          if (fresh) counts.push_back(0);
          ++counts[slot];
          mentionSlots[i] = static_cast<std::uint32_t>(slot);
        });
    // Counting sort by slot, stable, so each person's links keep family order.
    linkStarts_.assign(counts.size() + 1, 0);
    for (std::size_t p = 0; p < counts.size(); ++p) linkStarts_[p + 1] = linkStarts_[p] + counts[p];
    std::vector<std::uint32_t> next(linkStarts_.begin(), linkStarts_.end() - 1);
    links_.resize(mentions.size());
    for (std::size_t i = 0; i < mentions.size(); ++i) links_[next[mentionSlots[i]]++] = mentions[i].link;
    mentions_ = std::vector<Mention>();
  }

  // How many individual records the first pass noted.
  std::size_t individualRecords() const { return individualRecords_; }

  // The person counter past every id the second pass read.
  std::int64_t nextIndiNum() const { return nextIndiNum_; }
  // Notes that the later of two individuals with the id `xref` is kept as
  // `keptAs`, and raises the person counter past it.
  void renamedIndividual(std::string xref, std::string keptAs) {
    nextIndiNum_ = gedcom_document::raisedCounter(keptAs, "@I", nextIndiNum_);
    renamed_.push_back({std::move(xref), std::move(keptAs)});
  }
  // The records kept under a fresh id, in the order they were renamed.
  std::vector<GedcomReading::Renamed> takeRenamed() { return std::move(renamed_); }

  // The second pass over the same parts: every record but the families, in
  // file order, each individual to `append(id, person)` of the document's
  // map of individuals, which keeps a repeated id in its first place with
  // the last record's person. The parts are read at the same time, each into
  // its own lists, which are then appended in order. Shared media objects
  // are copied under one budget counted in file order, so a text with any is
  // read in one piece.
  //
  // A second call reads the same parts again, with the same result.
  template <typename Append>
  void secondPass(std::string_view text, const std::vector<std::string_view>& parts, Append& append) {
    passthrough_.clear();
    order_.clear();
    sharedCopies_ = 0;
    const std::vector<std::string_view> whole{text};
    const std::vector<std::string_view>& read = sharedMedia_.empty() ? parts : whole;
    std::vector<SecondPart> work(read.size());
    runParts(
        read.size(), [&](std::size_t k) { return kHeapBytesPerTextByte * read[k].size(); },
        [&](std::size_t k) {
          // The first pass counted each part's individual records.
          work[k].people.reserve(read.size() == partRecords_.size() ? partRecords_[k] : individualRecords_);
          readSecondPart(read[k], work[k]);
        });
    for (SecondPart& part : work) {
      // The map's key is the person's id, copied here rather than kept in
      // the part's list beside each person; the data of people a few places
      // on is asked for ahead.
      constexpr std::size_t kAhead = 8;
      std::vector<GedcomIndividual>& people = part.people;
      for (std::size_t i = 0; i < people.size(); ++i) {
        if (i + kAhead < people.size()) prefetch(&people[i + kAhead].id());
        std::string id = people[i].id();
        append(std::move(id), std::move(people[i]));
      }
      part.people = {};
      nextIndiNum_ = std::max(nextIndiNum_, part.nextIndiNum);
      if (part.header) headerLines_ = std::move(*part.header);
      for (auto& raw : part.passthrough) passthrough_.push_back(std::move(raw));
      for (auto& place : part.order) order_.push_back(std::move(place));
    }
  }

  // The document of `doc`, whose individuals the second pass appended.
  GedcomDocument finish(GedcomDocument::Fields doc, std::optional<std::string> filename) {
    doc.filename = std::move(filename);
    doc.nextIndiNum = nextIndiNum_;
    // The family ids are unique here, so the map's index is built once.
    doc.families = GedcomDocument::FamilyMap::build(families_.size(), [&](auto append) {
      for (std::size_t k = 0; k < families_.size(); ++k) {
        doc.nextFamNum = gedcom_document::raisedCounter(familyIds_[k], "@F", doc.nextFamNum);
        append(std::move(familyIds_[k]), std::move(families_[k]));
      }
    });
    families_.clear();
    familyIds_.clear();
    doc.headerLines = std::move(headerLines_);
    doc.passthroughRecords = std::move(passthrough_);
    doc.fileForm.records = std::move(order_);
    return GedcomDocument(std::move(doc));
  }

 private:
  // One family link of a person: the family's place in `families_` (32
  // bits, as the slot numbers).
  struct Link {
    std::uint32_t family = 0;
    bool child = false;
  };

  // A person a family names, and the link that makes.
  struct Mention {
    std::string_view person;
    Link link;
  };

  // What the first pass found in one part of the text, in file order.
  struct FirstPart {
    std::vector<std::pair<std::string_view, GedcomFamily>> families;
    std::vector<std::pair<std::string, std::vector<GedcomMedia>>> media;
    std::size_t individualRecords = 0;
    // How many people the families name, at most (`noteMentions`).
    std::size_t mentions = 0;
  };

  // What the second pass found in one part of the text: its individuals in
  // order, the counter past their ids, its last header and its records the
  // model does not interpret.
  struct SecondPart {
    std::vector<GedcomIndividual> people;
    std::int64_t nextIndiNum = GedcomDocument::Fields{}.nextIndiNum;
    std::optional<std::vector<std::string>> header;
    std::vector<std::vector<std::string>> passthrough;
    // Every record of the part, in order.
    std::vector<GedcomDocument::RecordPlace> order;
  };

  // Where the record that `head` opens stands in the file, told as the
  // passes read it: an individual or family needs its id.
  static GedcomDocument::RecordPlace placeOf(const GedcomLine& head) {
    using Kind = GedcomDocument::RecordPlace::Kind;
    if (!head.xref.empty() && is(head.tag, "INDI")) return {Kind::individual, std::string(head.xref)};
    if (!head.xref.empty() && is(head.tag, "FAM")) return {Kind::family, std::string(head.xref)};
    if (is(head.tag, "HEAD")) return {Kind::header, {}};
    return {Kind::passthrough, {}};
  }

  // The record's stretch of the text, from its first line to the end of its
  // last (the lines the reader passed over within it included).
  RecordSource sourceOf(Lines lines) const {
    if (!text_ || lines.size() == 0) return {};
    const std::string_view last = lines[lines.size() - 1].raw;
    const auto offset = [&](const char* at) { return static_cast<std::size_t>(at - text_->data()); };
    return RecordSource(text_, offset(lines[0].raw.data()), offset(last.data() + last.size()));
  }

  void readFirstPart(std::string_view text, FirstPart& part) const {
    forEachRecord(
        text,
        [&](const GedcomLine& head) {
          if (head.xref.empty()) return false;
          if (is(head.tag, "INDI")) {
            ++part.individualRecords;
            return false;
          }
          return is(head.tag, "FAM") || is(head.tag, "OBJE");
        },
        [&](Lines lines) {
          if (isRecord(lines, "FAM")) {
            GedcomFamily::Fields family = readFamily(lines);
            part.mentions += (family.husbandId ? 1 : 0) + (family.wifeId ? 1 : 0) + family.childrenIds.size();
            family.source = sourceOf(lines);
            part.families.emplace_back(lines[0].xref, GedcomFamily::asRead(std::move(family)));
          } else if (isRecord(lines, "OBJE")) {
            part.media.emplace_back(std::string(lines[0].xref), objectBody(lines, 0, lines.size()));
          }
        });
  }

  // The second pass over one part. Changes nothing of the reader's but the
  // count of shared media copies, so parts without shared objects can be
  // read at the same time. The part's counter grows as the one of the whole
  // text does: to the largest of the numbers in the ids, plus one, so the
  // parts' counters combine by taking the largest.
  void readSecondPart(std::string_view text, SecondPart& part) const {
    std::string scratch;
    forEachRecord(
        text,
        [&](const GedcomLine& head) {
          part.order.push_back(placeOf(head));
          if (head.xref.empty()) return true;
          if (is(head.tag, "FAM")) return false;
          // An individual's slot is looked up once its record is whole; its
          // entry is asked for now, so that the lookup need not wait on memory.
          if (is(head.tag, "INDI")) personSlots_.prefetchSlot(head.xref);
          return true;
        },
        [&](Lines lines) {
          const GedcomLine& head = lines[0];
          if (isRecord(lines, "INDI")) {
            GedcomIndividual::Fields fields = readIndividual(lines, recordSlot(head.xref), scratch);
            fields.source = sourceOf(lines);
            GedcomIndividual person = GedcomIndividual::asRead(std::move(fields));
            part.nextIndiNum = gedcom_document::raisedCounter(head.xref, "@I", part.nextIndiNum);
            part.people.push_back(std::move(person));
          } else if (is(head.tag, "HEAD")) {
            part.header.emplace();
            appendRaw(lines, 0, lines.size(), *part.header);
          } else {
            std::vector<std::string> raw;
            raw.reserve(lines.size());
            appendRaw(lines, 0, lines.size(), raw);
            part.passthrough.push_back(std::move(raw));
          }
        });
  }

  // The slot of an individual record's id: an id no family names has no
  // slot, and so no links.
  std::size_t recordSlot(std::string_view xref) const {
    const std::size_t found = personSlots_.find(xref);
    return found == SlotTable::kNone ? linkStarts_.size() : found;
  }

  GedcomIndividual::Fields readIndividual(Lines lines, std::size_t slot, std::string& scratch) const {
    GedcomIndividual::Fields f;
    f.id = std::string(lines[0].xref);
    bool nameSeen = false, birthSeen = false, deathSeen = false, noteSeen = false;
    for (std::size_t i = 1; i < lines.size();) {
      const GedcomLine& line = lines[i];
      if (line.level != 1) {
        ++i;
        continue;
      }
      const std::size_t end = blockEnd(lines, i);
      const std::string_view tag = line.tag;
      if (is(tag, "NAME") && !nameSeen) {
        nameSeen = true;
        readName(lines, i, end, f, scratch);
      } else if (is(tag, "SEX")) {
        const std::string_view sex = trimView(line.value);
        if (is(sex, "M") || is(sex, "m")) {
          f.sex.emplace(1, 'M');
        } else if (is(sex, "F") || is(sex, "f")) {
          f.sex.emplace(1, 'F');
        } else if (is(sex, "U") || is(sex, "u")) {
          f.sex.emplace(1, 'U');
        } else {
          f.sex.reset();
        }
      } else if (is(tag, "BIRT") && !birthSeen) {
        birthSeen = true;
        readEvent(lines, i, end, f.birth);
      } else if (is(tag, "DEAT") && !deathSeen) {
        deathSeen = true;
        readEvent(lines, i, end, f.death);
        const GedcomEvent& death = *f.death;
        const bool bare = (!death.date() || death.date()->empty()) && (!death.place() || death.place()->empty()) &&
                          death.extraLines().empty() && death.dateLines().empty() && death.placeLines().empty();
        if (bare && is(trimView(line.value), "Y")) {
          f.death.emplace(
              GedcomEvent::Fields{.date = std::string(), .place = std::string(), .lineValue = death.lineValue()});
        }
      } else if (is(tag, "NOTE") && !noteSeen) {
        noteSeen = true;
        f.notes = continuedText(lines, i);
        f.noteLines = noteCarried(lines, i, end, *f.notes);
      } else if (is(tag, "OBJE")) {
        readMediaLink(lines, i, end, f.media);
      } else if (is(tag, "CHAN")) {
        readChange(lines, i, end, f);
      } else if (is(tag, "FAMC") || is(tag, "FAMS")) {
        // A plain link is written anew from the families; one with
        // substructures is kept as it stands.
        if (end > i + 1) appendRaw(lines, i, end, f.extraLines);
      } else {
        appendRaw(lines, i, end, f.extraLines);
      }
      i = end;
    }
    putPrimaryFirst(f.media);
    if (slot + 1 < linkStarts_.size()) {
      const std::size_t begin = linkStarts_[slot];
      const std::size_t end = linkStarts_[slot + 1];
      std::size_t spouses = 0;
      for (std::size_t k = begin; k < end; ++k) spouses += links_[k].child ? 0 : 1;
      f.spouseFamilyIds.reserve(spouses);
      f.childFamilyIds.reserve(end - begin - spouses);
      std::size_t lastChildFamily = 0;
      bool anyChildFamily = false;
      for (std::size_t k = begin; k < end; ++k) {
        const Link link = links_[k];
        const std::string& familyId = familyIds_[link.family];
        if (!link.child) {
          f.spouseFamilyIds.push_back(familyId);
        } else if (!anyChildFamily || lastChildFamily != link.family) {
          // Family ids are unique, so a repeat within one family is the last entry.
          f.childFamilyIds.push_back(familyId);
          lastChildFamily = link.family;
          anyChildFamily = true;
        }
      }
    }
    return f;
  }

  // The first NAME: its value and parts, the lines under the GIVN and SURN
  // that set the parts (carried by them), and its other lines.
  static void readName(Lines lines, std::size_t i, std::size_t end, GedcomIndividual::Fields& f,
                       std::string& scratch) {
    f.nameValue.emplace(lines[i].value);
    nameParts(lines[i].value, scratch, f.givenName, f.surname);
    Singular given;
    Singular surname;
    for (std::size_t j = i + 1; j < end;) {
      if (lines[j].level != 2) {
        ++j;
        continue;
      }
      const std::size_t subEnd = blockEnd(lines, j);
      if (is(lines[j].tag, "GIVN")) {
        const std::string_view value = trimView(lines[j].value);
        if (!value.empty()) {
          f.givenName.assign(value);
          given = Singular{};
          given.see(j, subEnd);
        }
      } else if (is(lines[j].tag, "SURN")) {
        const std::string_view value = trimView(lines[j].value);
        if (!value.empty()) {
          f.surname.assign(value);
          surname = Singular{};
          surname.see(j, subEnd);
        }
      } else {
        appendRaw(lines, j, subEnd, f.nameExtraLines);
      }
      j = subEnd;
    }
    f.givenNameLines = given.carried(lines, i + 1, "GIVN", f.givenName);
    f.surnameLines = surname.carried(lines, i + 1, "SURN", f.surname);
  }

  // The change record's DATE, with the lines under it (its TIME) carried by
  // it, and its notes.
  static void readChange(Lines lines, std::size_t i, std::size_t end, GedcomIndividual::Fields& f) {
    Singular date;
    for (std::size_t j = i + 1; j < end; ++j) {
      if (lines[j].level != 2) continue;
      if (is(lines[j].tag, "DATE")) {
        f.changeDate = std::string(trimView(lines[j].value));
        date.see(j, blockEnd(lines, j));
      } else if (is(lines[j].tag, "NOTE")) {
        f.changeNotes.push_back(continuedText(lines, j));
      }
    }
    if (f.changeDate) f.changeDateLines = date.carried(lines, i + 1, "DATE", *f.changeDate);
  }

  // The media of one OBJE link: a shared object's list (a copy, framed) or
  // the link's own body; a link to an object that does not exist adds nothing.
  void readMediaLink(Lines lines, std::size_t i, std::size_t end, std::vector<GedcomMedia>& out) const {
    const std::string_view pointer = trimView(lines[i].value);
    const bool pointerLink = isPointer(pointer);
    const Framing framing = readFraming(lines, i, end, pointerLink);
    std::vector<GedcomMedia> media;
    std::vector<std::string> linkLines;
    if (pointerLink) {
      const auto found = sharedMedia_.find(std::string(pointer));
      if (found == sharedMedia_.end()) return;
      // Every link copies the object's whole list, so a few lines could ask
      // for millions of entries; the copies are bounded in proportion to the
      // file's size, and links beyond the bound add nothing.
      if (found->second.size() > sharedCopyBudget_ - sharedCopies_) return;
      sharedCopies_ += found->second.size();
      media = found->second;
      linkLines = pointerLinkLines(lines, i, end);
    } else {
      media = objectBody(lines, i, end, true);
    }
    applyFraming(media, framing, std::move(linkLines));
    for (auto& entry : media) out.push_back(std::move(entry));
  }

  static GedcomFamily::Fields readFamily(Lines lines) {
    GedcomFamily::Fields f;
    f.id = std::string(lines[0].xref);
    std::size_t children = 0;
    for (const GedcomLine& line : lines) children += line.level == 1 && is(line.tag, "CHIL") ? 1 : 0;
    f.childrenIds.reserve(children);
    bool marriageSeen = false;
    for (std::size_t i = 1; i < lines.size();) {
      const GedcomLine& line = lines[i];
      if (line.level != 1) {
        ++i;
        continue;
      }
      const std::size_t end = blockEnd(lines, i);
      const std::string_view tag = line.tag;
      const std::string_view trimmed = trimView(line.value);
      if (is(tag, "HUSB")) {
        f.husbandId = isPointer(trimmed) ? std::optional<std::string>(trimmed) : std::nullopt;
        f.husbandLines = f.husbandId && end > i + 1 ? CarriedLines(*f.husbandId, rawUnder(lines, i, end)) : CarriedLines();
      } else if (is(tag, "WIFE")) {
        f.wifeId = isPointer(trimmed) ? std::optional<std::string>(trimmed) : std::nullopt;
        f.wifeLines = f.wifeId && end > i + 1 ? CarriedLines(*f.wifeId, rawUnder(lines, i, end)) : CarriedLines();
      } else if (is(tag, "CHIL")) {
        if (isPointer(trimmed)) {
          f.childrenIds.emplace_back(trimmed);
          if (end > i + 1) f.childLines.emplace_back(std::string(trimmed), rawUnder(lines, i, end));
        }
      } else if (is(tag, "MARR") && !marriageSeen) {
        marriageSeen = true;
        readEvent(lines, i, end, f.marriage);
      } else {
        appendRaw(lines, i, end, f.extraLines);
      }
      i = end;
    }
    return f;
  }

  // Families are kept in file order. A family whose id an earlier one has
  // is kept too, and given a fresh id once all are stored
  // (`renameRepeatedFamilies`). A family's data stays where it was first
  // built, so the index may point into it. `xref` is the record's id in the
  // text.
  void storeFamily(std::string_view xref, GedcomFamily family) {
    if (!familySlots_.insert(xref).second) repeatedFamilies_.push_back(families_.size());
    familyIds_.emplace_back(xref);
    families_.push_back(std::move(family));
    noteMentions(families_.size() - 1);
  }

  // Each family stored under an id an earlier family has gets a fresh one;
  // pointers with the repeated id name the first. The families it names
  // keep their links to it.
  void renameRepeatedFamilies() {
    if (repeatedFamilies_.empty()) return;
    std::int64_t counter = GedcomDocument::Fields{}.nextFamNum;
    for (const std::string& id : familyIds_) counter = gedcom_document::raisedCounter(id, "@F", counter);
    FreshIds fresh("@F", counter, {familyIds_.begin(), familyIds_.end()});
    for (const std::size_t k : repeatedFamilies_) {
      GedcomFamily::Fields family = families_[k].fields();
      family.id = fresh.next();
      renamed_.push_back({familyIds_[k], family.id});
      familyIds_[k] = family.id;
      families_[k] = GedcomFamily(std::move(family));
    }
    // The renamed families' data was built anew: their mentions are stale.
    familyReplaced_ = true;
  }

  // Notes the people family `k` names, while its data is at hand; the views
  // point into the family's data, which stays where it is.
  void noteMentions(std::size_t k) {
    const GedcomFamily::Fields& family = families_[k].fields();
    const auto place = static_cast<std::uint32_t>(k);
    if (family.husbandId) mentions_.push_back({*family.husbandId, Link{place, false}});
    if (family.wifeId && family.wifeId != family.husbandId) mentions_.push_back({*family.wifeId, Link{place, false}});
    for (const auto& child : family.childrenIds) mentions_.push_back({child, Link{place, true}});
  }

  std::vector<GedcomFamily> families_;
  // The people the families name, in family order; stale when a family was
  // given a fresh id.
  std::vector<Mention> mentions_;
  bool familyReplaced_ = false;
  // The places in `families_` of families whose id an earlier family has.
  std::vector<std::size_t> repeatedFamilies_;
  std::vector<GedcomReading::Renamed> renamed_;
  // The id of each family, beside it, for reading without touching the family.
  std::vector<std::string> familyIds_;
  // Family id (a view into the text) to its place in `families_`.
  SlotTable familySlots_;
  std::unordered_map<std::string, std::vector<GedcomMedia>> sharedMedia_;
  // Person id (a view into the families or the text) to its slot; the links
  // of a slot a family names are `links_[linkStarts_[slot]]` up to
  // `links_[linkStarts_[slot + 1]]`.
  SlotTable personSlots_;
  std::vector<std::uint32_t> linkStarts_;
  std::vector<Link> links_;
  // How many individual records the first pass met, in all and in each part.
  std::size_t individualRecords_ = 0;
  std::vector<std::size_t> partRecords_;
  static constexpr std::size_t kSharedCopiesPerByte = 4;
  static constexpr std::size_t kSharedCopiesBase = 100'000;
  // How much heap a part's thread readies for each byte of its text, in
  // either pass (`growThreadHeap`): about what the individuals of a part
  // take in the second, and the families in the first, which may all stand
  // in one part.
  static constexpr std::size_t kHeapBytesPerTextByte = 5;
  std::size_t sharedCopyBudget_ = kSharedCopiesBase;
  // Counted as media links are read, in file order; the second pass reads
  // parts of the text at the same time only when there is no shared object,
  // and nothing is then counted.
  mutable std::size_t sharedCopies_ = 0;
  // The counter raised past every "@I<n>@" id read so far.
  std::int64_t nextIndiNum_ = GedcomDocument::Fields{}.nextIndiNum;
  std::vector<std::string> headerLines_;
  std::vector<std::vector<std::string>> passthrough_;
  std::vector<GedcomDocument::RecordPlace> order_;
  // The text being read, which the records' sources share; null when the
  // records keep no source.
  std::shared_ptr<const std::string> text_;
  // Working space of `nameParts`.
  std::string scratch_;
};

}  // namespace

namespace {

// One leading U+FEFF (a byte-order mark left by the decoding) is skipped,
// so that the first line still reads as "0 HEAD", and noted, so that a
// save writes the mark again.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The reading of `copy`, the text without its byte-order mark, which the
// records then share; `byteOrderMark`: whether the text had one.
GedcomReading readCopy(std::string copy, bool byteOrderMark, std::optional<std::string> filename);

}  // namespace

GedcomReading GedcomReading::read(std::string_view input, std::optional<std::string> filename) {
  const bool marked = input.starts_with(kByteOrderMark);
  if (marked) input.remove_prefix(kByteOrderMark.size());
  return readCopy(std::string(input), marked, std::move(filename));
}

GedcomReading GedcomReading::readOwned(std::string text, std::optional<std::string> filename) {
  const bool marked = text.starts_with(kByteOrderMark);
  if (marked) text.erase(0, kByteOrderMark.size());
  return readCopy(std::move(text), marked, std::move(filename));
}

namespace {

GedcomReading readCopy(std::string copy, bool byteOrderMark, std::optional<std::string> filename) {
  GedcomDocument::Fields doc;
  doc.fileForm.byteOrderMark = byteOrderMark;
  // The records keep their text, so the reader reads one shared copy of it,
  // in which a lone CR (the line end of old Macintosh files, which the
  // document converter's reader and most programs today do not take) is a
  // line feed: such a file is saved with line feeds.
  for (std::size_t cr = copy.find('\r'); cr != std::string::npos; cr = copy.find('\r', cr + 1)) {
    if (cr + 1 == copy.size() || copy[cr + 1] != '\n') copy[cr] = '\n';
  }
  doc.fileForm.lineEnd = firstLineEnd(copy);
  const auto shared = std::make_shared<const std::string>(std::move(copy));
  const std::string_view text = *shared;

  const std::vector<std::string_view> parts = textParts(text);
  Reader reader(shared);
  reader.firstPass(parts);
  reader.indexFamilies(text.size());
  // The families were read in the first pass; the second does not tokenize
  // them again. The individuals go straight into the document's map, whose
  // index is built once after the last of them.
  std::size_t appended = 0;
  doc.individuals = GedcomDocument::IndividualMap::build(reader.individualRecords(), [&](auto append) {
    auto counted = [&](std::string id, GedcomIndividual person) {
      ++appended;
      append(std::move(id), std::move(person));
    };
    reader.secondPass(text, parts, counted);
  });
  if (doc.individuals.size() < appended) {
    // Two individual records share an id (rare: a malformed file). The
    // second pass runs again and keeps every record: a later one under a
    // fresh id, without the family links, which name the first.
    std::unordered_set<std::string> taken;
    taken.reserve(doc.individuals.size());
    for (const auto& entry : doc.individuals) taken.insert(entry.first);
    FreshIds fresh("@I", reader.nextIndiNum(), taken);
    std::unordered_set<std::string> seen;
    seen.reserve(taken.size());
    doc.individuals = GedcomDocument::IndividualMap::build(appended, [&](auto append) {
      auto keepEvery = [&](std::string id, GedcomIndividual person) {
        if (seen.insert(id).second) {
          append(std::move(id), std::move(person));
          return;
        }
        GedcomIndividual::Fields later = person.fields();
        later.id = fresh.next();
        later.spouseFamilyIds.clear();
        later.childFamilyIds.clear();
        reader.renamedIndividual(std::move(id), later.id);
        std::string keptAs = later.id;
        append(std::move(keptAs), GedcomIndividual(std::move(later)));
      };
      reader.secondPass(text, parts, keepEvery);
    });
  }
  GedcomReading reading;
  reading.renamed = reader.takeRenamed();
  reading.document = reader.finish(std::move(doc), std::move(filename));
  return reading;
}

}  // namespace

GedcomDocument GedcomService::parse(std::string_view text, std::optional<std::string> filename) {
  return GedcomReading::read(text, std::move(filename)).document;
}
