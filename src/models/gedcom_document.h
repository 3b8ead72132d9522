#pragma once
// The whole family tree: individuals and families keyed by their
// cross-reference ids, the id counters, and the raw GEDCOM lines the model
// keeps without interpreting them. Immutable: every change builds a new
// document that shares all it does not change.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_family.h"
#include "models/gedcom_individual.h"
#include "models/gedcom_links.h"

class GedcomDocument {
 public:
  // One level-0 record of the file a tree was read from: the header, an
  // individual or family (by id), or a record the model keeps raw (the next
  // of `passthroughRecords`).
  struct RecordPlace {
    enum class Kind : std::uint8_t { header, individual, family, passthrough };
    Kind kind = Kind::passthrough;
    std::string id{};
  };

  // How the file a tree was read from was laid out, so that a save writes
  // it back the same way. The default is the form of a new file.
  struct FileForm {
    // The file began with a byte-order mark (UTF-8 or UTF-16).
    bool byteOrderMark = false;
    // The end of the file's first line: "\n", "\r\n" or "\r".
    std::string lineEnd = "\n";
    // The file's records in order; empty for the writer's own order.
    std::vector<RecordPlace> records{};
  };

  // Both maps iterate in the order keys were first inserted.
  using IndividualMap = base::SharedOrderedMap<std::string, GedcomIndividual>;
  using FamilyMap = base::SharedOrderedMap<std::string, GedcomFamily>;

  struct Fields {
    // The tree's name; absent for a new tree.
    std::optional<std::string> filename{};
    IndividualMap individuals{};
    FamilyMap families{};
    std::int64_t nextIndiNum = 1;
    std::int64_t nextFamNum = 1;
    // Raw lines of the HEAD record, "0 HEAD" first; empty without a stored header.
    std::vector<std::string> headerLines{};
    // Raw lines of each level-0 record the model does not interpret.
    std::vector<std::vector<std::string>> passthroughRecords{};
    FileForm fileForm{};
  };

  // The empty document.
  GedcomDocument();
  explicit GedcomDocument(Fields fields);

  static GedcomDocument empty();

  const std::optional<std::string>& filename() const { return filename_; }
  const IndividualMap& individuals() const { return *individuals_; }
  const FamilyMap& families() const { return *families_; }
  std::int64_t nextIndiNum() const { return nextIndiNum_; }
  std::int64_t nextFamNum() const { return nextFamNum_; }
  const std::vector<std::string>& headerLines() const { return *headerLines_; }
  const std::vector<std::vector<std::string>>& passthroughRecords() const { return *passthroughRecords_; }
  const FileForm& fileForm() const { return *fileForm_; }

  // Stores the individual under its id (an existing id keeps its place) and
  // raises `nextIndiNum` past the number of an "@I<digits>@" id.
  GedcomDocument withIndividual(const GedcomIndividual& individual) const;
  // The same for a family, "@F<digits>@" and `nextFamNum`.
  GedcomDocument withFamily(const GedcomFamily& family) const;
  // Without that individual; no family is touched and the counters stay.
  GedcomDocument withoutIndividual(std::string_view id) const;
  // Without that family; no individual is touched and the counters stay.
  GedcomDocument withoutFamily(std::string_view id) const;
  // With that file name; everything else shared.
  GedcomDocument copyWith(std::optional<std::string> filename) const;
  // With the whole map of individuals (or of families) replaced and the
  // matching counter set; everything else shared. For edits that change
  // several records at once and copy each map once.
  GedcomDocument withIndividuals(IndividualMap individuals, std::int64_t nextIndiNum) const;
  GedcomDocument withFamilies(FamilyMap families, std::int64_t nextFamNum) const;

  // The links between people and families as positions in the two maps,
  // built on the first call and shared by the copies that keep both maps.
  // Safe to call from several threads.
  const GedcomLinks& links() const;

  // All individuals ordered by `sortName`, compared by UTF-16 code units.
  std::vector<GedcomIndividual> sortedIndividuals() const;
  std::size_t individualCount() const { return individuals_->size(); }

 private:
  std::optional<std::string> filename_;
  std::shared_ptr<const IndividualMap> individuals_;
  std::shared_ptr<const FamilyMap> families_;
  std::int64_t nextIndiNum_ = 1;
  std::int64_t nextFamNum_ = 1;
  std::shared_ptr<const std::vector<std::string>> headerLines_;
  std::shared_ptr<const std::vector<std::vector<std::string>>> passthroughRecords_;
  std::shared_ptr<const FileForm> fileForm_;
  // Built at most once for these two maps; a document with another map gets a
  // new, empty slot.
  struct LinkSlot;
  std::shared_ptr<LinkSlot> links_;
};

namespace gedcom_document {

// The counter after storing a record with `id`: when the id holds `prefix`
// ("@I" or "@F"), ASCII digits and "@" (first such place), and that number is
// at least `current`, the number plus one; otherwise `current`. A number too
// large to read leaves the counter as it is, and the largest readable number
// saturates rather than overflowing.
std::int64_t raisedCounter(std::string_view id, std::string_view prefix, std::int64_t current);

}  // namespace gedcom_document
