#pragma once
// The working object of one text-report build (internal to the report
// builders): the tree, the options and the living-person policy, the questions
// every builder asks with the privacy rules applied in one place, and the rows
// of the report's side table.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "models/gedcom_document.h"
#include "pelvox/model.h"
#include "reports/report_engine.h"
#include "reports/report_options.h"

namespace report_builders::detail {

class Context {
 public:
  Context(const GedcomDocument& document, const ReportOptions& options, const ReportPrivacy& privacy,
          std::vector<std::string> leadColumns);

  const GedcomDocument& document() const { return document_; }
  const ReportOptions& options() const { return options_; }
  const ReportPrivacy& privacy() const { return privacy_; }

  // The person with that id, or null (also for an absent id).
  const GedcomIndividual* person(const std::optional<std::string>& id) const;
  const GedcomIndividual* person(std::string_view id) const;
  // `person`, or null when that person is excluded.
  const GedcomIndividual* visible(const std::optional<std::string>& id) const;
  // The families of the person's spouse-family ids that exist, in order.
  std::vector<const GedcomFamily*> spouseFamilies(const GedcomIndividual& person) const;
  // The family's children that exist and are not excluded, in order.
  std::vector<const GedcomIndividual*> visibleChildren(const GedcomFamily& family) const;
  bool hasVisibleChildren(const GedcomIndividual& person) const;
  // The first existing family of the person's child-family ids, or null.
  const GedcomFamily* birthFamily(const GedcomIndividual& person) const;
  // The event's date (place) trimmed; nothing when the person's details are
  // hidden, the event is absent or has none (places: also when not included).
  std::optional<std::string> date(const std::optional<GedcomEvent>& event, const GedcomIndividual& person) const;
  std::optional<std::string> place(const std::optional<GedcomEvent>& event, const GedcomIndividual& person) const;
  // An "intro" paragraph of the trimmed notes when notes are included, not
  // blank and the details are not hidden; else null.
  pelvox::ValuePtr notes(const GedcomIndividual& person) const;
  // The person's "entry" paragraph under the person's anchor: the bold label,
  // then the withheld wording or the vitals after the name (or ".").
  pelvox::ValuePtr entry(const std::string& label, const GedcomIndividual& person) const;
  // One side-table row unless the person already has one.
  void row(std::vector<std::string> lead, const GedcomIndividual& person);
  ReportTable table() const;

 private:
  const GedcomDocument& document_;
  const ReportOptions& options_;
  const ReportPrivacy& privacy_;
  std::vector<std::string> leadColumns_;
  std::vector<std::vector<std::string>> rows_;
  std::unordered_set<std::string> listed_;
};

// A bold run ({"weight" 700}).
pelvox::ValuePtr boldRun(std::string text);
// A link run to a block identifier: kind :link, to, content [text].
pelvox::ValuePtr linkRun(std::string text, std::string target);
// The section of one generation: "generation-<i>", named "Generation <i>".
pelvox::ValuePtr generationSection(std::vector<pelvox::ValuePtr> blocks, int generation);

}  // namespace report_builders::detail
