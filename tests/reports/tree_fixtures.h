/*
 * Turns a few chained calls into a complete family document and reads text or blocks back out of a
 * finished report. TreeBuilder collects plain field records in two vectors; nothing is linked
 * until build(), so a family may be added before its people. The small helpers at the end pass a
 * report's value through the reader and hand on its text or content.
 */
#pragma once
// Small family trees for the report builder tests: people and families are
// added in order, and each family's partners and children get the family's id
// in their spouse-family and child-family lists.
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "reports/rd_reader.h"
#include "reports/report_engine.h"
#include "reports/report_options.h"

namespace reports_test {

// Handed to the chart builder as today's date, so a test's outcome does not depend on the day it
// runs.
inline const CalendarDate kToday{2025, 6, 1};

inline GedcomEvent event(std::optional<std::string> date, std::optional<std::string> place = std::nullopt) {
  return GedcomEvent(GedcomEvent::Fields{.date = std::move(date), .place = std::move(place)});
}

class TreeBuilder {
 public:
  // A person; `sex` "M", "F" or absent.
  TreeBuilder& person(std::string id, std::string given, std::string surname, std::optional<std::string> sex = {},
                      std::optional<GedcomEvent> birth = {}, std::optional<GedcomEvent> death = {}) {
    GedcomIndividual::Fields fields;
    fields.id = std::move(id);
    fields.givenName = std::move(given);
    fields.surname = std::move(surname);
    fields.sex = std::move(sex);
    fields.birth = std::move(birth);
    fields.death = std::move(death);
    people_.push_back(std::move(fields));
    return *this;
  }

  TreeBuilder& family(std::string id, std::optional<std::string> husband, std::optional<std::string> wife,
                      std::vector<std::string> children = {}, std::optional<GedcomEvent> marriage = {}) {
    GedcomFamily::Fields fields;
    fields.id = std::move(id);
    fields.husbandId = std::move(husband);
    fields.wifeId = std::move(wife);
    fields.childrenIds = std::move(children);
    fields.marriage = std::move(marriage);
    families_.push_back(std::move(fields));
    return *this;
  }

  // The fields of a person added before, to set notes or odd links.
  GedcomIndividual::Fields& fields(const std::string& id) {
    // The result is a reference into people_, so use it before the next person() call, which may
    // move the records.
    for (auto& fields : people_) {
      if (fields.id == id) return fields;
    }
    throw std::out_of_range(id);
  }

  GedcomDocument build() const {
    // Linking works on a copy, so build() can be called again without doubling the links.
    std::vector<GedcomIndividual::Fields> people = people_;
    // An id without a person record is skipped silently, although the family still lists it. The
    // link goes to the first record with that id, whereas the map below keeps the last, so ids
    // must be unique.
    const auto link = [&](const std::optional<std::string>& personId, const std::string& familyId, bool spouse) {
      if (!personId) return;
      for (auto& fields : people) {
        if (fields.id != *personId) continue;
        auto& ids = spouse ? fields.spouseFamilyIds : fields.childFamilyIds;
        ids.push_back(familyId);
        return;
      }
    };
    for (const auto& family : families_) {
      link(family.husbandId, family.id, true);
      // One person in both roles gets the family id once; two absent partners compare equal and
      // need no link either.
      if (family.wifeId != family.husbandId) link(family.wifeId, family.id, true);
      for (const auto& child : family.childrenIds) link(child, family.id, false);
    }
    GedcomDocument::Fields fields;
    for (auto& person : people) fields.individuals.insertOrAssign(person.id, GedcomIndividual(person));
    for (const auto& family : families_) fields.families.insertOrAssign(family.id, GedcomFamily(family));
    return GedcomDocument(std::move(fields));
  }

 private:
  std::vector<GedcomIndividual::Fields> people_;
  std::vector<GedcomFamily::Fields> families_;
};

inline std::string plainText(const RichReport& report) {
  return rd_reader::rdPlainText(rd_reader::RdDocument::of(report.value()));
}

// The content blocks after the title and subtitle paragraphs.
inline std::vector<pelvox::ValuePtr> contentOf(const RichReport& report) {
  return rd_reader::RdDocument::of(report.value()).content();
}

inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace reports_test
