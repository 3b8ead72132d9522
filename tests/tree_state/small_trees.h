/*
 * Builds GEDCOM documents from short lists of people and families, so a test names just the values
 * it needs. tree turns each entry into a model record, with individual and event filling in a
 * person, and stores it under its id; ids reads the ids back from a list of records for comparing.
 */
#pragma once
// Small trees built in code for the workspace's list and pick tests.
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"

namespace small_trees {

struct Person {
  std::string id;
  std::string given;
  std::string surname;
  // The empty initializers let a test stop after the surname: what it leaves out becomes an unset
  // optional.
  std::optional<std::string> birthDate{};
  std::optional<std::string> birthPlace{};
  std::optional<std::string> deathPlace{};
  std::optional<std::string> sex{};
};

struct Family {
  std::string id;
  std::optional<std::string> husband{};
  std::optional<std::string> wife{};
  std::vector<std::string> children{};
  std::optional<GedcomEvent> marriage{};
};

inline std::optional<GedcomEvent> event(const std::optional<std::string>& date, const std::optional<std::string>& place) {
  // With neither a date nor a place there is no event at all; an empty GedcomEvent would say that
  // the birth or death is on record.
  if (!date && !place) return std::nullopt;
  return GedcomEvent(GedcomEvent::Fields{.date = date, .place = place});
}

inline GedcomIndividual individual(const Person& p) {
  return GedcomIndividual(GedcomIndividual::Fields{.id = p.id,
                                                   .givenName = p.given,
                                                   .surname = p.surname,
                                                   .sex = p.sex,
                                                   .birth = event(p.birthDate, p.birthPlace),
                                                   .death = event(std::nullopt, p.deathPlace)});
}

inline GedcomDocument tree(const std::vector<Person>& people, const std::vector<Family>& families = {}) {
  GedcomDocument::Fields fields;
  for (const Person& p : people) fields.individuals.insertOrAssign(p.id, individual(p));
  for (const Family& f : families) {
    // The links stand on the family alone: individual sets none on the people.
    fields.families.insertOrAssign(f.id, GedcomFamily(GedcomFamily::Fields{.id = f.id,
                                                                           .husbandId = f.husband,
                                                                           .wifeId = f.wife,
                                                                           .childrenIds = f.children,
                                                                           .marriage = f.marriage}));
  }
  return GedcomDocument(std::move(fields));
}

template <typename Record>
std::vector<std::string> ids(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const Record& r : records) out.push_back(r.id());
  return out;
}

}  // namespace small_trees
