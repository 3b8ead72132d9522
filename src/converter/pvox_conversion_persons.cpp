// Personas, persons and names: one persona and one person per INDI record,
// with the name grammar (slashes, name pieces, married names, name uses),
// sensitivity from RESN, identifiers, same-as claims and attributes.
#include <algorithm>
#include <tuple>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

// Maps a GEDCOM attribute tag to the attribute type written for it; person() looks each child line
// up here by exact tag. FACT has an empty type because its type comes from its own TYPE line,
// through factType(). RESI is absent, so a residence becomes an as-stated row of the persona but
// no attribute from this table.
constexpr std::pair<std::string_view, std::string_view> kAttributes[] = {
    {"OCCU", "occupation"}, {"RELI", "religion"},           {"NATI", "nationality"}, {"EDUC", "education"},
    {"CAST", "caste-or-community"}, {"DSCR", "description"}, {"PROP", "property"},   {"TITL", "title"},
    {"FACT", ""}};

// The order here is the order of the rows: persona() walks these tags in its outer loop and the
// record's lines in its inner one. An OCCU row therefore comes before a RELI row even when the
// file has them the other way round.
constexpr std::string_view kAsStatedTags[] = {"OCCU", "RESI", "NATI", "RELI", "EDUC", "CAST", "DSCR", "TITL"};
constexpr std::string_view kIdentifierTags[] = {"REFN", "RFN",   "AFN",  "RIN",  "UID",
                                                "_UID", "_GUID", "EXID", "IDNO", "SSN"};
// person() counts these lines and marks them as handled but writes none of their values into the
// entry.
constexpr std::string_view kContactTags[] = {"PHON", "EMAIL", "FAX", "WWW", "ADDR"};

template <std::size_t N>
bool among(std::string_view tag, const std::string_view (&tags)[N]) {
  return std::any_of(std::begin(tags), std::end(tags), [tag](std::string_view one) { return sameTag(one, tag); });
}

// Builds one table row, such as | "Ann" :given for the text Ann and the type given. marriedParts()
// picks rows by this ending and partCells() splits them at the last space, so a type must hold no
// space and must stay last.
std::string row(std::string_view text, std::string_view type) {
  return "| " + q(text) + " :" + std::string(type);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string upper(std::string_view text) { return base::toUpperFull(text); }

}  // namespace

// Splits a name into typed rows and also returns the untouched value. "Ann Mary /Smith/ Jr"
// without name pieces gives Ann Mary as given, Smith as family and Jr as suffix. Rows come in the
// order prefix, given, particle, family, suffix. There are at least two, because a missing given
// name or surname still gets an unknown row.
std::pair<std::vector<std::string>, std::string> partsOf(const Node& name) {
  const std::string_view v = name.value;
  std::string given(name.val("GIVN"));
  std::string surname(name.val("SURN"));
  const std::size_t first = v.find('/');
  // Stays npos when the value has no slash or only one, so the tests below take a found second
  // slash to mean a complete /surname/.
  const std::size_t second = first == std::string_view::npos ? first : v.find('/', first + 1);
  // The GIVN and SURN pieces win over the slashes, which fill only what a piece left empty. With
  // SURN Smith and the value "Ann /Smyth/", the surname stays Smith and the given name becomes
  // Ann.
  if (given.empty() || surname.empty()) {
    if (second != std::string_view::npos) {
      if (surname.empty()) surname = base::trim(v.substr(first + 1, second - first - 1));
      if (given.empty()) given = base::trim(v.substr(0, first));
    } else if (first == std::string_view::npos && given.empty()) {
      // Without any slash nothing tells where a surname would start, so "Ann Smith" becomes a
      // given name as a whole and the family row is unknown-family.
      given = base::trim(v);
    }
  }
  // Read even when GIVN and SURN are both present, since the text after the second slash may be
  // the only place a suffix stands. An NSFX piece takes precedence over it below.
  const std::string suffix = second != std::string_view::npos ? base::trim(v.substr(second + 1)) : std::string();
  std::vector<std::string> rows;
  if (!name.val("NPFX").empty()) rows.push_back(row(name.val("NPFX"), "prefix"));
  rows.push_back(given.empty() ? row("", "unknown-given") : row(given, "given"));
  if (!name.val("SPFX").empty()) rows.push_back(row(name.val("SPFX"), "particle"));
  if (surname.empty()) {
    rows.push_back(row("", "unknown-family"));
  } else {
    // Only the type of the surname row changes for a married name; the comparison ignores case and
    // outer spaces. The use of the name is settled apart from this, in nameUse().
    const bool married = base::toLowerFull(base::trimView(name.val("TYPE"))) == "married";
    rows.push_back(row(surname, married ? "married" : "family"));
  }
  const std::string suffixText = base::trim(firstNonEmpty({name.val("NSFX"), suffix}));
  if (!suffixText.empty()) rows.push_back(row(suffixText, "suffix"));
  return {std::move(rows), std::string(v)};
}

// Derives a married name from the rows of the name it hangs under. Prefix and given rows are kept,
// while particle, family and suffix are dropped, as they belong to the earlier surname. From "Ann
// /Smith/" and the married name Jones come Ann as given and Jones as married. The new name is
// taken whole, without looking for slashes.
std::vector<std::string> marriedParts(const std::vector<std::string>& parts, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& part : parts) {
    if (part.ends_with(" :prefix") || part.ends_with(" :given") || part.ends_with(" :unknown-given")) {
      out.push_back(part);
    }
  }
  out.push_back(row(name, "married"));
  return out;
}

// Turns the TYPE of a name into a use symbol: known words map to a fixed symbol, and any other
// word becomes a symbol of its own that is declared first. A missing or blank TYPE, or words that
// give no key, end as :as-recorded.
std::string Conv::nameUse(const Node& name) {
  const Node* typeLine = name.first("TYPE");
  const std::string t = typeLine ? base::trim(typeLine->value) : std::string();
  if (t.empty()) return ":as-recorded";
  const std::string low = base::toLowerFull(t);
  if (low == "birth" || low == "maiden") return ":legal";
  if (low == "aka" || low == "also known as" || low == "nickname") return ":called-by";
  if (low == "married" || low == "assumed" || low == "immigrant") return ":assumed";
  std::string w = t;
  // OTHER says nothing by itself, so its PHRASE supplies the words when there is one. TYPE OTHER
  // with PHRASE "stage name" is keyed from "stage name"; without a PHRASE the key comes from the
  // TYPE itself.
  if (upper(t) == "OTHER") {
    const std::string phrase = base::trim(typeLine->val("PHRASE"));
    if (!phrase.empty()) w = phrase;
  }
  const std::string k = key(w);
  if (k.empty()) return ":as-recorded";
  // The declaration quotes both the TYPE and the words the key was made from, which differ when a
  // PHRASE was used, so a reader can trace the symbol back to the file.
  declare("name-uses", k,
          "from a GEDCOM NAME TYPE " + goQuote(t) + " whose words are " + goQuote(w) +
              ". The converter has no synonym for it and does not guess what it means",
          "as-recorded");
  return symbolText(k);
}

// Lists the names of a record in a fixed order: each NAME followed by its transliterations,
// nicknames, married names and other names, then the ALIA lines that hold text. The result is
// never empty. The node pointers refer to the caller's tree, so that must outlive the list.
// persona() and person() both call this and so see the same names.
std::vector<NameRec> Conv::allNames(const Node& individual) {
  std::vector<NameRec> names;
  for (const Node* name : individual.all({"NAME"})) {
    NameRec rec;
    std::tie(rec.parts, rec.text) = partsOf(*name);
    // Child tags that are read elsewhere or have a row or name of their own. Any other child of
    // the NAME goes into its note as a marker, so a tag newly handled here should be added to
    // avoid writing it twice.
    static const std::vector<std::string_view> kNameOwnTags = {"NPFX", "GIVN", "NICK",  "SPFX", "SURN", "NSFX",
                                                               "TYPE", "TRAN", "ROMN",  "FONE", "NOTE", "SNOTE",
                                                               "SOUR", "_MARNM", "_AKA", "_AKAN"};
    rec.note = joinNotes({{notesOf(*name)}, markersExcept(*name, kNameOwnTags)});
    rec.use = nameUse(*name);
    rec.what = "NAME";
    rec.node = name;
    // Copied before rec is moved into the list, because the married names further down are built
    // from these rows.
    const std::vector<std::string> nameParts = rec.parts;
    names.push_back(std::move(rec));
    for (const Node* child : name->all({"TRAN", "ROMN", "FONE"})) {
      // A blank form is skipped, so it yields neither a name nor a count.
      if (base::trimView(child->value).empty()) continue;
      NameRec form;
      form.parts = partsOf(*child).first;
      form.text = base::trim(child->value);
      form.use = ":transliteration";
      form.what = child->tag;
      form.node = child;
      // The use :transliteration is the same for all three tags, so the note keeps whether the
      // file wrote ROMN or FONE. TRAN gets no such note.
      if (child->tag != "TRAN") form.note = "The file wrote this name as " + std::string(child->tag);
      // Holds the parent NAME as written. When it is not empty, person() counts a transliteration
      // and falls back to the built text; when the parent NAME is empty, neither this nor the
      // scheme is written.
      form.romanisationOf = name->value;
      form.scheme = base::trim(firstNonEmpty({child->val("LANG"), child->val("TYPE")}));
      if (form.scheme.empty()) form.scheme = "not stated by the file";
      names.push_back(std::move(form));
    }
    for (const Node* nick : name->all({"NICK"})) {
      if (base::trimView(nick->value).empty()) continue;
      // The fields are filled in order: parts, text, use, what. No node is set, since the nickname
      // is a piece of the NAME and not a name line with sources of its own.
      names.push_back(NameRec{{row(nick->value, "nickname")}, base::trim(nick->value), ":called-by", "NICK"});
    }
    for (const Node* married : name->all({"_MARNM"})) {
      if (base::trimView(married->value).empty()) continue;
      names.push_back(
          NameRec{marriedParts(nameParts, married->value), base::trim(married->value), ":assumed", "_MARNM"});
    }
    for (const Node* aka : name->all({"_AKA", "_AKAN"})) {
      if (base::trimView(aka->value).empty()) continue;
      // A bare node carrying only the value lets partsOf() work from the slashes alone, without
      // name pieces. It lives for one round of the loop, so the name must not keep a pointer to
      // it; the rows are strings of their own.
      Node plain;
      plain.value = aka->value;
      NameRec form{partsOf(plain).first, base::trim(aka->value), ":called-by", std::string(aka->tag)};
      form.note = "The file wrote this name as " + std::string(aka->tag);
      names.push_back(std::move(form));
    }
  }
  for (const Node* alia : individual.all({"ALIA"})) {
    const std::string value = base::trim(alia->value);
    // An ALIA starting with @ points to another record and is left to sameAs(). Only text is a
    // name here, so one line never gives both a name and a claim.
    if (value.empty() || value.starts_with('@')) continue;
    Node plain;
    plain.value = alia->value;
    NameRec form{partsOf(plain).first, value, ":called-by", "ALIA"};
    // Points at the real ALIA line and not at the temporary node, which is gone after this round.
    form.node = alia;
    form.note = joinNotes({{"The file wrote this name as ALIA"}, markersOf(*alia, {"PHRASE"})});
    names.push_back(std::move(form));
  }
  // A record without any usable name still gets one entry, with a single unknown-given row and
  // empty text. It adds no as-stated row in persona(), and person() labels it with the record's
  // own label.
  if (names.empty()) names.push_back(NameRec{{row("", "unknown-given")}, "", ":as-recorded", ""});
  return names;
}

// Turns the first RESN line into at most one sensitivity, each line starting with the given
// indent, or returns an empty text. The tag is marked as handled as soon as it is present, even
// when none of its words is known.
std::string Conv::sensitivity(const Node& node, std::string_view indent) {
  const Node* resn = node.first("RESN");
  if (!resn) return {};
  handledTags.insertOrAssign("RESN", true);
  const std::string value = base::trim(resn->value);
  bool restricted = false;
  bool living = false;
  // The value may list several words, so all are read before anything is written. For "privacy,
  // confidential" both flags end up set and the stricter one decides below. Each unknown word is
  // counted and adds no line.
  for (const std::string& word : splitCommas(base::toLowerFull(value))) {
    if (word == "confidential" || word == "locked") {
      restricted = true;
    } else if (word == "privacy") {
      living = true;
    } else if (!word.empty()) {
      count("restrictions-with-an-unknown-word");
    }
  }
  std::string out;
  // A legal restriction wins over living and also writes an authority, which quotes the value in
  // the file's own case. The count goes up once per record, however many words matched.
  if (restricted) {
    count("restrictions");
    out += std::string(indent) + "sensitivity :restricted-by-law\n";
    out += std::string(indent) + "authority " +
           q("the file marks this RESN " + value + " in " + fileName + ", and names no other authority") + "\n";
  } else if (living) {
    count("restrictions");
    out += std::string(indent) + "sensitivity :living\n";
  }
  return out;
}

// Collects the identifier rows in file order. A tag is marked as handled even when its value is
// blank, but only lines with a value give a row and a count.
std::vector<std::string> Conv::identifiers(const Node& individual) {
  std::vector<std::string> rows;
  for (const Node* line : individual.children) {
    if (!among(line->tag, kIdentifierTags)) continue;
    handledTags.insertOrAssign(std::string(line->tag), true);
    const std::string value = base::trim(line->value);
    if (value.empty()) continue;
    std::string scheme(line->tag);
    // The TYPE is joined to the tag to tell identifiers of one kind apart: REFN with TYPE parish
    // gives the scheme "REFN parish", and without a TYPE it is "REFN".
    const std::string type = base::trim(line->val("TYPE"));
    if (!type.empty()) scheme += " " + type;
    for (const Node* child : line->children) {
      // Children other than TYPE have no column in the row, so they are counted to keep their loss
      // visible in the totals.
      if (child->tag != "TYPE") count("identifier-details");
    }
    rows.push_back("| " + q(scheme) + " " + q(value));
    count("identifiers");
  }
  return rows;
}

// Builds a possibly-same-as claim for each ALIA that points to another record. It completes
// allNames(), which takes the ALIA lines holding text.
std::vector<std::string> Conv::sameAs(std::string_view personKey, const Node& individual) {
  std::vector<std::string> items;
  for (const Node* alia : individual.all({"ALIA"})) {
    handledTags.insertOrAssign("ALIA", true);
    const std::string value = base::trim(alia->value);
    if (!value.starts_with('@')) continue;
    const std::string* ofPerson = recordKeyOf(value, RecordKind::kPerson);
    // The pointer is first resolved as a person record, else its text is made into a key. An empty
    // result means there is nobody to link to, and the claim is dropped and counted, as a
    // reference to a missing person would dangle.
    const std::string other = have(ofPerson ? *ofPerson : key(value));
    if (other.empty()) {
      count("aliases-with-nobody-to-name");
      continue;
    }
    const auto [evidenceList, confidence] = from(personKey, "ALIA " + value, alia);
    // The confidence is fixed at :possible, since the file only asserts the alias; the sentence
    // after because says so.
    std::string item = "{ claim :possibly-same-as, other -> @person/" + keyText(other) + ", assertion { from [ " +
                       evidenceList + " ], confidence :possible, because " +
                       q("the file asserts ALIA and gives no reason") + " }";
    const std::string phrase = base::trim(alia->val("PHRASE"));
    if (!phrase.empty()) item += ", note " + q(marker("PHRASE", phrase));
    item += " }";
    items.push_back(std::move(item));
    count("aliases");
  }
  return items;
}

// Makes an attribute type from the TYPE of a FACT and declares it, so the symbol used in the entry
// has a definition. When no key can be made, the type is the plain word fact.
std::string Conv::factType(const Node& fact) {
  const std::string type = base::trim(fact.val("TYPE"));
  std::string k = key(type);
  std::string word = type;
  if (k.empty()) {
    k = "fact";
    word = "(no TYPE)";
  }
  declare("attribute-types", k,
          "from a GEDCOM FACT whose TYPE is " + goQuote(word) +
              ". The converter has no synonym for it and does not guess what it means",
          "description");
  return k;
}

// Splits a date into the texts of a since and an until block. "FROM 1900 TO 1910" gives both,
// "FROM 1900" only the first, "TO 1910" only the second. Anything else is converted whole as
// since. An empty string means no block.
std::pair<std::string, std::string> Conv::attributeSpan(std::string_view dateText) {
  const std::string text = base::trim(dateText);
  const std::string up = upper(text);
  // Yields an empty string both for a blank part and for one the date converter refuses, so one
  // unreadable end of a span does not lose the other.
  auto convert = [&](std::string_view part) {
    if (base::trimView(part).empty()) return std::string();
    std::optional<pvox_genealogy_dates::DateOut> out = pvox_genealogy_dates::date(part, dates);
    return out ? out->text : std::string();
  };
  if (up.starts_with("FROM ")) {
    const std::string rest = base::trim(std::string_view(text).substr(text.find(' ') + 1));
    const std::string restUp = upper(rest);
    const std::size_t to = restUp.find(" TO ");
    // In "1900 TO 1910" the separator is found at 4: the first part is the four characters before
    // it, and the second starts at 8, past the four characters of " TO ".
    if (to != std::string::npos) return {convert(rest.substr(0, to)), convert(rest.substr(to + 4))};
    return {convert(rest), ""};
  }
  if (up.starts_with("TO ")) return {"", convert(std::string_view(text).substr(text.find(' ') + 1))};
  return {convert(text), ""};
}

// Gathers what stands under the lines of one tag, each group headed by a marker with that line's
// value so that details of two families do not mix. The tags in except are left out.
std::vector<std::string> Conv::anchored(const Node& node, std::string_view tag,
                                        const std::vector<std::string_view>& except) {
  std::vector<std::string> out;
  for (const Node* line : node.children) {
    if (line->tag != tag) continue;
    std::vector<std::string> lines;
    for (const Node* child : line->children) {
      const auto skipped = [child](std::string_view one) { return sameTag(one, child->tag); };
      if (std::any_of(except.begin(), except.end(), skipped)) continue;
      std::vector<std::string> sub = subtree(*child, std::string(tag) + "." + std::string(child->tag));
      lines.insert(lines.end(), sub.begin(), sub.end());
    }
    // A line with no remaining details gives nothing, not even its marker. A bare FAMC pointer, or
    // one with only a PEDI below it, leaves no trace in the note.
    if (lines.empty()) continue;
    out.push_back(marker(tag, line->value));
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

namespace {
// Puts the column header before the rows, giving for example [ | part type, | "Ann" :given, |
// "Smith" :family ].
std::string partsTable(const std::vector<std::string>& parts) { return "[ | part type, " + joined(parts, ", ") + " ]"; }
}  // namespace

namespace {

// Opens the entry `key` of a section as a direct value at indent 4: "<key> {".
void openDirectEntry(DirectValues& direct, std::string& out, std::string_view key) {
  out += "    ";
  out += key;
  out += ' ';
  // Opens an entry that the caller must close with direct.end() and a line feed added to out.
  // Between the two, everything is written through direct.
  direct.beginInto(out, "{", DirectValues::kEvidence);
  out += '\n';
}

// The cells of a two-column table as the format library lays it out over
// lines: the header and one line per row, the first column padded to its
// widest cell. Cells are one-line texts the format library writes as they
// are given.
void tableLines(DirectValues& direct, std::size_t indent, std::string_view first, std::string_view second,
                const std::vector<std::pair<std::string, std::string>>& rows, std::string& scratch) {
  // Widths are counted in code points and not bytes, so names with accented letters still line up.
  // With the header part and the cell "Ann" in its quotes the width is 5, and part gets one space
  // of padding. No cell is wider than this, so the subtraction below cannot go under zero.
  std::size_t width = base::codePointCount(first);
  for (const auto& [cell, other] : rows) width = std::max(width, base::codePointCount(cell));
  const auto row = [&](std::string_view cell, std::string_view other) {
    scratch.assign("| ");
    scratch += cell;
    scratch.append(width - base::codePointCount(cell), ' ');
    scratch += ' ';
    scratch += other;
    direct.line(indent, scratch);
  };
  row(first, second);
  for (const auto& [cell, other] : rows) row(cell, other);
}

// The format library's widest one-line form of a block or list.
constexpr std::size_t kOneLineBudget = 56;

// Whether a quoted text is a table cell or one-line value the format
// library writes as `q` wrote it.
bool oneLineQuoted(std::string_view quoted) {
  // A table cell must stand on one line, so a line feed rules it out here. Notes are checked with
  // writtenAsQuoted() alone, as they may run over several lines.
  return quoted.find('\n') == std::string_view::npos && writtenAsQuoted(quoted);
}

// The cells of name part rows "| <quoted text> :<part type>", or false.
bool partCells(const std::vector<std::string>& parts, std::vector<std::pair<std::string, std::string>>& cells) {
  cells.clear();
  for (const std::string& part : parts) {
    // The last space separates text and type, since the text may hold spaces but the type does
    // not. In | "Ann Mary" :given it is at 12, so the text is the 10 characters from 2 and the
    // type starts at 13.
    const std::size_t space = part.rfind(' ');
    if (!part.starts_with("| \"") || space == std::string::npos || space < 3 || part[space + 1] != ':') return false;
    std::string text = part.substr(2, space - 2);
    if (!oneLineQuoted(text)) return false;
    cells.emplace_back(std::move(text), part.substr(space + 1));
  }
  return true;
}

}  // namespace

// Writes what the record itself says about one person: the first name split up, the sex, and the
// as-stated rows. It tries personaDirectly() first and builds the same entry as text when that
// declines.
void Conv::persona(std::string& out, std::string_view personKey, const Node& individual) {
  // Stands when the record has no NAME. Otherwise only the first NAME is split here; the others
  // appear as as-stated rows.
  std::vector<std::string> firstParts{row("", "unknown-given")};
  if (const Node* name = individual.first("NAME")) firstParts = partsOf(*name).first;
  const std::string_view sex = individual.val("SEX");
  if (!sex.empty()) count("sex-not-asserted");
  // The as-stated rows: what, then value.
  std::vector<std::pair<std::string_view, std::string_view>> stated;
  for (const std::string_view tag : kAsStatedTags) {
    for (const Node* line : individual.children) {
      if (line->tag == tag && !line->value.empty()) stated.emplace_back(tag, line->value);
    }
  }
  const std::vector<NameRec> names = allNames(individual);
  for (const NameRec& name : names) {
    if (!name.text.empty()) stated.emplace_back(name.what, name.text);
  }
  // Rows prepared elsewhere for this person, already in their final text. personaDirectly() takes
  // only pairs of what and value, so any such row forces the built text.
  const std::vector<std::string>* extra = asStated.find(personKey);
  count("personas");
  // personaDirectly() returns false before it has written anything, so the text below starts on an
  // untouched out.
  if (directEvidence && (!extra || extra->empty()) && personaDirectly(out, personKey, firstParts, sex, stated)) return;

  const std::string in = "      ";
  out += "    " + keyText(personKey) + " {\n";
  out += in + "in-record -> @record/" + keyText(personKey) + "\n";
  out += in + "as-named { parts " + partsTable(firstParts) + ", practice :gedcom-slash-parse, use :as-recorded }\n";
  out += in + "role :subject\n";
  if (!sex.empty()) out += in + "sex-as-recorded " + q(sex) + "\n";
  std::vector<std::string> rows;
  rows.reserve(stated.size());
  for (const auto& [what, value] : stated) rows.push_back("| " + q(what) + " " + q(value));
  if (extra) rows.insert(rows.end(), extra->begin(), extra->end());
  if (!rows.empty()) out += in + "as-stated [ | what value, " + joined(rows, ", ") + " ]\n";
  out += "    }\n";
}

// Lays the persona out line by line in the format library's own form. All checks come before
// openDirectEntry(), since a refusal after that point would leave half an entry behind.
bool Conv::personaDirectly(std::string& out, std::string_view personKey, const std::vector<std::string>& parts,
                           std::string_view sex, const std::vector<std::pair<std::string_view, std::string_view>>& stated) {
  // Covered: a plain key, name parts that make a table (two rows or more),
  // one-line texts, and as-stated rows that make a table or one row whose
  // one-line form fits.
  if (!plainKey(personKey) || parts.size() < 2) return false;
  std::vector<std::pair<std::string, std::string>> partRows;
  if (!partCells(parts, partRows)) return false;
  const std::string sexText = sex.empty() ? std::string() : q(sex);
  if (!sex.empty() && !oneLineQuoted(sexText)) return false;
  std::vector<std::pair<std::string, std::string>> statedRows;
  statedRows.reserve(stated.size());
  for (const auto& [what, value] : stated) {
    statedRows.emplace_back(q(what), q(value));
    if (!oneLineQuoted(statedRows.back().first) || !oneLineQuoted(statedRows.back().second)) return false;
  }
  std::string oneRow;
  if (statedRows.size() == 1) {
    // A table of one row is written as a list of one block, its keys in
    // order: "[ { value <value>, what <what> } ]".
    oneRow = "[ { value " + statedRows[0].second + ", what " + statedRows[0].first + " } ]";
    if (base::codePointCount(oneRow) > kOneLineBudget) return false;
  }

  // The keys' column: "sex-as-recorded" when there is one, else "in-record".
  const std::size_t column = sex.empty() ? 9 : 15;
  std::string text;
  openDirectEntry(direct, out, personKey);
  text.assign("-> @record/");
  text += personKey;
  direct.entry("in-record", column, text);
  direct.entry("as-named", column, "{");
  // The spaces pad each key to the width of practice, the widest key of this block, so the three
  // literals have to change together.
  direct.line(4, "parts    [");
  tableLines(direct, 6, "part", "type", partRows, text);
  direct.line(4, "]");
  direct.line(4, "practice :gedcom-slash-parse");
  direct.line(4, "use      :as-recorded");
  direct.line(2, "}");
  direct.entry("role", column, ":subject");
  if (!sex.empty()) direct.entry("sex-as-recorded", column, sexText);
  if (statedRows.size() == 1) {
    direct.entry("as-stated", column, oneRow);
  } else if (!statedRows.empty()) {
    direct.entry("as-stated", column, "[");
    tableLines(direct, 4, "what", "value", statedRows, text);
    direct.line(2, "]");
  }
  direct.end();
  out += '\n';
  return true;
}

namespace {

// What the built text of a person needs beyond `Conv::DirectPerson`: each
// name's record (for its transliteration), whether each attribute writes its
// since block, and the lines the direct layout does not write (evidenced
// sex, restrictions, identifiers, same-as claims) as built.
struct PersonText {
  std::vector<const NameRec*> names;
  // Tells a since block that is present but empty from one that is absent, which the text alone
  // cannot show.
  std::vector<char> sinceWritten;
  // Holds whole lines with their indent, placed between the names and the attributes. Any content
  // here rules out the direct layout.
  std::string middle;
};

void appendAssertion(std::string& out, const Conv::DirectPerson::Assertion& assertion) {
  out += "assertion { from [ ";
  out += assertion.first;
  out += " ], confidence ";
  out += assertion.second;
  out += " }";
}

// The built text of a person entry.
void personText(std::string& out, std::string_view personKey, const Conv::DirectPerson& parts,
                const PersonText& extra) {
  constexpr std::string_view in = "      ";
  const std::string personKeyText = keyText(personKey);
  out += "    ";
  out += personKeyText;
  out += " {\n";
  out += in;
  out += "unifies { of [ -> @persona/";
  out += personKeyText;
  out += " ], ";
  appendAssertion(out, parts.unifies);
  out += " }\n";
  out += in;
  out += "names [ ";
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    const Conv::DirectPerson::Name& name = parts.names[i];
    const NameRec& rec = *extra.names[i];
    if (i > 0) out += ", ";
    out += '@';
    out += name.identity;
    out += " { parts ";
    out += partsTable(*name.parts);
    out += ", practice :gedcom-slash-parse, use ";
    out += name.use;
    // The scheme is written only together with the name it transliterates.
    if (!rec.romanisationOf.empty()) {
      out += ", romanisation-of ";
      out += q(rec.romanisationOf);
      out += ", scheme ";
      out += q(rec.scheme);
    }
    out += ", ";
    appendAssertion(out, name.assertion);
    if (!name.note.empty()) {
      out += ", note ";
      out += q(name.note);
    }
    out += " }";
  }
  out += " ]\n";
  out += extra.middle;
  if (!parts.attributes.empty()) {
    out += in;
    out += "attributes [ ";
    for (std::size_t i = 0; i < parts.attributes.size(); ++i) {
      const Conv::DirectPerson::Attribute& attribute = parts.attributes[i];
      if (i > 0) out += ", ";
      out += "{ type ";
      out += symbolText(attribute.type);
      out += ", value ";
      out += attribute.value;
      // Goes by the flag and not by the text, so the empty since block of a dated cause is kept.
      // An until block has no such case and is judged by its text.
      if (extra.sinceWritten[i]) {
        out += ", since { ";
        out += attribute.since;
        out += " }";
      }
      if (!attribute.until.empty()) {
        out += ", until { ";
        out += attribute.until;
        out += " }";
      }
      if (!attribute.placeKey.empty()) {
        out += ", place -> @place/";
        out += keyText(attribute.placeKey);
      }
      out += ", ";
      appendAssertion(out, attribute.assertion);
      out += " }";
    }
    out += " ]\n";
  }
  // As `writeMedia` writes them.
  for (const auto& [name, items] : {std::pair<std::string_view, const std::vector<std::string>*>{"media", &parts.media},
                                    std::pair<std::string_view, const std::vector<std::string>*>{"framing", &parts.framing}}) {
    if (items->empty()) continue;
    out += in;
    out += name;
    out += " [ ";
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out += ", ";
      out += (*items)[i];
    }
    out += " ]\n";
  }
  if (!parts.note.empty()) {
    out += in;
    out += "note ";
    out += q(parts.note);
    out += '\n';
  }
  out += "    }\n";
}

}  // namespace

// Gathers names, claims, attributes, media and notes into parts, then hands them to
// personDirectly() or personText(). Counting and marking of tags happens during the gathering, so
// the totals are the same whichever way the entry is written.
void Conv::person(std::string& out, std::string_view personKey, const Node& individual) {
  const std::string in = "      ";
  // What the entry holds is gathered first; it is written directly, or
  // built as text when the direct layout does not cover it.
  DirectPerson parts;
  PersonText extra;
  const std::vector<NameRec> names = allNames(individual);
  const Node* firstName = individual.first("NAME");
  // Names the record as a whole in its evidence: the first NAME as written, or a phrase with the
  // record's xref when that is missing or empty.
  const std::string label = firstName && !firstName->value.empty() ? std::string(firstName->value)
                                                                    : "the file's entry for " + std::string(individual.xref);
  parts.unifies = from(personKey, label, &individual);
  for (const NameRec& name : names) {
    // The words both the row identity and the evidence are built on. A nickname Polly gives "NICK
    // Polly", a NAME gives its own text, and a name without text takes the record's label.
    // Changing these words also changes what rowIdentity() is given.
    const std::string says = !name.what.empty() && name.what != "NAME" ? name.what + " " + name.text
                             : name.text.empty()                      ? label
                                                                      : name.text;
    DirectPerson::Name& direct = parts.names.emplace_back();
    direct.identity = rowIdentity("name", {personKey, says});
    // Points into the names list, which is const and so keeps its elements in place until the
    // entry is written.
    direct.parts = &name.parts;
    direct.use = name.use;
    direct.note = name.note;
    extra.names.push_back(&name);
    if (!name.romanisationOf.empty()) {
      count("transliterations");
      // The direct layout has no lines for romanisation-of and scheme, so one transliteration
      // sends the whole entry to personText().
      parts.covered = false;
    }
    direct.assertion = from(personKey, says, name.node);
    count("names");
    if (name.what == "NAME") read("NAME");
    if (name.what == "ALIA") count("aliases");
  }
  std::string& middle = extra.middle;
  // A sex becomes a claim of the person only when its line carries a SOUR of its own. Without one
  // it appears only as sex-as-recorded in the persona.
  if (const Node* sex = individual.first("SEX"); sex && !base::trimView(sex->value).empty() && sex->first("SOUR")) {
    const auto [list, confidence] = from(personKey, "SEX " + std::string(sex->value), sex);
    middle += in + "sex { value " + q(base::trim(sex->value)) + ", assertion { from [ " + list + " ], confidence " +
              confidence + " }";
    const std::string note = joinNotes({markersExcept(*sex, {"SOUR"})});
    if (!note.empty()) middle += ", note " + q(note);
    middle += " }\n";
    count("sexes-with-evidence");
  }
  middle += sensitivity(individual, in);
  if (const std::vector<std::string> rows = identifiers(individual); !rows.empty()) {
    middle += in + "identifiers [ | scheme value, " + joined(rows, ", ") + " ]\n";
  }
  if (const std::vector<std::string> items = sameAs(personKey, individual); !items.empty()) {
    middle += in + "same-as [ " + joined(items, ", ") + " ]\n";
  }
  // The direct layout has no place for these lines, so a single one of them means the built text.
  if (!middle.empty()) parts.covered = false;
  for (const Node* line : individual.children) {
    const auto it = std::find_if(std::begin(kAttributes), std::end(kAttributes),
                                 [&](const auto& entry) { return entry.first == line->tag; });
    // A line with no value but with children still counts, as it may carry a date or place; its
    // value is then an empty quoted text. A line with neither is skipped.
    if (it == std::end(kAttributes) || (line->value.empty() && line->children.empty())) continue;
    const bool isFact = line->tag == "FACT";
    DirectPerson::Attribute& direct = parts.attributes.emplace_back();
    direct.type = isFact ? factType(*line) : std::string(it->second);
    direct.value = q(line->value);
    if (const Node* date = line->first("DATE")) std::tie(direct.since, direct.until) = attributeSpan(date->value);
    // Added for every attribute, dated or not, to keep this list in step with the attributes.
    extra.sinceWritten.push_back(!direct.since.empty());
    direct.placeKey = placeAt(*line);
    // Children that already have a place in the attribute are kept out of the markers. TYPE is
    // among them only for FACT, where factType() uses it; under any other tag it is kept as a
    // marker.
    static const std::vector<std::string_view> kFactOwnTags = {"DATE", "PLAC", "SOUR", "TYPE"};
    static const std::vector<std::string_view> kAttributeOwnTags = {"DATE", "PLAC", "SOUR"};
    const std::vector<std::string> markers = markersUnder(*line, "", isFact ? kFactOwnTags : kAttributeOwnTags);
    direct.assertion =
        fromNoted(personKey, std::string(line->tag) + " " + std::string(line->value), line, joinNotes({markers}));
    count("attributes");
  }
  for (const Node* line : individual.children) {
    if (!isEventTag(line->tag)) continue;
    // A cause given under an event is recorded as a health attribute dated by that event. Its
    // evidence words name the event too, as in "DEAT CAUS fever".
    for (const Node* cause : line->all({"CAUS"})) {
      const std::string causeText = base::trim(cause->value);
      if (causeText.empty()) continue;
      DirectPerson::Attribute& direct = parts.attributes.emplace_back();
      direct.type = "health";
      direct.value = q(causeText);
      // No value means no since block, while an empty text means a block without content. The flag
      // keeps the two apart, and the empty block goes to the built text because personDirectly()
      // reads an empty since as none.
      std::optional<std::string> since = dateOf(line->first("DATE"), dates);
      extra.sinceWritten.push_back(since.has_value());
      if (since) {
        direct.since = std::move(*since);
        // An empty since block is still written.
        if (direct.since.empty()) parts.covered = false;
      }
      direct.assertion = from(personKey, std::string(line->tag) + " CAUS " + causeText, nullptr);
      count("causes");
    }
  }
  // The frames hold the framing rows in parts, for use when a row is too long for one line.
  // personDirectly() needs one frame for each row.
  std::tie(parts.media, parts.framing) = mediaLinks(individual, &parts.frames);
  for (const std::string_view tag : kContactTags) {
    for (const Node* line : individual.children) {
      if (line->tag != tag) continue;
      count("contact-details-of-a-person");
      handledTags.insertOrAssign(std::string(line->tag), true);
      if (tag == "ADDR") read("ADDR");
    }
  }
  static const std::vector<std::string_view> kCountTags = {"NCHI", "NMR", "NO"};
  static const std::vector<std::string_view> kPedigreeTags = {"PEDI", "_FREL", "_MREL"};
  // Puts into one note what has no key of its own: the record's notes, the count lines, and the
  // details under its family links. The pedigree tags are left out of the FAMC details.
  parts.note = joinNotes({{notesOf(individual)},
                          markersOf(individual, kCountTags),
                          anchored(individual, "FAMC", kPedigreeTags),
                          anchored(individual, "FAMS")});
  count("persons");
  // personDirectly() checks everything before its first write, so after a refusal the built text
  // can follow without clearing out.
  if (parts.covered && directEvidence && personDirectly(out, personKey, parts)) return;
  personText(out, personKey, parts, extra);
}

namespace {

// A line "<key> <value>" of a block whose keys stand in a column this wide.
void keyedLine(DirectValues& direct, std::size_t indent, std::string_view key, std::size_t column,
               std::string_view value, std::string& scratch) {
  scratch.assign(key);
  // A key shorter than the column is padded, and one space always follows: "of" in a column of 9
  // gets seven spaces and then that one. A longer key simply gets the single space.
  if (key.size() < column) scratch.append(column - key.size(), ' ');
  scratch += ' ';
  scratch += value;
  direct.line(indent, scratch);
}

// An assertion block at `indent` (its key already written), each evidence
// item a stand-in of its own.
void assertionLines(DirectValues& direct, std::size_t indent, const std::vector<std::string_view>& evidence,
                    std::string_view confidence, std::string& scratch) {
  direct.line(indent + 2, "from       [");
  for (const std::string_view standIn : evidence) {
    // A text over two lines: its line feed as it is, the closing quote at
    // the head of the next line.
    scratch.assign(standIn);
    scratch += "\n\"";
    direct.line(indent + 4, scratch);
  }
  direct.line(indent + 2, "]");
  scratch.assign("confidence ");
  scratch += confidence;
  direct.line(indent + 2, scratch);
  direct.line(indent, "}");
}

// Whether a symbol as `symbolText` wrote it is a plain name after its colon.
bool plainSymbol(std::string_view symbol) { return symbol.size() > 1 && symbol[0] == ':' && plainKey(symbol.substr(1)); }

}  // namespace

namespace {

constexpr std::string_view kMediaRef = "-> @media/";

// Whether a crop fraction is written by the format library as it stands:
// an integer without leading zeros, or "0." and up to six decimals whose
// last is not 0.
bool canonicalFraction(std::string_view number) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (number.starts_with("0.")) {
    const std::string_view decimals = number.substr(2);
    return digits(decimals) && decimals.size() <= 6 && decimals.back() != '0';
  }
  return digits(number) && number.size() <= 9 && (number == "0" || number[0] != '0');
}

// The entries of a crop body "left 0.2, top 0.1, …", or false for a body
// this layout does not cover.
bool cropEntries(std::string_view body, std::vector<std::pair<std::string_view, std::string_view>>& entries) {
  entries.clear();
  while (!body.empty()) {
    const std::size_t comma = body.find(", ");
    // Without a further comma the count is npos, so the last entry takes all that is left.
    const std::string_view entry = body.substr(0, comma);
    const std::size_t space = entry.find(' ');
    if (space == std::string_view::npos || !plainKey(entry.substr(0, space)) ||
        !canonicalFraction(entry.substr(space + 1))) {
      return false;
    }
    entries.emplace_back(entry.substr(0, space), entry.substr(space + 1));
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 2);
  }
  return !entries.empty();
}

// Whether a framing row's frame is laid out here: a plain key, and parts
// that are a crop of fractions, a one-line title or the primary mark.
bool coveredFrame(const Conv::Frame& frame) {
  if (!plainKey(frame.key)) return false;
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  for (const std::string& part : frame.parts) {
    const std::string_view text = part;
    if (text.starts_with("crop { ") && text.ends_with(" }")) {
      // Cuts off the 7 characters of "crop { " and the 2 of " }". From "crop { left 0.2 }", 17
      // long, the 8 characters "left 0.2" remain.
      if (!cropEntries(text.substr(7, text.size() - 9), entries)) return false;
    } else if (text.starts_with("title ")) {
      if (!oneLineQuoted(text.substr(6))) return false;
    } else if (text != "primary true") {
      return false;
    }
  }
  return true;
}

// A framing row laid out as a block over lines, at indent 4 of the entry.
void frameLines(DirectValues& direct, const Conv::Frame& frame, std::string& scratch) {
  std::size_t column = 2;  // "of"
  for (const std::string& part : frame.parts) column = std::max(column, part.find(' '));
  direct.line(4, "{");
  keyedLine(direct, 6, "of", column, std::string(kMediaRef) + frame.key, scratch);
  for (const std::string& part : frame.parts) {
    const std::size_t space = part.find(' ');
    const std::string_view key = std::string_view(part).substr(0, space);
    const std::string_view value = std::string_view(part).substr(space + 1);
    // Only a crop can be opened up over several lines; a title or the primary mark stays on its
    // line whatever its length.
    if (key != "crop" || base::codePointCount(value) <= kOneLineBudget) {
      keyedLine(direct, 6, key, column, value, scratch);
      continue;
    }
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    // Removes "{ " in front and " }" behind. The result needs no check, as coveredFrame() has
    // already split the same body.
    cropEntries(value.substr(2, value.size() - 4), entries);
    // The crop's own keys line up among themselves, apart from the column of the frame around
    // them.
    std::size_t cropColumn = 0;
    for (const auto& [name, number] : entries) cropColumn = std::max(cropColumn, name.size());
    keyedLine(direct, 6, key, column, "{", scratch);
    for (const auto& [name, number] : entries) keyedLine(direct, 8, name, cropColumn, number, scratch);
    direct.line(6, "}");
  }
  direct.line(4, "}");
}

// The list entry `key` of one-line items: on one line when it fits (true),
// else its items each on a line of their own when they are `media` links,
// or only its opening line for the caller to go on (false). Nothing for no
// items.
bool writeDirectList(DirectValues& direct, std::string_view key, std::size_t column,
                     const std::vector<std::string>& items, std::string& scratch) {
  if (items.empty()) return true;
  scratch.assign("[ ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) scratch += ", ";
    scratch += items[i];
  }
  scratch += " ]";
  // The budget applies to the whole list with its brackets and commas, not to the single items.
  if (base::codePointCount(scratch) <= kOneLineBudget) {
    direct.entry(key, column, scratch);
    return true;
  }
  direct.entry(key, column, "[");
  // On false the list is still open: the caller has to write the rows and the closing bracket
  // itself.
  if (key != "media") return false;
  for (const std::string& item : items) direct.line(4, item);
  direct.line(2, "]");
  return true;
}

}  // namespace

// Writes the person entry line by line, with the keys in the same order as personText(). The first
// half only checks and prepares; the writing starts at openDirectEntry(), and from there nothing
// may refuse.
bool Conv::personDirectly(std::string& out, std::string_view personKey, const DirectPerson& person) {
  // Covered: plain keys and symbols, every assertion's evidence written
  // directly, name part rows that make a table (or one row whose one-line
  // form fits), texts the format library writes as `q` does, and dates the
  // date layout covers.
  if (!plainKey(personKey)) return false;
  const auto evidenceOf = [](const DirectPerson::Assertion& assertion) {
    // The result holds views into the assertion's evidence text, so person must stay unchanged
    // until the lines are written. No value means the evidence cannot be written this way.
    return directStandIns(assertion.first);
  };
  const std::optional<std::vector<std::string_view>> unifies = evidenceOf(person.unifies);
  if (!unifies) return false;
  std::string ofList = "[ -> @persona/";
  ofList += personKey;
  ofList += " ]";
  // The brackets and the reference take 16 code points, so a person key of up to 40 fits.
  if (base::codePointCount(ofList) > kOneLineBudget) return false;
  std::vector<std::vector<std::string_view>> nameEvidence;
  std::vector<std::vector<std::pair<std::string, std::string>>> nameRows;
  std::vector<std::string> nameOneRow(person.names.size());
  for (std::size_t i = 0; i < person.names.size(); ++i) {
    const DirectPerson::Name& name = person.names[i];
    std::optional<std::vector<std::string_view>> evidence = evidenceOf(name.assertion);
    if (!evidence || !plainSymbol(name.use) || !writtenAsQuoted(name.note)) return false;
    nameEvidence.push_back(std::move(*evidence));
    std::vector<std::pair<std::string, std::string>>& rows = nameRows.emplace_back();
    if (name.parts->empty() || !partCells(*name.parts, rows)) return false;
    // This is the case of a person without any name, whose placeholder has one row. A table of two
    // or more rows needs no length test, as it is laid out over lines.
    if (rows.size() == 1) {
      // A table of one row is written as a list of one block, its keys in
      // order: "[ { part <text>, type <type> } ]".
      nameOneRow[i] = "[ { part " + rows[0].first + ", type " + rows[0].second + " } ]";
      if (base::codePointCount(nameOneRow[i]) > kOneLineBudget) return false;
    }
  }
  std::vector<std::vector<std::string_view>> attributeEvidence;
  // Sized to the attributes beforehand so that both share an index; an attribute without a date
  // keeps an empty list and writes no block.
  std::vector<std::vector<std::string>> sinceLines(person.attributes.size());
  std::vector<std::vector<std::string>> untilLines(person.attributes.size());
  for (std::size_t i = 0; i < person.attributes.size(); ++i) {
    const DirectPerson::Attribute& attribute = person.attributes[i];
    std::optional<std::vector<std::string_view>> evidence = evidenceOf(attribute.assertion);
    // The type is written below as a colon and the plain word, so symbolText() has to give exactly
    // that, or the two ways of writing would differ.
    if (!evidence || !plainKey(attribute.type) || symbolText(attribute.type) != ":" + attribute.type ||
        !writtenAsQuoted(attribute.value) ||
        (!attribute.placeKey.empty() && !plainKey(attribute.placeKey)) ||
        (!attribute.since.empty() && !directDateLines(attribute.since, sinceLines[i])) ||
        (!attribute.until.empty() && !directDateLines(attribute.until, untilLines[i]))) {
      return false;
    }
    attributeEvidence.push_back(std::move(*evidence));
  }
  if (!writtenAsQuoted(person.note)) return false;
  for (const std::string& link : person.media) {
    if (!link.starts_with(kMediaRef) || !plainKey(std::string_view(link).substr(kMediaRef.size()))) return false;
  }
  // Frames and framing rows are used by the same index further down, so unequal counts cannot be
  // laid out here.
  if (person.frames.size() != person.framing.size()) return false;
  for (const Frame& frame : person.frames) {
    if (!coveredFrame(frame)) return false;
  }

  // The keys' column: the widest of "unifies", "names", "attributes",
  // "media", "framing" and "note" that the entry has.
  const std::size_t column = person.attributes.empty() ? 7 : 10;
  std::string text;
  openDirectEntry(direct, out, personKey);
  direct.entry("unifies", column, "{");
  keyedLine(direct, 4, "of", 9, ofList, text);
  direct.line(4, "assertion {");
  assertionLines(direct, 4, *unifies, person.unifies.second, text);
  direct.line(2, "}");
  direct.entry("names", column, "[");
  for (std::size_t i = 0; i < person.names.size(); ++i) {
    const DirectPerson::Name& name = person.names[i];
    // The name block's keys' column: the width of "assertion".
    text.assign("@");
    text += name.identity;
    text += " {";
    direct.line(4, text);
    if (nameRows[i].size() == 1) {
      keyedLine(direct, 6, "parts", 9, nameOneRow[i], text);
    } else {
      direct.line(6, "parts     [");
      tableLines(direct, 8, "part", "type", nameRows[i], text);
      direct.line(6, "]");
    }
    direct.line(6, "practice  :gedcom-slash-parse");
    keyedLine(direct, 6, "use", 9, name.use, text);
    direct.line(6, "assertion {");
    assertionLines(direct, 6, nameEvidence[i], name.assertion.second, text);
    if (!name.note.empty()) keyedLine(direct, 6, "note", 9, q(name.note), text);
    direct.line(4, "}");
  }
  direct.line(2, "]");
  if (!person.attributes.empty()) {
    direct.entry("attributes", column, "[");
    for (std::size_t i = 0; i < person.attributes.size(); ++i) {
      const DirectPerson::Attribute& attribute = person.attributes[i];
      // The attribute block's keys' column: the width of "assertion".
      direct.line(4, "{");
      keyedLine(direct, 6, "type", 9, ":" + attribute.type, text);
      keyedLine(direct, 6, "value", 9, attribute.value, text);
      for (const auto& [key, lines] : {std::pair<std::string_view, const std::vector<std::string>*>{"since", &sinceLines[i]},
                                       std::pair<std::string_view, const std::vector<std::string>*>{"until", &untilLines[i]}}) {
        if (lines->empty()) continue;
        // A date of one line stands beside its key, while a longer one is opened as a block with
        // its lines indented below.
        if (lines->size() == 1) {
          keyedLine(direct, 6, key, 9, lines->front(), text);
          continue;
        }
        keyedLine(direct, 6, key, 9, "{", text);
        for (const std::string& line : *lines) direct.line(8, line);
        direct.line(6, "}");
      }
      if (!attribute.placeKey.empty()) keyedLine(direct, 6, "place", 9, "-> @place/" + attribute.placeKey, text);
      direct.line(6, "assertion {");
      assertionLines(direct, 6, attributeEvidence[i], attribute.assertion.second, text);
      direct.line(4, "}");
    }
    direct.line(2, "]");
  }
  // The result can be ignored because a media list is finished in either form; only framing can be
  // left open.
  writeDirectList(direct, "media", column, person.media, text);
  if (!person.framing.empty() && !writeDirectList(direct, "framing", column, person.framing, text)) {
    // Laid out over lines: each row on one line when it fits, else as a
    // block over lines.
    for (std::size_t i = 0; i < person.framing.size(); ++i) {
      // Once the list is opened, each row is measured by itself, so short rows stay on one line
      // beside long ones that are spread out.
      if (base::codePointCount(person.framing[i]) <= kOneLineBudget) {
        direct.line(4, person.framing[i]);
      } else {
        frameLines(direct, person.frames[i], text);
      }
    }
    direct.line(2, "]");
  }
  if (!person.note.empty()) direct.entryQuoted("note", column, person.note);
  direct.end();
  out += '\n';
  return true;
}

}  // namespace pvox_genealogy_service
