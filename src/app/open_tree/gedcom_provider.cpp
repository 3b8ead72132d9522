#include "app/open_tree/gedcom_provider.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <filesystem>
#include <set>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/media_storage.h"
#include "app/platform/worker.h"
#include "base/media_signature.h"
#include "base/safe_path.h"
#include "base/text.h"
#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "documents/pvox_loss_manifest.h"
#include "gedcom/gedcom_reading.h"
#include "models/picture_size.h"
#include "tree_state/file_problems.h"
#include "tree_state/local_files.h"

GedcomProvider::GedcomProvider(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      server_(std::make_unique<ServerTree>(
          *this, state_, services_,
          ServerTree::Calls{
              .notify = [this] { notify(); },
              .rememberTree =
                  [this](const std::string& address, const std::string& name, const std::string& treeId) {
                    addToMru(address, name, MruEntryType::remote, treeId);
                  },
              .adoptMerged = [this](pelvox::PelvoxDocument document) { return adoptMerged(std::move(document)); },
          })) {
  if (!services_.convertDocument) {
    services_.convertDocument = [today = services_.today](const GedcomDocument& tree,
                                                           const std::optional<PictureReader>& readPicture,
                                                           bool carryPictures) {
      const PvoxConversionResult result = PvoxGenealogyService::convertDocument(
          tree, {.embedMedia = carryPictures,
                 .readMedia = readPicture ? PvoxReadMediaFunction(*readPicture) : PvoxReadMediaFunction{},
                 .today = today});
      return ConvertedDocument{result.text, result.report.summary(), result.report.warnings};
    };
  }
  loadMru();
}

// The server half stops its timers as it goes.
// The picture hook of an open server tree or shared view is this provider's
// (opening anything else drops it): it goes with the provider, lest it keep
// the storage client, and the view's tickets, for as long as the program runs.
GedcomProvider::~GedcomProvider() {
  if (server_ && (server_->remoteTreeId() || state_.sharedView)) remoteMediaLoader() = nullptr;
}

bool GedcomProvider::isPvoxName(const std::string& fileName) { return local_files::isPvoxName(fileName); }

GedcomProvider::Parsed GedcomProvider::parse(const std::string& text, const std::string& fileName) {
  if (isPvoxName(fileName)) {
    PvoxTree tree = PvoxGenealogyReader::load(text, fileName);
    GedcomDocument model = tree.gedcom();
    return Parsed{std::move(model), std::move(tree)};
  }
  GedcomReading reading = GedcomReading::read(text, fileName);
  return Parsed{std::move(reading.document), std::nullopt, reading.notice()};
}

GedcomProvider::Parsed GedcomProvider::parseFile(const std::string& bytes, const std::string& fileName) {
  // A GEDCOM file's byte-order mark reaches the reader, which notes it for the save.
  Parsed parsed = [&] {
    if (isPvoxName(fileName)) return parse(base::decodeText(bytes), fileName);
    // The decoded text is handed over: the records keep it, no second copy.
    GedcomReading reading = GedcomReading::readOwned(GedcomReading::decodeFile(bytes), fileName);
    return Parsed{std::move(reading.document), std::nullopt, reading.notice()};
  }();
  // The GEDCOM reader reads anything; a file with nothing of a GEDCOM file in
  // it (empty, a letter, a picture) would open as an empty tree and be
  // offered for saving over.
  if (!parsed.pvoxTree && !file_problems::holdsGedcom(parsed.document)) {
    throw ExplainedError(file_problems::notGedcom(fileName));
  }
  return parsed;
}

std::string GedcomProvider::openFailure(const std::string& fileName) {
  try {
    throw;
  } catch (const ExplainedError& e) {
    return e.what();
  } catch (const data_files::FileAccessError& e) {
    return file_problems::cannotOpen(fileName, e.access(), e.reason());
  } catch (const pelvox::PelvoxException& e) {
    return file_problems::notADocument(
        fileName, "line " + std::to_string(e.line()) + ", column " + std::to_string(e.column()) + ": " +
                      file_problems::documentReason(e.message()));
  } catch (const pelvox::FormatError& e) {
    return file_problems::notADocument(fileName, e.message());
  } catch (...) {
    return file_problems::openFailed(fileName, app_errors::messageOfCurrent());
  }
}

std::string GedcomProvider::saveFailure(const std::string& fileName) {
  try {
    throw;
  } catch (const data_files::FileAccessError& e) {
    // The file that failed may be the manifest or a picture beside the tree.
    return file_problems::cannotSave(local_files::fileNameOf(e.path()), e.access(), e.reason());
  } catch (const PvoxDataLossException& e) {
    // The document writer's refusal while building the loss manifest.
    return std::string("Failed to save file: ") + e.what();
  } catch (const PvoxGateException& e) {
    return std::string("Failed to save file: ") + e.what();
  } catch (...) {
    return file_problems::cannotSave(fileName, file_problems::Access::other, app_errors::messageOfCurrent());
  }
}

class GedcomProvider::BusyScope {
 public:
  explicit BusyScope(GedcomProvider* provider) : provider_(provider) { provider->busy_ = true; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  // Notifies once the work has ended, whatever its outcome: the screens that
  // refuse work while it runs (the home screen's recent files) take it up again.
  ~BusyScope() {
    if (!provider_) return;
    provider_->busy_ = false;
    provider_->progress_.reset();
    provider_->notify();
  }

 private:
  QPointer<GedcomProvider> provider_;
};

void GedcomProvider::setProgress(std::string text) {
  progress_ = std::move(text);
  notify();
}

void GedcomProvider::adopt(Parsed parsed) {
  state_.pvoxTree = std::move(parsed.pvoxTree);
  state_.document = std::move(parsed.document);
}

void GedcomProvider::finishOpen(Parsed parsed, const std::string& path, const std::string& fileName) {
  // The text is parsed before the server-tree mode ends, so a file that cannot
  // be read leaves an open server tree connected with its unpushed edits.
  disconnectRemote();
  std::optional<std::string> notice = std::move(parsed.notice);
  adopt(std::move(parsed));
  state_.filePath = path;
  state_.unsaved = false;
  state_.error.reset();
  state_.recentPeople.clear();
  state_.recentFamilies.clear();
  state_.meId.reset();
  addToMru(path, fileName);
  loadMeId(path);
  if (notice) state_.syncNotice = std::move(notice);
  if (const std::optional<std::string> folder = gedcomDirectory(); folder && services_.dialogs) {
    services_.dialogs->useFolder(*folder);
  }
  notify();
}

QCoro::Task<bool> GedcomProvider::loadFromFile(std::function<void(const std::string&)> onPicked) {
  if (busy_) co_return false;
  const BusyScope busy(this);
  const QPointer<GedcomProvider> self(this);
  notify();
  std::string fileName;
  try {
    // (QStringLiteral is avoided in coroutines: GCC 12 cannot compile it there.)
    const QStringList extensions{QString::fromLatin1("ged"),  QString::fromLatin1("gedcom"),
                                 QString::fromLatin1("GED"),  QString::fromLatin1("GEDCOM"),
                                 QString::fromLatin1("pvox"), QString::fromLatin1("PVOX")};
    std::optional<PickedFile> picked =
        co_await services_.dialogs->pickFile(QString::fromLatin1("Open Family Tree"), extensions);
    if (!self) co_return false;
    if (!picked) co_return false;  // the end of the work notifies
    fileName = picked->name;
    if (onPicked) {
      onPicked(picked->name);
      if (services_.pauseAfterPick.count() > 0) co_await QCoro::sleepFor(services_.pauseAfterPick);
      if (!self) co_return false;
    }
    if (!picked->bytes) {
      throw ExplainedError(file_problems::cannotOpen(fileName, file_problems::Access::other, {}));
    }
    setProgress("Opening " + fileName + "\u2026");
    QCoro::Task<Parsed> parsing =
        worker::run([bytes = std::move(*picked->bytes), fileName] { return parseFile(bytes, fileName); });
    Parsed parsed = co_await std::move(parsing);
    if (!self) co_return false;
    finishOpen(std::move(parsed), picked->path, picked->name);
    co_return true;
  } catch (...) {
    if (!self) co_return false;
    state_.error = openFailure(fileName);
  }
  co_return false;
}

QCoro::Task<bool> GedcomProvider::loadFromPath(std::string path) {
  if (busy_) co_return false;
  const BusyScope busy(this);
  const QPointer<GedcomProvider> self(this);
  const std::string fileName = local_files::fileNameOf(path);
  notify();
  try {
    setProgress("Opening " + fileName + "\u2026");
    QCoro::Task<Parsed> parsing =
        worker::run([path, fileName] { return parseFile(data_files::readLocalFile(path), fileName); });
    Parsed parsed = co_await std::move(parsing);
    if (!self) co_return false;
    finishOpen(std::move(parsed), path, fileName);
    co_return true;
  } catch (...) {
    if (!self) co_return false;
    state_.error = openFailure(fileName);
  }
  co_return false;
}

void GedcomProvider::createNew() {
  disconnectRemote();
  state_.pvoxTree.reset();
  state_.document = GedcomDocument::empty();
  state_.unsaved = false;
  state_.filePath.reset();
  state_.error.reset();
  state_.recentPeople.clear();
  state_.recentFamilies.clear();
  state_.meId.reset();
  notify();
}

namespace {

// The same tree: edits replace the people or the families, a new name does not.
bool sameTree(const GedcomDocument& a, const GedcomDocument& b) {
  return &a.individuals() == &b.individuals() && &a.families() == &b.families();
}

bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

// What a save dialog proposes: the name in the tree's folder when it has one,
// so that the dialog starts there.
QString proposedPath(const std::optional<std::string>& folder, const std::string& name) {
  if (!folder) return QString::fromStdString(name);
  std::string path = *folder;
  if (!path.ends_with('/') && !path.ends_with('\\')) path += '/';
  return QString::fromStdString(path + name);
}

}  // namespace

std::optional<std::string> GedcomProvider::ownFile() const {
  if (!state_.document || state_.sharedView || !state_.filePath || state_.filePath->empty()) return std::nullopt;
  // A document-backed tree's own file is a document; any other tree's a GEDCOM.
  if (state_.pvoxTree.has_value() != isPvoxName(*state_.filePath)) return std::nullopt;
  return state_.filePath;
}

void GedcomProvider::discardChanges() {
  if (!state_.unsaved || server_->remoteTreeId() || state_.importing) return;
  state_.unsaved = false;
  notify();
}

void GedcomProvider::pointAt(const std::string& path, bool treeUnchanged) {
  const std::string fileName = local_files::fileNameOf(path);
  state_.filePath = path;
  state_.document = state_.document->copyWith(fileName);
  // Edits made while the save ran are not in the file: they stay unsaved.
  if (treeUnchanged && !server_->remoteTreeId()) state_.unsaved = false;
  addToMru(path, fileName);
  if (const std::optional<std::string> folder = gedcomDirectory(); folder && services_.dialogs) {
    services_.dialogs->useFolder(*folder);
  }
}

std::int64_t GedcomProvider::copyPicturesBeside(const GedcomDocument& tree, const std::string& fromFolder,
                                                const std::string& toFolder) {
  std::set<std::string> seen;
  std::int64_t copied = 0;
  for (const auto& [id, person] : tree.individuals()) {
    for (const GedcomMedia& media : person.media()) {
      std::string reference = media.file();
      for (char& c : reference) {
        if (c == '\\') c = '/';
      }
      // Web addresses and absolute paths resolve wherever the tree is.
      if (media.isUrl() || base::trim(reference).empty() || !base::relativeInsideFolder(reference)) continue;
      if (!seen.insert(reference).second) continue;
      const std::optional<std::string> target = base::pathInsideFolder(toFolder, reference);
      std::error_code ec;
      // A file already there is left as it is.
      if (!target || std::filesystem::exists(std::filesystem::symlink_status(*target, ec))) continue;
      const std::optional<std::string> bytes = data_files::readReferencedFile(fromFolder, reference);
      if (!bytes) continue;  // missing beside the tree too
      data_files::writeInsideFolder(toFolder, reference, *bytes);
      ++copied;
    }
  }
  return copied;
}

QCoro::Task<void> GedcomProvider::bringPicturesAlong(std::optional<std::string> fromFolder) {
  picturesCopied_ = 0;
  const std::optional<std::string> toFolder = gedcomDirectory();
  if (!fromFolder || !toFolder || !state_.document || sameFolder(*fromFolder, *toFolder)) co_return;
  const QPointer<GedcomProvider> self(this);
  QCoro::Task<std::int64_t> copying =
      worker::run([tree = *state_.document, from = *fromFolder, to = *toFolder] {
        return copyPicturesBeside(tree, from, to);
      });
  const std::int64_t copied = co_await std::move(copying);
  if (self) picturesCopied_ = copied;
}

QCoro::Task<bool> GedcomProvider::saveToFile(bool writePictures, SaveTarget target) {
  if (!state_.document) co_return false;
  if (busy_) co_return false;
  const BusyScope busy(this);
  const QPointer<GedcomProvider> self(this);
  // A tree opened or started while the work waits is not the one saved here.
  const std::uint64_t opening = state_.openings;
  const auto treeLeft = [&] { return !self || state_.openings != opening || !state_.document; };
  notify();
  // A document-backed tree's GEDCOM is an export: the tree stays on its document.
  const bool exporting = state_.pvoxTree.has_value();
  // The tree as it is written; edits made meanwhile are not in the file.
  const GedcomDocument savedTree = *state_.document;
  const std::optional<std::string> folderBefore = gedcomDirectory();
  const std::optional<std::string> inPlace =
      target == SaveTarget::ownFile && !exporting ? ownFile() : std::optional<std::string>();
  std::string fileName = inPlace     ? local_files::fileNameOf(*inPlace)
                         : exporting ? local_files::treeStem(savedTree.filename()) + ".ged"
                                     : local_files::proposedGedcomName(savedTree.filename());
  try {
    setProgress("Preparing the GEDCOM file\u2026");
    QCoro::Task<std::string> writing =
        worker::run([tree = savedTree, folder = folderBefore, today = services_.today] {
          return GedcomService::serialize(
              tree, [&folder](const GedcomMedia& media) { return pictureSizeBeside(folder, media); }, today);
        });
    const std::string text = co_await std::move(writing);
    if (treeLeft()) co_return false;
    std::optional<std::string> path = inPlace;
    if (!path) {
      progress_.reset();
      notify();
      const QStringList extensions{QString::fromLatin1("ged")};
      path = co_await services_.dialogs->saveFile(QString::fromLatin1("Save Family Tree"),
                                                  proposedPath(folderBefore, fileName), extensions);
      if (treeLeft() || !path) co_return false;  // the end of the work notifies
    }
    fileName = local_files::fileNameOf(*path);
    setProgress("Saving " + fileName + "\u2026");
    QCoro::Task<void> saving = worker::run([path = *path, &text] { data_files::writeFileAtomically(path, text); });
    co_await std::move(saving);
    if (treeLeft()) co_return false;
    picturesWritten_ = 0;
    picturesSkipped_ = 0;
    picturesCopied_ = 0;
    if (exporting) {
      // Beside the export: what it could not carry, and the pictures asked for.
      writeLossManifest(*path, savedTree);
      if (writePictures) {
        if (auto folder = local_files::folderOf(*path)) writeCarriedMedia(*folder);
      }
      co_return true;
    }
    // From here on the GEDCOM is on disk, holding the tree as it was saved,
    // and the tree points at it whatever fails next.
    pointAt(*path, sameTree(*state_.document, savedTree));
    saveMeId();
    co_await bringPicturesAlong(folderBefore);
    co_return true;
  } catch (...) {
    if (!self) co_return false;
    state_.error = saveFailure(fileName);
  }
  co_return false;
}

void GedcomProvider::writeLossManifest(const std::string& gedcomPath, const GedcomDocument& tree) {
  lossManifestPath_.reset();
  if (!state_.pvoxTree) return;
  const std::string written = PvoxGenealogyReader::write(*state_.pvoxTree, tree, true);
  const std::string manifest = PvoxLossManifest::build(*state_.pvoxTree, written, gedcomPath, services_.today);
  const std::string path = local_files::lossManifestPathFor(gedcomPath);
  data_files::writeFileAtomically(path, manifest);
  lossManifestPath_ = path;
}

void GedcomProvider::writeCarriedMedia(const std::string& folder) {
  if (!state_.pvoxTree) return;
  for (const auto& [exportPath, bytes] : PvoxGenealogyReader::carriedMediaFiles(*state_.pvoxTree)) {
    std::string reference = exportPath;
    for (char& c : reference) {
      if (c == '\\') c = '/';
    }
    std::string lower = reference.substr(0, 8);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool web = lower.starts_with("http://") || lower.starts_with("https://");
    // A reference is data: one that is absolute, would leave the folder or
    // names a hidden file is left alone like a web address, and so are bytes
    // that are no known media file. A file already there is left as it is; a
    // link there, or a folder link leading out, is refused by the writer.
    const std::optional<std::string> target = web ? std::nullopt : base::pathInsideFolder(folder, reference);
    std::error_code ec;
    const auto there = target ? std::filesystem::symlink_status(*target, ec) : std::filesystem::file_status();
    if (!target || !bytes || !base::knownMediaSignature(*bytes) ||
        (std::filesystem::exists(there) && !std::filesystem::is_symlink(there))) {
      ++picturesSkipped_;
      continue;
    }
    data_files::writeInsideFolder(folder, reference, *bytes);
    ++picturesWritten_;
  }
}

QCoro::Task<std::optional<std::string>> GedcomProvider::exportPvox(bool carryPictures, SaveTarget target) {
  if (!state_.document) co_return std::nullopt;
  if (busy_) co_return std::nullopt;
  const BusyScope busy(this);
  const QPointer<GedcomProvider> self(this);
  // A tree opened or started while the work waits is not the one written here.
  const std::uint64_t opening = state_.openings;
  const auto treeLeft = [&] { return !self || state_.openings != opening || !state_.document; };
  notify();
  const bool documentBacked = state_.pvoxTree.has_value();
  // The tree as it is written; edits made meanwhile are not in the file.
  const GedcomDocument savedTree = *state_.document;
  const std::optional<std::string> folderBefore = gedcomDirectory();
  const std::optional<std::string> inPlace =
      target == SaveTarget::ownFile && documentBacked ? ownFile() : std::optional<std::string>();
  std::string fileName = inPlace ? local_files::fileNameOf(*inPlace) : local_files::proposedPvoxName(savedTree.filename());
  state_.conversionWarnings.clear();
  try {
    std::string text;
    std::string summary;
    if (!documentBacked) {
      std::optional<PictureReader> reader;
      if (folderBefore) reader = pictureReaderBesideTree(*folderBefore);
      setProgress("Converting the tree to a genealogy document\u2026");
      QCoro::Task<ConvertedDocument> converting =
          worker::run([convert = services_.convertDocument, tree = savedTree, reader, carryPictures] {
            return convert(tree, reader, carryPictures);
          });
      ConvertedDocument converted = co_await std::move(converting);
      if (treeLeft()) co_return std::nullopt;
      text = std::move(converted.text);
      summary = std::move(converted.summary);
      state_.conversionWarnings = std::move(converted.warnings);
    } else {
      setProgress("Preparing the genealogy document\u2026");
      QCoro::Task<std::string> writing =
          worker::run([tree = *state_.pvoxTree, model = savedTree] {
            return PvoxGenealogyReader::write(tree, model, true);
          });
      text = co_await std::move(writing);
      if (treeLeft()) co_return std::nullopt;
      summary = "Saved into " + state_.pvoxTree->identifier();
    }
    std::optional<std::string> path = inPlace;
    if (!path) {
      progress_.reset();
      notify();
      const QString title =
          QString::fromLatin1(documentBacked ? "Save genealogy document" : "Export as Pelvox genealogy document");
      // An appended ".pvox" that names an existing file asks before replacing it.
      QCoro::Task<std::optional<file_dialogs::SavePath>> asking = file_dialogs::askSavePath(
          *services_.dialogs, title, proposedPath(folderBefore, fileName), "pvox", std::nullopt);
      const std::optional<file_dialogs::SavePath> chosen = co_await std::move(asking);
      if (treeLeft() || !chosen) co_return std::nullopt;  // the end of the work notifies
      path = chosen->path;
    }
    fileName = local_files::fileNameOf(*path);
    setProgress("Saving " + fileName + "\u2026");
    if (documentBacked) {
      // The written document is read back as the open tree.
      QCoro::Task<PvoxTree> saving = worker::run([path = *path, &text, fileName] {
        data_files::writeFileAtomically(path, text);
        return PvoxGenealogyReader::load(text, fileName);
      });
      PvoxTree loaded = co_await std::move(saving);
      if (treeLeft()) co_return std::nullopt;
      const bool unchanged = sameTree(*state_.document, savedTree);
      // A tree edited while the save ran keeps its edits (and its document,
      // into which the next save writes them); only an unchanged one
      // continues from what was written.
      if (unchanged) {
        state_.document = loaded.gedcom();
        state_.pvoxTree = std::move(loaded);
      }
      pointAt(*path, unchanged);
      co_await bringPicturesAlong(folderBefore);
    } else {
      QCoro::Task<void> saving = worker::run([path = *path, &text] { data_files::writeFileAtomically(path, text); });
      co_await std::move(saving);
      if (treeLeft()) co_return std::nullopt;
    }
    co_return summary;
  } catch (...) {
    if (!self) co_return std::nullopt;
    state_.error = documentWriteFailure("save", "Failed to write the genealogy document: ");
  }
  co_return std::nullopt;
}

std::string GedcomProvider::documentWriteFailure(std::string_view writing, std::string_view otherPrefix) {
  try {
    throw;
  } catch (const data_files::FileAccessError&) {
    return saveFailure({});
  } catch (const PvoxDataLossException& e) {
    return "Nothing was written, because this " + std::string(writing) + " would have lost data:\n" + e.what();
  } catch (const PvoxGateException& e) {
    return "This " + std::string(writing) + " would produce a document the vocabulary refuses, so nothing was written:\n" +
           e.what();
  } catch (...) {
    return std::string(otherPrefix) + app_errors::messageOfCurrent();
  }
}

void GedcomProvider::clearError() {
  state_.error.reset();
  notify();
}

void GedcomProvider::dispose() { server_->stopTimers(); }

std::optional<std::string> GedcomProvider::gedcomDirectory() const { return local_files::folderOf(state_.filePath); }

std::int64_t GedcomProvider::carriedMediaCount() const {
  if (!state_.pvoxTree) return 0;
  return static_cast<std::int64_t>(PvoxGenealogyReader::carriedMediaFiles(*state_.pvoxTree).size());
}

bool GedcomProvider::hasMedia() const {
  if (!state_.document) return false;
  for (const auto& [id, person] : state_.document->individuals()) {
    if (!person.media().empty()) return true;
  }
  return false;
}

PictureReader GedcomProvider::pictureReaderBesideTree(std::string folder) {
  return [folder = std::move(folder)](std::string_view reference) {
    return data_files::readReferencedFile(folder, reference);
  };
}

std::optional<picture_size::PictureSize> GedcomProvider::pictureSizeBeside(const std::optional<std::string>& folder,
                                                                          const GedcomMedia& media) {
  if (media.isUrl() || base::trim(media.file()).empty()) return std::nullopt;
  const std::optional<std::string> bytes = data_files::readReferencedFile(folder, media.file());
  if (!bytes) return std::nullopt;
  return picture_size::pictureSizeOf(std::string_view(*bytes));
}

void GedcomProvider::showSharedView(GedcomDocument tree, OpenedSharedTree view) {
  disconnectRemote();
  state_.adoptSharedView(std::move(tree), std::move(view));
  notify();
}

// ---- The server half's calls ----

void GedcomProvider::leaveServerTree(bool quitting) {
  server_->leave(quitting);
  ++state_.openings;
  state_.sharedView.reset();
  state_.importing = false;
  remoteMediaLoader() = nullptr;
}

void GedcomProvider::disconnectRemote() { leaveServerTree(false); }

QCoro::Task<void> GedcomProvider::finishBeforeQuit() {
  leaveServerTree(true);
  return server_->owedWorkEnded();
}

std::optional<std::string> GedcomProvider::remoteTreeId() const { return server_->remoteTreeId(); }
std::int64_t GedcomProvider::editGeneration() const { return server_->editGeneration(); }
std::int64_t GedcomProvider::savedGeneration() const { return server_->savedGeneration(); }
const std::shared_ptr<DovrineClient>& GedcomProvider::client() const { return server_->client(); }
const std::optional<std::string>& GedcomProvider::revision() const { return server_->revision(); }
const std::optional<std::string>& GedcomProvider::digest() const { return server_->digest(); }
pelvox::ValuePtr GedcomProvider::syncBase() const { return server_->syncBase(); }
bool GedcomProvider::pushRunning() const { return server_->pushRunning(); }
void GedcomProvider::clearSyncNotice() { state_.syncNotice.reset(); }
const std::optional<DocumentMerge>& GedcomProvider::pendingMerge() const { return server_->pendingMerge(); }
std::optional<std::string> GedcomProvider::theirRevision() const { return server_->theirRevision(); }
std::optional<std::string> GedcomProvider::theirDigest() const { return server_->theirDigest(); }
const std::optional<TreeSharing>& GedcomProvider::sharing() const { return server_->sharing(); }

QCoro::Task<std::vector<TreeMeta>> GedcomProvider::listTrees(std::shared_ptr<DovrineClient> client) {
  return server_->listTrees(std::move(client));
}

QCoro::Task<TreeMeta> GedcomProvider::createTree(std::shared_ptr<DovrineClient> client, std::string name) {
  return server_->createTree(std::move(client), std::move(name));
}

QCoro::Task<TreeMeta> GedcomProvider::renameTree(std::shared_ptr<DovrineClient> client, std::string treeId,
                                                 std::string name) {
  return server_->renameTree(std::move(client), std::move(treeId), std::move(name));
}

QCoro::Task<void> GedcomProvider::deleteTree(std::shared_ptr<DovrineClient> client, std::string treeId) {
  return server_->deleteTree(std::move(client), std::move(treeId));
}

QCoro::Task<void> GedcomProvider::loadTree(std::shared_ptr<DovrineClient> client, TreeMeta meta) {
  return server_->loadTree(std::move(client), std::move(meta));
}

QCoro::Task<std::vector<SharedTreeEntry>> GedcomProvider::sharedWithMe(std::shared_ptr<DovrineClient> client) {
  return server_->sharedWithMe(std::move(client));
}

QCoro::Task<std::optional<TreeSharing>> GedcomProvider::loadSharing() { return server_->loadSharing(); }

QCoro::Task<TreeSharing> GedcomProvider::saveSharing(TreeSharing sharing) {
  return server_->saveSharing(std::move(sharing));
}

QCoro::Task<void> GedcomProvider::publishSharing() { return server_->publishSharing(); }

QCoro::Task<void> GedcomProvider::openSharedTree(std::shared_ptr<DovrineClient> client, std::string share) {
  return server_->openSharedTree(std::move(client), std::move(share));
}

std::optional<std::string> GedcomProvider::personKeyOf(const std::string& personId) const {
  if (!state_.pvoxTree) return std::nullopt;
  const std::string* key = state_.pvoxTree->personKeyOfXref().find(personId);
  return key ? std::optional<std::string>(*key) : std::nullopt;
}

QCoro::Task<void> GedcomProvider::importCurrentToServer(std::shared_ptr<DovrineClient> client, std::string treeId,
                                                        UploadProgress progress) {
  return server_->importCurrentToServer(std::move(client), std::move(treeId), std::move(progress));
}

std::optional<DocumentMerge> GedcomProvider::refreshPendingMerge() { return server_->refreshPendingMerge(); }

QCoro::Task<void> GedcomProvider::settlePendingMerge(pelvox::ValuePtr resolvedBody) {
  return server_->settlePendingMerge(std::move(resolvedBody));
}
