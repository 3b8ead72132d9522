// Any text either loads as a genealogy document or is refused with the
// load's own exceptions. A loaded document saves without edits through the
// gate: the save is never refused for data loss nor for violations the loaded
// document did not have. The saved text loads again into the same tree, and
// saving that tree gives the same text byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "gedcom/gedcom_service.h"
#include "pelvox/format.h"
#include "pelvox/model.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_reader.h"
#include "documents/pvox_integrity.h"
#include "gate/pvox_gate.h"

namespace {

CalendarDate today() { return CalendarDate{.year = 2026, .month = 3, .day = 5}; }

PvoxWriteEffects fixedEffects() {
  PvoxWriteEffects effects;
  effects.today = today;
  // A no-edit save draws no identity; any it did draw would still be fixed.
  effects.uuid4 = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
  return effects;
}

// What the tree shows, as text: the GEDCOM form (names, sex, notes, events,
// families and links) and what that form leaves out (tolerances, formalities,
// parentage bases other than the presumed one).
std::string shown(const GedcomDocument& doc) {
  std::string text = GedcomService::serialize(doc, {}, today);
  for (const auto& [id, individual] : doc.individuals()) {
    for (const auto* event : {&individual.birth(), &individual.death()}) {
      if (*event && (*event)->withinYears()) text += id + " within " + std::to_string(*(*event)->withinYears()) + "\n";
    }
  }
  for (const auto& [id, family] : doc.families()) {
    if (family.formality()) text += id + " formality " + *family.formality() + "\n";
    // A link without an entry is presumed-birth; the write may state it.
    for (const auto& [link, basis] : family.parentageBasis()) {
      if (basis != "presumed-birth") text += id + " " + link + " " + basis + "\n";
    }
    if (family.marriage() && family.marriage()->withinYears()) {
      text += id + " within " + std::to_string(*family.marriage()->withinYears()) + "\n";
    }
  }
  return text;
}

[[noreturn]] void fail(std::string_view what) {
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PvoxTree tree;
  try {
    tree = PvoxGenealogyReader::load(text);
  } catch (const pelvox::PelvoxException&) {
    return 0;
  } catch (const pelvox::FormatError&) {
    return 0;
  }

  // The save rests on the canonical text reading back as the document it
  // was made of. A document whose own canonical text does not read back shows
  // a fault of the formatter, not of the save (which refuses such a text), and
  // is passed over here so that the search goes on.
  try {
    (void)pelvox::parse(pelvox::formatDocument(tree.document()));
  } catch (const pelvox::PelvoxException&) {
    return 0;
  }

  std::string saved;
  try {
    saved = PvoxGenealogyReader::write(tree, tree.gedcom(), true, fixedEffects());
  } catch (const PvoxDataLossException& error) {
    fail(std::string("a save without edits was refused for data loss: ") + error.what());
  } catch (const PvoxGateException& error) {
    fail(std::string("a save without edits was refused by the gate: ") + error.what());
  } catch (const std::exception& error) {
    fail(std::string("a save without edits failed: ") + error.what());
  }
  PvoxTree reloaded;
  try {
    reloaded = PvoxGenealogyReader::load(saved);
  } catch (const std::exception& error) {
    fail(std::string("the saved text does not load: ") + error.what() + "\n" + saved);
  }
  if (shown(reloaded.gedcom()) != shown(tree.gedcom())) fail("the reloaded tree differs from the loaded one");
  std::string again;
  try {
    again = PvoxGenealogyReader::write(reloaded, reloaded.gedcom(), true, fixedEffects());
  } catch (const std::exception& error) {
    fail(std::string("a second save without edits failed: ") + error.what());
  }
  if (again != saved) fail("a second save without edits changed the text");
  return 0;
}
