// The GEDCOM writer: `GedcomDocument` to GEDCOM 5.5.1 text, in one pass into
// one growing buffer.
//
// Every value is written so that it stays on its line: a line break inside a
// single-line value or a kept raw line is written as a blank, and notes are
// split at their line breaks into CONT lines. No value can add lines or
// records to the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "gedcom/gedcom_line.h"
#include "gedcom/gedcom_service.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kNotePartUnits = 200;

constexpr std::string_view kDefaultHeader[] = {
    "0 HEAD", "1 GEDC", "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED", "1 CHAR UTF-8", "1 SOUR Veldra",
    "2 NAME Veldra GEDCOM Editor", "2 VERS 1.0",
};

constexpr std::string_view kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool hasLineBreak(std::string_view text) {
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

// Appends the text with each line break (CR LF, CR or LF) written as a blank.
void appendSingleLine(std::string& out, std::string_view text) {
  if (!hasLineBreak(text)) {
    out.append(text);
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

std::string singleLine(std::string_view text) {
  std::string out;
  appendSingleLine(out, text);
  return out;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

bool isEcmaSpaceAt(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
      ++pos;
      return true;
    }
    return false;
  }
  std::size_t next = pos;
  if (!base::isEcmaWhiteSpace(base::decodeUtf8(text, next))) return false;
  pos = next;
  return true;
}

// A kept line "1", white space, FAMC or FAMS, white space and a pointer
// "@…@": the link it states, which the links step then leaves out.
struct PreservedLink {
  std::string_view tag;
  std::string_view pointer;
};

bool preservedLink(std::string_view line, PreservedLink& link) {
  if (line.size() < 2 || line[0] != '1') return false;
  std::size_t pos = 1;
  if (!isEcmaSpaceAt(line, pos)) return false;
  while (pos < line.size() && isEcmaSpaceAt(line, pos)) {
  }
  const std::string_view tag = line.substr(pos, 4);
  if (tag != "FAMC" && tag != "FAMS") return false;
  pos += 4;
  if (pos >= line.size() || !isEcmaSpaceAt(line, pos)) return false;
  while (pos < line.size() && isEcmaSpaceAt(line, pos)) {
  }
  if (pos >= line.size() || line[pos] != '@') return false;
  const std::size_t close = line.find('@', pos + 1);
  if (close == std::string_view::npos || close == pos + 1) return false;
  link.tag = tag;
  link.pointer = line.substr(pos, close - pos + 1);
  return true;
}

bool hasLevelOneNote(const std::vector<std::string>& lines) {
  gedcom_line::GedcomLine parsed;
  for (const auto& line : lines) {
    if (gedcom_line::tokenize(line, parsed) && parsed.level == 1 && parsed.tag == "NOTE") return true;
  }
  return false;
}

class Writer {
 public:
  Writer(const GedcomService::PictureSizeFunction& pictureSize, const GedcomService::TodayFunction& today)
      : pictureSize_(pictureSize), today_(today) {}

  std::string write(const GedcomDocument& doc) {
    out_.reserve(estimateSize(doc));
    adviseLargePages(out_);
    writeHeader(doc.headerLines());
    for (const auto& [key, person] : doc.individuals()) writeIndividual(person);
    for (const auto& [key, family] : doc.families()) writeFamily(family);
    for (const auto& record : doc.passthroughRecords()) {
      for (const auto& line : record) rawLine(line);
    }
    out_.append("0 TRLR\n");
    return std::move(out_);
  }

 private:
  // A generous size, so that the buffer seldom grows; pages reserved but
  // never written cost nothing.
  static std::size_t estimateSize(const GedcomDocument& doc) {
    std::size_t size = 4096 + doc.individuals().size() * 512 + doc.families().size() * 256;
    for (const auto& line : doc.headerLines()) size += line.size() + 1;
    for (const auto& record : doc.passthroughRecords()) {
      for (const auto& line : record) size += line.size() + 1;
    }
    return size;
  }

  // A large buffer is fresh memory whose every page faults on first write,
  // which costs more than the writing itself; asking for large pages cuts
  // the faults by a factor of several hundred where the system allows it.
  // Only a hint: nothing changes when it is refused.
  static void adviseLargePages([[maybe_unused]] std::string& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (buffer.capacity() < 4 * kLargePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + buffer.capacity()) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  }

  void fixed(std::string_view line) {
    out_.append(line);
    out_.push_back('\n');
  }

  // `prefix` followed by a value kept on its line.
  void tagged(std::string_view prefix, std::string_view value) {
    out_.append(prefix);
    appendSingleLine(out_, value);
    out_.push_back('\n');
  }

  void rawLine(std::string_view line) {
    appendSingleLine(out_, line);
    out_.push_back('\n');
  }

  void rawLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) rawLine(line);
  }

  // A singular line with its carried lines: the earlier repeats, the line
  // itself and the lines under it while they still belong to `value`; else
  // the line alone when `value` is not empty (or `evenEmpty`).
  void owned(std::string_view prefix, std::string_view value, const CarriedLines& carried, bool evenEmpty = false) {
    if (!carried.empty() && carried.belongsTo(value)) {
      withCarried(prefix, value, carried);
    } else if (evenEmpty || !value.empty()) {
      tagged(prefix, value);
    }
  }

  // Most lines carry nothing, so this stays out of the common path.
  [[gnu::noinline]] void withCarried(std::string_view prefix, std::string_view value, const CarriedLines& carried) {
    rawLines(carried.before());
    tagged(prefix, value);
    rawLines(carried.lines());
  }

  void ownedIfPresent(std::string_view prefix, const std::optional<std::string>& value, const CarriedLines& carried,
                      bool evenEmpty = false) {
    if (value) owned(prefix, *value, carried, evenEmpty);
  }

  // A kept header is written as it was read, except that its character set
  // line names the UTF-8 this text is written in.
  void writeHeader(const std::vector<std::string>& lines) {
    if (lines.empty()) {
      for (const auto line : kDefaultHeader) fixed(line);
      return;
    }
    gedcom_line::GedcomLine parsed;
    bool first = true;
    for (const auto& line : lines) {
      if (gedcom_line::tokenize(line, parsed) && parsed.level == 1 && parsed.tag == "CHAR") {
        fixed("1 CHAR UTF-8");
      } else if (first) {
        // A U+FEFF at the start of the text reads as a byte-order mark and
        // is skipped, so the text never starts with one.
        std::string_view text = line;
        while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        rawLine(text);
      } else {
        rawLine(line);
      }
      first = false;
    }
  }

  void writeIndividual(const GedcomIndividual& person) {
    out_.append("0 ");
    appendSingleLine(out_, person.id());
    out_.append(" INDI\n");
    if (person.nameValue()) {
      tagged("1 NAME ", *person.nameValue());
    } else {
      tagged("1 NAME ", person.gedcomName());
    }
    owned("2 GIVN ", std::string_view(person.givenName()), person.givenNameLines());
    owned("2 SURN ", std::string_view(person.surname()), person.surnameLines());
    for (const auto& line : person.nameExtraLines()) rawLine(line);
    if (person.sex()) tagged("1 SEX ", *person.sex());
    if (person.birth()) writeEvent("1 BIRT", *person.birth());
    if (person.death()) writeEvent("1 DEAT", *person.death());
    writeLinks(person);
    const bool noteCarries = person.noteLines().belongsTo(person.notes());
    if (hasText(person.notes())) {
      writeText(1, *person.notes());
    } else if (person.notes() && (noteCarries || hasLevelOneNote(person.extraLines()))) {
      // An empty note still stands first, so that a kept later NOTE is not
      // read back as the person's note.
      writeText(1, "");
    }
    if (noteCarries) rawLines(person.noteLines().lines());
    for (const auto& media : person.media()) writeMedia(media);
    for (const auto& line : person.extraLines()) rawLine(line);
    if (person.changeDate() || !person.changeNotes().empty()) {
      fixed("1 CHAN");
      if (person.changeDate()) {
        tagged("2 DATE ", *person.changeDate());
      } else {
        tagged("2 DATE ", todayText());
      }
      for (const auto& note : person.changeNotes()) writeText(2, note);
    }
  }

  void writeLinks(const GedcomIndividual& person) {
    // Kept lines are compared as they are written, with line breaks as blanks.
    std::vector<PreservedLink> preserved;
    std::vector<std::string> rewritten;
    rewritten.reserve(person.extraLines().size());  // links point into these strings
    for (const auto& line : person.extraLines()) {
      if (line.empty() || line[0] != '1') continue;
      std::string_view written = line;
      if (hasLineBreak(line)) written = rewritten.emplace_back(singleLine(line));
      PreservedLink link;
      if (preservedLink(written, link)) preserved.push_back(link);
    }
    const auto isPreserved = [&](std::string_view tag, const std::string& id) {
      if (preserved.empty()) return false;
      const std::string written = singleLine(id);
      for (const auto& link : preserved) {
        if (link.tag == tag && link.pointer == written) return true;
      }
      return false;
    };
    for (const auto& id : person.spouseFamilyIds()) {
      if (!isPreserved("FAMS", id)) tagged("1 FAMS ", id);
    }
    for (const auto& id : person.childFamilyIds()) {
      if (!isPreserved("FAMC", id)) tagged("1 FAMC ", id);
    }
  }

  // An event with a date or place: its line, DATE, PLAC and extra lines; an
  // empty one without any lines: its line with the value Y. The text read on
  // the event line stands on it; the DATE and PLAC lines bring the lines
  // they carry.
  void writeEvent(std::string_view eventLine, const GedcomEvent& event) {
    const bool dateCarries = event.dateLines().belongsTo(event.date());
    const bool placeCarries = event.placeLines().belongsTo(event.place());
    const bool hasValue = event.lineValue() && !base::trimView(*event.lineValue()).empty();
    if (event.isEmpty() && event.extraLines().empty() && !dateCarries && !placeCarries && !hasValue) {
      out_.append(eventLine);
      out_.append(" Y\n");
      return;
    }
    if (hasValue) {
      out_.append(eventLine);
      tagged(" ", *event.lineValue());
    } else {
      fixed(eventLine);
    }
    ownedIfPresent("2 DATE ", event.date(), event.dateLines());
    ownedIfPresent("2 PLAC ", event.place(), event.placeLines());
    rawLines(event.extraLines());
  }

  // A text as NOTE at `level`: one CONT per further line, each line cut into
  // parts of at most 200 UTF-16 code units (never inside a surrogate pair)
  // joined by CONC. CR LF and lone CRs count as line feeds.
  void writeText(int level, std::string_view text) {
    std::string normalized;
    if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
      normalized.reserve(text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
          normalized.push_back('\n');
          if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
          normalized.push_back(text[i]);
        }
      }
      text = normalized;
    }
    const std::string noteLevel = base::formatInt(level);
    const std::string subLevel = base::formatInt(static_cast<std::int64_t>(level) + 1);
    bool firstPiece = true;
    std::size_t start = 0;
    while (true) {
      const std::size_t lineFeed = text.find('\n', start);
      std::string_view piece = text.substr(start, lineFeed == std::string_view::npos ? std::string_view::npos
                                                                                   : lineFeed - start);
      bool firstPart = true;
      do {
        std::string_view part = piece;
        // A UTF-16 unit never takes less than one byte, so a short piece fits.
        if (piece.size() > kNotePartUnits) {
          const std::size_t cut = base::cutUtf16(piece, kNotePartUnits).size();
          part = piece.substr(0, cut == 0 ? 1 : cut);
        }
        if (firstPart && firstPiece) {
          out_.append(noteLevel);
          out_.append(" NOTE ");
        } else {
          out_.append(subLevel);
          out_.append(firstPart ? " CONT " : " CONC ");
        }
        out_.append(part);
        out_.push_back('\n');
        piece.remove_prefix(part.size());
        firstPart = false;
        firstPiece = false;
      } while (!piece.empty());
      if (lineFeed == std::string_view::npos) break;
      start = lineFeed + 1;
    }
  }

  void writeMedia(const GedcomMedia& media) {
    const GedcomMedia::Fields& f = media.fields();
    if (base::trimView(f.file).empty() && !f.bytes) return;
    fixed("1 OBJE");
    tagged("2 FILE ", media.exportPath());
    if (hasText(f.form)) tagged("2 FORM ", *f.form);
    if (hasText(f.title)) tagged("2 TITL ", *f.title);
    for (const auto& line : cropLines(media)) fixed(line);
    if (f.primary) fixed("2 _PRIM Y");
    rawLines(f.linkLines);
  }

  // A fractional crop in pixels when the picture's size is known; else the
  // stored pixel crop; else nothing.
  std::vector<std::string> cropLines(const GedcomMedia& media) {
    if (media.crop()) {
      std::optional<picture_size::PictureSize> size;
      if (pictureSize_) {
        try {
          size = pictureSize_(media);
        } catch (...) {
          // A size function that fails only means the size is unknown.
          size.reset();
        }
      }
      if (!size && media.bytes()) size = picture_size::pictureSizeOf(std::string_view(*media.bytes()));
      if (size) {
        const auto pixels = PixelCrop::of(*media.crop(), size->width, size->height);
        return pixels ? pixels->lines(2) : std::vector<std::string>{};
      }
    }
    if (media.pixelCrop()) return media.pixelCrop()->lines(2);
    return {};
  }

  void writeFamily(const GedcomFamily& family) {
    const GedcomFamily::Fields& f = family.fields();
    out_.append("0 ");
    appendSingleLine(out_, f.id);
    out_.append(" FAM\n");
    ownedIfPresent("1 HUSB ", f.husbandId, f.husbandLines, true);
    ownedIfPresent("1 WIFE ", f.wifeId, f.wifeLines, true);
    if (f.marriage) writeEvent("1 MARR", *f.marriage);
    writeChildren(f);
    for (const auto& line : f.extraLines) rawLine(line);
  }

  // The CHIL lines, each followed by the lines its link carried: the n-th
  // link to a child takes the n-th carried entry of that child, so the lines
  // follow the child when children are reordered and are left out with a
  // child that was removed.
  void writeChildren(const GedcomFamily::Fields& f) {
    if (f.childLines.empty()) {
      for (const auto& child : f.childrenIds) tagged("1 CHIL ", child);
      return;
    }
    std::unordered_map<std::string_view, std::vector<std::size_t>> byChild;
    for (std::size_t k = f.childLines.size(); k-- > 0;) byChild[f.childLines[k].owner()].push_back(k);
    for (const auto& child : f.childrenIds) {
      tagged("1 CHIL ", child);
      const auto found = byChild.find(child);
      if (found == byChild.end() || found->second.empty()) continue;
      rawLines(f.childLines[found->second.back()].lines());
      found->second.pop_back();
    }
  }

  // "3 MAR 2024": day without a leading zero, month, year.
  const std::string& todayText() {
    if (!todayText_) {
      const CalendarDate date = today_ ? today_() : CalendarDate::systemToday();
      const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
      todayText_ = base::formatInt(date.day) + " " + std::string(kMonths[month - 1]) + " " + base::formatInt(date.year);
    }
    return *todayText_;
  }

  const GedcomService::PictureSizeFunction& pictureSize_;
  const GedcomService::TodayFunction& today_;
  std::optional<std::string> todayText_;
  std::string out_;
};

}  // namespace

std::string GedcomService::serialize(const GedcomDocument& document, const PictureSizeFunction& pictureSize,
                                     const TodayFunction& today) {
  return Writer(pictureSize, today).write(document);
}
