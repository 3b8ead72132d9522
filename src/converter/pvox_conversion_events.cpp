// Events and attributes of persons and families, and the tag census. Every
// line under an INDI or FAM whose tag names a known event, or that is a
// generic EVEN, becomes one entry of the events section; what the line
// carries beyond its date, place and pictures is kept in the entry's note.
#include <array>

#include "base/text.h"
#include "converter/pvox_conversion.h"

namespace pvox_genealogy_service {
namespace {

struct TagType {
  std::string_view tag;
  std::string_view type;
};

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

constexpr std::array<TagType, 11> kRoles = {{
    {"CHIL", "child"},   {"CLERGY", "officiant"}, {"FATH", "father"},   {"GODP", "godparent"},
    {"HUSB", "spouse"},  {"MOTH", "mother"},      {"OFFICIATOR", "officiant"}, {"PARENT", "parent"},
    {"SPOU", "spouse"},  {"WIFE", "spouse"},      {"WITN", "witness"},
}};

constexpr std::array<TagType, 13> kRelaRoles = {{
    {"witness", "witness"},     {"godfather", "godparent"}, {"godmother", "godparent"}, {"godparent", "godparent"},
    {"sponsor", "godparent"},   {"informant", "informant"}, {"midwife", "midwife"},     {"executor", "executor"},
    {"officiant", "officiant"}, {"minister", "officiant"},  {"priest", "officiant"},    {"registrar", "officiant"},
    {"clergy", "officiant"},
}};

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

std::string_view lookup(const auto& table, std::string_view key) {
  for (const TagType& row : table) {
    if (!row.tag.empty() && row.tag == key) return row.type;
  }
  return {};
}

std::string_view usualTag(std::string_view type) {
  for (const TagType& row : kUsualTags) {
    if (row.type == type) return row.tag;
  }
  return {};
}

std::string lowerAscii(std::string_view text) { return base::toLowerFull(text); }

std::string relaRole(std::string_view text) {
  const std::string lower = lowerAscii(text);
  for (const TagType& row : kRelaRoles) {
    if (lower.find(row.tag) != std::string::npos) return std::string(row.type);
  }
  return "mentioned";
}

// The role of an association and the text it was read from.
std::pair<std::string, std::string> assoRole(const Node& asso) {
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
  std::string base = std::string(owner) + "-" + key(type);
  std::int64_t n = 1;
  if (std::int64_t* known = numbers.findMutable(base)) {
    n = ++*known;
  } else {
    numbers.insertOrAssign(base, 1);
  }
  return n == 1 ? base : base + "-" + std::to_string(n);
}

bool denied(const Node& line) { return base::toUpperFull(base::trimView(line.value)) == "N"; }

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

std::string pointerKey(const Conv& conv, std::string_view pointer) {
  std::string given = conv.keyOf(base::trimView(pointer), Conv::RecordKind::kPerson);
  return given.empty() ? key(pointer) : given;
}

}  // namespace

bool isEventTag(std::string_view tag) { return tag == "EVEN" || !lookup(kEventTags, tag).empty(); }

void Conv::census(const std::vector<const Node*>& roots) {
  for (const std::string_view tag : kHandledTags) handledTags.insertOrAssign(std::string(tag), true);
  for (const TagType& row : kEventTags) handledTags.insertOrAssign(std::string(row.tag), true);
  for (const std::string_view tag : {"EVEN", "TYPE", "OCCU", "RELI", "NATI", "EDUC", "CAST", "DSCR", "PROP", "TITL"}) {
    handledTags.insertOrAssign(std::string(tag), true);
  }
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

std::optional<std::string> Conv::eventType(const Node& line) {
  if (const std::string_view type = lookup(kEventTags, line.tag); !type.empty()) return std::string(type);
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
  if (type.empty()) return "other";
  declare("event-types", type,
          "from a GEDCOM EVEN whose TYPE is " + goQuote(trimmed) +
              ". The converter has no synonym for it and does not guess what it means",
          "other");
  count("even-declared");
  return type;
}

std::string Conv::migrationDirection(const Node& line) {
  if (line.tag == "IMMI") return "an arrival, which the file wrote as IMMI";
  if (line.tag == "EMIG") return "a departure, which the file wrote as EMIG";
  if (line.tag != "EVEN") return {};
  const std::string type = lowerAscii(base::trimView(line.val("TYPE")));
  if (type == "immigration" || type == "arrival") return "an arrival, which the file wrote as an EVEN";
  if (type == "emigration" || type == "departure") return "a departure, which the file wrote as an EVEN";
  return {};
}

void Conv::age(std::string_view personKey, std::string_view eventKey, const Node* ageLine) {
  if (!ageLine || personKey.empty()) return;
  handledTags.insertOrAssign("AGE", true);
  std::vector<std::string>* rows = asStated.findMutable(personKey);
  if (!rows) {
    asStated.insertOrAssign(std::string(personKey), {});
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
    const bool byRole = asso->first("ROLE") != nullptr;
    handledTags.insertOrAssign(byRole ? "ROLE" : "RELA", true);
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

void Conv::eventBlock(std::string& out, std::string_view eventKey, std::string_view type,
                      const std::vector<std::pair<std::string, std::string>>& participants, const Node& line,
                      std::string_view recordKey, std::string_view says, DateCtx& context) {
  if (const std::string_view means = lookup(kDeclaredTypes, type); !means.empty()) {
    declare("event-types", std::string(type), std::string(means), "other");
  }
  std::string block = "    " + keyText(eventKey) + " {\n";
  block += "      type " + symbolText(type) + "\n";
  if (type == "separation") {
    if (line.tag == "DIV") block += "      manner :divorce\n";
    if (line.tag == "DIVF" || line.tag == "_SEPR") block += "      manner :separation-recorded\n";
    if (line.tag == "ANUL") block += "      manner :annulment\n";
  }

  std::vector<std::string> items;
  if (type == "migration") items.push_back(migrationDirection(line));
  const std::string value = base::trim(line.value);
  if (!value.empty() && base::toUpperFull(value) != "Y" && !value.starts_with('@')) {
    items.push_back("The file describes this event as: " + value);
  }
  const std::string_view usual = usualTag(type);
  if (line.tag != "EVEN" && usual != line.tag && line.tag != "IMMI" && line.tag != "DIVF" &&
      line.tag != "ANUL") {
    items.push_back("The file wrote this event as " + std::string(line.tag));
  }
  if (const Node* addr = line.first("ADDR")) {
    read("ADDR");
    const std::string address = base::trim(addr->value);
    items.push_back(address.empty() ? "GEDCOM ADDR" : "The file gives this address: " + address);
    for (std::string& marker : markersUnder(*addr, "ADDR.")) items.push_back(std::move(marker));
  }
  items.push_back(notesOf(line));
  std::vector<std::string_view> except = {"DATE", "PLAC", "SOUR", "NOTE", "SNOTE", "OBJE",
                                          "ADDR", "AGE",  "ASSO", "RESN", "HUSB",  "WIFE"};
  if (line.tag == "EVEN") {
    if (declarations.contains("event-types/" + std::string(type)) || type == "other") {
      except.push_back("TYPE");
    } else {
      items.push_back("The file wrote this event as EVEN");
    }
  }
  for (std::string& marker : markersExcept(line, except)) items.push_back(std::move(marker));
  if (const Node* date = line.first("DATE")) {
    std::vector<std::string_view> dateExcept = {"PHRASE"};
    DateCtx fresh;
    fresh.abtYears = 5;
    const std::optional<pvox_genealogy_dates::DateOut> translated = pvox_genealogy_dates::date(date->value, fresh);
    if (translated && pvox_genealogy_dates::withTime(translated->text, date->val("TIME")).second) {
      dateExcept.push_back("TIME");
    }
    for (std::string& marker : markersUnder(*date, "DATE.", dateExcept)) items.push_back(std::move(marker));
  }
  if (const std::string note = joinNotes({items}); !note.empty()) block += "      note " + q(note) + "\n";

  auto [associations, citations] = eventAssociations(line);
  block += "      participants [ ";
  bool firstParticipant = true;
  for (const auto& [who, role] : participants) {
    if (!firstParticipant) block += ", ";
    firstParticipant = false;
    block += '@';
    block += rowIdentity("participant", {eventKey, "@person/" + who, ":" + role});
    block += " { who -> @person/";
    block += who;
    block += ", role :";
    block += role;
    block += " }";
  }
  for (const std::string& association : associations) {
    if (!firstParticipant) block += ", ";
    firstParticipant = false;
    block += '@';
    block += rowIdentity("participant", {eventKey, association});
    block += ' ';
    block += association;
  }
  block += " ]\n";

  context.recordKey = std::string(recordKey);
  if (const std::optional<std::string> date = dateOf(line.first("DATE"), context)) {
    block += "      date { " + *date + " }\n";
  }
  if (const std::string placeKey = placeAt(line); !placeKey.empty()) {
    block += "      place -> @place/" + placeKey + "\n";
  }
  block += "      of-record -> @record/" + std::string(recordKey) + "\n";
  writeMedia(block, line, "      ");
  auto [evidenceList, confidence] = from(recordKey, says, &line);
  for (const std::string& citation : citations) evidenceList += ", " + citation;
  block += "      assertion {\n";
  block += "        from [ " + evidenceList + " ]\n";
  block += "        confidence " + confidence + "\n";
  block += sensitivity(line, "        ");
  block += "      }\n    }\n";
  out += block;
  count("events");
}

std::optional<std::string> Conv::writtenEventType(const Node& line) {
  if (!isEventTag(line.tag)) return std::nullopt;
  std::optional<std::string> type = eventType(line);
  if (!type) return std::nullopt;
  if (denied(line)) {
    count("events-the-file-denies");
    return std::nullopt;
  }
  return type;
}

void Conv::personEvents(std::string& out, std::string_view personKey, const Node& individual, DateCtx& context) {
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
    if (line->tag == "CENS" || line->tag == "RESI") {
      for (const Node* chil : family.children) {
        if (chil->tag != "CHIL") continue;
        if (std::string child = have(pointerKey(*this, chil->value)); !child.empty()) {
          participants.emplace_back(std::move(child), "child");
        }
      }
    }
    if (participants.empty()) {
      count("spouseless-family-event");
      continue;
    }
    const std::string k = eventKey(familyKey, *type, numbers);
    const std::string says = saysOf(*line, false);
    if (const Node* h = line->first("HUSB")) age(husband, k, h->first("AGE"));
    if (const Node* w = line->first("WIFE")) age(wife, k, w->first("AGE"));
    eventBlock(out, k, *type, participants, *line, familyKey, says, context);
  }
}

}  // namespace pvox_genealogy_service
