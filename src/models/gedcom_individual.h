#pragma once
// One person of the family-tree model. Immutable; copies share their data.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/counted_ref.h"
#include "models/carried_lines.h"
#include "models/field_change.h"
#include "models/gedcom_event.h"
#include "models/gedcom_media.h"
#include "models/model_json.h"
#include "models/record_source.h"

class GedcomIndividual {
 public:
  struct Fields {
    // Cross-reference id, such as "@I12@".
    std::string id{};
    // Empty when unknown, never absent.
    std::string givenName{};
    std::string surname{};
    // "M", "F" or "U" as read; absent when not stated.
    std::optional<std::string> sex{};
    std::optional<GedcomEvent> birth{};
    std::optional<GedcomEvent> death{};
    std::vector<std::string> spouseFamilyIds{};
    std::vector<std::string> childFamilyIds{};
    // Lines separated by a line feed.
    std::optional<std::string> notes{};
    std::optional<std::string> changeDate{};
    std::vector<std::string> changeNotes{};
    // In display order; a primary entry stands first.
    std::vector<GedcomMedia> media{};
    // The GEDCOM NAME value exactly as read; written instead of the name parts.
    std::optional<std::string> nameValue{};
    std::vector<std::string> nameExtraLines{};
    std::vector<std::string> extraLines{};
    // Lines under the first NOTE other than its continuations, carried while
    // `notes` is unchanged.
    CarriedLines noteLines{};
    // Lines under the first NAME's GIVN and SURN, carried while `givenName`
    // and `surname` are unchanged.
    CarriedLines givenNameLines{};
    CarriedLines surnameLines{};
    // Lines under the change record's DATE (its TIME), carried while
    // `changeDate` is unchanged.
    CarriedLines changeDateLines{};
    // The record's text in the file it was read from; kept by edited copies,
    // so that a save leaves what was not edited as it stood.
    RecordSource source{};
  };

  // Arguments of `copyWith`: an absent argument keeps the current value; the
  // fields a form can empty (sex, birth, death, notes) take keep, clear or set.
  struct CopyOptions {
    std::optional<std::string> id{};
    std::optional<std::string> givenName{};
    std::optional<std::string> surname{};
    FieldChange<std::string> sex{};
    FieldChange<GedcomEvent> birth{};
    FieldChange<GedcomEvent> death{};
    std::optional<std::vector<std::string>> spouseFamilyIds{};
    std::optional<std::vector<std::string>> childFamilyIds{};
    FieldChange<std::string> notes{};
    std::optional<std::string> changeDate{};
    std::optional<std::vector<std::string>> changeNotes{};
    std::optional<std::vector<GedcomMedia>> media{};
    std::optional<std::vector<std::string>> extraLines{};
    // Drops `nameValue`, so that the writer builds the NAME value from the parts.
    bool clearNameValue = false;
  };

  GedcomIndividual();
  explicit GedcomIndividual(Fields fields);
  // A person as the GEDCOM reader read it from `fields.source`: until it is
  // changed (any person built from `Fields` is a changed one), the writer
  // gives back that text.
  static GedcomIndividual asRead(Fields fields);
  GedcomIndividual(const GedcomIndividual& other) noexcept = default;
  GedcomIndividual(GedcomIndividual&& other) noexcept = default;
  GedcomIndividual& operator=(const GedcomIndividual& other) noexcept = default;
  GedcomIndividual& operator=(GedcomIndividual&& other) noexcept = default;
  ~GedcomIndividual() = default;

  // A copy of the fields, for building a changed person.
  Fields fields() const;
  const std::string& id() const { return d_->id; }
  const std::string& givenName() const { return d_->givenName; }
  const std::string& surname() const { return d_->surname; }
  const std::optional<std::string>& sex() const;
  const std::optional<GedcomEvent>& birth() const { return d_->birth; }
  const std::optional<GedcomEvent>& death() const { return d_->death ? *d_->death : noEvent(); }
  const std::vector<std::string>& spouseFamilyIds() const { return d_->spouseFamilyIds; }
  const std::vector<std::string>& childFamilyIds() const { return d_->childFamilyIds; }
  const std::optional<std::string>& notes() const { return rest().notes; }
  const std::optional<std::string>& changeDate() const { return d_->changeDate; }
  const std::vector<std::string>& changeNotes() const { return rest().changeNotes; }
  const std::vector<GedcomMedia>& media() const { return rest().media; }
  const std::optional<std::string>& nameValue() const { return d_->nameValue; }
  const std::vector<std::string>& nameExtraLines() const { return rest().nameExtraLines; }
  const std::vector<std::string>& extraLines() const { return rest().extraLines; }
  const CarriedLines& noteLines() const { return rest().noteLines; }
  const CarriedLines& givenNameLines() const { return rest().givenNameLines; }
  const CarriedLines& surnameLines() const { return rest().surnameLines; }
  const CarriedLines& changeDateLines() const { return rest().changeDateLines; }
  const RecordSource& source() const { return d_->source; }
  // Whether this is the person the reader read from `source`, unchanged.
  bool unchangedSinceRead() const { return d_->asRead; }

  GedcomIndividual copyWith(CopyOptions options) const;

  // Given name and surname joined by a blank (empty ones left out);
  // "[Unknown]" when both are empty.
  std::string fullName() const;
  // "SURNAME, Given", "SURNAME", "Given" or the empty text.
  std::string sortName() const;
  // First characters of given name and surname, upper-cased; "?" when both
  // names are empty.
  std::string initials() const;
  // The first standalone four-digit group of the event's date text.
  std::optional<int> birthYear() const;
  std::optional<int> deathYear() const;
  // A death event with a non-empty date or place, or without either whose
  // line says "Y" ("1 DEAT Y").
  bool isDeceased() const;
  // "1900 – 1980", "b. 1900", "d. 1950", "d. (date unknown)" or empty.
  std::string lifespan() const;
  // The NAME value built from the parts: "Given /Surname/", "/Surname/",
  // "Given //" or "/Unknown/".
  std::string gedcomName() const;
  // The stored NAME value with the given name and surname changed to these,
  // each part that did not change keeping its spelling there: a new surname
  // replaces the part between the first two slashes, a new given name the
  // text before it (or, when only blanks stand before it, the text after it
  // when that was the given name); a suffix after the surname stays. Absent
  // without a stored value, or when a name holds a slash or the value has
  // no slashed part to put a new surname in (the writer then builds the
  // value from the parts).
  std::optional<std::string> nameValueFor(std::string_view givenName, std::string_view surname) const;

  // JSON form without the id (model_json.cpp).
  ModelJson toJson() const;
  // A person from its JSON form and the id under "gedcomId", which must be a
  // text. Throws ModelJsonException on a value of the wrong type.
  static GedcomIndividual fromServerData(const ModelJson& object);

 private:
  GedcomIndividual(Fields fields, bool asRead);

  // What many people do not have, held apart; absent when all of it is
  // empty, so that a person of a large tree takes little room.
  struct Rest {
    // A sex other than absent, "M", "F" or "U".
    std::optional<std::string> sex;
    std::optional<std::string> notes;
    std::vector<std::string> changeNotes;
    std::vector<GedcomMedia> media;
    std::vector<std::string> nameExtraLines;
    std::vector<std::string> extraLines;
    CarriedLines noteLines;
    CarriedLines givenNameLines;
    CarriedLines surnameLines;
    CarriedLines changeDateLines;
  };
  // A person's data with its own reference count, so that a person is one
  // pointer and its data one allocation. A death and an uncommon sex value
  // are held apart, since many people have neither.
  struct Data {
    mutable std::atomic<std::uint32_t> refs{1};
    // Absent, "M", "F", "U" or another value, held in `rest` (sexCode in
    // gedcom_individual.cpp).
    std::uint8_t sex = 0;
    std::string id;
    std::string givenName;
    std::string surname;
    std::optional<GedcomEvent> birth;
    std::vector<std::string> spouseFamilyIds;
    std::vector<std::string> childFamilyIds;
    std::optional<std::string> changeDate;
    std::optional<std::string> nameValue;
    std::unique_ptr<const std::optional<GedcomEvent>> death;
    std::unique_ptr<const Rest> rest;
    RecordSource source;
    bool asRead = false;
  };
  static const Rest& noRest();
  static const std::optional<GedcomEvent>& noEvent();
  const Rest& rest() const { return d_->rest ? *d_->rest : noRest(); }

  base::CountedRef<Data> d_;
};
