// Events and attributes of persons and families, and the tag census. Every
// line under an INDI or FAM whose tag names a known event, or that is a
// generic EVEN, becomes one entry of the events section; what the line
// carries beyond its date, place and pictures is kept in the entry's note.
#include <array>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

// One row of a lookup table. Usually the first field is searched for and the second is the answer,
// but kDeclaredTypes keeps a type name in the first and its description in the second, and
// usualTag reads its table backwards. The views point at string literals, so results handed out of
// these tables stay valid for the whole run.
struct TagType {
  std::string_view tag;
  std::string_view type;
};

// Several tags share a type, so the step from tag to type loses detail; eventBlock puts it back
// through the manner or a sentence in the note. EVEN has no row because its type depends on the
// text it carries. The array size must be raised with each added row.
constexpr std::array<TagType, 39> kEventTags = {{
    {"BIRT", "birth"},        {"CHR", "baptism"},       {"BAPM", "baptism"},
    {"CHRA", "baptism"},      {"BARM", "coming-of-age"}, {"BASM", "coming-of-age"},
    {"CONF", "coming-of-age"}, {"FCOM", "coming-of-age"}, {"BLES", "coming-of-age"},
    {"ADOP", "adoption"},     {"DEAT", "death"},        {"BURI", "burial"},
    {"CREM", "burial"},       {"PROB", "probate"},      {"WILL", "will-made"},
    {"CENS", "census-enumeration"}, {"EMIG", "migration"}, {"IMMI", "migration"},
    {"NATU", "naturalisation"}, {"ORDN", "ordination"}, {"RETI", "retirement"},
    {"GRAD", "graduation"},   {"MARR", "marriage"},     {"DIV", "separation"},
    {"DIVF", "separation"},   {"ANUL", "separation"},   {"_SEPR", "separation"},
    {"ENGA", "betrothal"},    {"MARB", "betrothal"},    {"MARL", "betrothal"},
    {"MARC", "betrothal"},    {"MARS", "betrothal"},    {"BAPL", "ordinance"},
    {"CONL", "ordinance"},    {"ENDL", "ordinance"},    {"SLGC", "ordinance"},
    {"SLGS", "ordinance"},    {"INIL", "ordinance"},    {"RESI", "residence-recorded"},
}};

// Compared with the whole lowercased text of an EVEN, not with parts of it, so the phrases here
// must be lowercase. A text that matches no row gets a type of its own in eventType.
constexpr std::array<TagType, 22> kEvenWords = {{
    {"military service", "military-service"}, {"military", "military-service"}, {"enlisted", "military-service"},
    {"served", "military-service"},           {"census", "census-enumeration"}, {"residence", "residence-recorded"},
    {"occupation", "occupation-recorded"},    {"immigration", "migration"},     {"emigration", "migration"},
    {"arrival", "migration"},                 {"departure", "migration"},       {"naturalization", "naturalisation"},
    {"naturalisation", "naturalisation"},     {"burial", "burial"},             {"baptism", "baptism"},
    {"christening", "baptism"},               {"probate", "probate"},           {"will", "will-made"},
    {"adoption", "adoption"},                 {"graduation", "graduation"},     {"retirement", "retirement"},
    {"ordination", "ordination"},
}};

// Types the vocabulary lacks, with their meanings.
constexpr std::array<TagType, 3> kDeclaredTypes = {{
    {"ordinance",
     "an LDS ordinance \u2014 baptism, confirmation, endowment or sealing \u2014 performed for or on behalf of the "
     "subject"},
    {"graduation", "the completion of a course of education, from GEDCOM's GRAD"},
    {"retirement", "withdrawal from an occupation, from GEDCOM's RETI"},
}};

// The tag an event of each type is usually written with.
constexpr std::array<TagType, 18> kUsualTags = {{
    {"BIRT", "birth"},     {"CHR", "baptism"},      {"CONF", "coming-of-age"}, {"ENGA", "betrothal"},
    {"MARR", "marriage"},  {"DIV", "separation"},   {"DEAT", "death"},         {"BURI", "burial"},
    {"PROB", "probate"},   {"WILL", "will-made"},   {"CENS", "census-enumeration"}, {"EMIG", "migration"},
    {"NATU", "naturalisation"}, {"ORDN", "ordination"}, {"ADOP", "adoption"}, {"RESI", "residence-recorded"},
    {"GRAD", "graduation"}, {"RETI", "retirement"},
}};

// Keyed by the trimmed, uppercased value of a ROLE line. A value without a row becomes
// "mentioned", while its text is still kept beside the role.
constexpr std::array<TagType, 11> kRoles = {{
    {"CHIL", "child"},   {"CLERGY", "officiant"}, {"FATH", "father"},   {"GODP", "godparent"},
    {"HUSB", "spouse"},  {"MOTH", "mother"},      {"OFFICIATOR", "officiant"}, {"PARENT", "parent"},
    {"SPOU", "spouse"},  {"WIFE", "spouse"},      {"WITN", "witness"},
}};

// Searched for inside the lowercased RELA text, and the first row that occurs wins, so the order
// of rows decides mixed texts: "priest and witness" gives witness, because that row comes first.
constexpr std::array<TagType, 13> kRelaRoles = {{
    {"witness", "witness"},     {"godfather", "godparent"}, {"godmother", "godparent"}, {"godparent", "godparent"},
    {"sponsor", "godparent"},   {"informant", "informant"}, {"midwife", "midwife"},     {"executor", "executor"},
    {"officiant", "officiant"}, {"minister", "officiant"},  {"priest", "officiant"},    {"registrar", "officiant"},
    {"clergy", "officiant"},
}};

// Tags that census marks as handled before it counts anything. A few, such as MARS and INIL, are
// also event tags; marking them twice does no harm, since the same value is assigned again.
constexpr std::string_view kHandledTags[] = {
    "HEAD",  "TRLR",   "INDI",  "FAM",   "NAME",  "GIVN",   "SURN",  "NPFX",  "NSFX",  "SPFX",   "SEX",   "FAMC",
    "FAMS",  "CHIL",   "HUSB",  "WIFE",  "DATE",  "PLAC",   "NOTE",  "CHAN",  "PEDI",  "_FREL",  "_MREL", "CONC",
    "CONT",  "GEDC",   "VERS",  "CHAR",  "SUBM",  "SOUR",   "NICK",  "_MARNM", "PAGE", "DATA",   "TEXT",  "WWW",
    "QUAY",  "_APID",  "PHRASE", "SNOTE", "AUTH", "PUBL",   "REPO",  "CALN",  "ADDR",  "_AKA",   "_AKAN", "OBJE",
    "FILE",  "FORM",   "MEDI",  "CROP",  "TOP",   "LEFT",   "HEIGHT", "WIDTH", "_PRIM", "RESN",  "MAP",   "LATI",
    "LONG",  "AGE",    "ASSO",  "RELA",  "ROLE",  "ALIA",   "TRAN",  "ROMN",  "FONE",  "LANG",   "EXID",  "UID",
    "REFN",  "RFN",    "AFN",   "RIN",   "_UID",  "_GUID",  "IDNO",  "SSN",   "FACT",  "STAT",   "TIME",  "MARS",
    "INIL",  "CORP",   "COPR",  "_DSCR", "_MTYPE", "_CROP", "_LEFT", "_TOP",  "_WDTH", "_HGHT",  "_HPID", "_WPID",
    "_OID",
};

// Walks the table in order and returns the second field of the first matching row, or an empty
// view when there is none, which callers test with empty(). Rows with an empty tag are passed
// over, so slots left unfilled by an initialiser shorter than the array cannot match.
std::string_view lookup(const auto& table, std::string_view key) {
  for (const TagType& row : table) {
    if (!row.tag.empty() && sameTag(row.tag, key)) return row.type;
  }
  return {};
}

// The type of an event tag, as `lookup(kEventTags, tag)`: the rows of the
// table are indexed by their tag's first byte, each byte's rows in the
// table's order.
std::string_view eventTagType(std::string_view tag) {
  struct Index {
    std::array<std::vector<const TagType*>, 256> byFirst;
  };
  // Built once, on the first call, with initialisation that is safe across threads. The stored
  // pointers stay valid because kEventTags has static storage.
  static const Index index = [] {
    Index built;
    for (const TagType& row : kEventTags) {
      // The cast matters where char is signed: a byte above 127 would otherwise become a negative
      // index. The lookup below must use the same cast to reach the same bucket.
      if (!row.tag.empty()) built.byFirst[static_cast<unsigned char>(row.tag.front())].push_back(&row);
    }
    return built;
  }();
  // front() on an empty view is undefined, so an empty tag has to leave here.
  if (tag.empty()) return {};
  for (const TagType* row : index.byFirst[static_cast<unsigned char>(tag.front())]) {
    if (sameTag(row->tag, tag)) return row->type;
  }
  return {};
}

// The reverse of the event table, giving one tag per type. Types without a row, such as ordinance,
// return an empty view, which equals no real tag; eventBlock then records the tag in the note, so
// a BAPL line yields "The file wrote this event as BAPL".
std::string_view usualTag(std::string_view type) {
  for (const TagType& row : kUsualTags) {
    if (row.type == type) return row.tag;
  }
  return {};
}

// The phrase tables are in lowercase, so text has to pass through here before it is compared with
// them.
std::string lowerAscii(std::string_view text) { return base::toLowerFull(text); }

// An empty or unrecognised text falls through to "mentioned", so the role written for an
// association is never blank.
std::string relaRole(std::string_view text) {
  const std::string lower = lowerAscii(text);
  for (const TagType& row : kRelaRoles) {
    if (lower.find(row.tag) != std::string::npos) return std::string(row.type);
  }
  return "mentioned";
}

// The role of an association and the text it was read from.
std::pair<std::string, std::string> assoRole(const Node& asso) {
  // A ROLE line takes precedence even when its value is empty; RELA is read only when there is no
  // ROLE at all. With ROLE "other" and PHRASE "Teacher" the result is the role "mentioned" and the
  // text "OTHER Teacher".
  if (const Node* role = asso.first("ROLE")) {
    const std::string value = base::toUpperFull(base::trimView(role->value));
    const std::string_view found = lookup(kRoles, value);
    std::string text = value;
    const std::string phrase = base::trim(role->val("PHRASE"));
    if (!phrase.empty()) text += " " + phrase;
    return {found.empty() ? "mentioned" : std::string(found), text};
  }
  const std::string rela = base::trim(asso.val("RELA"));
  return {relaRole(rela), rela};
}

// The owner's key, a hyphen, the type's key, and "-n" from the second event
// of one type on.
std::string eventKey(std::string_view owner, std::string_view type, TextMap<std::int64_t>& numbers) {
  // The counter map is keyed by the unnumbered form and belongs to one owner's pass. With owner
  // "i1" and a type whose key is "birth", the first call gives "i1-birth" and stores 1; the second
  // raises it to 2 and gives "i1-birth-2". Calling this for an event that is then not written
  // would leave a gap in the numbers.
  std::string base = std::string(owner) + "-" + key(type);
  std::int64_t n = 1;
  if (std::int64_t* known = numbers.findMutable(base)) {
    n = ++*known;
  } else {
    numbers.insertOrAssign(base, 1);
  }
  return n == 1 ? base : base + "-" + std::to_string(n);
}

// Only a value that is exactly N, apart from case and surrounding blanks, denies an event; longer
// text that starts with N does not.
bool denied(const Node& line) { return base::toUpperFull(base::trimView(line.value)) == "N"; }

// Builds the short statement passed on to from() with the event's record. A person's BIRT dated "1
// JAN 1900" at "Leeds" gives "BIRT 1 JAN 1900, Leeds". The line's own value is included for
// persons only, and a bare "Y" is left out because it adds nothing to the tag.
std::string saysOf(const Node& line, bool person) {
  std::string says(line.tag);
  if (person && !line.value.empty() && line.value != "Y") {
    says += ' ';
    says += line.value;
  }
  if (const std::string_view date = line.val("DATE"); !date.empty()) {
    says += ' ';
    says += date;
  }
  if (const std::string_view place = line.val("PLAC"); !place.empty()) says += ", " + std::string(place);
  return says;
}

// Falls back to a key made from the pointer text when keyOf gives nothing. The result may
// therefore name nobody on record, which is why callers pass it through have() and test for an
// empty answer.
std::string pointerKey(const Conv& conv, std::string_view pointer) {
  std::string given = conv.keyOf(base::trimView(pointer), Conv::RecordKind::kPerson);
  return given.empty() ? key(pointer) : given;
}

// The parts of one event entry, as the entry writes them.
struct EventParts {
  // Everything here is a view of or a reference to arguments and locals of eventBlock, so the
  // struct must not outlive that call.
  std::string_view key;
  std::string_view type;
  // Carries its leading colon already, or is empty when the entry has no manner line.
  std::string_view manner;
  std::string_view note;
  const std::vector<std::pair<std::string, std::string>>& participants;
  const std::vector<std::string>& associations;
  // Holds the identities of the participants first and then those of the associations, each in
  // list order. Both writers walk it with a single counter.
  const std::vector<std::string>& identities;
  // The body of the date block without its outer braces.
  const std::optional<std::string>& date;
  std::string_view placeKey;
  std::string_view recordKey;
  // Finished, indented lines, as are the restrictions below; the fallback path pastes them in
  // unchanged.
  std::string_view media;
  std::string_view evidenceList;
  std::string_view confidence;
  std::string_view restrictions;
};

// The format library's layout: the widest one-line form of a block or list,
// and the widest key that still sets a block's key column.
constexpr std::size_t kOneLineBudget = 56;
// When a key is wider than this, directDateLines gives up the column and puts one space after each
// key.
constexpr std::size_t kKeyColumnLimit = 16;

// One entry of a block body written on one line: its key, its value, and
// whether the value holds a block or list of its own.
struct BodyEntry {
  // Key and value are views into the body passed to bodyEntries, which has to stay alive while the
  // entries are in use.
  std::string_view key;
  std::string_view value;
  bool nested = false;
};

// The entries of a one-line block body "k v, k v", split at the commas that
// stand outside texts and brackets; nothing for a body this layout does not
// cover (a key that is no plain word, a control character, text that is not
// UTF-8, brackets that do not pair).
std::optional<std::vector<BodyEntry>> bodyEntries(std::string_view body) {
  if (!writtenAsQuoted(body) || body.find('\n') != std::string_view::npos) return std::nullopt;
  std::vector<BodyEntry> entries;
  // A date body has at most a handful of entries: one allocation.
  entries.reserve(8);
  std::size_t start = 0;
  int depth = 0;
  bool quoted = false;
  bool nested = false;
  // Closes the entry running from start to end by cutting it at its first space. An entry without
  // a space, or with nothing before it, fails, and so an empty body fails too. The nested flag is
  // cleared here for the next entry.
  const auto finish = [&](std::size_t end) {
    const std::string_view entry = body.substr(start, end - start);
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    const std::string_view key = entry.substr(0, space);
    if (!plainKey(key)) return false;
    entries.push_back({key, entry.substr(space + 1), nested});
    nested = false;
    return true;
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quoted) {
      if (c == '\\') {
        // Skips the character after a backslash, so that an escaped quote does not end the text.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '{' || c == '[') {
      ++depth;
      // Stays set after the bracket closes, until finish() records it, because it describes the
      // whole value.
      nested = true;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      // Only a comma outside all brackets and texts ends an entry, and it must be followed by a
      // space. In "a 1, b [2, 3]" the first comma ends "a 1", while the second stands at depth 1
      // and stays in the value of b. A trailing comma rejects the body.
      if (i + 1 >= body.size() || body[i + 1] != ' ' || !finish(i)) return std::nullopt;
      start = i + 2;
      ++i;
    }
  }
  // The last entry has no comma after it and is closed here, once texts and brackets are known to
  // have ended.
  if (quoted || depth != 0 || !finish(body.size())) return std::nullopt;
  return entries;
}

// Writes an event entry directly in its canonical form (see `DirectValues`),
// laid out as the format library lays it out; false, with nothing written,
// for an entry this layout does not cover.
bool writeEventDirectly(DirectValues& direct, std::string& out, const EventParts& event) {
  // What this layout covers (plain keys and names, texts the format
  // library writes as `q` does, no associations, media lines or
  // restriction): everything else goes through the format library. The
  // entry is laid out over several lines (its participants list carries
  // identities far wider than a one-line form), its keys' column is the
  // width of "participants".
  const auto plain = [](std::string_view name) { return plainKey(name); };
  // Every test that can return false, down to the one on the date, has to come before the first
  // append to out: eventBlock writes the whole entry again by the other path after a false, and
  // text already written would be left in front of it.
  if (!event.media.empty() || !event.restrictions.empty() || !event.associations.empty() || !plain(event.type) ||
      !plain(event.recordKey) || (!event.placeKey.empty() && !plain(event.placeKey)) ||
      !writtenAsQuoted(event.note)) {
    return false;
  }
  for (const auto& [who, role] : event.participants) {
    if (!plain(who) || !plain(role)) return false;
  }
  const std::optional<std::vector<std::string_view>> evidence = directStandIns(event.evidenceList);
  if (!evidence) return false;
  // The date's lines in a list kept from event to event, with the room of
  // its texts.
  thread_local std::vector<std::string> dateLines;
  // The list is per thread and is refilled here for each dated event. Without a date it still
  // holds the lines of an earlier one, so it may be read only when event.date is set.
  if (event.date && !directDateLines(*event.date, dateLines)) return false;

  constexpr std::size_t kColumn = 12;  // "participants"
  out += "    ";
  out += keyText(event.key);
  out += ' ';
  out += direct.begin("{", DirectValues::kEvidence);
  out += '\n';
  // The fields follow the same order as the block text put together at the end of eventBlock. A
  // field added or moved in one place needs the same change in the other.
  direct.entry("type", kColumn, symbolText(event.type));
  if (!event.manner.empty()) direct.entry("manner", kColumn, event.manner);
  if (!event.note.empty()) direct.entry("note", kColumn, q(event.note));
  direct.entry("participants", kColumn, "[");
  // Runs in step with the participants. Associations were ruled out above, so the identities are
  // used up exactly.
  std::size_t identity = 0;
  std::string item;
  for (const auto& [who, role] : event.participants) {
    item = '@';
    item += event.identities[identity++];
    item += ' ';
    const std::size_t blockAt = item.size();
    item += "{ who -> @person/";
    item += who;
    item += ", role :";
    item += role;
    item += " }";
    // The width is that of the block alone, without the identity before it. The fixed parts take
    // 17, 8 and 2 characters, 27 in all, so who and role together may have 29 before the block is
    // spread over several lines.
    if (base::codePointCount(std::string_view(item).substr(blockAt)) <= kOneLineBudget) {
      direct.line(4, item);
    } else {
      // Cuts back to the identity and its space, then opens the block again. The two spaces after
      // "who" below bring it to the width of "role".
      item.resize(blockAt);
      item += '{';
      direct.line(4, item);
      direct.line(6, "who  -> @person/" + who);
      direct.line(6, "role :" + role);
      direct.line(4, "}");
    }
  }
  direct.line(2, "]");
  if (event.date) writeDirectDate(direct, "date", kColumn, 2, dateLines);
  if (!event.placeKey.empty()) direct.entry("place", kColumn, "-> @place/" + std::string(event.placeKey));
  direct.entry("of-record", kColumn, "-> @record/" + std::string(event.recordKey));
  // The item buffer is no longer needed and is lent out as scratch space; its content is
  // overwritten.
  writeDirectAssertion(direct, kColumn, *evidence, event.confidence, item);
  // Closes the assertion block, which writeDirectAssertion leaves open.
  direct.line(2, "}");
  direct.end();
  out += '\n';
  return true;
}

}  // namespace

std::optional<std::vector<std::string_view>> directStandIns(std::string_view list) {
  std::vector<std::string_view> found;
  // An assertion cites its entry's record and seldom more than a few
  // citations: one allocation for most lists.
  found.reserve(8);
  std::size_t at = 0;
  while (at < list.size()) {
    if (list[at] != '"' || at + 1 >= list.size() || list[at + 1] != DirectValues::kMark) return std::nullopt;
    std::size_t end = at + 2;
    while (end < list.size() && list[end] >= '0' && list[end] <= '9') ++end;
    // Needs at least one digit and then the four closing bytes, the line feed still being a
    // backslash and an n here. With a two-digit index starting at 0, end is 4, the view kept
    // covers the first 5 bytes, and the next position is 8.
    if (end == at + 2 || end >= list.size() || list.substr(end).substr(0, 4) != std::string_view("\x1f\\n\"", 4)) {
      return std::nullopt;
    }
    // The opening quote, the marks and the index; the line feed and the
    // closing quote are written by the caller.
    found.push_back(list.substr(at, end + 1 - at));
    at = end + 4;
    if (at == list.size()) break;
    if (list.substr(at, 2) != ", ") return std::nullopt;
    at += 2;
  }
  if (found.empty()) return std::nullopt;
  return found;
}

// Turns a date body into the lines to be written. On false the list is emptied, so lines from an
// earlier date cannot be mistaken for this one's.
bool directDateLines(std::string_view body, std::vector<std::string>& lines) {
  // The texts already in `lines` are written over, so that a list kept from
  // date to date keeps their room.
  std::size_t used = 0;
  // The reference returned is good only until the next call, since growing the vector can move the
  // strings already in it.
  const auto next = [&]() -> std::string& {
    if (used == lines.size()) lines.emplace_back();
    std::string& line = lines[used++];
    line.clear();
    return line;
  };
  // Checked before the width, so a short body that the layout does not cover is refused as well.
  const std::optional<std::vector<BodyEntry>> entries = bodyEntries(body);
  if (!entries) {
    lines.clear();
    return false;
  }
  // The 4 stands for "{ " and " }", so a body of up to 52 code points stays on one line.
  if (base::codePointCount(body) + 4 <= kOneLineBudget) {
    std::string& line = next();
    line += "{ ";
    line += body;
    line += " }";
    // Drops lines left over from an earlier, longer date.
    lines.resize(used);
    return true;
  }
  // A first pass finds the widest key, since the padding of the very first line already depends on
  // it.
  std::size_t column = 0;
  for (const BodyEntry& entry : *entries) {
    // A value of its own that is wider than a one-line form is laid out
    // over lines of its own: not covered here.
    if (entry.nested && base::codePointCount(entry.value) > kOneLineBudget) {
      lines.clear();
      return false;
    }
    column = std::max(column, base::codePointCount(entry.key));
  }
  if (column > kKeyColumnLimit) column = 0;
  for (const BodyEntry& entry : *entries) {
    std::string& line = next();
    line += entry.key;
    // With the keys "from" and "calendar" the column is 8, so "from" gets 4 blanks here and the
    // separating one below. The min keeps the unsigned subtraction from wrapping round when the
    // column was set to 0.
    line.append(column - std::min(column, base::codePointCount(entry.key)), ' ');
    line += ' ';
    line += entry.value;
  }
  lines.resize(used);
  return true;
}

// Writes the evidence list and the confidence but not the closing brace, which the caller must add
// after anything else it puts in the block. The scratch string only lends its storage.
void writeDirectAssertion(DirectValues& direct, std::size_t column, std::span<const std::string_view> evidence,
                          std::string_view confidence, std::string& scratch) {
  direct.entry("assertion", column, "{");
  // Padded to the width of "confidence", so that both values start in the same column.
  direct.line(4, "from       [");
  for (const std::string_view standIn : evidence) {
    // A text over two lines: its line feed as it is, the closing quote at
    // the head of the next line.
    scratch.assign(standIn);
    scratch += "\n\"";
    direct.line(6, scratch);
  }
  direct.line(4, "]");
  scratch.assign("confidence ");
  scratch += confidence;
  direct.line(4, scratch);
}

// The indent is that of the closing brace; the lines inside stand two further in.
void writeDirectDate(DirectValues& direct, std::string_view key, std::size_t column, std::size_t indent,
                     const std::vector<std::string>& lines) {
  if (lines.size() == 1) {
    direct.entry(key, column, lines.front());
    return;
  }
  direct.entry(key, column, "{");
  for (const std::string& line : lines) direct.line(indent + 2, line);
  direct.line(indent, "}");
}

// EVEN is tested by name because it has no row in the event table.
bool isEventTag(std::string_view tag) { return tag == "EVEN" || !eventTagType(tag).empty(); }

// Marks the tags the converter knows and then counts each line of the tree by its tag.
void Conv::census(const std::vector<const Node*>& roots) {
  for (const std::string_view tag : kHandledTags) handledTags.insertOrAssign(std::string(tag), true);
  for (const TagType& row : kEventTags) handledTags.insertOrAssign(std::string(row.tag), true);
  for (const std::string_view tag : {"EVEN", "TYPE", "OCCU", "RELI", "NATI", "EDUC", "CAST", "DSCR", "PROP", "TITL"}) {
    handledTags.insertOrAssign(std::string(tag), true);
  }
  // A stack of its own replaces recursion, so deep nesting does not use up the call stack. Roots
  // and children are pushed in reverse, so that taking from the back visits the lines in the order
  // of the file.
  std::vector<const Node*> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    const Node* line = pending.back();
    pending.pop_back();
    if (std::int64_t* n = tagCensus.findMutable(line->tag)) {
      ++*n;
    } else {
      tagCensus.insertOrAssign(std::string(line->tag), 1);
    }
    pending.insert(pending.end(), line->children.rbegin(), line->children.rend());
  }
}

// Gives nothing only for a line that is no event. An EVEN is judged by its TYPE, or by its value
// when TYPE is blank: "Enlisted" becomes military-service through the phrase table, and text
// without a synonym becomes a declared type named by its own key. It also counts and declares, so
// calling it twice for one line would count that line twice.
std::optional<std::string> Conv::eventType(const Node& line) {
  if (const std::string_view type = eventTagType(line.tag); !type.empty()) return std::string(type);
  if (line.tag != "EVEN") return std::nullopt;
  const std::string text = firstNonEmpty({base::trimView(line.val("TYPE")), base::trimView(line.value)});
  const std::string trimmed = base::trim(text);
  if (trimmed.empty()) {
    count("even-with-no-type");
    return "other";
  }
  if (const std::string_view type = lookup(kEvenWords, lowerAscii(trimmed)); !type.empty()) {
    count("even-matched");
    return std::string(type);
  }
  std::string type = key(trimmed);
  // Text that leaves nothing to make a key from cannot name a type, so it joins the events without
  // any text under "other".
  if (type.empty()) return "other";
  declare("event-types", type,
          "from a GEDCOM EVEN whose TYPE is " + goQuote(trimmed) +
              ". The converter has no synonym for it and does not guess what it means",
          "other");
  count("even-declared");
  return type;
}

// Keeps which way a migration went, since the type is the same for both directions. For an EVEN
// only TYPE is read, so one that got its type from its value yields an empty text.
std::string Conv::migrationDirection(const Node& line) {
  if (line.tag == "IMMI") return "an arrival, which the file wrote as IMMI";
  if (line.tag == "EMIG") return "a departure, which the file wrote as EMIG";
  if (line.tag != "EVEN") return {};
  const std::string type = lowerAscii(base::trimView(line.val("TYPE")));
  if (type == "immigration" || type == "arrival") return "an arrival, which the file wrote as an EVEN";
  if (type == "emigration" || type == "departure") return "a departure, which the file wrote as an EVEN";
  return {};
}

// Adds the age to the person's as-stated rows, labelled with the event's key. A missing AGE line
// or an empty person key is ignored, so callers can pass a failed lookup or an absent spouse
// without a test of their own.
void Conv::age(std::string_view personKey, std::string_view eventKey, const Node* ageLine) {
  if (!ageLine || personKey.empty()) return;
  handledTags.insertOrAssign("AGE", true);
  std::vector<std::string>* rows = asStated.findMutable(personKey);
  if (!rows) {
    asStated.insertOrAssign(std::string(personKey), {});
    // Looked up again because the insertion does not hand back the stored list, which the rows
    // below are appended to.
    rows = asStated.findMutable(personKey);
  }
  if (const std::string value = base::trim(ageLine->value); !value.empty()) {
    rows->push_back("| " + q("AGE at " + std::string(eventKey)) + " " + q(value));
    count("ages");
  }
  if (const std::string phrase = base::trim(ageLine->val("PHRASE")); !phrase.empty()) {
    rows->push_back("| " + q("AGE PHRASE at " + std::string(eventKey)) + " " + q(phrase));
  }
}

// Returns the finished block for each associated person, and the citations from all of them in one
// flat list. An association whose person cannot be found is counted and skipped, and its sources
// are not cited.
std::pair<std::vector<std::string>, std::vector<std::string>> Conv::eventAssociations(const Node& line) {
  std::vector<std::string> blocks;
  std::vector<std::string> citations;
  for (const Node* asso : line.children) {
    if (asso->tag != "ASSO") continue;
    handledTags.insertOrAssign("ASSO", true);
    const std::string who = have(pointerKey(*this, asso->value));
    if (who.empty()) {
      count("associations-with-nobody-to-name");
      continue;
    }
    const auto [role, text] = assoRole(*asso);
    // The same test as in assoRole, so the label before the text names the line it was really read
    // from.
    const bool byRole = asso->first("ROLE") != nullptr;
    handledTags.insertOrAssign(byRole ? "ROLE" : "RELA", true);
    // eventBlock also feeds this text to rowIdentity, so a change of wording or spacing here
    // changes what the identity is made from.
    std::string block = "{ who -> @person/" + who + ", role :" + role;
    if (!text.empty()) block += ", as " + q((byRole ? "ROLE " : "RELA ") + text);
    if (const std::string notes = notesOf(*asso); !notes.empty()) block += ", note " + q(notes);
    block += " }";
    blocks.push_back(std::move(block));
    for (const Node* sour : asso->children) {
      if (sour->tag == "SOUR") citations.push_back(cite(*sour).first);
    }
    count("associations");
  }
  return {std::move(blocks), std::move(citations)};
}

// Collects the note, identities, date, place, media and evidence for one event, then writes the
// entry directly if it can and as plain block text otherwise. Callers have already settled the
// type, the key and a participants list that is not empty.
void Conv::eventBlock(std::string& out, std::string_view eventKey, std::string_view type,
                      const std::vector<std::pair<std::string, std::string>>& participants, const Node& line,
                      std::string_view recordKey, std::string_view says, DateCtx& context) {
  if (const std::string_view means = lookup(kDeclaredTypes, type); !means.empty()) {
    declare("event-types", std::string(type), std::string(means), "other");
  }
  // Tells apart the tags that share the type separation. It stays empty for other lines, a
  // separation read from an EVEN among them, and then no manner line is written.
  std::string_view manner;
  if (type == "separation") {
    if (line.tag == "DIV") manner = ":divorce";
    if (line.tag == "DIVF" || line.tag == "_SEPR") manner = ":separation-recorded";
    if (line.tag == "ANUL") manner = ":annulment";
  }

  // Whatever has no field of its own is gathered here, and the order of the pushes is the order
  // handed to joinNoteList.
  std::vector<std::string> items;
  if (type == "migration") items.push_back(migrationDirection(line));
  const std::string value = base::trim(line.value);
  // A "Y" only affirms the event, and a value starting with @ is taken for a pointer, so neither
  // is a description.
  if (!value.empty() && base::toUpperFull(value) != "Y" && !value.starts_with('@')) {
    items.push_back("The file describes this event as: " + value);
  }
  const std::string_view usual = usualTag(type);
  // Records the tag when the type alone would hide it: CHRA is noted because baptism is usually
  // written CHR. IMMI is left out since the direction sentence names it, and DIVF and ANUL since
  // the manner covers them.
  if (line.tag != "EVEN" && usual != line.tag && line.tag != "IMMI" && line.tag != "DIVF" &&
      line.tag != "ANUL") {
    items.push_back("The file wrote this event as " + std::string(line.tag));
  }
  if (const Node* addr = line.first("ADDR")) {
    read("ADDR");
    const std::string address = base::trim(addr->value);
    // An ADDR without a value still leaves a trace in the note; its sub-lines follow as markers.
    items.push_back(address.empty() ? "GEDCOM ADDR" : "The file gives this address: " + address);
    for (std::string& marker : markersUnder(*addr, "ADDR.")) items.push_back(std::move(marker));
  }
  items.push_back(notesOf(line));
  // The lines an event entry carries in fields of its own; an EVEN line's
  // TYPE too when its type is declared.
  static const std::vector<std::string_view> kOwnTags = {"DATE", "PLAC", "SOUR", "NOTE", "SNOTE", "OBJE",
                                                         "ADDR", "AGE",  "ASSO", "RESN", "HUSB",  "WIFE"};
  static const std::vector<std::string_view> kOwnTagsWithType = [] {
    std::vector<std::string_view> tags = kOwnTags;
    tags.push_back("TYPE");
    return tags;
  }();
  // Lists the sub-lines that get no marker. An EVEN matched through the phrase table keeps TYPE
  // out of this list, so its original wording can still reach the note.
  const std::vector<std::string_view>* except = &kOwnTags;
  if (line.tag == "EVEN") {
    if (declarations.contains("event-types/" + std::string(type)) || type == "other") {
      except = &kOwnTagsWithType;
    } else {
      items.push_back("The file wrote this event as EVEN");
    }
  }
  for (std::string& marker : markersExcept(line, *except)) items.push_back(std::move(marker));
  // A DATE line without lines of its own has no marker lines.
  if (const Node* date = line.first("DATE"); date && !date->children.empty()) {
    std::vector<std::string_view> dateExcept = {"PHRASE"};
    // A trial translation with a context of its own, so the caller's is left alone. It only finds
    // out whether the time can be worked into the date; if not, TIME is not excluded and stays
    // among the markers.
    DateCtx fresh;
    fresh.abtYears = 5;
    const std::optional<pvox_genealogy_dates::DateOut> translated = pvox_genealogy_dates::date(date->value, fresh);
    if (translated && pvox_genealogy_dates::withTime(translated->text, date->val("TIME")).second) {
      dateExcept.push_back("TIME");
    }
    for (std::string& marker : markersUnder(*date, "DATE.", dateExcept)) items.push_back(std::move(marker));
  }
  const std::string note = joinNoteList(items);

  auto [associations, citations] = eventAssociations(line);
  std::vector<std::string> identities;
  identities.reserve(participants.size() + associations.size());
  // The parts of a participant's identity in two texts kept for the whole
  // list.
  std::string whoPart = "@person/";
  std::string rolePart = ":";
  for (const auto& [who, role] : participants) {
    // Cuts back to the fixed prefix: 8 is the length of "@person/", and the 1 below that of the
    // colon. Changing either prefix means changing its number.
    whoPart.resize(8);
    whoPart += who;
    rolePart.resize(1);
    rolePart += role;
    identities.push_back(rowIdentity("participant", {eventKey, whoPart, rolePart}));
  }
  for (const std::string& association : associations) {
    identities.push_back(rowIdentity("participant", {eventKey, association}));
  }

  // Has to be set before dateOf, which is given the context, so that the date is read under this
  // event's record.
  context.recordKey = std::string(recordKey);
  const std::optional<std::string> date = dateOf(line.first("DATE"), context);
  const std::string placeKey = placeAt(line);
  std::string media;
  writeMedia(media, line, "      ");
  auto [evidenceList, confidence] = from(recordKey, says, &line);
  // The sources cited under the event's associations support the same assertion, so they join its
  // list.
  for (const std::string& citation : citations) evidenceList += ", " + citation;
  const std::string restrictions = sensitivity(line, "        ");
  count("events");

  const EventParts parts{eventKey,   type,  manner,      note,    participants, associations, identities,
                         date,       placeKey, recordKey, media,  evidenceList, confidence,   restrictions};
  // A false leaves out untouched, so the block below can be built from the same parts.
  if (directEvidence && writeEventDirectly(direct, out, parts)) return;

  std::string block = "    " + keyText(eventKey) + " {\n";
  block += "      type " + symbolText(type) + "\n";
  if (!manner.empty()) {
    block += "      manner ";
    block += manner;
    block += '\n';
  }
  if (!note.empty()) block += "      note " + q(note) + "\n";
  block += "      participants [ ";
  // Serves both as the index into the identities and as the sign that a comma is due, and
  // therefore runs on from participants to associations without being reset.
  std::size_t identity = 0;
  for (const auto& [who, role] : participants) {
    if (identity > 0) block += ", ";
    block += '@';
    block += identities[identity++];
    block += " { who -> @person/";
    block += who;
    block += ", role :";
    block += role;
    block += " }";
  }
  for (const std::string& association : associations) {
    if (identity > 0) block += ", ";
    block += '@';
    block += identities[identity++];
    block += ' ';
    block += association;
  }
  block += " ]\n";
  if (date) block += "      date { " + *date + " }\n";
  if (!placeKey.empty()) block += "      place -> @place/" + placeKey + "\n";
  block += "      of-record -> @record/" + std::string(recordKey) + "\n";
  block += media;
  block += "      assertion {\n";
  block += "        from [ " + evidenceList + " ]\n";
  block += "        confidence " + confidence + "\n";
  // Stands before the closing brace because the restrictions belong inside the assertion, whereas
  // the media lines are fields of the event itself.
  block += restrictions;
  block += "      }\n    }\n";
  out += block;
}

// The gate both event loops go through: only a line with a type that the file does not deny gets
// past.
std::optional<std::string> Conv::writtenEventType(const Node& line) {
  if (!isEventTag(line.tag)) return std::nullopt;
  std::optional<std::string> type = eventType(line);
  if (!type) return std::nullopt;
  // Tested after the type is worked out, so a denied EVEN has already been through the counting
  // and declaring in eventType.
  if (denied(line)) {
    count("events-the-file-denies");
    return std::nullopt;
  }
  return type;
}

void Conv::personEvents(std::string& out, std::string_view personKey, const Node& individual, DateCtx& context) {
  // Fresh for each person, so numbering starts again with every owner. Lines turned away by
  // writtenEventType never reach eventKey and use up no number.
  TextMap<std::int64_t> numbers;
  for (const Node* line : individual.children) {
    const std::optional<std::string> type = writtenEventType(*line);
    if (!type) continue;
    const std::string k = eventKey(personKey, *type, numbers);
    const std::string says = saysOf(*line, true);
    age(personKey, k, line->first("AGE"));
    eventBlock(out, k, *type, {{std::string(personKey), "subject"}}, *line, personKey, says, context);
  }
}

// Both spouses are resolved once for the whole family. Either may come out empty, and an event is
// written as long as at least one participant remains.
void Conv::familyEvents(std::string& out, std::string_view familyKey, const Node& family, DateCtx& context) {
  const std::string husband = have(pointerKey(*this, family.val("HUSB")));
  const std::string wife = have(pointerKey(*this, family.val("WIFE")));
  TextMap<std::int64_t> numbers;
  for (const Node* line : family.children) {
    const std::optional<std::string> type = writtenEventType(*line);
    if (!type) continue;
    std::vector<std::pair<std::string, std::string>> participants;
    if (!husband.empty()) participants.emplace_back(husband, "spouse");
    if (!wife.empty()) participants.emplace_back(wife, "spouse");
    // Children take part only in a census or residence. The tag is tested rather than the type, so
    // an EVEN that was read as a census lists the spouses alone.
    if (line->tag == "CENS" || line->tag == "RESI") {
      for (const Node* chil : family.children) {
        if (chil->tag != "CHIL") continue;
        if (std::string child = have(pointerKey(*this, chil->value)); !child.empty()) {
          participants.emplace_back(std::move(child), "child");
        }
      }
    }
    // Leaves before eventKey is called, so a skipped event takes no number and the keys stay
    // consecutive.
    if (participants.empty()) {
      count("spouseless-family-event");
      continue;
    }
    if (*type == "marriage") marriedFamily = familyKey;
    const std::string k = eventKey(familyKey, *type, numbers);
    const std::string says = saysOf(*line, false);
    // Each spouse's age stands under the event's own HUSB or WIFE line. It is stored under the
    // person's key rather than the family's, and age() ignores it when that spouse was not found.
    if (const Node* h = line->first("HUSB")) age(husband, k, h->first("AGE"));
    if (const Node* w = line->first("WIFE")) age(wife, k, w->first("AGE"));
    eventBlock(out, k, *type, participants, *line, familyKey, says, context);
  }
}

}  // namespace pvox_genealogy_service
