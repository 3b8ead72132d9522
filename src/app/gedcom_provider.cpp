/*
 * Opens, creates, saves and converts the family tree the application holds, with the plain model
 * in document_ and, for a tree read from a genealogy document, its source in pvoxTree_. Opening
 * decodes and parses the text completely before finishOpen replaces the shared state, so a failed
 * parse leaves the open tree as it was. Saving runs the other way: the text is built first, the
 * user then picks a path, and filePath_ moves only after the write. Failures end as text in
 * error_, followed by notify.
 */
#include "app/gedcom_provider.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>

#include "app/data_files.h"
#include "app/media_storage.h"
#include "app/server_tree_session.h"
#include "base/safe_path.h"
#include "base/text.h"
#include "base/text_decoding.h"
#include "converter/pvox_genealogy_service.h"
#include "documents/pvox_loss_manifest.h"
#include "models/picture_size.h"
#include "tree_state/local_files.h"

GedcomProvider::GedcomProvider(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
  if (!services_.convertDocument) {
    // Installed only when the caller supplied no converter. The closure copies today and does not
    // capture the provider, so it stays usable on its own.
    services_.convertDocument = [today = services_.today](const GedcomDocument& tree,
                                                           const std::optional<PictureReader>& readPicture,
                                                           bool carryPictures) {
      const PvoxConversionResult result = PvoxGenealogyService::convertDocument(
          tree, {.embedMedia = carryPictures,
                 .readMedia = readPicture ? PvoxReadMediaFunction(*readPicture) : PvoxReadMediaFunction{},
                 .today = today});
      return ConvertedDocument{result.text, result.report.summary()};
    };
  }
  loadMru();
}

// The push and poll timers call back into this object through a captured this, so they must stop
// before its members go.
GedcomProvider::~GedcomProvider() { stopTimers(); }

bool GedcomProvider::isPvoxName(const std::string& fileName) { return local_files::isPvoxName(fileName); }

// The file name alone picks the reader; the content is not probed. Only the genealogy branch fills
// pvoxTree, and later saves use its presence to tell the two kinds of tree apart.
GedcomProvider::Parsed GedcomProvider::parse(const std::string& text, const std::string& fileName) {
  if (isPvoxName(fileName)) {
    PvoxTree tree = PvoxGenealogyReader::load(text, fileName);
    // Taken before the tree is moved into the result on the next line.
    GedcomDocument model = tree.gedcom();
    return Parsed{std::move(model), std::move(tree)};
  }
  return Parsed{GedcomService::parse(text, fileName), std::nullopt};
}

// Both members are replaced together. For a GEDCOM file the parsed pvoxTree is empty, and
// assigning it clears the document of the tree open before; otherwise exportPvox would write the
// new people into the old document.
void GedcomProvider::adopt(Parsed parsed) {
  pvoxTree_ = std::move(parsed.pvoxTree);
  document_ = std::move(parsed.document);
}

// Takes over an already parsed file as the open local tree. Callers must have finished everything
// that can reject the file, since from here the previous tree is gone.
void GedcomProvider::finishOpen(Parsed parsed, const std::string& path, const std::string& fileName) {
  // The text is parsed before the server-tree mode ends, so a file that cannot
  // be read leaves an open server tree connected with its unpushed edits.
  disconnectRemote();
  adopt(std::move(parsed));
  filePath_ = path;
  unsaved_ = false;
  error_.reset();
  recentPeople_.clear();
  recentFamilies_.clear();
  // Cleared before loadMeId looks up the new path, so an identifier from the previous tree cannot
  // carry over when none is stored.
  meId_.reset();
  addToMru(path, fileName);
  loadMeId(path);
  notify();
}

// Returns true only after finishOpen. A cancelled dialog returns false and leaves error_ alone,
// while a failure returns false with error_ set, so a caller needs both to tell them apart.
QCoro::Task<bool> GedcomProvider::loadFromFile(std::function<void(const std::string&)> onPicked) {
  notify();
  try {
    // (QStringLiteral is avoided in coroutines: GCC 12 cannot compile it there.)
    const QStringList extensions{QString::fromLatin1("ged"),  QString::fromLatin1("gedcom"),
                                 QString::fromLatin1("GED"),  QString::fromLatin1("GEDCOM"),
                                 QString::fromLatin1("pvox"), QString::fromLatin1("PVOX")};
    std::optional<PickedFile> picked =
        co_await services_.dialogs->pickFile(QString::fromLatin1("Open Family Tree"), extensions);
    if (!picked) {
      notify();
      co_return false;
    }
    if (onPicked) {
      onPicked(picked->name);
      if (services_.pauseAfterPick.count() > 0) co_await QCoro::sleepFor(services_.pauseAfterPick);
    }
    // A pick without content joins the decoding and parsing failures in the handler below, so it
    // gets the same message prefix.
    if (!picked->bytes) throw PlainException("Could not read file content");
    Parsed parsed = parse(base::decodeText(*picked->bytes), picked->name);
    finishOpen(std::move(parsed), picked->path, picked->name);
    co_return true;
  } catch (...) {
    error_ = "Failed to load file: " + app_errors::printableCurrent();
  }
  notify();
  co_return false;
}

// Follows the same route as loadFromFile without the dialog. Reading and parsing both finish
// before finishOpen, so a missing file does not disturb the open tree.
QCoro::Task<bool> GedcomProvider::loadFromPath(std::string path) {
  notify();
  try {
    const std::string text = base::decodeText(data_files::readLocalFile(path));
    const std::string fileName = local_files::fileNameOf(path);
    Parsed parsed = parse(text, fileName);
    finishOpen(std::move(parsed), path, fileName);
    co_return true;
  } catch (...) {
    error_ = "Failed to load file: " + app_errors::printableCurrent();
  }
  notify();
  co_return false;
}

void GedcomProvider::createNew() {
  // Comes first, while document_ and pvoxTree_ still hold the tree being left.
  disconnectRemote();
  pvoxTree_.reset();
  document_ = GedcomDocument::empty();
  unsaved_ = false;
  filePath_.reset();
  error_.reset();
  recentPeople_.clear();
  recentFamilies_.clear();
  meId_.reset();
  notify();
}

// Writes a GEDCOM file at a path the user picks on every call. Returns false without touching
// error_ when there is no tree or the dialog is cancelled.
QCoro::Task<bool> GedcomProvider::saveToFile(bool writePictures) {
  if (!document_) co_return false;
  notify();
  try {
    // Picture sizes are read beside the current filePath_, so the text has to be built before
    // filePath_ moves to the chosen path, where the pictures may not exist.
    const std::string text = GedcomService::serialize(
        *document_, [this](const GedcomMedia& media) { return pictureSizeBesideTree(media); }, services_.today);
    const QString proposed = QString::fromStdString(local_files::proposedGedcomName(document_->filename()));
    const QStringList extensions{QString::fromLatin1("ged")};
    const std::optional<std::string> path =
        co_await services_.dialogs->saveFile(QString::fromLatin1("Save Family Tree"), proposed, extensions);
    if (!path) {
      notify();
      co_return false;
    }
    data_files::writeFileAtomically(*path, text);
    // From here on the GEDCOM is on disk and the tree points at it, whatever
    // fails next.
    filePath_ = *path;
    const std::string fileName = local_files::fileNameOf(*path);
    if (document_) document_ = document_->copyWith(fileName);
    addToMru(*path, fileName);
    saveMeId();
    writeLossManifest(*path);
    // Both counters describe the latest save only, and stay at zero when no pictures were asked
    // for.
    picturesWritten_ = 0;
    picturesSkipped_ = 0;
    if (writePictures) {
      if (auto folder = local_files::folderOf(*path)) writeCarriedMedia(*folder);
    }
    // Reached only if the manifest and pictures were written too. If one of them throws, the tree
    // already points at the new file but keeps its unsaved mark.
    unsaved_ = false;
    notify();
    co_return true;
  } catch (...) {
    error_ = "Failed to save file: " + app_errors::printableCurrent();
  }
  notify();
  co_return false;
}

void GedcomProvider::writeLossManifest(const std::string& gedcomPath) {
  // Cleared first and set again only after the write succeeds, so it never names a manifest from
  // an earlier save.
  lossManifestPath_.reset();
  if (!pvoxTree_ || !document_) return;
  const std::string written = PvoxGenealogyReader::write(*pvoxTree_, *document_, true);
  const std::string manifest = PvoxLossManifest::build(*pvoxTree_, written, filePath_, services_.today);
  const std::string path = local_files::lossManifestPathFor(gedcomPath);
  data_files::writeFileAtomically(path, manifest);
  lossManifestPath_ = path;
}

// Writes the pictures held inside the genealogy document to their own relative places under the
// folder, counting each as written or skipped.
void GedcomProvider::writeCarriedMedia(const std::string& folder) {
  if (!pvoxTree_) return;
  for (const auto& [exportPath, bytes] : PvoxGenealogyReader::carriedMediaFiles(*pvoxTree_)) {
    std::string reference = exportPath;
    for (char& c : reference) {
      if (c == '\\') c = '/';
    }
    std::string lower = reference.substr(0, 8);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const bool web = lower.starts_with("http://") || lower.starts_with("https://");
    // A reference is data: one that is absolute or would leave the folder is
    // left alone like a web address.
    const std::optional<std::string> target = web ? std::nullopt : base::pathInsideFolder(folder, reference);
    // An existing file is kept and counted as skipped, so saving twice into one folder does not
    // overwrite pictures.
    if (!target || !bytes || QFileInfo::exists(QString::fromStdString(*target))) {
      ++picturesSkipped_;
      continue;
    }
    // A reference such as "media/a.jpg" needs its subfolder before the file can be written.
    data_files::makeFolders(QFileInfo(QString::fromStdString(*target)).absolutePath().toStdString());
    data_files::writeFileAtomically(*target, *bytes);
    ++picturesWritten_;
  }
}

// Has two modes. A tree with a pvoxTree_ is saved into its document and continues from the new
// file; any other tree is converted, and the export leaves its model, path and unsaved mark alone.
// The returned summary is empty on cancel and on failure, and only failure sets error_.
QCoro::Task<std::optional<std::string>> GedcomProvider::exportPvox(bool carryPictures) {
  if (!document_) co_return std::nullopt;
  notify();
  try {
    std::string text;
    std::string summary;
    const bool documentBacked = pvoxTree_.has_value();
    if (!documentBacked) {
      std::optional<PictureReader> reader;
      // A tree without a folder leaves the reader empty, and the default converter then passes on
      // an empty media function.
      if (auto folder = gedcomDirectory()) reader = pictureReaderBesideTree(*folder);
      ConvertedDocument converted = services_.convertDocument(*document_, reader, carryPictures);
      text = std::move(converted.text);
      summary = std::move(converted.summary);
    } else {
      text = PvoxGenealogyReader::write(*pvoxTree_, *document_, true);
      summary = "Saved into " + pvoxTree_->identifier();
    }
    const QString title =
        QString::fromLatin1(documentBacked ? "Save genealogy document" : "Export as Pelvox genealogy document");
    const QString proposed =
        QString::fromStdString(local_files::proposedPvoxName(document_ ? document_->filename() : std::nullopt));
    const QStringList extensions{QString::fromLatin1("pvox")};
    const std::optional<std::string> chosen = co_await services_.dialogs->saveFile(title, proposed, extensions);
    if (!chosen) {
      notify();
      co_return std::nullopt;
    }
    const std::string path = local_files::withPvoxExtension(*chosen);
    data_files::writeFileAtomically(path, text);
    if (documentBacked) {
      const std::string fileName = local_files::fileNameOf(path);
      // Reading back the text just written makes document_ and pvoxTree_ match the file on disk,
      // so later writes start from it.
      PvoxTree loaded = PvoxGenealogyReader::load(text, fileName);
      document_ = loaded.gedcom();
      pvoxTree_ = std::move(loaded);
      filePath_ = path;
      unsaved_ = false;
      addToMru(path, fileName);
    }
    notify();
    co_return summary;
  } catch (...) {
    error_ = documentWriteFailure("save", "Failed to write the genealogy document: ");
  }
  notify();
  co_return std::nullopt;
}

// Turns the exception being handled into a message. Call it only from inside a catch block: the
// bare throw ends the program when no exception is active.
std::string GedcomProvider::documentWriteFailure(std::string_view writing, std::string_view otherPrefix) {
  try {
    throw;
  } catch (const PvoxDataLossException& e) {
    return "Nothing was written, because this " + std::string(writing) + " would have lost data:\n" + e.what();
  } catch (const PvoxGateException& e) {
    return "This " + std::string(writing) + " would produce a document the vocabulary refuses, so nothing was written:\n" +
           e.what();
  } catch (...) {
    return std::string(otherPrefix) + app_errors::printableCurrent();
  }
}

void GedcomProvider::clearError() {
  error_.reset();
  notify();
}

void GedcomProvider::dispose() { stopTimers(); }

std::optional<std::string> GedcomProvider::gedcomDirectory() const { return local_files::folderOf(filePath_); }

// Counts every entry, including web references and ones without bytes that writeCarriedMedia would
// skip, so it can exceed picturesWritten_.
std::int64_t GedcomProvider::carriedMediaCount() const {
  if (!pvoxTree_) return 0;
  return static_cast<std::int64_t>(PvoxGenealogyReader::carriedMediaFiles(*pvoxTree_).size());
}

// Looks only at media attached to people and stops at the first person who has some.
bool GedcomProvider::hasMedia() const {
  if (!document_) return false;
  for (const auto& [id, person] : document_->individuals()) {
    if (!person.media().empty()) return true;
  }
  return false;
}

// The closure owns its copy of the folder, so it keeps reading from there even if filePath_
// changes later.
PictureReader GedcomProvider::pictureReaderBesideTree(std::string folder) {
  return [folder = std::move(folder)](std::string_view reference) {
    return data_files::readReferencedFile(folder, reference);
  };
}

// Gives no size for a web address, a blank reference or a file that cannot be read, so one missing
// picture does not stop a save.
std::optional<picture_size::PictureSize> GedcomProvider::pictureSizeBesideTree(const GedcomMedia& media) const {
  if (media.isUrl() || base::trim(media.file()).empty()) return std::nullopt;
  const std::optional<std::string> bytes = data_files::readReferencedFile(gedcomDirectory(), media.file());
  if (!bytes) return std::nullopt;
  return picture_size::pictureSizeOf(std::string_view(*bytes));
}

void GedcomProvider::showSharedView(GedcomDocument tree, OpenedSharedTree view) {
  disconnectRemote();
  adoptSharedView(std::move(tree), std::move(view));
  notify();
}

// Neither leaves the server tree nor notifies; showSharedView does both around it. With pvoxTree_
// and filePath_ cleared, the view has no source document and no file of its own.
void GedcomProvider::adoptSharedView(GedcomDocument tree, OpenedSharedTree view) {
  pvoxTree_.reset();
  document_ = std::move(tree);
  sharedView_ = std::move(view);
  filePath_.reset();
  unsaved_ = false;
  error_.reset();
  recentPeople_.clear();
  recentFamilies_.clear();
  meId_.reset();
}
