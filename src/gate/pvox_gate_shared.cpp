// The inner blocks many entries share: the assertion wrapper, its evidence
// entries, date blocks and the sensitivity mark.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

// Checks the blocks that are nested inside larger entries and reports broken rules through err,
// with the block's path in front, while count tallies what was met. An assertion is read once into
// Fields; the items under its :from go to evidence, whose returned bearing decides whether
// :because is needed, and its mark goes to sensitivity. A date block is checked on its own. A
// value that is not a block ends its own check, but other errors do not stop the rules after them.
// The argumentHasSearches map is read here, so it has to be filled before assertions are checked.
constexpr std::string_view kAssertionKeys[] = {
    "from",     "confidence", "because",       "by",          "on",        "conflicts",
    "argument", "state",      "superseded-by", "sensitivity", "authority", "note"};
// This table is also passed as the required list for a conflict row, so a key added here becomes
// mandatory in each row.
constexpr std::string_view kConflictKeys[] = {"evidence", "handling", "because"};
constexpr std::string_view kEvidenceKeys[] = {"record",    "says",       "bearing",  "originality",
                                              "informant", "directness", "searched", "note"};
// :searched is left out because it is needed only when :bearing is :absent. Names here must also
// stand in kEvidenceKeys, where slots looks them up.
constexpr std::string_view kEvidenceRequired[] = {"record",      "says",      "bearing",
                                                  "originality", "informant", "directness"};
constexpr std::string_view kDateKeys[] = {"calendar", "form",       "value",        "earliest", "latest",
                                          "within",   "as-written", "derived-from", "note"};
// Applies to the form :between alone. :calendar and :form are demanded by date itself, with
// messages of their own.
constexpr std::string_view kBetweenRequired[] = {"earliest", "latest"};

}  // namespace

void Checker::assertion(const Value* value, std::string_view where) {
  const Block* wrapper = _block(value);
  if (wrapper == nullptr) {
    err(cat(where, ": an assertion wrapper is required and must be a block"));
    return;
  }
  const Fields f = fields(*wrapper, kAssertionKeys, where);
  count("assertions");
  // Several rules below can demand :because, and each reports separately: a :proved claim that
  // also has :conflicts but no :because gets two such errors.
  const bool hasBecause = f.has(slot(kAssertionKeys, "because"));

  // The evidence under :from.
  const pelvox::MapEntry* fromEntry = f[slot(kAssertionKeys, "from")];
  if (fromEntry == nullptr) {
    err(cat(where, ": :from is required — an assertion with no evidence is refused"));
  } else if (const auto* from = _list(fromEntry->value.get())) {
    // The empty list is caught before the loop, because everyAbsent starts as true and would
    // otherwise also ask for :because.
    if (from->items().empty()) {
      err(cat(where, ": :from is empty — an assertion with no evidence is refused"));
    } else {
      const Path fromWhere = dot(where, "from");
      bool everyAbsent = true;
      for (std::size_t i = 0; i < from->items().size(); ++i) {
        // The loop has no early exit, so later entries are still checked once the answer is known.
        // An entry that is not a block returns an empty bearing and counts as not absent; one
        // :absent entry beside another kind therefore needs no :because.
        if (evidence(from->items()[i].get(), index(fromWhere, i)) != "absent") everyAbsent = false;
      }
      if (everyAbsent && !hasBecause) err(cat(where, ": every evidence entry is :absent, so :because is required"));
    }
  } else if (evidence(fromEntry->value.get(), dot(where, "from")) == "absent" && !hasBecause) {
    err(cat(where, ": the evidence is :absent, so :because is required"));
  }

  // Confidence.
  std::string_view confidence;
  // Without the key, confidence stays empty, so the rules below that compare it stay quiet and the
  // missing key is reported once.
  if (const auto* held = f[slot(kAssertionKeys, "confidence")]) {
    confidence = sym(held->value.get(), sets::confidenceValues, where, "confidence");
    count(joined("confidence:", confidence));
  } else {
    err(cat(where, ": :confidence is required"));
  }
  if ((confidence == "proved" || confidence == "speculative" || confidence == "disproved") && !hasBecause) {
    err(cat(where, ": :confidence :", confidence, " requires :because"));
  }
  if (f.has(slot(kAssertionKeys, "conflicts")) && !hasBecause) err(cat(where, ": :conflicts is present, so :because is required"));

  // A proved claim rests on an argument that shows its searches.
  if (confidence == "proved") {
    if (!f.has(slot(kAssertionKeys, "argument"))) {
      err(cat(where, ": :confidence :proved requires an :argument"));
    } else {
      const std::string_view name = refTo(f.at(slot(kAssertionKeys, "argument")), "argument", where, "argument");
      if (const auto parts = _split(name)) {
        // The map is keyed by the second part of the split reference name. An argument the map
        // does not hold draws no error at this step; only one recorded as having no searches does.
        const auto found = argumentHasSearches.find(parts->second);
        if (found != argumentHasSearches.end() && !found->second) {
          err(cat(where, ": :confidence :proved, and @", name, " carries no :searches"));
        }
      }
    }
  }

  // State.
  if (const auto* held = f[slot(kAssertionKeys, "state")]) {
    const std::string_view state = sym(held->value.get(), sets::assertionStates, where, "state");
    if (state == "superseded" && !f.has(slot(kAssertionKeys, "superseded-by"))) {
      err(cat(where, ": :state :superseded requires :superseded-by"));
    }
  }

  // The entry may be null here, since an assertion without a sensitivity mark is valid.
  sensitivity(f[slot(kAssertionKeys, "sensitivity")], f.has(slot(kAssertionKeys, "authority")), where);

  // The conflicts the claim weighs.
  if (f.has(slot(kAssertionKeys, "conflicts"))) {
    const auto rows = _rows(f.at(slot(kAssertionKeys, "conflicts")));
    const Path conflictsWhere = dot(where, "conflicts");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Path rowWhere = index(conflictsWhere, i);
      require(*rows[i], rowWhere, kConflictKeys);
      if (const auto* held = _entry(rows[i], "handling")) {
        sym(held->value.get(), sets::conflictHandlings, rowWhere, "handling");
      }
    }
  }
}

// Checks one entry and returns its :bearing, which assertion needs for its :because rule. The
// result is empty when the value is not a block or has no :bearing.
std::string_view Checker::evidence(const Value* value, std::string_view where) {
  const Block* entry = _block(value);
  if (entry == nullptr) {
    err(cat(where, ": an evidence entry must be a block"));
    return {};
  }
  const Fields f = fields(*entry, kEvidenceKeys, where);
  require(f, where, slots(kEvidenceKeys, kEvidenceRequired));
  count("evidence");

  if (const auto* held = f[slot(kEvidenceKeys, "record")]) refTo(held->value.get(), "record", where, "record");

  std::string_view bearing;
  if (const auto* held = f[slot(kEvidenceKeys, "bearing")]) {
    bearing = sym(held->value.get(), sets::evidenceBearings, where, "bearing");
  }
  if (const auto* held = f[slot(kEvidenceKeys, "originality")]) {
    sym(held->value.get(), sets::evidenceOriginalities, where, "originality");
  }
  if (const auto* held = f[slot(kEvidenceKeys, "informant")]) {
    sym(held->value.get(), sets::evidenceInformants, where, "informant");
  }
  if (const auto* held = f[slot(kEvidenceKeys, "directness")]) {
    sym(held->value.get(), sets::evidenceDirectnesses, where, "directness");
  }

  if (bearing == "absent") {
    if (!f.has(slot(kEvidenceKeys, "searched"))) {
      err(cat(where, ": :bearing :absent requires :searched — an absence with no search behind it is a hunch"));
    } else if (const Value* search = f.at(slot(kEvidenceKeys, "searched")); _refName(search)) {
      ref(search, where, "searched");
    } else {
      searched(search, dot(where, "searched"));
    }
    // Counted for each :absent entry, even when :searched is missing and has just been reported.
    count("negative-evidence");
  }
  return bearing;
}

// Which keys a date needs depends on its :calendar and :form, so the two are checked separately
// and one date can fail on both.
void Checker::date(const Value* value, std::string_view where) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": a date must be a block"));
    return;
  }
  const Fields f = fields(*block, kDateKeys, where);
  count("dates");

  if (const auto* held = f[slot(kDateKeys, "calendar")]) {
    const std::string_view calendar = sym(held->value.get(), sets::calendars, where, "calendar");
    if ((calendar == "regnal" || calendar == "unknown") && !f.has(slot(kDateKeys, "as-written"))) {
      err(cat(where, ": :calendar :", calendar, " requires :as-written"));
    }
  } else {
    err(cat(where, ": :calendar is required — a date with no calendar is refused"));
  }

  std::string_view form;
  if (const auto* held = f[slot(kDateKeys, "form")]) {
    form = sym(held->value.get(), sets::dateForms, where, "form");
  } else {
    err(cat(where, ": :form is required"));
  }
  // An empty form, left when the key is missing, matches no branch, so no further keys are
  // demanded after that error.
  if (form == "on" || form == "in" || form == "before" || form == "after") {
    if (!f.has(slot(kDateKeys, "value"))) err(cat(where, ": :form :", form, " requires :value"));
  } else if (form == "between") {
    require(f, where, slots(kDateKeys, kBetweenRequired));
  } else if (form == "about") {
    if (!f.has(slot(kDateKeys, "value"))) err(cat(where, ": :form :about requires :value"));
    // Tested apart from :value so that both gaps show at once: an :about date with neither key
    // gets two errors, one with only :value gets one.
    if (!f.has(slot(kDateKeys, "within"))) {
      err(cat(where, ": :form :about requires :within — an approximate date with no tolerance has no interval"));
    }
  }

  if (const auto* held = f[slot(kDateKeys, "derived-from")]) {
    ref(held->value.get(), where, "derived-from");
    count("derived-dates");
  }
}

// For callers that hold a plain block and have not split it into Fields; it looks up the two keys
// and leaves the rule to the overload below.
void Checker::sensitivity(const Block& block, std::string_view where) {
  sensitivity(_entry(&block, "sensitivity"), _has(&block, "authority"), where);
}

void Checker::sensitivity(const pelvox::MapEntry* held, bool hasAuthority, std::string_view where) {
  if (held == nullptr) return;
  const std::string_view value = sym(held->value.get(), sets::sensitivityValues, where, "sensitivity");
  // These three values restrict access on someone's behalf, so the block must name the :authority.
  // Other values pass without it.
  if ((value == "restricted-by-law" || value == "culturally-restricted" || value == "informant-restricted") &&
      !hasAuthority) {
    err(cat(where, ": :sensitivity :", value, " requires :authority"));
  }
  count(joined("sensitivity:", value));
}

}  // namespace pvox_gate
