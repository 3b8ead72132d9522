// The inner blocks many entries share: the assertion wrapper, its evidence
// entries, date blocks and the sensitivity mark.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

constexpr std::string_view kAssertionKeys[] = {
    "from",     "confidence", "because",       "by",          "on",        "conflicts",
    "argument", "state",      "superseded-by", "sensitivity", "authority", "note"};
constexpr std::string_view kConflictKeys[] = {"evidence", "handling", "because"};
constexpr std::string_view kEvidenceKeys[] = {"record",    "says",       "bearing",  "originality",
                                              "informant", "directness", "searched", "note"};
constexpr std::string_view kEvidenceRequired[] = {"record",      "says",      "bearing",
                                                  "originality", "informant", "directness"};
constexpr std::string_view kDateKeys[] = {"calendar", "form",       "value",        "earliest", "latest",
                                          "within",   "as-written", "derived-from", "note"};
constexpr std::string_view kBetweenRequired[] = {"earliest", "latest"};

}  // namespace

void Checker::assertion(const Value* value, std::string_view where) {
  const Block* wrapper = _block(value);
  if (wrapper == nullptr) {
    err(cat(where, ": an assertion wrapper is required and must be a block"));
    return;
  }
  keys(*wrapper, kAssertionKeys, where);
  count("assertions");
  const bool hasBecause = _has(wrapper, "because");

  // The evidence under :from.
  if (!_has(wrapper, "from")) {
    err(cat(where, ": :from is required — an assertion with no evidence is refused"));
  } else if (const auto* from = _list(_at(wrapper, "from"))) {
    if (from->items().empty()) {
      err(cat(where, ": :from is empty — an assertion with no evidence is refused"));
    } else {
      const Path fromWhere = dot(where, "from");
      bool everyAbsent = true;
      for (std::size_t i = 0; i < from->items().size(); ++i) {
        if (evidence(from->items()[i].get(), index(fromWhere, i)) != "absent") everyAbsent = false;
      }
      if (everyAbsent && !hasBecause) err(cat(where, ": every evidence entry is :absent, so :because is required"));
    }
  } else if (evidence(_at(wrapper, "from"), dot(where, "from")) == "absent" && !hasBecause) {
    err(cat(where, ": the evidence is :absent, so :because is required"));
  }

  // Confidence.
  std::string_view confidence;
  if (_has(wrapper, "confidence")) {
    confidence = sym(_at(wrapper, "confidence"), sets::confidenceValues, dot(where, "confidence"));
    count(joined("confidence:", confidence));
  } else {
    err(cat(where, ": :confidence is required"));
  }
  if ((confidence == "proved" || confidence == "speculative" || confidence == "disproved") && !hasBecause) {
    err(cat(where, ": :confidence :", confidence, " requires :because"));
  }
  if (_has(wrapper, "conflicts") && !hasBecause) err(cat(where, ": :conflicts is present, so :because is required"));

  // A proved claim rests on an argument that shows its searches.
  if (confidence == "proved") {
    if (!_has(wrapper, "argument")) {
      err(cat(where, ": :confidence :proved requires an :argument"));
    } else {
      const std::string_view name = refTo(_at(wrapper, "argument"), "argument", dot(where, "argument"));
      if (const auto parts = _split(name)) {
        const auto found = argumentHasSearches.find(parts->second);
        if (found != argumentHasSearches.end() && !found->second) {
          err(cat(where, ": :confidence :proved, and @", name, " carries no :searches"));
        }
      }
    }
  }

  // State.
  if (_has(wrapper, "state")) {
    const std::string_view state = sym(_at(wrapper, "state"), sets::assertionStates, dot(where, "state"));
    if (state == "superseded" && !_has(wrapper, "superseded-by")) {
      err(cat(where, ": :state :superseded requires :superseded-by"));
    }
  }

  sensitivity(*wrapper, where);

  // The conflicts the claim weighs.
  if (_has(wrapper, "conflicts")) {
    const auto rows = _rows(_at(wrapper, "conflicts"));
    const Path conflictsWhere = dot(where, "conflicts");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Path rowWhere = index(conflictsWhere, i);
      require(*rows[i], rowWhere, kConflictKeys);
      if (_has(rows[i], "handling")) sym(_at(rows[i], "handling"), sets::conflictHandlings, dot(rowWhere, "handling"));
    }
  }
}

std::string_view Checker::evidence(const Value* value, std::string_view where) {
  const Block* entry = _block(value);
  if (entry == nullptr) {
    err(cat(where, ": an evidence entry must be a block"));
    return {};
  }
  keys(*entry, kEvidenceKeys, where);
  require(*entry, where, kEvidenceRequired);
  count("evidence");

  if (_has(entry, "record")) refTo(_at(entry, "record"), "record", dot(where, "record"));

  std::string_view bearing;
  if (_has(entry, "bearing")) bearing = sym(_at(entry, "bearing"), sets::evidenceBearings, dot(where, "bearing"));
  if (_has(entry, "originality")) {
    sym(_at(entry, "originality"), sets::evidenceOriginalities, dot(where, "originality"));
  }
  if (_has(entry, "informant")) sym(_at(entry, "informant"), sets::evidenceInformants, dot(where, "informant"));
  if (_has(entry, "directness")) sym(_at(entry, "directness"), sets::evidenceDirectnesses, dot(where, "directness"));

  if (bearing == "absent") {
    if (!_has(entry, "searched")) {
      err(cat(where, ": :bearing :absent requires :searched — an absence with no search behind it is a hunch"));
    } else if (const Value* search = _at(entry, "searched"); _refName(search)) {
      ref(search, dot(where, "searched"));
    } else {
      searched(search, dot(where, "searched"));
    }
    count("negative-evidence");
  }
  return bearing;
}

void Checker::date(const Value* value, std::string_view where) {
  const Block* block = _block(value);
  if (block == nullptr) {
    err(cat(where, ": a date must be a block"));
    return;
  }
  keys(*block, kDateKeys, where);
  count("dates");

  if (_has(block, "calendar")) {
    const std::string_view calendar = sym(_at(block, "calendar"), sets::calendars, dot(where, "calendar"));
    if ((calendar == "regnal" || calendar == "unknown") && !_has(block, "as-written")) {
      err(cat(where, ": :calendar :", calendar, " requires :as-written"));
    }
  } else {
    err(cat(where, ": :calendar is required — a date with no calendar is refused"));
  }

  std::string_view form;
  if (_has(block, "form")) {
    form = sym(_at(block, "form"), sets::dateForms, dot(where, "form"));
  } else {
    err(cat(where, ": :form is required"));
  }
  if (form == "on" || form == "in" || form == "before" || form == "after") {
    if (!_has(block, "value")) err(cat(where, ": :form :", form, " requires :value"));
  } else if (form == "between") {
    require(*block, where, kBetweenRequired);
  } else if (form == "about") {
    if (!_has(block, "value")) err(cat(where, ": :form :about requires :value"));
    if (!_has(block, "within")) {
      err(cat(where, ": :form :about requires :within — an approximate date with no tolerance has no interval"));
    }
  }

  if (_has(block, "derived-from")) {
    ref(_at(block, "derived-from"), dot(where, "derived-from"));
    count("derived-dates");
  }
}

void Checker::sensitivity(const Block& block, std::string_view where) {
  if (!_has(&block, "sensitivity")) return;
  const std::string_view value = sym(_at(&block, "sensitivity"), sets::sensitivityValues, dot(where, "sensitivity"));
  if ((value == "restricted-by-law" || value == "culturally-restricted" || value == "informant-restricted") &&
      !_has(&block, "authority")) {
    err(cat(where, ": :sensitivity :", value, " requires :authority"));
  }
  count(joined("sensitivity:", value));
}

}  // namespace pvox_gate
