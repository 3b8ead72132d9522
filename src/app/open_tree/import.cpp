// The import of the open tree into a new server tree: the tree written or
// converted as a genealogy document, its storable pictures taken out and
// uploaded once each, the document stored, and the stored copy opened as the
// server tree. Every failure names the phase it happened in.
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <exception>
#include <unordered_map>

#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"
#include "app/server/veldra_schema.h"
#include "tree_state/schema_check.h"

namespace {

// Phase texts complete the sentence "Import failed while ...", so a new one has to read on from
// those words. kChecking stays in force from the start of uploadPictures until its first picture
// sets a phase of its own.
constexpr const char* kPreparing = "preparing the family tree";
constexpr const char* kChecking = "checking pictures already on the server";
// The largest document a server accepts unless set up otherwise.
constexpr std::int64_t kDefaultDocumentLimit = 16777216;

// The match is exact and case-sensitive: "image/JPEG", or a type with parameters after it, is not
// storable.
bool storablePicture(std::string_view mediaType) {
  return mediaType == "image/jpeg" || mediaType == "image/png" || mediaType == "image/gif" ||
         mediaType == "image/webp";
}

}  // namespace

// Sizes from 1048576 bytes up show one decimal in MB, so 1572864 gives "1.5 MB"; smaller ones show
// whole KB, and a negative size counts as 0.
std::string GedcomProvider::megabytes(std::int64_t bytes) {
  constexpr std::int64_t kMegabyte = 1048576;
  if (bytes >= kMegabyte) {
    char buffer[32];
    // to_chars writes no terminating null, so the string is built from the range up to the
    // returned pointer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / kMegabyte,
                                       std::chars_format::fixed, 1);
    return std::string(buffer, written.ptr) + " MB";
  }
  // Adding 1023 before dividing rounds up: 1 byte gives 1 KB, 1025 bytes give 2 KB, and only 0
  // gives 0 KB.
  return std::to_string((std::max<std::int64_t>(bytes, 0) + 1023) / 1024) + " KB";
}

// Although const, this replaces the conversion warnings in the shared state. Without a directory
// for the tree, the reader stays empty and the conversion runs without one.
std::string ServerTree::convertForUpload() const {
  std::optional<PictureReader> reader;
  if (auto folder = provider_.gedcomDirectory()) reader = GedcomProvider::pictureReaderBesideTree(*folder);
  ConvertedDocument converted = services_.convertDocument(*state_.document, reader, true);
  state_.conversionWarnings = std::move(converted.warnings);
  return std::move(converted.text);
}

QCoro::Task<void> ServerTree::uploadPictures(Session session, std::vector<CarriedPicture> pictures,
                                             GedcomProvider::UploadProgress progress,
                                             std::function<void(std::string)> setPhase) {
  // One upload per digest: the first picture keeps its place, a later one
  // with the same digest gives its data.
  std::vector<CarriedPicture> distinct;
  // Maps a digest to its index in distinct. For digests A, B, A the indexes are A=0 and B=1, the
  // third picture overwrites entry 0, and the total is 2.
  std::unordered_map<std::string, std::size_t> positions;
  for (CarriedPicture& picture : pictures) {
    // try_emplace copies the digest as its key, so moving the picture afterwards leaves the map
    // intact. The current size of distinct is the index the push_back below will fill.
    const auto [at, added] = positions.try_emplace(picture.digest, distinct.size());
    if (added) {
      distinct.push_back(std::move(picture));
    } else {
      distinct[at->second] = std::move(picture);
    }
  }
  pictures.clear();

  DovrineCollection media = session->client->collection("media");
  QCoro::Task<std::vector<DovrineRecord>> listing =
      media.list(std::vector<std::string>{"id", "digest", "file"},
                 DovrineListOptions(dovrine_client::dovrineEq("treeId", session->treeId)));
  const std::vector<DovrineRecord> records = co_await std::move(listing);
  std::map<std::string, std::pair<std::string, std::string>> stored;
  for (const DovrineRecord& record : records) {
    const std::optional<DovrineJson> digest = record["digest"];
    // Records without a text digest are passed over, and of several records with the same digest
    // the first listed one counts.
    if (digest && digest->is_string()) stored.try_emplace(digest->get<std::string>(), storedPictureOf(record));
  }

  const auto total = static_cast<std::int64_t>(distinct.size());
  if (progress) progress("pictures", 0, total);
  for (std::int64_t i = 0; i < total; ++i) {
    CarriedPicture& picture = distinct[static_cast<std::size_t>(i)];
    // The phase is set before the check for a stored copy, and skipped pictures also advance the
    // progress, so both count distinct pictures rather than uploads.
    setPhase("uploading picture " + std::to_string(i + 1) + " of " + std::to_string(total) + " (" +
             picture.fileName + ")");
    if (!stored.contains(picture.digest)) {
      DovrineJson data{{"treeId", session->treeId}, {"digest", picture.digest}, {"mime", picture.mediaType}};
      QCoro::Task<DovrineRecord> creating =
          media.createWithFile(std::move(data), QByteArray::fromStdString(picture.bytes),
                               std::vector<std::string>{"id", "digest", "file"}, picture.fileName, picture.mediaType);
      const DovrineRecord record = co_await std::move(creating);
      stored.try_emplace(picture.digest, storedPictureOf(record));
    }
    picture.bytes.clear();
    if (progress) progress("pictures", i + 1, total);
  }
  // The session gets its picture entries only once the whole loop has succeeded. They include the
  // tree's listed pictures that this import did not carry.
  for (auto& [digest, file] : stored) session->serverMedia[digest] = file;
}

// Looks for a likelier cause than the server's own message, in the order version, schema, size;
// the first that applies is returned. An empty result tells the caller to keep the message it has.
QCoro::Task<std::optional<std::string>> ServerTree::explainRefusedUpload(std::shared_ptr<DovrineClient> client,
                                                                         std::optional<std::int64_t> documentSize) {
  // Each check that fails passes on to the next.
  try {
    QCoro::Task<std::optional<std::string>> asking = client->serverVersion();
    const std::optional<std::string> version = co_await std::move(asking);
    if (version && !DovrineClient::versionAtLeast(*version)) {
      co_return "the server runs Dovrine " + *version + ", and Veldra needs " +
          std::string(DovrineClient::minimumServerVersion) +
          " or later to store family trees. Update Dovrine on the server, then import again.";
    }
  } catch (...) {
  }
  try {
    const std::map<std::string, std::string> files = veldra_schema::loadVeldraConfig();
    QCoro::Task<std::vector<DovrineJson>> listing = client->collections();
    const std::vector<DovrineJson> collections = co_await std::move(listing);
    const SchemaDrift drift = schema_check::compareSchema(files, collections);
    if (!drift.upToDate()) {
      co_return "this database was set up for an older version of Veldra (" + drift.summary() +
          "). Its administrator can update it under Site administration, then import again.";
    }
  } catch (...) {
  }
  // The size is known only once the pictures are uploaded, so a refused picture is never blamed on
  // the document. Exactly 16777216 bytes passes; 20971520 bytes reads as "20.0 MB, over the 16.0
  // MB".
  if (documentSize && *documentSize > kDefaultDocumentLimit) {
    co_return "the family tree is " + GedcomProvider::megabytes(*documentSize) + ", over the " +
        GedcomProvider::megabytes(kDefaultDocumentLimit) +
        " a server accepts by default.";
  }
  co_return std::nullopt;
}

QCoro::Task<void> ServerTree::importCurrentToServer(std::shared_ptr<DovrineClient> client, std::string treeId,
                                                    GedcomProvider::UploadProgress progress) {
  if (!state_.document) co_return;
  const std::optional<std::string> keptMeId = state_.meId;
  provider_.disconnectRemote();
  auto session = std::make_shared<ServerTreeSession>();
  session->client = client;
  session->treeId = treeId;
  session_ = session;
  // Edits are held off until the stored copy is open: one made now would be
  // replaced by the copy taken from the tree as it is.
  state_.importing = true;
  state_.conversionWarnings.clear();
  calls_.notify();

  // The pointer turns null when the provider is destroyed. After a wait it must be tested before
  // any member is touched, which is why it stands first in each check.
  QPointer<GedcomProvider> self(&provider_);
  // The destructor runs on every way out of the coroutine, early returns included. It lifts the
  // hold only while this session is current, so an import that has taken over keeps its own.
  struct HoldEnds {
    QPointer<GedcomProvider> provider;
    ServerTree* tree;
    Session session;
    ~HoldEnds() {
      if (provider && tree->isCurrent(session)) tree->state_.importing = false;
    }
  } holdEnds{self, this, session};
  // The phase is shared with the picture upload, so a failure at any wait names it.
  const auto phase = std::make_shared<std::string>(kPreparing);
  std::optional<std::int64_t> documentSize;
  bool adopted = false;
  std::exception_ptr failure;
  try {
    std::string text = state_.pvoxTree ? PvoxGenealogyReader::write(*state_.pvoxTree, *state_.document, true)
                                           : convertForUpload();
    DetachedDocument detached = pvox_remote_document::detachMedia(std::move(text), storablePicture);
    *phase = kChecking;
    QCoro::Task<void> uploading = uploadPictures(session, std::move(detached.pictures), progress,
                                                 [phase](std::string next) { *phase = std::move(next); });
    // Pictures go up before the document, so a failed upload means no document is stored. Pictures
    // already sent are not removed here; a later import under the same tree id finds them by
    // digest and skips them.
    co_await std::move(uploading);
    if (!self || !isCurrent(session)) co_return;

    documentSize = static_cast<std::int64_t>(detached.text.size());
    *phase = "storing the family tree (" + GedcomProvider::megabytes(*documentSize) + ")";
    if (progress) progress("document", 0, 1);
    DovrineCollection trees = client->collection("trees");
    QCoro::Task<DovrineDocumentWrite> storing = trees.putDocument(treeId, detached.text);
    const DovrineDocumentWrite written = co_await std::move(storing);
    requireWriteRevision(written);
    if (progress) progress("document", 1, 1);
    // The document is already on the server here; if the session has been replaced meanwhile, it
    // stays there without being opened.
    if (!self || !isCurrent(session)) co_return;

    state_.meId = keptMeId;
    const std::optional<std::string> fileName = state_.document ? state_.document->filename() : std::nullopt;
    // The tree is loaded from the very text that was sent, not read back from the server, so the
    // open tree and the stored document agree.
    adoptTree(PvoxGenealogyReader::load(detached.text, fileName));
    // From here on a failure must keep the server connection, because the open tree is now the
    // stored one.
    adopted = true;
    session->revision = serverRevision(written.revision);
    session->digest = serverDigestHex(written.digest);
    state_.importing = false;
    serveRemotePictures();
    state_.filePath.reset();
    state_.unsaved = false;
    QCoro::Task<void> savingMe = saveRemoteMeId();
    co_await std::move(savingMe);
    if (!self || !isCurrent(session)) co_return;
    startPolling();
    calls_.notify();
    co_return;
  } catch (...) {
    // A coroutine cannot co_await inside a catch handler, and explaining a refusal needs to ask
    // the server, so the exception is kept and examined after the block.
    failure = std::current_exception();
  }

  std::string reason;
  bool refused = false;
  try {
    // Rethrowing sorts the failure by type: only a DovrineException leads to the further
    // questions, while anything else is reported with its own message.
    std::rethrow_exception(failure);
  } catch (const DovrineException& e) {
    refused = true;
    reason = e.message();
  } catch (...) {
    reason = app_errors::messageOfCurrent();
  }
  if (refused) {
    QCoro::Task<std::optional<std::string>> explaining = explainRefusedUpload(client, documentSize);
    if (std::optional<std::string> explanation = co_await std::move(explaining)) reason = std::move(*explanation);
  }
  // Asking for the explanation may have waited too, so the session is checked again before the
  // error is written into the state.
  if (!self || !isCurrent(session)) co_return;
  // Reads, for example, "Import failed while uploading picture 2 of 5 (a.jpg): " followed by the
  // reason.
  state_.error = "Import failed while " + *phase + ": " + reason;
  if (adopted) {
    // The document is stored and open: the tree stays connected and polled.
    startPolling();
  } else {
    // Nothing is open on the server: the local tree stays as it was, unbound.
    provider_.disconnectRemote();
  }
  calls_.notify();
}
