#pragma once
// Genealogy documents (@vocab/genealogy/v0) as family trees: the load projects
// a parsed document onto a `GedcomDocument` and keeps the document whole beside
// it (`PvoxTree`); the write puts the edited tree back into that same document;
// the export support counts what a GEDCOM export cannot carry and lists the
// pictures the document carries inside it.
//
// Everything here is pure and synchronous: texts and values in, texts and
// values out. The tolerant value accessors that every reader and writer of
// these documents shares live in the library-internal header
// pvox_genealogy_access.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.h"
#include "models/gedcom_document.h"
#include "models/gedcom_media.h"
#include "pelvox/model.h"
#include "gedcom/gedcom_service.h"
#include "gate/pvox_gate.h"
#include "documents/pvox_integrity.h"

// What a loaded document holds that the tree does not show, and the gate's
// verdict on it. Immutable once the load has built it.
class PvoxLoadReport {
 public:
  // Label to count, in the order the load entered the labels; only counts of
  // at least 1 are present.
  using NotShown = base::OrderedMap<std::string, std::int64_t>;

  // Nothing not shown and a conforming gate result without counts.
  PvoxLoadReport();
  PvoxLoadReport(NotShown notShown, PvoxGateResult gate);

  const NotShown& notShown() const { return notShown_; }
  const PvoxGateResult& gate() const { return gate_; }

  // "This document also holds 2 personas, 5 other events, which Veldra keeps
  // and does not display."; nothing when `notShown` is empty.
  std::optional<std::string> notShownSentence() const;
  // "This document does not conform to the genealogy vocabulary: 3 violations. …";
  // nothing when the gate result conforms.
  std::optional<std::string> gateSentence() const;

 private:
  NotShown notShown_;
  PvoxGateResult gate_;
};

// A loaded genealogy document and its projection, with the bookkeeping the
// write needs to put edits back without losing what the tree does not show.
// Made by `PvoxGenealogyReader::load` and never changed afterwards; copies
// share the document's values.
class PvoxTree {
 public:
  // A parent link as one family shows it: the family's id and the ids of
  // the parent and the child.
  struct FamilyLink {
    std::string family;
    std::string parentId;
    std::string childId;
  };

  struct Fields {
    // The parsed document, header and body, exactly as read.
    pelvox::PelvoxDocument document{};
    // The last identifier annotation on the genealogy body value, else the
    // header's label, else "".
    std::string identifier{};
    // The projected tree.
    GedcomDocument gedcom{};
    // Individual id (such as "@ANNA@") to the person's key in `persons`.
    base::OrderedMap<std::string, std::string> personKeyOfXref{};
    // Person key to the persona keys it unifies, in `unifies` → `of` order,
    // repeats kept; every person has an entry.
    base::OrderedMap<std::string, std::vector<std::string>> personasOfPerson{};
    PvoxLoadReport report{};
    // "<parent key>|<child key>" for every parent-child link the families show.
    base::OrderedSet<std::string> carriedParentLinks{};
    // "<from>|<to>" and "<to>|<from>" of every spouse-of relation between two
    // defined persons.
    base::OrderedSet<std::string> carriedSpousePairs{};
    // The ids of all projected families.
    base::OrderedSet<std::string> familyXrefs{};
    // Family id to the position in `relations` of its first spouse-of
    // relation; families made only from parent relations have no entry.
    base::OrderedMap<std::string, std::int64_t> unionOfFamily{};
    // Family id to the key, in `events`, of the marriage event used as its marriage.
    base::OrderedMap<std::string, std::string> marriageEventOfFamily{};
    // The parent-of relations between a parent and a child that several
    // relations link (a child shown in a family of each): the position of
    // each in `relations`, to the family it was shown in.
    base::OrderedMap<std::int64_t, FamilyLink> familyOfRepeatedLink{};
    // The SHA-256 (32 bytes) of the loaded text's UTF-8 bytes.
    std::string sourceDigest{};
  };

  PvoxTree() = default;
  explicit PvoxTree(Fields fields);

  const Fields& fields() const { return *d_; }
  const pelvox::PelvoxDocument& document() const { return d_->document; }
  const std::string& identifier() const { return d_->identifier; }
  const GedcomDocument& gedcom() const { return d_->gedcom; }
  const base::OrderedMap<std::string, std::string>& personKeyOfXref() const { return d_->personKeyOfXref; }
  const base::OrderedMap<std::string, std::vector<std::string>>& personasOfPerson() const {
    return d_->personasOfPerson;
  }
  const PvoxLoadReport& report() const { return d_->report; }
  const base::OrderedSet<std::string>& carriedParentLinks() const { return d_->carriedParentLinks; }
  const base::OrderedSet<std::string>& carriedSpousePairs() const { return d_->carriedSpousePairs; }
  const base::OrderedSet<std::string>& familyXrefs() const { return d_->familyXrefs; }
  const base::OrderedMap<std::string, std::int64_t>& unionOfFamily() const { return d_->unionOfFamily; }
  const base::OrderedMap<std::string, std::string>& marriageEventOfFamily() const { return d_->marriageEventOfFamily; }
  const base::OrderedMap<std::int64_t, FamilyLink>& familyOfRepeatedLink() const { return d_->familyOfRepeatedLink; }
  const std::string& sourceDigest() const { return d_->sourceDigest; }

  // The violations the document had when it was loaded, in the gate's order.
  base::OrderedSet<std::string> inheritedViolations() const;

 private:
  std::shared_ptr<const Fields> d_ = std::make_shared<const Fields>();
};

// The effects a write depends on, injected so that tests can fix them. An
// empty function means the system's own: the local date, a random version-4
// UUID, and the converter's date translation.
struct PvoxWriteEffects {
  // Today's local date; read once per write.
  GedcomService::TodayFunction today{};
  // A fresh version-4 UUID in its canonical 36-character lower-case form.
  std::function<std::string()> uuid4{};
  // The body of a genealogy date block for a GEDCOM date text and a tolerance
  // in whole years, or nothing for a blank text.
  std::function<std::optional<std::string>(std::string_view dateText, std::int64_t withinYears)> dateBlockBody{};
};

// A clipping of a genealogy document: the document text and what it holds.
class PvoxClipResult {
 public:
  // Section name to entries written, for the sections other than persons and
  // events that received entries, in the order they first received one.
  using SectionCounts = base::OrderedMap<std::string, std::int64_t>;

  PvoxClipResult(std::string text, std::int64_t personCount, std::int64_t eventCount, std::int64_t relationCount,
                 SectionCounts sectionCounts, std::int64_t outsideCount);

  const std::string& text() const { return text_; }
  std::int64_t personCount() const { return personCount_; }
  std::int64_t eventCount() const { return eventCount_; }
  std::int64_t relationCount() const { return relationCount_; }
  const SectionCounts& sectionCounts() const { return sectionCounts_; }
  // People named by kept entries but outside the cut.
  std::int64_t outsideCount() const { return outsideCount_; }

  // "3 people, 2 relations, 4 events, 3 personas, 1 sources, 1 person named outside the cut".
  std::string summary() const;

 private:
  std::string text_;
  std::int64_t personCount_;
  std::int64_t eventCount_;
  std::int64_t relationCount_;
  SectionCounts sectionCounts_;
  std::int64_t outsideCount_;
};

// How a clipping was cut, as the clipping document records it. The tree tools
// make it from their clipping rule (`TreeClipping::documentRule`).
struct PvoxClipRule {
  // Person ids of the model (such as "@I12@") the clipping is measured from, in order.
  std::vector<std::string> seeds{};
  // Generations up and down: 0 none, -1 all, n > 0 at most n.
  std::int64_t ancestors = 0;
  std::int64_t descendants = 0;
  bool siblings = false;
  bool spouses = false;
  // The rule in words, such as "1 generation of ancestors, all descendants".
  std::string description{};
  // The person keys of the document that the rule alone reaches.
  std::vector<std::string> reach{};
};

// A small rendition of a picture.
struct PvoxThumbnail {
  std::string bytes{};
  std::string mediaType{};
};

// The effects a clipping depends on, injected so that tests can fix them.
struct PvoxClipEffects {
  // Today's local date; empty means the system clock.
  GedcomService::TodayFunction today{};
  // A rendition of picture bytes whose longer edge is at most `maxEdge`
  // pixels, encoded at that JPEG quality; nothing for bytes that do not
  // decode. Empty: no thumbnail can be made, so pictures travel whole.
  std::function<std::optional<PvoxThumbnail>(std::string_view bytes, int maxEdge, int quality)> makeThumbnail{};
};

// The bytes of a picture file named by a media entry's file text, or nothing.
using PvoxPictureLoader = std::function<std::optional<std::string>(std::string_view file)>;

class PvoxGenealogyReader {
 public:
  PvoxGenealogyReader() = delete;

  // Parses `text`, projects its genealogy body onto a family tree named
  // `filename`, runs the vocabulary gate and counts what the tree does not
  // show. Throws `pelvox::PelvoxException` for text that is not Pelvox and
  // `pelvox::FormatError` for a document that is not a genealogy document
  // ("not a genealogy document: no body", "…: the body is not a block",
  // "…: it has no :persons"). Nothing else fails.
  static PvoxTree load(std::string_view text, std::optional<std::string> filename = std::nullopt);

  // The whole document with `doc`'s edits written back, as canonical text
  // ending with a newline. With `gate` on, throws `PvoxDataLossException` for
  // a write that drops carried data and `PvoxGateException` for one that adds
  // violations the loaded document did not have.
  static std::string write(const PvoxTree& tree, const GedcomDocument& doc, bool gate = true);
  // The same with the date, UUID source and date translation given.
  static std::string write(const PvoxTree& tree, const GedcomDocument& doc, bool gate, const PvoxWriteEffects& effects);
  // The same write as a document (the loaded header and the new body) instead
  // of its text, with the same refusals and the same check that the text
  // reads back. The body shares every value the edits leave alone with the
  // loaded document, so comparing it with the loaded body, or with another
  // write from the same tree, costs in proportion to the edits. Equal to the
  // body of `write`'s text read back.
  static pelvox::PelvoxDocument writeDocument(const PvoxTree& tree, const GedcomDocument& doc, bool gate = true);
  static pelvox::PelvoxDocument writeDocument(const PvoxTree& tree, const GedcomDocument& doc, bool gate,
                                              const PvoxWriteEffects& effects);

  // Count key to count of what the document holds that a GEDCOM export cannot
  // carry; an absent key counts 0. Never fails.
  static base::OrderedMap<std::string, std::int64_t> exportLosses(const PvoxTree& tree);

  // Export path to bytes of every picture the document carries inside it (no
  // renditions), in the order of its `media` block. Never fails.
  static base::OrderedMap<std::string, SharedBytes> carriedMediaFiles(const PvoxTree& tree);

  // The clipping of the loaded document around the selected person keys and
  // the rule's seeds: the kept persons with everything kept entries refer to,
  // relabelled as a clipping of the source, with `scope` as its scope
  // (pvox_genealogy_clip.cpp). With `thumbnails`, each kept person's first
  // picture gets a rendition and pictures with a file lose their carried
  // bytes. `loader` (may be empty) reads pictures that carry no bytes. Throws
  // `PvoxGateException` when the clipping would have violations the loaded
  // document did not have.
  static PvoxClipResult clip(const PvoxTree& tree, const base::OrderedSet<std::string>& selected,
                             const PvoxPictureLoader& loader, const PvoxClipRule& rule, std::string_view scope,
                             bool thumbnails, const PvoxClipEffects& effects = {});
};
