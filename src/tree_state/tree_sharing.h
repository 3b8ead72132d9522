#pragma once
// Sharing a server tree: who may open it (TreeAudience), who may see each
// person (PersonAudience, PersonVisibility), the views published per audience
// level (ViewLevel), the settings of one tree (TreeSharing) and its record
// form, and the trees shared with the user (SharedTreeEntry). The shared view
// itself is in shared_view.h. Pure: the current year comes in as an argument.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "models/gedcom_individual.h"
#include "models/model_json.h"

// Who may open a tree. A small value class around the enumeration, so that
// `TreeAudience::private_` names a value and `TreeAudience::of` reads a code.
class TreeAudience {
 public:
  enum Value : std::uint8_t { private_, signedIn, public_ };

  constexpr TreeAudience(Value value = private_) : value_(value) {}
  constexpr operator Value() const { return value_; }

  int index() const { return static_cast<int>(value_); }
  // "private", "signed-in", "public".
  std::string_view code() const;

  static std::span<const TreeAudience> all();
  // The value whose code equals `code`; anything else reads as private.
  static TreeAudience of(std::string_view code);
  // The same for a JSON value: anything but a known code text is private.
  static TreeAudience of(const ModelJson& value);
  static TreeAudience of(const char* code) { return of(std::string_view(code)); }

 private:
  Value value_;
};

// Who may see one person.
class PersonAudience {
 public:
  enum Value : std::uint8_t { everyone, signedIn, shared, onlyMe };

  constexpr PersonAudience(Value value = everyone) : value_(value) {}
  constexpr operator Value() const { return value_; }

  int index() const { return static_cast<int>(value_); }
  // "everyone", "signed-in", "shared", "only-me".
  std::string_view code() const;
  // The sharing screen's menu text.
  std::string_view label() const;

  static std::span<const PersonAudience> all();
  // The value whose code equals `code`, else none.
  static std::optional<PersonAudience> of(std::string_view code);
  static std::optional<PersonAudience> of(const ModelJson& value);
  static std::optional<PersonAudience> of(const char* code) { return of(std::string_view(code)); }

 private:
  Value value_;
};

// One of the three published views of a shared tree.
class ViewLevel {
 public:
  enum Value : std::uint8_t { public_, signedIn, shared };

  constexpr ViewLevel(Value value = public_) : value_(value) {}
  constexpr operator Value() const { return value_; }

  int index() const { return static_cast<int>(value_); }
  // "public", "signed-in", "shared".
  std::string_view code() const;
  // Whether a person of that audience is shown in this view: the level's
  // index is at least the audience's (only-me people are in no view).
  bool shows(PersonAudience audience) const { return audience != PersonAudience::onlyMe && index() >= audience.index(); }

  static std::span<const ViewLevel> all();
  static std::optional<ViewLevel> of(std::string_view code);
  static std::optional<ViewLevel> of(const ModelJson& value);
  static std::optional<ViewLevel> of(const char* code) { return of(std::string_view(code)); }

 private:
  Value value_;
};

// Who sees which person: a rule for living people, one for everyone else,
// and overrides by the person's key in the tree's genealogy document.
class PersonVisibility {
 public:
  using Overrides = base::OrderedMap<std::string, PersonAudience>;

  // Arguments of `copyWith`: an absent one keeps the current value.
  struct CopyOptions {
    std::optional<PersonAudience> living{};
    std::optional<PersonAudience> others{};
    std::optional<Overrides> people{};
  };

  // The default: living people shared, others everyone, no overrides.
  PersonVisibility();
  PersonVisibility(PersonAudience living, PersonAudience others, Overrides people = {});
  // The one default value.
  static const PersonVisibility& defaults();

  PersonAudience living() const { return living_; }
  PersonAudience others() const { return others_; }
  const Overrides& people() const { return people_; }

  // The override for `key` when one is given and set; else `living` when the
  // person is living in `currentYear`, else `others`.
  PersonAudience audienceOf(const GedcomIndividual& person, const std::optional<std::string>& key,
                            int currentYear) const;
  // Not deceased, and either no birth year or born fewer than 100 years
  // before `currentYear`.
  static bool isLiving(const GedcomIndividual& person, int currentYear);

  PersonVisibility copyWith(CopyOptions options) const;

  // {"living", "others", "people": {key: code}}.
  ModelJson toJson() const;
  // Never fails: a value that is not an object gives the defaults; unknown
  // override codes are dropped; unknown rule codes fall back to the defaults.
  static PersonVisibility fromJson(const ModelJson& value);

  friend bool operator==(const PersonVisibility&, const PersonVisibility&) = default;

 private:
  PersonAudience living_;
  PersonAudience others_;
  Overrides people_;
};

// The sharing settings of one server tree, stored as one "tree_sharing" record.
class TreeSharing {
 public:
  struct Fields {
    // The "tree_sharing" record's id; none until first saved.
    std::optional<std::string> id{};
    std::string treeId{};
    std::string name{};
    std::string sharedBy{};
    TreeAudience audience{};
    // E-mail addresses, in the order added.
    std::vector<std::string> people{};
    PersonVisibility visibility{};
  };

  // Arguments of `copyWith`: an absent one keeps the current value; the tree
  // id is always kept.
  struct CopyOptions {
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<std::string> sharedBy{};
    std::optional<TreeAudience> audience{};
    std::optional<std::vector<std::string>> people{};
    std::optional<PersonVisibility> visibility{};
  };

  TreeSharing();
  explicit TreeSharing(Fields fields);
  // A new, unsaved private sharing of the tree with nobody.
  static TreeSharing unsaved(std::string treeId, std::string name);

  const Fields& fields() const { return fields_; }
  const std::optional<std::string>& id() const { return fields_.id; }
  const std::string& treeId() const { return fields_.treeId; }
  const std::string& name() const { return fields_.name; }
  const std::string& sharedBy() const { return fields_.sharedBy; }
  TreeAudience audience() const { return fields_.audience; }
  const std::vector<std::string>& people() const { return fields_.people; }
  const PersonVisibility& visibility() const { return fields_.visibility; }

  // The audience is not private, or someone is listed.
  bool isShared() const;
  // The views to publish, in order: public when the audience is public,
  // signed-in when it is not private, shared when someone is listed.
  std::vector<ViewLevel> levels() const;

  TreeSharing copyWith(CopyOptions options) const;

  // The share link: `site` without its fragment and with the single query
  // parameter shared=<id>. Throws std::logic_error when the sharing has no id.
  std::string linkFrom(std::string_view site) const;

  // The record fields, in order: treeId, name, sharedBy, audience, people
  // ([{"email"}]), visibility.
  ModelJson toFields() const;
  // The value of a record as the server sent it. Never fails on malformed
  // sharing data (see the source); throws ModelJsonException only when the
  // record is not an object or its "id" is not a text.
  static TreeSharing fromRecord(const ModelJson& record);

  friend bool operator==(const TreeSharing& a, const TreeSharing& b);

 private:
  Fields fields_;
};

// A tree shared with the signed-in user.
struct SharedTreeEntry {
  // The sharing record's id, used to open the tree.
  std::string share;
  std::string name;
  std::string sharedBy;

  friend bool operator==(const SharedTreeEntry&, const SharedTreeEntry&) = default;
};
