// The review, merge and clipping operations of the open tree: an uncertain
// link applied by merging two records (tree_state/record_merge), another
// GEDCOM file compared with the tree and the merge adopted, and a clipping
// written as a separate genealogy document.
#include "app/open_tree/gedcom_provider.h"

#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/media_thumbnails.h"
#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "tree_state/local_files.h"
#include "tree_state/record_merge.h"

namespace {

// Whether both are the same tree value: an edit or an adoption builds new
// record maps, so shared maps mean nothing replaced the tree in between.
bool sameTree(const GedcomDocument& a, const GedcomDocument& b) {
  // The addresses of the maps are compared, not the records. The answer costs the same for a tree
  // of any size, and two trees with equal records built separately count as different.
  return &a.individuals() == &b.individuals() && &a.families() == &b.families();
}

}  // namespace

// True only when a merged tree was committed. A view-only tree, no tree at all, or a merge that
// record_merge declines leaves everything as it was and gives false.
bool GedcomProvider::applyUncertainty(const UncertaintyItem& item) {
  if (viewOnly() || !state_.document) return false;
  std::optional<GedcomDocument> merged = record_merge::applyUncertainty(*state_.document, item);
  if (!merged) return false;
  commit(std::move(*merged));
  return true;
}

std::pair<std::int64_t, std::int64_t> GedcomProvider::coverageFor(const std::vector<UncertaintyItem>& items) const {
  // The tree goes in by pointer, null standing for no open tree, so the items are still handed
  // over before the first open.
  return record_merge::coverageFor(state_.document ? &*state_.document : nullptr, items);
}

// Gives the comparison without changing the tree; adopting it is applyMerge's part. None comes
// back for no open tree, a cancelled dialog and a failure alike, and only the failure sets
// `error`.
QCoro::Task<std::optional<FileMerge>> GedcomProvider::prepareMergeFromFile() {
  if (!state_.document) co_return std::nullopt;
  try {
    const QStringList extensions{QString::fromLatin1("ged"), QString::fromLatin1("gedcom"),
                                 QString::fromLatin1("GED"), QString::fromLatin1("GEDCOM")};
    std::optional<PickedFile> picked =
        co_await services_.dialogs->pickFile(QString::fromLatin1("Compare with a GEDCOM file"), extensions);
    if (!picked) co_return std::nullopt;
    // Thrown so that an unreadable file ends in the catch below, as the same kind of error
    // sentence as a file that does not parse.
    if (!picked->bytes) throw PlainException("Could not read file content");
    const GedcomDocument incoming = GedcomService::parse(base::decodeText(*picked->bytes), picked->name);
    // The tree may have been closed while the dialog was open.
    if (!state_.document) co_return std::nullopt;
    // The tree is read again after the dialog, so edits made while it was open are part of the
    // comparison. The copy beside the plan is what applyMerge can later check the open tree
    // against.
    co_return FileMerge{TreeMergeService::compare(*state_.document, incoming), *state_.document};
  } catch (...) {
    state_.error = "Could not compare trees: " + app_errors::messageOfCurrent();
  }
  // Only a failure arrives here; the other ends return earlier and have nothing new to show.
  notify();
  co_return std::nullopt;
}

AppliedMerge GedcomProvider::applyMerge(const TreeMergePlan& plan, const TreeMergeService::Choices& choices,
                                        const TreeMergeService::CustomValues& customValues,
                                        const TreeMergeService::KeySet& excludedIds,
                                        const TreeMergeService::KeySet& historyKeys,
                                        const GedcomDocument& comparedTree) {
  // The merge is built from the plan alone and replaces the whole document. If the tree was edited
  // or replaced after the comparison, committing it would undo that work, so an empty result is
  // returned instead.
  if (viewOnly() || !state_.document || !sameTree(*state_.document, comparedTree)) return {};
  GedcomDocument merged = TreeMergeService::apply(plan, choices, customValues, excludedIds, historyKeys, services_.today);
  // Counted before the commit, which moves `merged` away. With 120 people in the compared tree and
  // 135 in the merged one, peopleAdded is 15. The counts are made signed first, so that a smaller
  // merged tree would give a negative number and not wrap round.
  const AppliedMerge result{
      .applied = true,
      .peopleAdded = static_cast<std::int64_t>(merged.individualCount()) -
                     static_cast<std::int64_t>(plan.currentDocument.individualCount()),
      .peopleMatched = static_cast<std::int64_t>(plan.matchedIds.size()),
  };
  commit(std::move(merged));
  return result;
}

// Returns the sentence to show once the file is written. An empty clipping or a failure gives none
// with `error` set; a cancelled dialog gives none without setting it.
QCoro::Task<std::optional<std::string>> GedcomProvider::exportClipping(ClippingResult clipping, ClippingRule rule,
                                                                       std::string scope, bool thumbnails) {
  // Cleared before the work so that the list holds nothing from an earlier conversion; only the
  // branch without a genealogy document fills it again.
  state_.conversionWarnings.clear();
  if (clipping.document().individuals().empty()) {
    state_.error = "The clipping is empty, so nothing was written.";
    notify();
    co_return std::nullopt;
  }
  notify();
  try {
    const std::string stem = local_files::treeStem(state_.document ? state_.document->filename() : std::nullopt);
    std::string text;
    std::string summary;
    // A tree without a genealogy document has its clipped records converted to one. Otherwise the
    // clipping is cut from the genealogy document itself, which keeps its own wording and
    // citations.
    if (!state_.pvoxTree) {
      const PvoxConversionResult converted = PvoxGenealogyService::convertDocument(
          clipping.document(), {.fileName = stem + "-clipping.ged", .scope = scope, .today = services_.today});
      text = converted.text;
      summary = converted.report.summary();
      state_.conversionWarnings = converted.report.warnings;
    } else {
      base::OrderedSet<std::string> keys;
      for (const std::string& id : clipping.keptIds()) {
        // The clipping names people by their ids in the tree, the genealogy document by its own
        // keys. An id without a key is passed over: three kept ids of which one is unknown give
        // two keys.
        if (const std::string* key = state_.pvoxTree->personKeyOfXref().find(id)) keys.insert(*key);
      }
      PvoxPictureLoader loader;
      // Without a folder for the tree the loader stays as constructed, since there is no place
      // beside the tree to read pictures from.
      if (auto folder = gedcomDirectory()) loader = pictureReaderBesideTree(*folder);
      PvoxClipEffects effects{.today = services_.today};
      effects.makeThumbnail = [](std::string_view bytes, int maxEdge, int quality) -> std::optional<PvoxThumbnail> {
        auto thumbnail = media_thumbnails::makeThumbnail(bytes, maxEdge, quality);
        if (!thumbnail) return std::nullopt;
        return PvoxThumbnail{std::move(thumbnail->bytes), std::move(thumbnail->mediaType)};
      };
      const PvoxClipResult result = PvoxGenealogyReader::clip(*state_.pvoxTree, keys, loader,
                                                              TreeClipping::documentRule(*state_.pvoxTree, rule), scope,
                                                              thumbnails, effects);
      text = result.text();
      summary = result.summary();
    }
    // The text is complete by now, so a conversion that fails never gets as far as asking for a
    // place to save.
    const QString proposed = QString::fromStdString(stem + "-clipping.pvox");
    // A clipping never replaces the open tree's own file, nor a file its
    // appended ".pvox" names, unasked.
    QCoro::Task<std::optional<file_dialogs::SavePath>> asking =
        file_dialogs::askSavePath(*services_.dialogs, QString::fromLatin1("Export clipping as Pelvox genealogy"),
                                  proposed, "pvox", state_.filePath);
    const std::optional<file_dialogs::SavePath> target = co_await std::move(asking);
    if (!target) {
      // Cancelling is no error, but the warnings may have changed since the last notify and the
      // screens still have to hear of them.
      notify();
      co_return std::nullopt;
    }
    data_files::writeFileAtomically(target->path, text);
    notify();
    co_return "Clipping written — " + summary;
  } catch (...) {
    state_.error = documentWriteFailure("clipping", "Failed to write the clipping: ");
  }
  notify();
  co_return std::nullopt;
}

std::string GedcomProvider::clippingNote() const {
  // The same test that chooses the branch in exportClipping, so the note describes the way the
  // clipping will really be made. Change the two together.
  if (!state_.pvoxTree) {
    return "The chosen people are carried over with their events, and with the sources and notes the file cites. "
           "Links to people left out are cut at the edge. The original file is untouched.";
  }
  return "The chosen people are carried over as this genealogy document writes them, together with everything "
         "they cite — personas, events, records, sources, places and arguments. A link to somebody left out is "
         "kept, naming a person the clipping does not hold, and the clipping records the rule it was cut by. The "
         "original document is untouched.";
}
