// The GEDCOM writer: `GedcomDocument` to GEDCOM 5.5.1 text, in one pass into
// one growing buffer.
//
// Every value is written so that it stays on its line: a line break inside a
// single-line value or a kept raw line is written as a blank, and notes are
// split at their line breaks into CONT lines. No value can add lines or
// records to the file.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf8CharLine = "1 CHAR UTF-8";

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
    doc_ = &doc;
    const GedcomDocument::FileForm& form = doc.fileForm();
    if (form.lineEnd == "\r\n" || form.lineEnd == "\r") eol_ = form.lineEnd;
    out_.reserve(estimateSize(doc));
    adviseLargePages(out_);
    if (form.byteOrderMark) out_.append(kByteOrderMark);
    const std::size_t body = out_.size();
    if (form.records.empty()) {
      writeHeader(doc.headerLines());
      for (const auto& [key, person] : doc.individuals()) writeIndividual(person);
      for (const auto& [key, family] : doc.families()) writeFamily(family);
      for (const auto& record : doc.passthroughRecords()) writeRaw(record);
    } else {
      writeInFileOrder(doc);
    }
    out_.append("0 TRLR");
    endLine();
    keepCharacterSetLine(body);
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

  // The records in the order the file had them (`FileForm::records`): a
  // record that is gone is left out, and new individuals follow the file's
  // last individual, new families its last family. The header stands first
  // even when the file had something before it.
  void writeInFileOrder(const GedcomDocument& doc) {
    using Kind = GedcomDocument::RecordPlace::Kind;
    const auto& places = doc.fileForm().records;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lastIndividual = kNone;
    std::size_t lastFamily = kNone;
    std::unordered_set<std::string_view> placedIndividuals;
    std::unordered_set<std::string_view> placedFamilies;
    placedIndividuals.reserve(doc.individuals().size());
    placedFamilies.reserve(doc.families().size());
    // A repeated id is written at its first place only.
    std::vector<bool> repeat(places.size(), false);
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].kind == Kind::individual) {
        repeat[i] = !placedIndividuals.insert(places[i].id).second;
        lastIndividual = i;
      } else if (places[i].kind == Kind::family) {
        repeat[i] = !placedFamilies.insert(places[i].id).second;
        lastFamily = i;
      }
    }
    const auto newIndividuals = [&] {
      for (const auto& [key, person] : doc.individuals()) {
        if (!placedIndividuals.contains(key)) writeIndividual(person);
      }
    };
    const auto newFamilies = [&] {
      for (const auto& [key, family] : doc.families()) {
        if (!placedFamilies.contains(key)) writeFamily(family);
      }
    };
    const auto& passthrough = doc.passthroughRecords();
    std::size_t nextPassthrough = 0;
    bool headerWritten = false;
    if (places.front().kind != Kind::header) {
      writeHeader(doc.headerLines());
      headerWritten = true;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      const GedcomDocument::RecordPlace& place = places[i];
      switch (place.kind) {
        case Kind::header:
          if (!headerWritten) writeHeader(doc.headerLines());
          headerWritten = true;
          break;
        case Kind::individual:
          if (const GedcomIndividual* person = doc.individuals().find(place.id); person && !repeat[i]) {
            writeIndividual(*person);
          }
          break;
        case Kind::family:
          if (const GedcomFamily* family = doc.families().find(place.id); family && !repeat[i]) writeFamily(*family);
          break;
        case Kind::passthrough:
          if (nextPassthrough < passthrough.size()) writeRaw(passthrough[nextPassthrough++]);
          break;
      }
      if (i == lastIndividual) newIndividuals();
      if (i == lastFamily) newFamilies();
    }
    if (lastIndividual == kNone) newIndividuals();
    if (lastFamily == kNone) newFamilies();
    for (; nextPassthrough < passthrough.size(); ++nextPassthrough) writeRaw(passthrough[nextPassthrough]);
  }

  void endLine() { out_.append(eol_); }

  void fixed(std::string_view line) {
    out_.append(line);
    endLine();
  }

  // `prefix` followed by a value kept on its line.
  void tagged(std::string_view prefix, std::string_view value) {
    out_.append(prefix);
    appendSingleLine(out_, value);
    endLine();
  }

  void rawLine(std::string_view line) {
    appendSingleLine(out_, line);
    endLine();
  }

  void writeRaw(const std::vector<std::string>& record) {
    for (const auto& line : record) rawLine(line);
  }

  // A record unchanged since it was read: its text as it stood.
  void asItStood(const RecordSource& source) {
    out_.append(source.text());
    endLine();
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
  // line names the UTF-8 this text is written in (until
  // `keepCharacterSetLine` finds that the line read may stand).
  void writeHeader(const std::vector<std::string>& lines) {
    if (lines.empty()) {
      for (const auto line : kDefaultHeader) fixed(line);
      return;
    }
    gedcom_line::GedcomLine parsed;
    bool first = true;
    for (const auto& line : lines) {
      if (gedcom_line::tokenize(line, parsed) && parsed.level == 1 && parsed.tag == "CHAR") {
        if (!charLine_) {
          charLine_ = CharLine{out_.size(), line, std::string(gedcom_line::trimView(parsed.value))};
        }
        fixed(kUtf8CharLine);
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

  // The text is UTF-8. The character set line read stands when it names
  // UTF-8 in any spelling, or a set that reads ASCII as ASCII (ANSEL, ANSI,
  // ASCII, IBMPC…) while every byte written is ASCII; else it says UTF-8.
  void keepCharacterSetLine(std::size_t body) {
    if (!charLine_) return;
    const std::string declared = base::toUpperFull(charLine_->value);
    const bool utf8 = declared == "UTF-8" || declared == "UTF8";
    const bool wide = declared == "UNICODE" || declared.starts_with("UTF-16") || declared.starts_with("UTF16") ||
                      declared.starts_with("UCS");
    if (!utf8 && (wide || !isAscii(std::string_view(out_).substr(body)))) return;
    std::string line;
    appendSingleLine(line, charLine_->raw);
    out_.replace(charLine_->at, kUtf8CharLine.size(), line);
  }

  static bool isAscii(std::string_view text) {
    std::size_t i = 0;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & kHigh) != 0) return false;
    }
    for (; i < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
  }

  void writeIndividual(const GedcomIndividual& person) {
    if (person.unchangedSinceRead()) {
      asItStood(person.source());
      return;
    }
    if (!person.source().empty() && writePatched(person)) return;
    headLine(person);
    for (int part = 0; part < kParts; ++part) writePart(static_cast<Part>(part), person);
  }

  void headLine(const GedcomIndividual& person) {
    out_.append("0 ");
    appendSingleLine(out_, person.id());
    out_.append(" INDI");
    endLine();
  }

  // The parts of a person's record, in the order the writer puts them.
  enum class Part : std::uint8_t { name, sex, birth, death, links, note, media, extra, change };
  static constexpr int kParts = 9;

  void writePart(Part part, const GedcomIndividual& person) {
    switch (part) {
      case Part::name:
        tagged("1 NAME ", person.nameValue() ? *person.nameValue() : person.gedcomName());
        owned("2 GIVN ", std::string_view(person.givenName()), person.givenNameLines());
        owned("2 SURN ", std::string_view(person.surname()), person.surnameLines());
        for (const auto& line : person.nameExtraLines()) rawLine(line);
        break;
      case Part::sex:
        if (person.sex()) tagged("1 SEX ", *person.sex());
        break;
      case Part::birth:
        if (person.birth()) writeEvent("1 BIRT", *person.birth());
        break;
      case Part::death:
        if (person.death()) writeEvent("1 DEAT", *person.death());
        break;
      case Part::links:
        writeLinks(person);
        break;
      case Part::note: {
        const bool noteCarries = person.noteLines().belongsTo(person.notes());
        if (hasText(person.notes())) {
          writeText(1, *person.notes());
        } else if (person.notes() && (noteCarries || hasLevelOneNote(person.extraLines()))) {
          // An empty note still stands first, so that a kept later NOTE is not
          // read back as the person's note.
          writeText(1, "");
        }
        if (noteCarries) rawLines(person.noteLines().lines());
        break;
      }
      case Part::media:
        for (const auto& media : person.media()) writeMedia(media);
        break;
      case Part::extra:
        for (const auto& line : person.extraLines()) rawLine(line);
        break;
      case Part::change:
        if (person.changeDate() || !person.changeNotes().empty()) {
          fixed("1 CHAN");
          if (person.changeDate()) {
            owned("2 DATE ", *person.changeDate(), person.changeDateLines(), true);
          } else {
            tagged("2 DATE ", todayText());
          }
          for (const auto& note : person.changeNotes()) writeText(2, note);
        }
        break;
    }
  }

  // What `writePart` writes, as a text of its own.
  std::string partText(Part part, const GedcomIndividual& person) {
    std::string kept = std::move(out_);
    out_ = std::string();
    writePart(part, person);
    std::string text = std::move(out_);
    out_ = std::move(kept);
    return text;
  }

  // One level-1 structure of a record's source, with the lines under it:
  // [begin, end) of the source text, the last line's end left out.
  struct SourceBlock {
    Part part = Part::extra;
    std::size_t begin = 0;
    std::size_t end = 0;
    // For a plain FAMC or FAMS line: the tag and the pointer.
    std::string link;
  };

  // The lines of a source text: [begin, end) of each, line ends left out.
  static std::vector<std::pair<std::size_t, std::size_t>> sourceLines(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      lines.emplace_back(pos, end);
      if (end == text.size()) break;
      pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
  }

  // The level-1 structures of a person's source, each marked with the part
  // the reader read it into; `head` becomes the end of the record's first
  // line and of the lines before the first structure.
  static std::vector<SourceBlock> sourceBlocks(std::string_view text, std::size_t& head) {
    std::vector<SourceBlock> blocks;
    const auto lines = sourceLines(text);
    head = lines.front().second;
    bool name = false, birth = false, death = false, note = false;
    gedcom_line::GedcomLine line;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view raw = text.substr(lines[i].first, lines[i].second - lines[i].first);
      if (!gedcom_line::tokenize(raw, line) || line.level != 1) {
        // A deeper or unreadable line goes with the structure above it.
        if (blocks.empty()) {
          head = lines[i].second;
        } else {
          blocks.back().end = lines[i].second;
        }
        continue;
      }
      SourceBlock& block = blocks.emplace_back();
      block.begin = lines[i].first;
      block.end = lines[i].second;
      const std::string_view tag = line.tag;
      const auto first = [](bool& seen) { return !std::exchange(seen, true); };
      if (tag == "NAME" && first(name)) {
        block.part = Part::name;
      } else if (tag == "SEX") {
        block.part = Part::sex;
      } else if (tag == "BIRT" && first(birth)) {
        block.part = Part::birth;
      } else if (tag == "DEAT" && first(death)) {
        block.part = Part::death;
      } else if (tag == "NOTE" && first(note)) {
        block.part = Part::note;
      } else if (tag == "OBJE") {
        block.part = Part::media;
      } else if (tag == "CHAN") {
        block.part = Part::change;
      } else if (tag == "FAMC" || tag == "FAMS") {
        block.part = Part::links;
        block.link = std::string(tag) + " " + std::string(gedcom_line::trimView(line.value));
      }
    }
    // A FAMC or FAMS with lines under it is kept with the extra lines.
    for (SourceBlock& block : blocks) {
      if (block.part != Part::links) continue;
      const std::string_view lineText = text.substr(block.begin, block.end - block.begin);
      if (lineText.find_first_of("\r\n") != std::string_view::npos) {
        block.part = Part::extra;
        block.link.clear();
      }
    }
    return blocks;
  }

  // The person as the reader reads its source again, with the shared media
  // objects its links may name; nothing when that gives no one person.
  std::optional<GedcomIndividual> readBack(const GedcomIndividual& person) {
    std::string text(person.source().text());
    text += '\n';
    if (text.find(" OBJE @") != std::string::npos || text.find("\tOBJE @") != std::string::npos) {
      if (!sharedObjects_) {
        sharedObjects_.emplace();
        gedcom_line::GedcomLine line;
        for (const auto& record : doc_->passthroughRecords()) {
          if (record.empty() || !gedcom_line::tokenize(record.front(), line) || line.tag != "OBJE") continue;
          for (const auto& raw : record) *sharedObjects_ += singleLine(raw) + "\n";
        }
      }
      text += *sharedObjects_;
    }
    const GedcomDocument read = GedcomService::parse(text, std::nullopt);
    if (read.individuals().size() != 1) return std::nullopt;
    return read.individuals().entryAt(0).second;
  }

  // A person changed since it was read from its source. Each part the
  // change left as the reader reads it from the source stands as it stood
  // there; a changed part is written in place of its first structure there
  // (the others of that part are left out); a changed part the source lacks
  // follows the structures of the parts before it. Links stay where they stood while
  // the person keeps them; new ones follow the last link. False when the
  // source does not read back as one person (the writer's own order is
  // used then).
  bool writePatched(const GedcomIndividual& person) {
    const std::string_view text = person.source().text();
    const std::optional<GedcomIndividual> read = readBack(person);
    if (!read) return false;
    std::size_t head = 0;
    const std::vector<SourceBlock> blocks = sourceBlocks(text, head);

    std::array<std::string, kParts> written;
    std::array<bool, kParts> changed{};
    std::array<bool, kParts> inSource{};
    std::array<std::size_t, kParts> lastBlock{};
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const auto k = static_cast<std::size_t>(blocks[b].part);
      inSource[k] = true;
      lastBlock[k] = b;
    }
    for (int k = 0; k < kParts; ++k) {
      const auto part = static_cast<Part>(k);
      if (part == Part::links) continue;
      written[k] = partText(part, person);
      changed[k] = written[k] != partText(part, *read);
    }
    const auto linkIndex = static_cast<std::size_t>(Part::links);
    // The links the person has, by tag and pointer, in the writer's order.
    std::vector<std::string> links;
    {
      const std::string linkText = partText(Part::links, person);
      gedcom_line::GedcomLine line;
      for (const auto& [begin, end] : sourceLines(linkText)) {
        if (gedcom_line::tokenize(std::string_view(linkText).substr(begin, end - begin), line)) {
          links.push_back(std::string(line.tag) + " " + std::string(gedcom_line::trimView(line.value)));
        }
      }
    }
    std::vector<bool> linkKept(links.size(), false);

    // Changed parts the source lacks, each after the last structure of the
    // parts before it (the last entry: right after the head).
    std::vector<std::vector<Part>> after(blocks.size() + 1);
    for (int k = 0; k < kParts; ++k) {
      const bool isLinks = static_cast<std::size_t>(k) == linkIndex;
      const bool empty = isLinks ? links.empty() : written[k].empty();
      // A part the source lacks and the change left as it reads is not added.
      if (inSource[k] || empty || (!isLinks && !changed[k])) continue;
      std::size_t anchor = blocks.size();
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (static_cast<int>(blocks[b].part) < k) anchor = b;
      }
      after[anchor].push_back(static_cast<Part>(k));
    }
    const auto writeNew = [&](Part part) {
      if (part == Part::links) {
        for (const auto& link : links) fixed("1 " + link);
      } else {
        out_.append(written[static_cast<std::size_t>(part)]);
      }
    };

    if (person.id() == read->id()) {
      out_.append(text.substr(0, head));
      endLine();
    } else {
      headLine(person);
    }
    for (const Part part : after[blocks.size()]) writeNew(part);
    std::array<bool, kParts> done{};
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const SourceBlock& block = blocks[b];
      const auto k = static_cast<std::size_t>(block.part);
      const std::string_view stood = text.substr(block.begin, block.end - block.begin);
      if (block.part == Part::links) {
        for (std::size_t l = 0; l < links.size(); ++l) {
          if (!linkKept[l] && links[l] == block.link) {
            linkKept[l] = true;
            out_.append(stood);
            endLine();
            break;
          }
        }
        if (b == lastBlock[k]) {
          for (std::size_t l = 0; l < links.size(); ++l) {
            if (!linkKept[l]) fixed("1 " + links[l]);
          }
        }
      } else if (!changed[k]) {
        out_.append(stood);
        endLine();
      } else if (!done[k]) {
        done[k] = true;
        if (block.part == Part::name) {
          writeName(person, *read, text, block);
        } else {
          out_.append(written[k]);
        }
      }
      for (const Part part : after[b]) writeNew(part);
    }
    return true;
  }

  // A changed NAME structure written over the one read: the NAME value and
  // the GIVN and SURN lines of the parts that changed are new, every other
  // line stands as it stood; a part the new value would not read back as is
  // stated on a GIVN or SURN line, which the structure then gets.
  void writeName(const GedcomIndividual& person, const GedcomIndividual& read, std::string_view text,
                 const SourceBlock& block) {
    if (person.nameExtraLines() != read.nameExtraLines()) {
      out_.append(partText(Part::name, person));
      return;
    }
    const std::string value = person.nameValue() ? *person.nameValue() : person.gedcomName();
    tagged("1 NAME ", value);
    const std::string_view stood = text.substr(block.begin, block.end - block.begin);
    const auto lines = sourceLines(stood);
    bool hasGiven = false;
    bool hasSurname = false;
    gedcom_line::GedcomLine line;
    bool skipping = false;  // under a GIVN or SURN line that was replaced
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view raw = stood.substr(lines[i].first, lines[i].second - lines[i].first);
      const bool readable = gedcom_line::tokenize(raw, line);
      if (readable && line.level <= 2) skipping = false;
      if (skipping) continue;
      if (readable && line.level == 2 && (line.tag == "GIVN" || line.tag == "SURN")) {
        const bool given = line.tag == "GIVN";
        (given ? hasGiven : hasSurname) = true;
        const std::string& now = given ? person.givenName() : person.surname();
        const std::string& before = given ? read.givenName() : read.surname();
        if (now != before) {
          skipping = true;
          if (!now.empty()) tagged(given ? "2 GIVN " : "2 SURN ", now);
          continue;
        }
      }
      out_.append(raw);
      endLine();
    }
    if (hasGiven && hasSurname) return;
    const std::string probe = "0 @I1@ INDI\n1 NAME " + singleLine(value) + "\n";
    const GedcomDocument parsed = GedcomService::parse(probe, std::nullopt);
    if (parsed.individuals().size() != 1) return;
    const GedcomIndividual& named = parsed.individuals().entryAt(0).second;
    if (!hasGiven && !person.givenName().empty() && named.givenName() != person.givenName()) {
      tagged("2 GIVN ", person.givenName());
    }
    if (!hasSurname && !person.surname().empty() && named.surname() != person.surname()) {
      tagged("2 SURN ", person.surname());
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
  // empty one without any lines: its line alone when it was read so, else
  // with the value Y. The text read on the event line stands on it; the DATE
  // and PLAC lines bring the lines they carry.
  void writeEvent(std::string_view eventLine, const GedcomEvent& event) {
    const bool dateCarries = event.dateLines().belongsTo(event.date());
    const bool placeCarries = event.placeLines().belongsTo(event.place());
    const bool hasValue = event.lineValue() && !base::trimView(*event.lineValue()).empty();
    if (event.isEmpty() && event.extraLines().empty() && !dateCarries && !placeCarries && !hasValue) {
      out_.append(eventLine);
      if (!event.lineValue()) out_.append(" Y");
      endLine();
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
        endLine();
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
    if (family.unchangedSinceRead()) {
      asItStood(family.source());
      return;
    }
    const GedcomFamily::Fields& f = family.fields();
    out_.append("0 ");
    appendSingleLine(out_, f.id);
    out_.append(" FAM");
    endLine();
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
  std::string_view eol_ = "\n";
  // The header's first character set line: where its stand-in stands in
  // the text, and the line and value read.
  struct CharLine {
    std::size_t at = 0;
    std::string_view raw;
    std::string value;
  };
  std::optional<CharLine> charLine_;
  const GedcomDocument* doc_ = nullptr;
  // The document's shared media objects as text, made on first need.
  std::optional<std::string> sharedObjects_;
};

}  // namespace

std::string GedcomService::serialize(const GedcomDocument& document, const PictureSizeFunction& pictureSize,
                                     const TodayFunction& today) {
  return Writer(pictureSize, today).write(document);
}
