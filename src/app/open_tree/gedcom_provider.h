#pragma once
// The open family tree: the application-wide state object that holds the one
// tree the user works on, where it came from and where it goes when saved.
// It is the only writer of the tree; screens read its fields, call its
// operations and rebuild on `changed()`. The rules that need no Qt (edits,
// recent files, file names) live in tree_state/ and are called from here.
//
// Error convention: a failing user operation catches every failure, keeps a
// fixed prefix naming what failed and the failure's printable text in
// `error`, notifies and returns false or none. A cancelled dialog is no
// failure: false or none, `error` untouched.
#include <QObject>
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/open_tree/open_tree_state.h"
#include "app/server/sharing_service.h"
#include "app/server/tree_meta.h"
#include "documents/pvox_genealogy_reader.h"
#include "gedcom/gedcom_service.h"
#include "models/gedcom_document.h"
#include "models/uncertainty.h"
#include "tools/tree_clipping.h"
#include "tools/tree_merge_service.h"
#include "tree_state/document_merge.h"
#include "tree_state/mru_entry.h"
#include "tree_state/tree_edits.h"

class FileDialogs;
class MediaStorage;
class Preferences;
class ServerTree;
class StateError;
class SyncTimers;

// A converted GEDCOM tree: the document text and the one-line summary of
// what the conversion wrote.
struct ConvertedDocument {
  std::string text;
  std::string summary;
  // What the conversion could not carry or had to guess, in words.
  std::vector<std::string> warnings{};
};

// Reads the bytes a picture reference names (for the converter and the
// clipping writer); none when there are none to give.
using PictureReader = std::function<std::optional<std::string>(std::string_view reference)>;

// The GEDCOM-to-document conversion of a tree: the tree, the picture reader
// beside it (only when it has a folder) and whether to carry the pictures.
using ConvertDocumentFunction =
    std::function<ConvertedDocument(const GedcomDocument& tree, const std::optional<PictureReader>& readPicture,
                                    bool carryPictures)>;

// A copy merge ready for the conflict screen: the merge, the file name of
// their copy, and the open tree the merge was made from (its mine).
// `adoptMergedCopy` takes the tree back and refuses once it is stale.
struct CopyMerge {
  DocumentMerge merge;
  std::string theirName;
  GedcomDocument comparedTree;
};

// A file compared with the open tree: the plan, and the open tree it was
// compared with (the plan's `currentDocument` is a normalised rebuild, not
// that tree). `applyMerge` takes the tree back and refuses once it is stale.
struct FileMerge {
  TreeMergePlan plan;
  GedcomDocument comparedTree;
};

// What `GedcomProvider::applyMerge` did: whether the merged tree was adopted,
// and the incoming people it added and matched with people of the tree.
struct AppliedMerge {
  bool applied = false;
  std::int64_t peopleAdded = 0;
  std::int64_t peopleMatched = 0;
};

class GedcomProvider : public QObject {
  Q_OBJECT

 public:
  struct Services {
    Preferences* preferences = nullptr;
    FileDialogs* dialogs = nullptr;
    // The GEDCOM-to-document conversion; when none is given, the converter
    // (PvoxGenealogyService::convertDocument).
    ConvertDocumentFunction convertDocument{};
    // The pause after a pick that lets a progress indicator paint (100 ms).
    std::chrono::milliseconds pauseAfterPick{100};
    // Dates the GEDCOM writer and the loss manifest need (empty: the local date).
    GedcomService::TodayFunction today{};
    // The timers of a server tree's background work (none: the event loop's).
    SyncTimers* timers = nullptr;
    // Where edits of a server tree that could not reach the server are kept
    // (empty: "Unsent changes" in the application's data folder).
    std::string unsentEditsFolder{};
  };

  explicit GedcomProvider(Services services, QObject* parent = nullptr);
  ~GedcomProvider() override;

  // Fields the screens read.
  const std::optional<GedcomDocument>& document() const { return state_.document; }
  const std::optional<std::string>& error() const { return state_.error; }
  bool unsaved() const { return state_.unsaved; }
  const std::optional<std::string>& filePath() const { return state_.filePath; }
  const std::optional<std::string>& meId() const { return state_.meId; }
  const std::optional<PvoxTree>& pvoxTree() const { return state_.pvoxTree; }
  std::optional<std::string> remoteTreeId() const;
  const std::optional<OpenedSharedTree>& sharedView() const { return state_.sharedView; }
  std::int64_t picturesWritten() const { return picturesWritten_; }
  std::int64_t picturesSkipped() const { return picturesSkipped_; }
  // Pictures beside the tree copied into the new folder by the last save into another folder.
  std::int64_t picturesCopied() const { return picturesCopied_; }
  const std::optional<std::string>& lossManifestPath() const { return lossManifestPath_; }
  // The warnings of the last conversion to a genealogy document (an export,
  // a clipping export, an import into a server tree), for the screen that
  // started it to show; empty when it left none.
  const std::vector<std::string>& conversionWarnings() const { return state_.conversionWarnings; }
  void clearConversionWarnings() { state_.conversionWarnings.clear(); }
  std::int64_t editGeneration() const;
  // How many trees have been opened or created so far (edits do not count).
  std::uint64_t openings() const { return state_.openings; }
  // The open tree is being stored on the server (`importCurrentToServer`):
  // edits are held off until that ends.
  bool importing() const { return state_.importing; }
  // A local open, save or export is under way, from its start (its dialog
  // included) to its end; another of them is refused meanwhile (false or
  // none, without a dialog and without an error).
  bool busy() const { return busy_; }
  // What the long part of that work is doing, for a busy indicator
  // ("Opening family.ged…"); none while no such work runs. Notifies when it
  // starts and when it ends.
  const std::optional<std::string>& progress() const { return progress_; }

  // Where a save writes. `ownFile`: the tree's own Save, in place into the
  // file it was opened from or last saved to when that file is of the format
  // written (a new tree, a server tree or a tree of the other format asks);
  // `askForName`: the save dialog always asks ("Save as…", exports).
  enum class SaveTarget { ownFile, askForName };

  // Opening and saving local files. Reading, parsing, converting and writing
  // run on a worker thread; the window keeps painting.
  QCoro::Task<bool> loadFromFile(std::function<void(const std::string&)> onPicked = {});
  QCoro::Task<bool> loadFromPath(std::string path);
  void createNew();
  // Writes the tree as GEDCOM: for a tree that is not document-backed this is
  // its own save (it then points at the written file); for a document-backed
  // tree an export beside which the loss manifest goes (the tree stays on its
  // document). A save writes through a temporary file beside the target,
  // renamed into place: a failure leaves the old file whole, the edits and
  // `unsaved` as they were, and the file named in `error`. "Unsaved" is
  // cleared only when the tree was not changed while the save ran.
  QCoro::Task<bool> saveToFile(bool writePictures, SaveTarget target = SaveTarget::askForName);
  // Writes the tree as a genealogy document: a document-backed tree's own
  // save (re-read from what was written, unless it was changed meanwhile);
  // for any other tree an export that leaves the tree as it was.
  QCoro::Task<std::optional<std::string>> exportPvox(bool carryPictures, SaveTarget target = SaveTarget::askForName);
  // The file the tree's own save writes in place; none when a save asks.
  std::optional<std::string> ownFile() const;
  // The user chose not to save the edits of the tree being left: it is no
  // longer marked unsaved, so closing or opening another asks no more. The
  // tree stays as it is until the next open replaces it. Nothing for a server
  // tree, whose edits are its server's to confirm.
  void discardChanges();
  void clearError();
  // Ends the object's work: the server tree's timers stop, nothing is pushed.
  void dispose();
  // The folder of `filePath`; relative picture paths are resolved against it.
  std::optional<std::string> gedcomDirectory() const;
  // The preferences store and the file dialogs the object was given (null
  // when none), for the screens that store settings or save files of their own.
  Preferences* preferences() const { return services_.preferences; }
  FileDialogs* dialogs() const { return services_.dialogs; }
  std::int64_t carriedMediaCount() const;
  bool hasMedia() const;
  // The reader of pictures beside a tree in `folder` (data-named paths go
  // through the read helper).
  static PictureReader pictureReaderBesideTree(std::string folder);

  // Ends the server-tree mode and a shared view; the open tree stays. A push
  // still owed (any edit the server has not confirmed) and a publish still
  // due are sent at once with the state taken now; their answers reach no
  // later tree. Edits that still cannot reach the server are kept as a
  // genealogy document (`Services::unsentEditsFolder`) and `syncNotice` says where.
  void disconnectRemote();
  // Opens a tree shared with the user, view-only.
  void showSharedView(GedcomDocument tree, OpenedSharedTree view);

  // Recent files, recent people and the user's own person.
  std::vector<MruEntry> mruList() const { return mruEntries_; }
  void removeMruEntry(const std::string& key);
  void recordIndividualView(const std::string& id);
  std::vector<std::string> recentIndividualIds() const { return state_.recentPeople; }
  std::vector<std::string> recentFamilyIds() const { return state_.recentFamilies; }
  QCoro::Task<void> setMeId(std::optional<std::string> id);

  // Edits. `addIndividual` throws StateError "No document loaded" without a
  // tree, the view-only sentence in a shared view and the import's sentence
  // while an import runs; the others do nothing (or return false) when they
  // do not apply.
  std::string addIndividual(const tree_edits::NewIndividual& person);
  void updateIndividual(const std::string& id, const tree_edits::IndividualUpdate& update);
  void removeIndividual(const std::string& id);
  bool setEventDate(std::optional<std::string> date, const std::string& kind, const std::optional<std::string>& familyId,
                    const std::optional<std::string>& personId);
  bool deleteEmptyFamily(const std::string& familyId);
  // Steps of the linking edits: they set `unsaved` only (no push, no notification).
  void setUnionFormality(const std::string& familyId, const std::string& code);
  void setParentageBasis(const std::string& familyId, const std::string& parentId, const std::string& childId,
                         const std::string& code);

  // ---- Server trees and background synchronisation ----
  const std::shared_ptr<DovrineClient>& client() const;
  const std::optional<std::string>& revision() const;
  const std::optional<std::string>& digest() const;
  pelvox::ValuePtr syncBase() const;
  std::int64_t savedGeneration() const;
  bool pushRunning() const;
  // One sentence about background saving or the file just opened, shown once and then cleared
  // (without notifying: the screen that shows it clears it while it rebuilds).
  const std::optional<std::string>& syncNotice() const { return state_.syncNotice; }
  void clearSyncNotice();
  // A server conflict waiting for the user, with the server copy's revision,
  // digest and the pushed document's header.
  const std::optional<DocumentMerge>& pendingMerge() const;
  std::optional<std::string> theirRevision() const;
  std::optional<std::string> theirDigest() const;

  QCoro::Task<std::vector<TreeMeta>> listTrees(std::shared_ptr<DovrineClient> client);
  QCoro::Task<TreeMeta> createTree(std::shared_ptr<DovrineClient> client, std::string name);
  QCoro::Task<TreeMeta> renameTree(std::shared_ptr<DovrineClient> client, std::string treeId, std::string name);
  QCoro::Task<void> deleteTree(std::shared_ptr<DovrineClient> client, std::string treeId);
  // Opens a server tree; the outcome is in the state (`error` on failure).
  QCoro::Task<void> loadTree(std::shared_ptr<DovrineClient> client, TreeMeta meta);
  // ---- Sharing a server tree (carried out by the server half, sharing.cpp) ----
  // The sharing settings of the open server tree, as last loaded or saved.
  const std::optional<TreeSharing>& sharing() const;
  // The trees others share with the user; empty when the server refuses.
  QCoro::Task<std::vector<SharedTreeEntry>> sharedWithMe(std::shared_ptr<DovrineClient> client);
  // Reads the open server tree's sharing settings into `sharing`; none without
  // a server tree or when the server refuses.
  QCoro::Task<std::optional<TreeSharing>> loadSharing();
  // Saves the settings of the open server tree and publishes its views at
  // once; StateError "Only a tree open from the server can be shared." for
  // any other tree. A failed publish propagates after the settings were saved.
  QCoro::Task<TreeSharing> saveSharing(TreeSharing sharing);
  // Publishes the views of the open server tree now, when its settings are saved.
  QCoro::Task<void> publishSharing();
  // Opens a share view-only with its pictures; the user's own tree opens as a
  // server tree. The outcome is in the state (`error` on failure).
  QCoro::Task<void> openSharedTree(std::shared_ptr<DovrineClient> client, std::string share);
  // The key of a person in the loaded genealogy document, if any.
  std::optional<std::string> personKeyOf(const std::string& personId) const;

  // Leaves the server tree before the program ends and waits until the push
  // still owed and the publish still due have been answered or have failed
  // (each request has the client's time limit); edits that could not be
  // pushed are kept by then, and `syncNotice` says where.
  QCoro::Task<void> finishBeforeQuit();

  // Pictures of one person (pictures.cpp). Indexes count from
  // 0; an index outside the list changes nothing but still commits. Nothing
  // happens without the person or in a shared view.
  void addMedia(const std::string& personId, GedcomMedia media);
  void removeMedia(const std::string& personId, std::int64_t index);
  void reorderMedia(const std::string& personId, std::int64_t from, std::int64_t to);
  void updateMediaTitle(const std::string& personId, std::int64_t index, const std::string& title);
  void makeMediaPrimary(const std::string& personId, std::int64_t index);
  void setMediaCrop(const std::string& personId, std::int64_t index, std::optional<MediaCrop> crop);
  // Writes the located file through the picture store, then gives its digest
  // to every picture with that reference (each person changed is committed on
  // its own) and notifies. The store's failure passes unchanged, the tree
  // untouched; when another tree was opened meanwhile, only the file is written.
  QCoro::Task<void> resolveMediaFile(std::string reference, std::string bytes);
  // A new store on every call: the server tree's uploads, else the "media"
  // folder beside the tree's file, else the unavailable store.
  std::unique_ptr<MediaStorage> mediaStorage() const;
  bool canManageMedia() const;

  // Review, merge and clipping (review.cpp).
  // Merges the two people or families the reviewer's chosen candidate names;
  // false when it does not apply. An id that is not a text throws
  // UncertaintyFormatException, the tree unchanged.
  bool applyUncertainty(const UncertaintyItem& item);
  // (covered, total) of an uncertainty file's items; throws
  // UncertaintyFormatException for an id that is not a text.
  std::pair<std::int64_t, std::int64_t> coverageFor(const std::vector<UncertaintyItem>& items) const;
  // Compares a picked GEDCOM file with the open tree; the tree is unchanged.
  QCoro::Task<std::optional<FileMerge>> prepareMergeFromFile();
  // Adopts the merged tree, unless the tree is view-only or is no longer
  // `comparedTree` (the open tree the plan was compared with): a plan made
  // against an older tree would silently undo what replaced it.
  AppliedMerge applyMerge(const TreeMergePlan& plan, const TreeMergeService::Choices& choices,
                          const TreeMergeService::CustomValues& customValues,
                          const TreeMergeService::KeySet& excludedIds, const TreeMergeService::KeySet& historyKeys,
                          const GedcomDocument& comparedTree);
  // Writes the clipping as a genealogy document where the save dialog says;
  // the confirmation, or none (an error in `error` unless cancelled).
  QCoro::Task<std::optional<std::string>> exportClipping(ClippingResult clipping, ClippingRule rule,
                                                         std::string scope, bool thumbnails);
  // What a clipping of this tree carries.
  std::string clippingNote() const;

  // ---- Import into a server tree (carried out by the server half, import.cpp) ----
  // The import's progress: stage "pictures" (pictures handled of the distinct
  // pictures) or "document" (0 of 1 before the store, 1 of 1 after).
  using UploadProgress = std::function<void(const std::string& stage, std::int64_t done, std::int64_t total)>;
  // Stores the open tree as the document of the empty tree record `treeId`,
  // its storable pictures uploaded once each, and opens it as a server tree.
  // Nothing without a tree. Never throws: a failure leaves "Import failed
  // while <phase>: <reason>" in `error`; before the document is stored and
  // adopted it also ends the server-tree mode, the local tree as it was.
  QCoro::Task<void> importCurrentToServer(std::shared_ptr<DovrineClient> client, std::string treeId,
                                          UploadProgress progress);
  // A size as the import's sentences give it: from 1,048,576 bytes on,
  // megabytes with one decimal ("1.0 MB"); below, whole kilobytes rounded up
  // ("2 KB" for 1,500 bytes).
  static std::string megabytes(std::int64_t bytes);

  // Copy merges and pending merges (merges.cpp; pending ones: sync.cpp). Asks for their copy and the
  // copy both started from and merges them with the open tree; none when a
  // dialog is cancelled. Throws StateError without a genealogy document open;
  // parse and merge failures propagate.
  QCoro::Task<std::optional<CopyMerge>> prepareCopyMerge();
  // Makes the combined body the open tree, unsaved (a server tree pushes it as
  // an edit); true when it did. A body that does not load propagates its
  // failure, the tree unchanged. False, nothing changed, when the open tree is
  // no longer `comparedTree` (the tree the merge was made from: an edit, or a
  // newer server copy the poll adopted, would be set back by a combination of
  // the older tree) or changed while the body loaded. Throws the import's
  // StateError while an import runs.
  QCoro::Task<bool> adoptMergedCopy(pelvox::ValuePtr combinedBody, GedcomDocument comparedTree);
  // The vocabulary violations of the combined body that neither side of the
  // merge has, in the gate's order.
  static std::vector<std::string> mergeObjections(const DocumentMerge& merge, const pelvox::ValuePtr& combinedBody);
  // The pending server conflict merged again with the open tree as mine, so
  // edits made since it was found are part of it; a failure keeps the earlier
  // merge. None when no conflict is pending.
  std::optional<DocumentMerge> refreshPendingMerge();
  // Adopts the resolved body (under the server copy's header) and pushes it
  // with the server copy as base and its revision as precondition. A body
  // that does not load propagates its failure, the conflict still pending; a
  // failed push propagates with the resolved tree adopted and unsaved. Does
  // nothing without a pending conflict.
  QCoro::Task<void> settlePendingMerge(pelvox::ValuePtr resolvedBody);

 signals:
  void changed();

 private:
  struct Parsed {
    GedcomDocument document;
    std::optional<PvoxTree> pvoxTree;
    // What the user is told once the file is open (a GEDCOM file's repeated xrefs).
    std::optional<std::string> notice{};
  };

  void notify() { emit changed(); }
  // Edits are refused in a shared view and while the open tree is being
  // imported into a server tree.
  bool viewOnly() const { return state_.sharedView.has_value() || state_.importing; }
  StateError viewOnlyError() const;

  // Reads the text as a tree (a genealogy document for a ".pvox" name).
  static Parsed parse(const std::string& text, const std::string& fileName);
  // Decodes and parses the bytes of a file; ExplainedError for a GEDCOM name
  // whose text holds no header and no record. Safe on a worker.
  static Parsed parseFile(const std::string& bytes, const std::string& fileName);
  // The user's sentence for the failure in flight of opening `fileName`, or
  // of saving it (call inside a catch block).
  static std::string openFailure(const std::string& fileName);
  static std::string saveFailure(const std::string& fileName);
  // Marks a local open, save or export as running for its lifetime; clears
  // the progress (notifying) when it ends.
  class BusyScope;
  void setProgress(std::string text);
  static bool isPvoxName(const std::string& fileName);
  void adopt(Parsed parsed);
  // The shared ending of the opens once the text is parsed.
  void finishOpen(Parsed parsed, const std::string& path, const std::string& fileName);
  // The error text of a failed document write (call inside a catch block):
  // the refusals of a write that would lose data or that the vocabulary
  // refuses, named by `writing` ("save", "clipping"); a file that could not be
  // written, by its name; else `otherPrefix` and the failure's message.
  static std::string documentWriteFailure(std::string_view writing, std::string_view otherPrefix);
  // The loss manifest of `tree` written as GEDCOM to `gedcomPath`, beside it.
  void writeLossManifest(const std::string& gedcomPath, const GedcomDocument& tree);
  // After the tree was saved to `path`: the path it now points at, its name,
  // a recent-file entry and the start
  // folder of the file dialogs; "unsaved" cleared when the tree was not
  // changed while it was written (a server tree's mark is its server's).
  void pointAt(const std::string& path, bool treeUnchanged);
  // Copies the pictures the tree names by a relative reference from
  // `fromFolder` into `toFolder`, where they are missing, so they still
  // resolve after a save into another folder; safe on a worker. The number
  // copied; throws as `data_files::writeInsideFolder`.
  static std::int64_t copyPicturesBeside(const GedcomDocument& tree, const std::string& fromFolder,
                                         const std::string& toFolder);
  // Copies the pictures when the tree moved from `fromFolder` to another folder.
  QCoro::Task<void> bringPicturesAlong(std::optional<std::string> fromFolder);
  void writeCarriedMedia(const std::string& folder);
  // The pixel size of a picture beside a tree in `folder` (none: no folder).
  static std::optional<picture_size::PictureSize> pictureSizeBeside(const std::optional<std::string>& folder,
                                                                   const GedcomMedia& media);
  // Replaces the tree, marks it unsaved, schedules a push, notifies.
  void commit(GedcomDocument document);
  // Ends the server-tree mode (a push still owed goes at once) and a shared
  // view; `quitting` when the program ends.
  void leaveServerTree(bool quitting);

  // Loads the merged document on a worker and adopts it, clearing an own
  // person it no longer holds; false (nothing adopted) when the open tree was
  // replaced or edited meanwhile. Does not notify.
  QCoro::Task<bool> adoptMerged(pelvox::PelvoxDocument document);

  // Commits the person's pictures as `change` makes them; nothing without
  // the person or in a shared view.
  void setIndividualMedia(const std::string& personId,
                          const std::function<std::vector<GedcomMedia>(const std::vector<GedcomMedia>&)>& change);

  void loadMru();
  void saveMru();
  void addToMru(const std::string& path, const std::string& name, MruEntryType type = MruEntryType::localFile,
                std::optional<std::string> treeId = std::nullopt);
  void saveMeId();
  void loadMeId(const std::string& path);
  static std::string meKey(const std::string& path) { return "me_id_" + path; }
  static std::string meNameKey(const std::string& path) { return "me_name_" + path; }

  Services services_;
  // The open tree's state, shared by reference with the server half.
  OpenTreeState state_;
  std::vector<MruEntry> mruEntries_;
  bool busy_ = false;
  std::optional<std::string> progress_;
  std::int64_t picturesWritten_ = 0;
  std::int64_t picturesSkipped_ = 0;
  std::optional<std::string> lossManifestPath_;
  // Pictures beside the tree copied into the folder of the last "Save as…".
  std::int64_t picturesCopied_ = 0;
  // The server half: the open server tree's session, synchronisation,
  // sharing, import and pictures.
  std::unique_ptr<ServerTree> server_;
};
