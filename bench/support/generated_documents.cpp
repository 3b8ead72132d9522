/*
 * Writes genealogy documents of any size as text, in three shapes: a compact one with an events
 * table, one with evidence, assertions and media, and one laid out like a converted GEDCOM file.
 * Each generator draws from its own seeded random sequence and appends block after block to one
 * string. Blocks refer to each other only by numbered ids, so the loops that define ids and those
 * that cite them must cover the same ranges. Adding, removing or moving a draw changes everything
 * drawn after it. The cached accessors build a text once per person count and hand out a reference
 * to it.
 */
#include "support/generated_documents.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "base/platform_sha256.h"

namespace bench_support {

namespace {
const char* const kGiven[] = {"Anna", "Johan", "Maria", "Erik", "Karin", "Lars", "Élise", "Søren", "Ingrid", "Per"};
const char* const kSurnames[] = {"Berg", "Lund", "Holm", "Strand", "Dahl", "Åberg", "Nyström", "Wiklund"};
const char* const kPlaces[] = {"Uppsala", "Bergen", "Århus", "Göteborg", "Turku", "Tromsø"};

// Pads months and days to the two digits of a written date: 7 becomes "07" and 12 stays "12".
std::string two(int v) { return std::string(v < 10 ? "0" : "").append(std::to_string(v)); }

// The naming practice, sources, places and one record per person that both
// conforming generators write, in the same order of random draws.
template <typename Pick>
void appendSourcesPlacesRecords(std::string& out, int persons, int sources, Pick& pick) {
  out += "  naming-practices { given-family { note \"given names, then the family name\" } }\n";
  out += "  sources {\n";
  for (int s = 1; s <= sources; ++s) {
    out += "    s" + std::to_string(s) + " { kind :register, title \"Parish register " + std::to_string(s) + "\" }\n";
  }
  out += "  }\n  places {\n";
  // The six places match the length of kPlaces and the pick(6) in the events. Their ids count from
  // 0, pl0 to pl5, while sources, records and persons count from 1.
  for (int p = 0; p < 6; ++p) {
    out += "    pl" + std::to_string(p) + " { name \"" + kPlaces[p] + "\", type :country }\n";
  }
  // The records block is left open here; both callers start their next piece of text with its
  // closing brace.
  out += "  }\n  records {\n";
  for (int i = 1; i <= persons; ++i) {
    // Record i cites one of s1 to s<sources>, so sources must be at least 1: pick takes a
    // remainder, and a remainder by zero is undefined.
    out += "    r" + std::to_string(i) + " { in -> @source/s" + std::to_string(1 + pick(sources)) + ", locator \"folio " +
           std::to_string(1 + pick(400)) + "\", kind :parish-register, made { calendar :gregorian, form :in, value \"" +
           std::to_string(1700 + pick(300)) + "\" } }\n";
  }
}
}  // namespace

std::string generateGenealogyText(int persons, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  std::string out;
  // Room for about 420 bytes per person spares most of the regrowing and copying; it is an
  // estimate, not a limit.
  out.reserve(static_cast<std::size_t>(persons) * 420);
  out += "%pelvox 1 genealogy\n-- generated for benchmarks\ngenealogy {\n  conforms -> @vocab/genealogy/v0\n";
  out += "  persons {\n";
  for (int i = 1; i <= persons; ++i) {
    const int year = 1700 + pick(300);
    out += "    p" + std::to_string(i) + " person @p" + std::to_string(i) + " {\n";
    out += "      names [\n        { given \"" + std::string(kGiven[pick(10)]) + "\", surname \"" +
           kSurnames[pick(8)] + "\", type :birth }\n      ]\n";
    out += std::string("      sex ") + (pick(2) ? ":female" : ":male") + "\n";
    // Days stop at 28, so that every drawn month has the day, February included.
    out += "      born " + std::to_string(year) + "-" + two(1 + pick(12)) + "-" + two(1 + pick(28)) + "\n";
    // A digit from 1 to 9 between "0." and "5" gives confidences from 0.15 to 0.95 in steps of
    // 0.1.
    out += "      confidence 0." + std::to_string(1 + pick(9)) + "5\n";
    // The doubled backslash puts a backslash and an n into the document, not a line break, so a
    // reader of the text meets an escape inside the string.
    out += "      note \"Recorded in the parish book, page " + std::to_string(pick(500)) + ".\\nSee also the census.\"\n";
    // One drawn hex digit repeated sixteen times; nothing is hashed for it.
    out += "      digest #sha256:" + std::string(16, "0123456789abcdef"[pick(16)]) + "\n";
    out += "    }\n";
  }
  out += "  }\n  events [\n    | id type date place person\n";
  // Each row fills the columns named in the header line above, in that order. The year is drawn
  // afresh, so it need not agree with the person's born field.
  for (int i = 1; i <= persons; ++i) {
    out += "    | \"e" + std::to_string(i) + "\" :birth " + std::to_string(1700 + pick(300)) + " \"" +
           kPlaces[pick(6)] + "\" -> @p" + std::to_string(i) + "\n";
  }
  out += "  ]\n  relations [\n";
  // Starts at 2 because person 1 has nobody before it, and pick(0) would divide by zero. The
  // parent always has a lower number than the child, for person 4 one of 1 to 3, so the links form
  // a single tree without cycles.
  for (int i = 2; i <= persons; ++i) {
    out += "    { type :parent, from -> @p" + std::to_string(1 + pick(i - 1)) + ", to -> @p" + std::to_string(i) +
           ", weight " + std::to_string(pick(100)) + " }\n";
  }
  out += "  ]\n}\n";
  return out;
}

// The key is the person count alone, since the generator is called without a seed. References into
// a std::map stay valid when other counts are added later, so callers may keep the result.
const std::string& genealogyText(int persons) {
  static std::map<int, std::string> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, generateGenealogyText(persons)).first;
  return it->second;
}

}  // namespace bench_support

namespace bench_support {

namespace {

std::string hex(const std::string& bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  // Taking each byte as unsigned keeps c >> 4 between 0 and 15; a negative char would index before
  // the table. Byte 0xAB gives 10 and 11, written "ab".
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The record number must be one that the records block defines, 1 to persons; nothing here checks
// it.
std::string evidenceOf(int record) {
  return "{ record -> @record/r" + std::to_string(record) +
         ", says \"named in the entry\", bearing :supports, originality :original, informant :primary, "
         "directness :direct }";
}

// The confidence is passed without its colon, which is added here.
std::string assertionOf(int record, const char* confidence) {
  return std::string("{ from [") + evidenceOf(record) + "], confidence :" + confidence + " }";
}

}  // namespace

std::string generateVocabularyText(int persons, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  // A pool of picture byte strings, each with its digest.
  std::vector<std::pair<std::string, std::string>> pictures;
  // Sixteen pictures of 512 bytes, 1,024 hex digits each, are made and hashed once and then
  // shared, so the hashing does not grow with the person count. They use the first 8,192 draws, so
  // another pool size changes the rest of the document too.
  for (int i = 0; i < 16; ++i) {
    std::string bytes(512, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    pictures.emplace_back(hex(bytes), base::sha256Hex(bytes));
  }
  // One source per 50 persons, but at least one, since the records pick among them: 500 persons
  // give 10 sources and 20 persons give 1.
  const int sources = std::max(1, persons / 50);
  std::string out;
  out.reserve(static_cast<std::size_t>(persons) * 1500);
  out += "%pelvox 1 genealogy\ngenealogy {\n  conforms -> @vocab/genealogy/v0\n  title \"Generated family\"\n";
  out += "  status :draft\n  at 2024-05-01\n  researcher \"Benchmark\"\n  scope \"Generated for benchmarks\"\n";
  appendSourcesPlacesRecords(out, persons, sources, pick);
  out += "  }\n  personas {\n";
  // Persona, record and person share a number, so person i unifies persona i, which rests on
  // record i. The given name drawn here is independent of the person's own name below.
  for (int i = 1; i <= persons; ++i) {
    out += "    pa" + std::to_string(i) + " { in-record -> @record/r" + std::to_string(i) +
           ", as-named { parts [{ type :given, value \"" + kGiven[pick(10)] +
           "\" }], practice :given-family, use :as-recorded }, role :subject }\n";
  }
  out += "  }\n  persons {\n";
  for (int i = 1; i <= persons; ++i) {
    const std::string n = std::to_string(i);
    out += "    p" + n + " {\n";
    out += "      unifies { of [-> @persona/pa" + n + "], assertion " + assertionOf(i, "probable") + " }\n";
    out += "      names [{ parts [{ type :given, value \"" + std::string(kGiven[pick(10)]) +
           "\" }, { type :family, value \"" + kSurnames[pick(8)] + "\" }], practice :given-family, use :legal, " +
           "assertion " + assertionOf(i, "possible") + " }]\n";
    out += std::string("      sex { value ") + (pick(2) ? ":female" : ":male") + ", assertion " +
           assertionOf(i, "probable") + " }\n";
    out += "      media [-> @media/m" + n + "]\n";
    out += "      framing [{ of -> @media/m" + n + ", primary true, crop { left 0.1, top 0.05, right 0.15, bottom 0.2 } }]\n";
    out += "    }\n";
  }
  out += "  }\n  events {\n";
  for (int i = 1; i <= persons; ++i) {
    const std::string n = std::to_string(i);
    // The fixed "-0" and "-1" keep both parts at two digits: months run from 01 to 09 and days
    // from 10 to 19, so draws of 4 and 7 end the date in "-05-17".
    out += "    e" + n + " { type :birth, participants [{ who -> @person/p" + n +
           ", role :subject }], date { calendar :gregorian, form :on, value \"" + std::to_string(1700 + pick(300)) +
           "-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10)) + "\" }, place -> @place/pl" +
           std::to_string(pick(6)) + ", assertion " + assertionOf(i, "probable") + " }\n";
  }
  out += "  }\n  relations [\n";
  for (int i = 2; i <= persons; ++i) {
    out += "    { type :parent-of, from -> @person/p" + std::to_string(1 + pick(i - 1)) + ", to -> @person/p" +
           std::to_string(i) + ", basis :presumed-birth, assertion " + assertionOf(i, "possible") + " }\n";
  }
  out += "  ]\n  media {\n";
  for (int i = 1; i <= persons; ++i) {
    out += "    m" + std::to_string(i) + " { media-type \"image/jpeg\", kind :photo, ";
    // Every twentieth entry carries its bytes in the document, 5 of 100 persons; the others only
    // name a file, which is not created. Bytes and digest come from the same pool pair, so they
    // agree, though pictures repeat.
    if (i % 20 == 0) {
      const auto& picture = pictures[static_cast<std::size_t>(pick(16))];
      out += "bytes ~hex:" + picture.first + ", digest #sha256:" + picture.second + " }\n";
    } else {
      out += "file \"media/portrait-" + std::to_string(i) + ".jpg\" }\n";
    }
  }
  out += "  }\n  coverage { depth 3, as-of 2024-05-01, method \"generated\", omits \"nothing\", unresolved 0 }\n}\n";
  return out;
}

const std::string& vocabularyText(int persons) {
  static std::map<int, std::string> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, generateVocabularyText(persons)).first;
  return it->second;
}

}  // namespace bench_support

namespace bench_support {

namespace {

std::string dateBlock(int year, int month, int day) {
  return "{ calendar :gregorian, form :on, value \"" + std::to_string(year) + "-" + two(month) + "-" + two(day) +
         "\" }";
}

}  // namespace

std::string generateConvertedText(int persons, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const int sources = std::max(1, persons / 50);
  // With an odd count the last person stays unmarried: 5 persons make 2 couples.
  const int couples = persons / 2;
  std::string out;
  out.reserve(static_cast<std::size_t>(persons) * 2200);
  out += "%pelvox 1 genealogy\ngenealogy @doc/converted {\n  conforms -> @vocab/genealogy/v0\n";
  out += "  title \"Converted family\"\n  status :draft\n  at 2024-05-01\n  researcher \"Benchmark\"\n";
  out += "  scope \"Converted from a generated GEDCOM file\"\n";
  appendSourcesPlacesRecords(out, persons, sources, pick);
  // Odd persons are men, even ones women; persons 2k-1 and 2k form couple k.
  std::vector<std::string> given(static_cast<std::size_t>(persons) + 1);
  std::vector<std::string> surname(static_cast<std::size_t>(persons) + 1);
  // Names are drawn before any block that uses them, because the personas and the persons must
  // both write the same ones. The vectors have one slot more than there are persons, so that a
  // person's number is the index.
  for (int i = 1; i <= persons; ++i) {
    given[static_cast<std::size_t>(i)] = kGiven[pick(10)];
    surname[static_cast<std::size_t>(i)] = kSurnames[pick(8)];
  }
  out += "  }\n  personas {\n";
  for (int i = 1; i <= persons; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The stated NAME has the GEDCOM form, with the surname between slashes.
    out += "    pa" + std::to_string(i) + " { in-record -> @record/r" + std::to_string(i) +
           ", as-named { parts [{ type :given, value \"" + given[k] + "\" }, { type :family, value \"" + surname[k] +
           "\" }], practice :given-family, use :as-recorded }, role :subject, sex-as-recorded \"" +
           (i % 2 == 1 ? "M" : "F") + "\", as-stated [{ what \"NAME\", value \"" + given[k] + " /" + surname[k] +
           "/\" }] }\n";
  }
  out += "  }\n  persons {\n";
  for (int i = 1; i <= persons; ++i) {
    const std::string n = std::to_string(i);
    const auto k = static_cast<std::size_t>(i);
    out += "    i" + n + " {\n";
    out += "      unifies { of [-> @persona/pa" + n + "], assertion " + assertionOf(i, "probable") + " }\n";
    out += "      names [{ parts [{ type :given, part \"" + given[k] + "\" }, { type :family, part \"" + surname[k] +
           "\" }], practice :given-family, use :legal, assertion " + assertionOf(i, "possible") + " }]\n";
    // About one person in four gets a note. The page is drawn only for those, so the later draws
    // shift with each note.
    if (pick(4) == 0) out += "      note \"Recorded in the parish book, page " + std::to_string(pick(500)) + ".\"\n";
    out += "    }\n";
  }
  out += "  }\n  events {\n";
  for (int i = 1; i <= persons; ++i) {
    const std::string n = std::to_string(i);
    const int year = 1700 + pick(250);
    out += "    b" + n + " { type :birth, participants [{ who -> @person/i" + n + ", role :subject }], date " +
           dateBlock(year, 1 + pick(12), 1 + pick(28)) + ", place -> @place/pl" + std::to_string(pick(6)) +
           ", assertion " + assertionOf(i, "probable") + " }\n";
    // Only even numbers, the women, get a death, dated about 60 years after the birth year kept
    // above: born 1820 gives about 1880, within 5 years.
    if (i % 2 == 0) {
      out += "    d" + n + " { type :death, participants [{ who -> @person/i" + n +
             ", role :subject }], date { calendar :gregorian, form :about, value \"" + std::to_string(year + 60) +
             "\", within { years 5 } }, assertion " + assertionOf(i, "possible") + " }\n";
    }
  }
  // Couple 3 is persons 5 and 6. The marriage rests on the wife's record, number 2c, and its date
  // is drawn without regard to the births.
  for (int c = 1; c <= couples; ++c) {
    const std::string husband = std::to_string(2 * c - 1);
    const std::string wife = std::to_string(2 * c);
    out += "    m" + std::to_string(c) + " { type :marriage, participants [{ who -> @person/i" + husband +
           ", role :spouse }, { who -> @person/i" + wife + ", role :spouse }], date " +
           dateBlock(1720 + pick(250), 1 + pick(12), 1 + pick(28)) + ", place -> @place/pl" + std::to_string(pick(6)) +
           ", assertion " + assertionOf(2 * c, "probable") + " }\n";
  }
  out += "  }\n  relations [\n";
  for (int c = 1; c <= couples; ++c) {
    out += "    { type :spouse-of, from -> @person/i" + std::to_string(2 * c - 1) + ", to -> @person/i" +
           std::to_string(2 * c) + ", formality :" + (pick(2) ? "civil" : "religious") + ", began " +
           dateBlock(1720 + pick(250), 1 + pick(12), 1 + pick(28)) + ", assertion " + assertionOf(2 * c, "probable") +
           " }\n";
  }
  // Persons past the first two couples are children of an earlier couple.
  for (int i = 5; i <= persons; ++i) {
    // The division keeps both parents' numbers below the child's: person 5 draws couple 1 or 2,
    // persons 1 to 4, and person 7 draws among couples 1 to 3. Persons 1 to 4 therefore have no
    // parents.
    const int couple = 1 + pick((i - 1) / 2);
    for (const int parent : {2 * couple - 1, 2 * couple}) {
      if (parent >= i) continue;
      out += "    { type :parent-of, from -> @person/i" + std::to_string(parent) + ", to -> @person/i" +
             std::to_string(i) + ", basis :presumed-birth, assertion " + assertionOf(i, "possible") + " }\n";
    }
  }
  out += "  ]\n  coverage { depth 3, as-of 2024-05-01, method \"generated\", omits \"nothing\", unresolved 0 }\n}\n";
  return out;
}

const std::string& convertedText(int persons) {
  static std::map<int, std::string> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, generateConvertedText(persons)).first;
  return it->second;
}

}  // namespace bench_support
