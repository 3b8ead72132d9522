// The rules of the root collections :groups, :dna-tests, :dna-matches,
// :arguments and :searches, and of the root :questions list. `searched` is
// called by the run for every entry of a keyed :searches block and by the
// evidence rule for a search written inline; the run itself reports a
// :searches that is not a block.
#include "gate/pvox_gate_checker.h"

namespace pvox_gate {

namespace {

// Checks research entries against lists of allowed and required keys, then against conditions that
// tie one field to another, such as a group type that demands a record or a search method that
// demands terms. Keyed collections are walked through each(), which hands over an entry with its
// path; questions form a list and are located by position, and a single search is checked at the
// place its caller names. The symbol returned by sym() often decides which condition applies. The
// methods do not call one another, so each can be run by itself.
constexpr std::string_view kGroupKeys[] = {"type", "name", "members", "at", "when", "of-record", "assertion", "note"};
constexpr std::string_view kGroupRequired[] = {"type", "members"};
// There is no list of allowed keys for the two DNA collections here, because dna() receives it
// from its caller.
constexpr std::string_view kDnaTestRequired[] = {"tester", "type", "provider"};
constexpr std::string_view kDnaMatchRequired[] = {"between"};
// Kept apart from kDnaMatchRequired so that a missing figure gets a message that says why it is
// needed.
constexpr std::string_view kDnaMatchFigures[] = {"as-of", "by"};
constexpr std::string_view kArgumentKeys[] = {"question", "considers", "alternatives", "conflicts", "concludes",
                                              "searches", "standard",  "written",      "by",        "on"};
// Leaves :conflicts, :standard and :by optional.
constexpr std::string_view kArgumentRequired[] = {"question", "considers", "alternatives", "concludes",
                                                  "written",  "on",        "searches"};
constexpr std::string_view kSearchKeys[] = {
    "in", "extent", "method", "terms", "on", "by", "result", "would-have-missed", "note"};
// The :terms key is missing from this list because the need for it depends on :method, which
// searched() tests.
constexpr std::string_view kSearchRequired[] = {"in", "extent", "method", "on", "result", "would-have-missed"};
constexpr std::string_view kQuestionKeys[] = {"asks", "about", "state", "would-answer", "answered-by", "because"};
// Whether :answered-by or :because is needed depends on :state, so questions() tests them
// separately.
constexpr std::string_view kQuestionRequired[] = {"asks", "about", "state", "would-answer"};

// Groups whose membership is read off one record, which they must name.
bool readOffRecord(std::string_view type) {
  return type == "household" || type == "vessel-company" || type == "institution-roll" || type == "enumeration";
}

}  // namespace

void Checker::groups(const Value* value) {
  each(value, "groups", [&](const Block& group, const Path& where) {
    keys(group, kGroupKeys, where);
    require(group, where, kGroupRequired);
    // Stays empty when the group has no :type. readOffRecord() is then false, and no demand for
    // :of-record is added to the fault of the missing type.
    std::string_view type;
    if (const auto* held = _entry(&group, "type")) type = sym(held->value.get(), sets::groupTypes, where, "type");
    if (readOffRecord(type) && !_has(&group, "of-record")) err(cat(where, ": a :", type, " requires :of-record"));
    if (const auto* held = _entry(&group, "of-record")) refTo(held->value.get(), "record", where, "of-record");
    if (const auto* held = _entry(&group, "at")) refTo(held->value.get(), "place", where, "at");
    if (const auto* held = _entry(&group, "when")) date(held->value.get(), dot(where, "when"));

    const auto members = _rows(_at(&group, "members"));
    const Path membersWhere = dot(where, "members");
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (const auto* held = _entry(members[i], "who")) {
        ref(held->value.get(), membersWhere);  // the location is not needed: a bare reference is not checked
      } else {
        err(cat(index(membersWhere, i), ": :who is required"));
      }
      // Counts the row even when :who is missing, so the tally is of rows and not of resolved
      // members.
      count("group-members");
    }

    if (const auto* held = _entry(&group, "assertion")) {
      assertion(held->value.get(), dot(where, "assertion"));
    } else {
      err(cat(where, ": :assertion is required"));
    }
    count("groups");
  });
}

// One rule for both DNA collections, steered by kind: "dna-test" selects the test branch and any
// other value the match branch. The caller must pass the allowed keys that belong to the same
// kind, as nothing here compares the two.
void Checker::dna(const Value* value, Keys allowed, std::string_view kind) {
  const bool isTest = kind == "dna-test";
  // The location is the root key of the collection: the plural of the kind
  // ("dna-tests", "dna-matches").
  const std::string_view location = isTest ? "dna-tests" : "dna-matches";
  each(value, location, [&](const Block& entry, const Path& where) {
    keys(entry, allowed, where);
    if (isTest) {
      require(entry, where, kDnaTestRequired);
      // Tested apart from the required keys so that the refusal carries its own reason.
      if (!_has(&entry, "consent")) {
        err(cat(where, ": a genetic test with no :consent is refused — data about people who never agreed"));
      }
      if (const auto* held = _entry(&entry, "tester")) refTo(held->value.get(), "person", where, "tester");
      if (const auto* held = _entry(&entry, "type")) sym(held->value.get(), sets::dnaTestTypes, where, "type");
      count("dna-tests");
    } else {
      require(entry, where, kDnaMatchRequired);
      // Each figure is tested by itself, so a match lacking both gives two messages.
      for (const std::string_view figure : kDnaMatchFigures) {
        if (!_has(&entry, figure)) {
          err(cat(where, ": :", figure,
                  " is required — a figure providers recompute, recorded so it cannot be reproduced"));
        }
      }
      count("dna-matches");
    }
  });
}

// Looks at which keys are present and goes no deeper into their values.
void Checker::arguments(const Value* value) {
  each(value, "arguments", [&](const Block& argument, const Path& where) {
    keys(argument, kArgumentKeys, where);
    require(argument, where, kArgumentRequired);
    count("arguments");
  });
}

// Checks one search, not a collection. A reference must be resolved by the caller beforehand,
// since a value that is not a block is reported and left uncounted.
void Checker::searched(const Value* value, std::string_view where) {
  const Block* search = _block(value);
  if (search == nullptr) {
    err(cat(where, ": a search must be a block or a reference to one"));
    return;
  }
  keys(*search, kSearchKeys, where);
  require(*search, where, kSearchRequired);
  count("searches");
  if (const auto* held = _entry(search, "in")) refTo(held->value.get(), "source", where, "in");
  if (const auto* held = _entry(search, "method")) {
    const std::string_view method = sym(held->value.get(), sets::searchMethods, where, "method");
    // Reading page by page uses no search words, so it alone is exempt from :terms. An empty
    // method is passed over, which avoids a message that would name no method.
    if (!method.empty() && method != "page-by-page" && !_has(search, "terms")) {
      err(cat(where, ": :method :", method, " requires :terms"));
    }
  }
  if (const auto* held = _entry(search, "result")) sym(held->value.get(), sets::searchResults, where, "result");
}

void Checker::questions(const Value* value) {
  const auto* list = _list(value);
  if (list == nullptr) {
    err("questions: expected a list");
    return;
  }
  for (std::size_t i = 0; i < list->items().size(); ++i) {
    const Path where = index("questions", i);
    const Block* question = _block(list->items()[i].get());
    if (question == nullptr) {
      err(cat(where, ": expected a block"));
      // A bad row is skipped without being counted, and the rows after it are still checked under
      // their own positions.
      continue;
    }
    keys(*question, kQuestionKeys, where);
    require(*question, where, kQuestionRequired);
    if (const auto* held = _entry(question, "state")) {
      const std::string_view state = sym(held->value.get(), sets::questionStates, where, "state");
      // At most one branch can apply: an answered question needs its answer, an abandoned one its
      // reason, and any other state asks for nothing more.
      if (state == "answered" && !_has(question, "answered-by")) {
        err(cat(where, ": :state :answered requires :answered-by"));
      } else if (state == "abandoned" && !_has(question, "because")) {
        err(cat(where, ": :state :abandoned requires :because"));
      }
    }
    count("questions");
  }
}

}  // namespace pvox_gate
