// The published view of one audience level: who is in it, the cut, the
// records it cites, its pictures, and the "veldra-shared-view/1" file.
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"
#include "tree_state/shared_view.h"

namespace {

// JSON nesting deeper than this is no shared view; it also keeps every later
// walk over the value (text forms) shallow.
constexpr std::size_t kMaxNesting = 512;

// The length of the white space (ECMAScript `\s`) that starts at `pos`, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  // The caller must pass a `pos` inside the text; the byte is read without a check.
  const auto byte = static_cast<unsigned char>(text[pos]);
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed, all
  // one byte long.
  if (byte < 0x80) return (byte == ' ' || (byte >= '\t' && byte <= '\r')) ? 1 : 0;
  std::size_t next = pos;
  const char32_t cp = base::decodeUtf8(text, next);
  // The decoder has moved `next` past the character, so the difference is its length in bytes: 2
  // for a no-break space.
  return base::isEcmaWhiteSpace(cp) ? next - pos : 0;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const std::size_t length = whiteSpaceAt(text, pos);
    if (length == 0) break;
    pos += length;
  }
  return pos;
}

bool isAsciiWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "^\s*1\s+SUBM\b": the submitter pointer of a header.
bool isSubmitterLine(std::string_view line) {
  // Accepts "1 SUBM @U1@" and a bare "1 SUBM"; refuses "1SUBM", "10 SUBM" and "1 SUBMX", because
  // white space must follow the level and no word character may follow the tag.
  std::size_t pos = skipWhiteSpace(line, 0);
  if (pos >= line.size() || line[pos] != '1') return false;
  ++pos;
  const std::size_t afterLevel = skipWhiteSpace(line, pos);
  if (afterLevel == pos) return false;
  pos = afterLevel;
  if (line.substr(pos, 4) != "SUBM") return false;
  pos += 4;
  return pos == line.size() || !isAsciiWordChar(line[pos]);
}

// The end of the match of "@[^@\s]+@" that starts at `pos` (an "@"), or
// npos when none starts there.
std::size_t pointerEndAt(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  while (i < text.size() && text[i] != '@') {
    const std::size_t space = whiteSpaceAt(text, i);
    if (space > 0) return std::string_view::npos;
    ++i;
  }
  // Refuses an "@" that is never closed and the empty pair "@@". For "@N1@" at position 0 the loop
  // stops at 3 and the result is 4, one past the closing "@".
  if (i >= text.size() || i == pos + 1) return std::string_view::npos;
  return i + 1;
}

// Calls `found` with every match of "@[^@\s]+@" in `text`, left to right,
// matches not overlapping.
template <typename Found>
void forEachPointer(std::string_view text, Found found) {
  std::size_t pos = text.find('@');
  while (pos != std::string_view::npos) {
    const std::size_t end = pointerEndAt(text, pos);
    if (end == std::string_view::npos) {
      // The next "@" may itself open a pointer, even if it ended the failed attempt, so the search
      // resumes right after the failed one: in "a@ @N1@" the first "@" fails at the space and
      // "@N1@" is still found.
      pos = text.find('@', pos + 1);
    } else {
      found(text.substr(pos, end - pos));
      // The closing "@" is used up by the match and cannot open another: "@A@B@" yields "@A@"
      // alone.
      pos = text.find('@', end);
    }
  }
}

// The id of a record whose first line matches "^\s*0\s+(@[^@\s]+@)".
std::optional<std::string_view> recordId(const std::vector<std::string>& record) {
  if (record.empty()) return std::nullopt;
  std::string_view line = record.front();
  std::size_t pos = skipWhiteSpace(line, 0);
  if (pos >= line.size() || line[pos] != '0') return std::nullopt;
  ++pos;
  const std::size_t afterLevel = skipWhiteSpace(line, pos);
  if (afterLevel == pos || afterLevel >= line.size() || line[afterLevel] != '@') return std::nullopt;
  const std::size_t end = pointerEndAt(line, afterLevel);
  if (end == std::string_view::npos) return std::nullopt;
  // A view into the record's first line, so it must not outlive the record. "0 @N1@ NOTE" gives
  // "@N1@"; what follows the pointer is not examined.
  return line.substr(afterLevel, end - afterLevel);
}

std::string jsonText(const ModelJson& value) {
  return value.dump(-1, ' ', false, ModelJson::error_handler_t::replace);
}

// A text as itself, anything else as its JSON text.
std::string textForm(const ModelJson& value) {
  if (value.is_string()) return value.get<std::string>();
  return jsonText(value);
}

[[noreturn]] void notSharedView() { throw SharedViewFormatError(std::string(SharedView::kNotSharedView)); }

// Whether JSON text nests arrays and objects deeper than `limit`; strings are
// skipped, so brackets inside them do not count.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  // Works on raw text before any parsing, so it has to cope with malformed input: brackets are not
  // matched by kind, and a surplus closing bracket leaves the depth at 0 instead of wrapping the
  // unsigned counter. With a limit of 2, "[[1]]" passes and a third open bracket returns true.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The number n of an id matching "^@<letter>(\d+)@$" exactly, saturated at
// the largest counter value; none for any other id.
std::optional<std::int64_t> idNumber(std::string_view id, char letter) {
  // Four characters are the shortest form with a digit, as in "@I7@". For "@I12@" the length is 5,
  // so the digits are the 2 characters from index 2.
  if (id.size() < 4 || id[0] != '@' || id[1] != letter || id.back() != '@') return std::nullopt;
  const std::string_view digits = id.substr(2, id.size() - 3);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The text is known to be digits only, so overflow is the one error left. from_chars does not
  // write `n` in that case, and without this line the result would be 0.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return n;
}

std::int64_t nextCounter(std::optional<std::int64_t> largest) {
  if (!largest) return 1;
  // Stays at the maximum, since adding one would overflow a signed integer. Otherwise a largest
  // number of 12 gives 13, and no number at all gives 1.
  if (*largest == std::numeric_limits<std::int64_t>::max()) return *largest;
  return *largest + 1;
}

// An absent key gives null, which decode treats as an empty list; a key that holds something other
// than an array is refused.
const ModelJson* listAt(const ModelJson& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (!it->is_array()) notSharedView();
  return &*it;
}

// The record form of a person or family with "gedcomId" first.
ModelJson withId(const std::string& id, ModelJson form) {
  ModelJson object = ModelJson::object();
  object["gedcomId"] = id;
  for (auto it = form.begin(); it != form.end(); ++it) object[it.key()] = std::move(it.value());
  return object;
}

}  // namespace

PersonIdSet SharedView::visibleIds(const GedcomDocument& document, const PersonVisibility& visibility, ViewLevel level,
                                   const PersonKeyFunction& personKey, int currentYear) {
  PersonIdSet ids;
  for (const auto& [id, person] : document.individuals()) {
    std::optional<std::string> key;
    // Calling an empty std::function throws, so without a key function the key stays unset and the
    // audience is decided without it.
    if (personKey) key = personKey(id);
    if (level.shows(visibility.audienceOf(person, key, currentYear))) ids.insert(id);
  }
  return ids;
}

GedcomDocument SharedView::cut(const GedcomDocument& document, const PersonIdSet& ids) {
  // Kept in a local variable because `clipped` refers to the document this result gives out.
  const ClippingResult clipping = TreeClipping::clip(document, ids, document.filename());
  const GedcomDocument& clipped = clipping.document();

  // A family that lost a partner loses what described the couple.
  GedcomDocument::FamilyMap families = clipped.families();
  for (const auto& [id, family] : clipped.families()) {
    const GedcomFamily* source = document.families().find(id);
    if (!source) continue;
    // Compares with the source family, so only a partner removed by the cut counts. A family that
    // had one partner from the start keeps its marriage.
    const bool lostPartner =
        (source->husbandId() && !family.husbandId()) || (source->wifeId() && !family.wifeId());
    if (!lostPartner) continue;
    // Built from empty fields instead of by clearing a copy: a field not named here is left out of
    // the view, so one added to GedcomFamily later stays unpublished until it is listed.
    GedcomFamily::Fields fields;
    fields.id = family.id();
    fields.husbandId = family.husbandId();
    fields.wifeId = family.wifeId();
    fields.childrenIds = family.childrenIds();
    fields.parentageBasis = family.parentageBasis();
    families.insertOrAssign(id, GedcomFamily(std::move(fields)));
  }

  std::vector<std::string> header;
  header.reserve(document.headerLines().size());
  for (const std::string& line : document.headerLines()) {
    // The header is not scanned by cited(), so a record that nothing but a header line points to
    // does not enter the view either.
    if (!isSubmitterLine(line)) header.push_back(line);
  }

  GedcomDocument::Fields view;
  view.filename = clipped.filename();
  // Reads the full source records but the already reduced families, so a record cited only by a
  // removed marriage is not pulled in. It must also run before `families` is moved away below.
  view.passthroughRecords = cited(document, clipped.individuals(), families);
  view.individuals = clipped.individuals();
  view.families = std::move(families);
  // The counters start afresh and carry nothing of the source's numbering; encode does not write
  // them, and decode works out its own from the ids it reads.
  view.nextIndiNum = 1;
  view.nextFamNum = 1;
  view.headerLines = std::move(header);
  return GedcomDocument(std::move(view));
}

// Follows citations with a work list: the people and families give the first pointers, then the
// text of each cited record is scanned for more until none is left.
std::vector<std::vector<std::string>> SharedView::cited(const GedcomDocument& source,
                                                        const GedcomDocument::IndividualMap& people,
                                                        const GedcomDocument::FamilyMap& families) {
  const auto& records = source.passthroughRecords();
  // The keys are views into the first lines of `source`, which must stay unchanged during the
  // call. Where two records share an id, the later one is found.
  std::unordered_map<std::string_view, std::size_t> byId;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (auto id = recordId(records[i])) byId[*id] = i;
  }
  if (byId.empty()) return {};

  std::vector<char> isCited(records.size(), 0);
  std::vector<std::size_t> stack;
  auto scan = [&](std::string_view text) {
    forEachPointer(text, [&](std::string_view pointer) {
      auto it = byId.find(pointer);
      if (it == byId.end() || isCited[it->second]) return;
      // Marked before it is pushed, so a record enters the stack at most once and records that
      // cite each other, or themselves, do not loop forever.
      isCited[it->second] = 1;
      stack.push_back(it->second);
    });
  };
  // Scanning the JSON form reaches a pointer in any text the form holds, without naming the fields
  // here.
  for (const auto& [id, person] : people) scan(jsonText(person.toJson()));
  for (const auto& [id, family] : families) scan(jsonText(family.toJson()));
  std::string joined;
  while (!stack.empty()) {
    const std::size_t index = stack.back();
    stack.pop_back();
    joined.clear();
    for (const std::string& line : records[index]) {
      // The line break is white space, which ends a pointer match, so an "@" on one line cannot
      // pair with one on the next.
      if (!joined.empty()) joined.push_back('\n');
      joined += line;
    }
    scan(joined);
  }

  std::vector<std::vector<std::string>> result;
  // Going by index restores source order, whatever order the records were discovered in. A record
  // without an id can never be marked and is therefore left out.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (isCited[i]) result.push_back(records[i]);
  }
  return result;
}

base::OrderedSet<std::string> SharedView::pictures(const GedcomDocument& view) {
  base::OrderedSet<std::string> digests;
  for (const auto& [id, person] : view.individuals()) {
    for (const GedcomMedia& media : person.media()) {
      // A medium without a digest is passed over, and a picture shared by several people is listed
      // once because the set drops repeats.
      if (media.digest()) digests.insert(*media.digest());
    }
  }
  return digests;
}

std::string SharedView::encode(const GedcomDocument& view, const std::string& name) {
  ModelJson individuals = ModelJson::array();
  // The JSON type has no reserve of its own, so the space is set aside on the array beneath it.
  individuals.get_ref<ModelJson::array_t&>().reserve(view.individuals().size());
  for (const auto& [id, person] : view.individuals()) individuals.push_back(withId(id, person.toJson()));
  ModelJson families = ModelJson::array();
  families.get_ref<ModelJson::array_t&>().reserve(view.families().size());
  for (const auto& [id, family] : view.families()) families.push_back(withId(id, family.toJson()));
  ModelJson records = ModelJson::array();
  for (const auto& record : view.passthroughRecords()) records.push_back(record);

  ModelJson file = ModelJson::object();
  file["format"] = kFormat;
  file["name"] = name;
  file["individuals"] = std::move(individuals);
  file["families"] = std::move(families);
  file["header"] = view.headerLines();
  file["records"] = std::move(records);
  // Invalid UTF-8 in the tree is replaced while writing, so the bytes pass the UTF-8 check that
  // decode makes first.
  return jsonText(file);
}

GedcomDocument SharedView::decode(std::string_view bytes, const std::string& name) {
  if (!base::isValidUtf8(bytes)) throw SharedViewFormatError("The shared family tree is not valid UTF-8.");
  // Must come before the parse, so that a value nested too deeply is never built.
  if (nestsDeeperThan(bytes, kMaxNesting)) notSharedView();
  ModelJson file;
  try {
    file = ModelJson::parse(bytes);
  } catch (const ModelJson::exception& error) {
    // Malformed text, and numbers past what a double holds (out of range).
    throw SharedViewFormatError(std::string("The shared family tree is not valid JSON: ") + error.what());
  }
  if (!file.is_object()) notSharedView();
  auto format = file.find("format");
  // The format text must match exactly; a file that names a different version is refused.
  if (format == file.end() || !format->is_string() || format->get_ref<const std::string&>() != kFormat) {
    notSharedView();
  }

  GedcomDocument::Fields document;
  // The caller's name is used; the "name" that encode wrote into the file is not read.
  document.filename = name;
  std::optional<std::int64_t> largestPerson;
  std::optional<std::int64_t> largestFamily;
  try {
    if (const ModelJson* individuals = listAt(file, "individuals")) {
      for (const ModelJson& element : *individuals) {
        GedcomIndividual person = GedcomIndividual::fromServerData(element);
        // An id of another shape, such as "@X5@", is kept with its person but does not move the
        // counter.
        if (auto n = idNumber(person.id(), 'I')) largestPerson = std::max(largestPerson.value_or(0), *n);
        // Copied out first, because the person that holds the id is moved in the next call. A
        // later element with the same id replaces the earlier person.
        std::string id = person.id();
        document.individuals.insertOrAssign(std::move(id), std::move(person));
      }
    }
    if (const ModelJson* families = listAt(file, "families")) {
      for (const ModelJson& element : *families) {
        GedcomFamily family = GedcomFamily::fromServerData(element);
        if (auto n = idNumber(family.id(), 'F')) largestFamily = std::max(largestFamily.value_or(0), *n);
        std::string id = family.id();
        document.families.insertOrAssign(std::move(id), std::move(family));
      }
    }
  } catch (const ModelJsonException& error) {
    // Turns a model's complaint about one element into the error type callers of decode expect,
    // with the detail in brackets. Errors raised by listAt already have that type and pass
    // through.
    throw SharedViewFormatError(std::string(kNotSharedView) + " (" + error.what() + ")");
  }
  // With "@I3@" and "@I12@" read, the next person number is 13, so a new id does not collide with
  // one from the file.
  document.nextIndiNum = nextCounter(largestPerson);
  document.nextFamNum = nextCounter(largestFamily);
  if (const ModelJson* header = listAt(file, "header")) {
    // A header line that is not a text is kept as its JSON text, so the number 5 becomes "5"
    // instead of failing the file.
    for (const ModelJson& line : *header) document.headerLines.push_back(textForm(line));
  }
  if (const ModelJson* records = listAt(file, "records")) {
    for (const ModelJson& record : *records) {
      // The record itself must be an array, while its entries are converted as leniently as header
      // lines.
      if (!record.is_array()) notSharedView();
      std::vector<std::string> lines;
      lines.reserve(record.size());
      for (const ModelJson& line : record) lines.push_back(textForm(line));
      document.passthroughRecords.push_back(std::move(lines));
    }
  }
  return GedcomDocument(std::move(document));
}
