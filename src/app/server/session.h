#pragma once
// The server side of an open server tree: the client and record id, the
// server state the open tree last agreed with, the sync state (generations,
// the running push), the timers and the sharing settings. A push, poll or fetch holds its session; once the tree is left the
// session is no longer the provider's, so its answers reach no later tree.
#include <QFuture>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/server/dovrine_client.h"
#include "app/server/collection.h"
#include "app/platform/sync_timers.h"
#include "pelvox/model.h"
#include "tree_state/document_merge.h"
#include "tree_state/sync_rules.h"
#include "tree_state/tree_sharing.h"

struct ServerTreeSession {
  std::shared_ptr<DovrineClient> client;
  std::string treeId;
  // The body last known on the server, its revision and digest: they change
  // together (but for the retried push of a clean merge).
  pelvox::ValuePtr syncBase;
  std::optional<std::string> revision;
  std::optional<std::string> digest;
  // A write was answered without a revision: whether the server took it is
  // unknown until the tree record's revision is asked again.
  bool revisionUnknown = false;
  // The server holds no document for the tree yet (a tree just created and
  // opened empty): the first push stores the whole document.
  bool documentMissing = false;
  std::optional<std::string> mePreferenceId;
  // The generations, the running push and the pending conflict as the sync
  // rules see them.
  sync_rules::State sync;
  std::unique_ptr<SyncTimer> pushTimer;
  std::unique_ptr<SyncTimer> pollTimer;
  std::unique_ptr<SyncTimer> publishTimer;
  std::optional<DocumentMerge> pendingMerge;
  std::optional<std::string> theirRevision;
  std::optional<std::string> theirDigest;
  std::optional<pelvox::PelvoxHeader> theirHeader;
  // The tree's sharing settings as last loaded or saved; none when they
  // could not be read.
  std::optional<TreeSharing> sharing;
  // The tree's pictures on the server: digest ("sha256:…") to the stored
  // file's name and the "media" record's id.
  std::map<std::string, std::pair<std::string, std::string>> serverMedia;
  // One fetch (or the uploaded bytes) per digest, shared by every view that
  // asks; a failed fetch is dropped, so the next request fetches again.
  std::map<std::string, QFuture<std::optional<std::string>>> pictureCache;
};

// A digest as the server gives it ("sha256:" and hexadecimal digits) in the
// form the sync compares: the digits alone; none for an empty text.
inline std::optional<std::string> serverDigestHex(const std::string& digest) {
  if (digest.empty()) return std::nullopt;
  constexpr std::string_view kPrefix = "sha256:";
  return digest.starts_with(kPrefix) ? digest.substr(kPrefix.size()) : digest;
}

// A document write's answer must name the revision it made: without one the
// next write would have no precondition. Throws DovrineMalformedAnswer.
inline void requireWriteRevision(const DovrineDocumentWrite& answer) {
  if (answer.revision.empty()) throw DovrineMalformedAnswer("The server's answer to a save names no revision.");
}

// A revision as the server gives it; none for an empty text.
inline std::optional<std::string> serverRevision(const std::string& revision) {
  if (revision.empty()) return std::nullopt;
  return revision;
}

// A "media" record as `ServerTreeSession::serverMedia` keeps it: the stored
// file's name (empty when the record names none, which no file answers to)
// and the record's id.
inline std::pair<std::string, std::string> storedPictureOf(const DovrineRecord& record) {
  const std::optional<DovrineJson> file = record["file"];
  return {file && file->is_string() ? file->get<std::string>() : std::string(), record.id()};
}
