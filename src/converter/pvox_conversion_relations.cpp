// Relations: the union, the parentage and the siblingship every FAM record
// states, and the associations of every INDI record. Each relation is an
// identified block whose identity is derived from its content and its
// occurrence number, so a file converted twice under one name gives the
// same identities.
#include <array>

#include "base/platform_sha256.h"
#include "base/text.h"
#include "converter/pvox_conversion.h"
#include "pelvox/cbor.h"
#include "pelvox/model.h"

namespace pvox_genealogy_service {
namespace {

// The evidence text and the reason of sibling-of relations, which familyRelations writes only when
// neither HUSB nor WIFE leads to a person.
constexpr std::string_view kSiblingSays = "a family record with children and neither parent named";
constexpr std::string_view kSiblingBecause =
    "the file groups these children in a family that names no parent, so siblingship is the only thing it asserts "
    "and there is no shared parent for it to be derived from";

// PEDI values, matched in lower case and untrimmed.
std::string_view pediBasis(std::string_view value) {
  const std::string lower = base::toLowerFull(value);
  if (lower == "birth") return "presumed-birth";
  if (lower == "adopted") return "adoptive";
  if (lower == "foster") return "foster";
  if (lower == "sealing") return "legal";
  // The caller leaves both bases as they were on an empty result, unlike an unknown _FREL or _MREL
  // word, which is turned into "unspecified".
  return {};
}

// _FREL and _MREL words, trimmed and in lower case; "" for an unknown word.
std::string_view parentageWordBasis(std::string_view value) {
  const std::string lower = base::toLowerFull(base::trimView(value));
  if (lower == "natural" || lower == "birth") return "presumed-birth";
  if (lower == "adopted") return "adoptive";
  if (lower == "step") return "step";
  if (lower == "foster") return "foster";
  // A word the file may use on purpose, so it yields a basis here and is not counted as an unknown
  // word.
  if (lower == "unknown") return "unspecified";
  return {};
}

// The key a pointer to a record of `kind` names: the key its record was
// given, else the key rule of the pointer text (which then names nobody).
std::string pointerKey(const Conv& conv, std::string_view pointer,
                       Conv::RecordKind kind = Conv::RecordKind::kPerson) {
  // The result can therefore be the key of nobody. Callers that write a reference pass it through
  // have() first or look it up among the individuals; those that match a family only compare it.
  std::string given = conv.keyOf(base::trimView(pointer), kind);
  return given.empty() ? key(pointer) : given;
}

// What a child's ADOP events say about one family. An empty `text` means that no event names the
// family; the two flags tell which partner adopted.
struct Adoption {
  bool father = false;
  bool mother = false;
  std::string text;
};

// The ADOP events of a child that name this family.
Adoption adoptionOf(const Node& child, std::string_view familyKey, const Conv& conv) {
  // Flags add up over all matching events while `text` keeps only the last one: an event for HUSB
  // followed by one for WIFE sets both flags and leaves "ADOP FAMC WIFE".
  Adoption out;
  for (const Node* adop : child.children) {
    if (adop->tag != "ADOP") continue;
    for (const Node* famc : adop->children) {
      if (famc->tag != "FAMC" || pointerKey(conv, famc->value, Conv::RecordKind::kFamily) != familyKey) continue;
      const std::string who = base::toUpperFull(base::trimView(famc->val("ADOP")));
      if (who == "HUSB") {
        out.father = true;
      } else if (who == "WIFE") {
        out.mother = true;
      } else {
        // A missing word, BOTH or anything else is taken to mean both partners.
        out.father = out.mother = true;
      }
      // With no word, trimming removes the blank at the end and leaves "ADOP FAMC", so the text is
      // never empty after a match and the caller can test it alone.
      out.text = base::trim("ADOP FAMC " + who);
    }
  }
  return out;
}

std::string personRef(std::string_view key) { return "-> @person/" + std::string(key); }

// Opens a relation record as a direct value at indent 4: "@relation/<identity> {"
// and its type, from and to entries, their keys padded to `column`.
void openDirectRelation(DirectValues& direct, std::string& out, std::string_view identity, std::string_view type,
                        std::string_view from, std::string_view to, std::size_t column, std::string& text) {
  // `text` is a scratch buffer lent by the caller: it is overwritten here for each entry and holds
  // nothing useful afterwards. The caller adds the remaining entries and must finish the value
  // with end().
  text.assign("@relation/");
  text += identity;
  text += " {";
  out += "    ";
  direct.beginInto(out, text, DirectValues::kEvidence);
  out += '\n';
  direct.entry("type", column, type);
  text.assign("-> @person/");
  text += from;
  direct.entry("from", column, text);
  text.assign("-> @person/");
  text += to;
  direct.entry("to", column, text);
}

// Writes a parent-of relation directly in its canonical form (see
// `DirectValues`), laid out as the format library lays it out: its keys'
// column is the width of "assertion", its assertion's the width of
// "confidence", and its one evidence item a stand-in of its own. False, with
// nothing written, when the evidence item is built as text, a key must be
// quoted or the reason is a text the library would write otherwise.
bool parentOfDirectly(DirectValues& direct, std::string& out, std::string_view identity, std::string_view parent,
                      std::string_view child, std::string_view basis, std::string_view evidenceItem,
                      std::string_view confidence, std::string_view because) {
  constexpr std::string_view kStandInEnd = "\\n\"";
  // Every reason to refuse is tested before the first write, so after a false the caller can write
  // the relation as text into the same `out`.
  if (direct.size() == 0 || evidenceItem.size() < 2 + kStandInEnd.size() || evidenceItem[0] != '"' ||
      evidenceItem[1] != DirectValues::kMark || !evidenceItem.ends_with(kStandInEnd) || !plainKey(parent) ||
      !plainKey(child) || !writtenAsQuoted(because)) {
    return false;
  }
  constexpr std::size_t kColumn = 9;  // "assertion"
  std::string text;
  openDirectRelation(direct, out, identity, ":parent-of", parent, child, kColumn, text);
  text.assign(":");
  text += basis;
  direct.entry("basis", kColumn, text);
  const std::string_view standIn = evidenceItem.substr(0, evidenceItem.size() - kStandInEnd.size());
  writeDirectAssertion(direct, kColumn, {&standIn, 1}, confidence, text);
  if (!because.empty()) {
    // Padded by hand to the assertion's column: "because" and four blanks take eleven characters,
    // as "confidence" and one blank do. Change both together.
    text.assign("because    ");
    text += q(because);
    direct.line(4, text);
  }
  direct.line(2, "}");
  direct.end();
  return true;
}


// The parts of a spouse-of relation, as the relation writes them.
struct SpouseOf {
  // The members borrow from the caller's strings and `began` is a reference, so a SpouseOf must
  // not outlive the variables it was built from.
  std::string_view identity;
  std::string_view husband;
  std::string_view wife;
  std::string_view formality;
  const std::optional<std::string>& began;
  std::string_view media;
  std::string_view note;
  std::string_view because;
  std::string_view evidenceList;
  std::string_view confidence;
  std::string_view restrictions;
};

// Writes a spouse-of relation directly in its canonical form (see
// `DirectValues`), laid out as the format library lays it out: its keys'
// column is the width of "formality", its assertion's the width of
// "confidence", and each evidence item a stand-in of its own. False, with
// nothing written, for a relation this layout does not cover (media lines,
// restrictions, evidence built as text, keys that must be quoted, texts the
// library would write otherwise).
bool spouseOfDirectly(DirectValues& direct, std::string& out, const SpouseOf& relation) {
  if (!relation.media.empty() || !relation.restrictions.empty() || !plainKey(relation.husband) ||
      !plainKey(relation.wife) || !plainKey(relation.formality) || !writtenAsQuoted(relation.note) ||
      !writtenAsQuoted(relation.because)) {
    return false;
  }
  const std::optional<std::vector<std::string_view>> evidence = directStandIns(relation.evidenceList);
  if (!evidence) return false;
  // Still holds the lines of an earlier relation when this one has no date, so it may be read only
  // when `began` is set, as the guard further down does.
  thread_local std::vector<std::string> dateLines;  // kept from relation to relation
  // The last possible refusal. It has to stay ahead of openDirectRelation, which begins to write.
  if (relation.began && !directDateLines(*relation.began, dateLines)) return false;

  constexpr std::size_t kColumn = 9;  // "formality"
  std::string text;
  openDirectRelation(direct, out, relation.identity, ":spouse-of", relation.husband, relation.wife, kColumn, text);
  text.assign(":");
  text += relation.formality;
  direct.entry("formality", kColumn, text);
  if (relation.began) writeDirectDate(direct, "began", kColumn, 2, dateLines);
  if (!relation.note.empty()) direct.entryQuoted("note", kColumn, relation.note);
  writeDirectAssertion(direct, kColumn, *evidence, relation.confidence, text);
  if (!relation.because.empty()) {
    // The same eleven-character column as in parentOfDirectly.
    text.assign("because    ");
    text += q(relation.because);
    direct.line(4, text);
  }
  direct.line(2, "}");
  direct.end();
  return true;
}

}  // namespace
}  // namespace pvox_genealogy_service

// The leading label, the fields and their order all go into the digest, so changing any of them
// changes the identity of every relation. `occurrences` belongs to the caller and has to be the
// same map for a whole conversion, as it tells relations of equal content apart.
std::string PvoxGenealogyService::relationIdentity(std::string_view label, std::string_view xref,
                                                   std::string_view type, std::string_view from,
                                                   std::string_view to,
                                                   base::OrderedMap<std::string, std::int64_t>& occurrences) {
  return pvox_genealogy_service::identityDigest({"pelvox/gedcom/relation-id/v1", label, xref, type, from, to},
                                                occurrences);
}

namespace pvox_genealogy_service {


// Family relations and associations share one occurrence map through this method. Call it once for
// each relation and reuse the result, since the occurrence number is part of the identity.
std::string Conv::relationIdentity(const Node& entry, std::string_view type, std::string_view from,
                                   std::string_view to) {
  return PvoxGenealogyService::relationIdentity(label, entry.xref, type, from, to, relationIdentities);
}

// Gathers the family's leftover lines, then those found under HUSB and WIFE. They become the note
// of the union; where there is no union, familyRelations only counts them.
std::vector<std::string> Conv::familyMarkers(const Node& family) {
  std::vector<std::string> out =
      markersOf(family, {"NCHI", "REFN", "RIN", "UID", "EXID", "NO", "ASSO", "FACT", "_UID"});
  for (const std::string_view tag : {std::string_view("HUSB"), std::string_view("WIFE")}) {
    std::vector<std::string> lines = anchored(family, tag);
    out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  }
  return out;
}

// Adds a warning and changes nothing in the document. `what` continues the sentence after the
// record's xref, so it starts with a verb, as in "names no partner and no child".
void Conv::familyNotKept(const Node& family, std::string_view what) {
  warnings.push_back("the family " + std::string(family.xref) + " " + std::string(what) +
                     "; a genealogy document states a family only by its relations and its marriage, so "
                     "this one is kept as the transcription of its record and not as a family");
}

// Returns the formality word and the reason for it. No MARR gives "undetermined", a MARR at a
// place such as "St. Mary, Leeds" gives "religious", and a MARR anywhere else gives "civil". Only
// "religious" carries a reason, because only it is inferred from a name.
std::pair<std::string, std::string> Conv::formality(const Node& family) {
  const Node* marriage = family.first("MARR");
  if (!marriage) return {"undetermined", {}};
  const std::string_view place = marriage->val("PLAC");
  if (religiousPlace(place)) {
    return {"religious", "inferred by the converter from the marriage place name " + goQuote(place) +
                             ", which reads as a place of worship. It is a heuristic and is recorded as one"};
  }
  return {"civil", {}};
}

// Writes the relations of one family in a fixed order: the union if both partners are known, a
// parent link for each child and known partner, and sibling links if no partner is known.
// `persons` gives the INDI records, in which the child's own view of the link (FAMC, ADOP) is
// found. `familyKey` serves both as the evidence source and to recognise the family in those
// records.
void Conv::familyRelations(std::string& out, std::string_view familyKey, const Node& family,
                           const TextMap<const Node*>& persons, DateCtx& context) {
  // From here on an empty key means that the partner is missing or that the pointer leads to
  // nobody; both are treated alike.
  const std::string husband = have(pointerKey(*this, family.val("HUSB")));
  const std::string wife = have(pointerKey(*this, family.val("WIFE")));
  const bool hasChildren = family.first("CHIL") != nullptr;
  if (!hasChildren && (husband.empty() || wife.empty())) count("families-asserting-no-relation");
  if (!husband.empty() || !wife.empty()) {
    // The plus sign keeps the sides apart: "a+" is a family with only a husband, "+a" one with
    // only a wife. A repeated set is counted, but the relations of this family are still written
    // below.
    std::string parents = husband + "+" + wife;
    if (parentSets.contains(parents)) {
      count("family-groupings-merged-into-one-parent-set");
      if (husband.empty() || wife.empty()) {
        familyNotKept(family, "names the same one partner as an earlier family, so the two show as one family");
      }
    }
    parentSets.insert(std::move(parents));
  }
  if (husband.empty() || wife.empty()) {
    // What a family of fewer than two partners leaves in the document: its
    // parent links, its children's siblingship, or a marriage of one.
    std::size_t children = 0;
    for (const Node* chil : family.children) {
      // Looked up without `have`, which counts a pointer to nobody: the
      // parent links below count each one.
      if (chil->tag != "CHIL") continue;
      const std::string child = pointerKey(*this, chil->value);
      if (!child.empty() && individuals.find(child)) ++children;
    }
    const bool onePartner = !husband.empty() || !wife.empty();
    // One partner with a child leaves a parent link and needs no warning. A childless one is
    // spared only if it is the family held in marriedFamily.
    if (onePartner && children == 0 && marriedFamily != familyKey) {
      familyNotKept(family, "names one partner and no child or marriage");
    } else if (!onePartner && children == 0) {
      familyNotKept(family, "names no partner and no child");
    } else if (!onePartner && children == 1) {
      familyNotKept(family, "names no partner and one child");
    } else if (!onePartner) {
      familyNotKept(family, "names no partner: its children are kept as siblings of one another");
    }
  }

  if (!husband.empty() && !wife.empty()) {
    const auto [formalityWord, reason] = formality(family);
    const std::string identity = relationIdentity(family, "spouse-of", husband, wife);
    std::optional<std::string> began;
    if (const Node* marriage = family.first("MARR")) {
      // The context is shared between records, so it is pointed at this family before the date is
      // read.
      context.recordKey = std::string(familyKey);
      began = dateOf(marriage->first("DATE"), context);
    }
    std::string media;
    writeMedia(media, family, "      ");
    const std::string note = joinNotes({familyMarkers(family)});
    const auto [evidenceList, confidence] =
        from(familyKey,
             "HUSB " + std::string(family.val("HUSB")) + ", WIFE " + std::string(family.val("WIFE")), &family);
    const std::string restrictions = sensitivity(family, "        ");
    // Filled by position, and nearly all members are string views, so a swapped pair would still
    // compile. Keep this list in the order of the struct.
    const SpouseOf parts{identity, husband, wife,         formalityWord, began,       media,
                         note,     reason,  evidenceList, confidence,    restrictions};
    // Identity, evidence and the other parts are worked out before this choice, so falling back to
    // text does not compute them a second time.
    if (directEvidence && spouseOfDirectly(direct, out, parts)) {
      count("relations");
    } else {
      // The text form has the same entries in the same order as the direct one, and it is the only
      // one of the two that can carry media and restrictions.
      std::string block = "    @relation/" + identity + " {\n";
      block += "      type :spouse-of\n";
      block += "      from " + personRef(husband) + "\n";
      block += "      to " + personRef(wife) + "\n";
      block += "      formality :" + formalityWord + "\n";
      if (began) block += "      began { " + *began + " }\n";
      block += media;
      if (!note.empty()) block += "      note " + q(note) + "\n";
      block += "      assertion {\n";
      block += "        from [ " + evidenceList + " ]\n";
      block += "        confidence " + confidence + "\n";
      if (!reason.empty()) block += "        because " + q(reason) + "\n";
      block += restrictions;
      block += "      }\n    }\n";
      out += block;
      count("relations");
    }
  } else {
    const std::vector<std::string> markers = familyMarkers(family);
    if (!markers.empty() || family.first("RESN")) {
      // The counter is created at zero when needed, so a family that has a RESN but no markers
      // still makes it appear, with nothing added.
      std::int64_t* n = counts.findMutable("family-structures-with-no-union");
      if (!n) {
        counts.insertOrAssign("family-structures-with-no-union", 0);
        n = counts.findMutable("family-structures-with-no-union");
      }
      *n += static_cast<std::int64_t>(markers.size());
    }
  }

  for (const Node* chil : family.children) {
    if (chil->tag != "CHIL") continue;
    const std::string child = have(pointerKey(*this, chil->value));
    if (child.empty()) continue;
    // Without word from the file, both links are taken as presumed birth and only :possible. The
    // sources below are read in the order ADOP, PEDI, words under FAMC, words under CHIL, and a
    // later one overrides an earlier one.
    std::string_view fatherBasis = "presumed-birth";
    std::string_view motherBasis = "presumed-birth";
    std::string basisText;
    std::string_view confidence = ":possible";
    std::string_view reason;
    // Null when `persons` has no record for the child; then only the words on the CHIL line can
    // change the basis.
    const Node* const* individual = persons.find(child);
    // Sets each parent's basis through a pointer to the variables above and adds the words to
    // basisText. "_FREL Step" with "_MREL Natural" makes the father "step" and the mother
    // "presumed-birth", and the text becomes "_FREL Step _MREL Natural". A missing or empty tag
    // leaves that parent as it was.
    const auto applyWords = [&](const Node& line) {
      for (const auto& [tag, basis] : {std::pair<std::string_view, std::string_view*>{"_FREL", &fatherBasis},
                                       std::pair<std::string_view, std::string_view*>{"_MREL", &motherBasis}}) {
        const std::string_view value = line.val(tag);
        if (value.empty()) continue;
        std::string_view found = parentageWordBasis(value);
        // The file did say something, so the default of presumed birth would claim too much; the
        // basis becomes "unspecified" and the word still appears in basisText.
        if (found.empty()) {
          found = "unspecified";
          count("unknown-parentage-word");
        }
        *basis = found;
        basisText = base::trim(basisText + " " + std::string(tag) + " " + std::string(value));
      }
    };
    if (individual) {
      Adoption adoption = adoptionOf(**individual, familyKey, *this);
      if (!adoption.text.empty()) {
        // An adoption by one partner changes only that side: with HUSB the father becomes
        // "adoptive" and the mother stays "presumed-birth".
        basisText = std::move(adoption.text);
        if (adoption.father) fatherBasis = "adoptive";
        if (adoption.mother) motherBasis = "adoptive";
      }
      for (const Node* famc : (*individual)->children) {
        // A person can be a child in several families, so links to other families are passed over.
        if (famc->tag != "FAMC" || pointerKey(*this, famc->value, RecordKind::kFamily) != familyKey) continue;
        const std::string status = base::toUpperFull(base::trimView(famc->val("STAT")));
        // The confidence equals the default but is set again, because an earlier FAMC line for the
        // same family may have changed it. What this case adds is the reason.
        if (status == "CHALLENGED") {
          confidence = ":possible";
          reason = "the file marks this link STAT CHALLENGED";
        } else if (status == "DISPROVEN") {
          confidence = ":disproved";
          reason =
              "the file marks this link STAT DISPROVEN, and the vocabulary keeps a disproved link rather than "
              "deleting it";
        } else if (status == "PROVEN") {
          confidence = ":probable";
          reason = "the file marks this link STAT PROVEN; it carries no argument, so it is :probable and not :proved";
        }
        // PEDI speaks of the link as a whole, so it sets both parents and replaces what ADOP gave,
        // text included. A value that pediBasis does not know changes nothing.
        const std::string_view pedi = famc->val("PEDI");
        if (!pedi.empty()) {
          if (const std::string_view basis = pediBasis(pedi); !basis.empty()) {
            basisText = "PEDI " + std::string(pedi);
            fatherBasis = motherBasis = basis;
          }
        }
        applyWords(*famc);
      }
    }
    // Read last, so the words on the family's own CHIL line win over those in the child's record.
    applyWords(*chil);

    // Each known parent gets a relation with its own basis, identity and evidence; confidence,
    // reason and basisText belong to the link and are the same for both.
    for (const auto& [parent, basis] : {std::pair<const std::string*, std::string_view>{&husband, fatherBasis},
                                        std::pair<const std::string*, std::string_view>{&wife, motherBasis}}) {
      if (parent->empty()) continue;
      // For example "CHIL @I3@ (PEDI adopted)", or just "CHIL @I3@" when nothing stated a basis.
      std::string says = "CHIL " + std::string(chil->value);
      if (!basisText.empty()) says += " (" + basisText + ")";
      std::string because;
      if (!basisText.empty()) because = "the basis is the file's own: " + basisText;
      // Joined by a semicolon only if a basis came first, so the reason can also stand alone.
      if (!reason.empty()) because += (because.empty() ? "" : "; ") + std::string(reason);
      const std::string identity = relationIdentity(family, "parent-of", *parent, child);
      const std::string item = evidence(familyKey, says);
      if (parentOfDirectly(direct, out, identity, *parent, child, basis, item, confidence, because)) {
        count("relations");
        continue;
      }
      std::string block = "    @relation/" + identity + " {\n";
      block += "      type :parent-of\n";
      block += "      from " + personRef(*parent) + "\n";
      block += "      to " + personRef(child) + "\n";
      block += "      basis :" + std::string(basis) + "\n";
      block += "      assertion {\n";
      block += "        from [ " + item + " ]\n";
      block += "        confidence " + std::string(confidence) + "\n";
      if (!because.empty()) block += "        because " + q(because) + "\n";
      block += "      }\n    }\n";
      out += block;
      count("relations");
    }
  }

  // With a known parent the shared parent link already makes the children siblings, so these
  // relations are written only when there is none.
  if (husband.empty() && wife.empty()) {
    const std::vector<const Node*> children = family.all({"CHIL"});
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Starting after `i` takes each pair once, in the order of the CHIL lines: children A, B and
      // C give A-B, A-C and B-C. The number of relations therefore grows with the square of the
      // family's size.
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        const std::string first = have(pointerKey(*this, children[i]->value));
        const std::string second = have(pointerKey(*this, children[j]->value));
        if (first.empty() || second.empty()) continue;
        std::string block = "    @relation/" + relationIdentity(family, "sibling-of", first, second) + " {\n";
        block += "      type :sibling-of\n";
        block += "      from " + personRef(first) + "\n";
        block += "      to " + personRef(second) + "\n";
        block += "      assertion {\n";
        block += "        from [ " + evidence(familyKey, kSiblingSays) + " ]\n";
        block += "        confidence :possible\n";
        block += "        because " + q(kSiblingBecause) + "\n";
        block += "      }\n    }\n";
        out += block;
        count("relations");
      }
    }
  }
}

// Writes one associate-of relation for each ASSO line of a person, from that person to the one
// named. The relations are always built as text, with the person's own record as evidence.
void Conv::personAssociations(std::string& out, std::string_view personKey, const Node& individual) {
  for (const Node* asso : individual.children) {
    if (asso->tag != "ASSO") continue;
    // Marked before the pointer is checked, so an ASSO that leads to nobody also counts as
    // handled.
    handledTags.insertOrAssign("ASSO", true);
    const std::string other = have(pointerKey(*this, asso->value));
    // A relation needs someone at both ends, so the line is only counted and gives no block.
    if (other.empty()) {
      count("associations-with-nobody-to-name");
      continue;
    }
    // The evidence text repeats the line with its role if it has one, as in "ASSO @I5@ RELA
    // Godfather".
    std::string says = "ASSO " + std::string(asso->value);
    if (const std::string_view rela = asso->val("RELA"); !rela.empty()) says += " RELA " + std::string(rela);
    std::string block = "    @relation/" + relationIdentity(individual, "associate-of", personKey, other) + " {\n";
    block += "      type :associate-of\n";
    block += "      from " + personRef(personKey) + "\n";
    block += "      to " + personRef(other) + "\n";
    const std::string note = joinNotes({markersUnder(*asso, "", {"SOUR"})});
    if (!note.empty()) block += "      note " + q(note) + "\n";
    const auto [evidenceList, confidence] = from(personKey, says, asso);
    block += "      assertion {\n";
    block += "        from [ " + evidenceList + " ]\n";
    block += "        confidence " + confidence + "\n";
    block += "      }\n    }\n";
    out += block;
    count("relations");
    // Counted apart as well as among all relations, so the two totals overlap.
    count("associations");
  }
}

}  // namespace pvox_genealogy_service
