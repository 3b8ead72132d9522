// Recent files, recent people and the user's own person of a local file,
// kept in the preferences store.
#include "app/open_tree/server_tree.h"
#include "app/platform/preferences.h"

namespace {

constexpr const char* kMruKey = "mru_files";

}  // namespace

void GedcomProvider::loadMru() {
  if (!services_.preferences) return;
  const auto texts = services_.preferences->getStringList(kMruKey);
  mruEntries_ = texts ? mru_entry::fromStored(*texts) : std::vector<MruEntry>{};
  notify();
}

void GedcomProvider::saveMru() {
  if (services_.preferences) services_.preferences->setStringList(kMruKey, mru_entry::toStored(mruEntries_));
}

void GedcomProvider::addToMru(const std::string& path, const std::string& name, MruEntryType type,
                              std::optional<std::string> treeId) {
  mruEntries_ = mru_entry::withAdded(std::move(mruEntries_), MruEntry{path, name, type, std::move(treeId)});
  saveMru();
}

void GedcomProvider::removeMruEntry(const std::string& key) {
  mruEntries_ = mru_entry::withoutKey(std::move(mruEntries_), key);
  saveMru();
  notify();
}

void GedcomProvider::recordIndividualView(const std::string& id) {
  recentPeople_ = mru_entry::withViewed(std::move(recentPeople_), id);
  notify();
}

QCoro::Task<void> GedcomProvider::setMeId(std::optional<std::string> id) {
  meId_ = std::move(id);
  if (server_->isOpen()) {
    // A failure of the server store reaches the caller before listeners hear.
    QCoro::Task<void> saving = server_->saveRemoteMeId();
    co_await std::move(saving);
  } else {
    saveMeId();
  }
  notify();
}

void GedcomProvider::saveMeId() {
  if (server_->isOpen()) {
    // Stored on the server on its own; a failure there leaves the record as it was.
    [](QCoro::Task<void> saving) -> QCoro::Task<void> {
      try {
        co_await std::move(saving);
      } catch (...) {
      }
    }(server_->saveRemoteMeId());
    return;
  }
  if (!filePath_ || !services_.preferences) return;  // a new tree or a shared view: memory only
  Preferences& prefs = *services_.preferences;
  if (!meId_) {
    prefs.remove(meKey(*filePath_));
    prefs.remove(meNameKey(*filePath_));
    return;
  }
  prefs.setString(meKey(*filePath_), *meId_);
  if (document_) {
    if (const GedcomIndividual* person = document_->individuals().find(*meId_)) {
      prefs.setString(meNameKey(*filePath_), person->fullName());
    }
  }
}

void GedcomProvider::loadMeId(const std::string& path) {
  if (!services_.preferences || !document_) return;
  Preferences& prefs = *services_.preferences;
  const std::optional<std::string> id = prefs.getString(meKey(path));
  if (!id) return;
  const GedcomIndividual* person = document_->individuals().find(*id);
  const std::optional<std::string> storedName = prefs.getString(meNameKey(path));
  if (!person || (storedName && *storedName != person->fullName())) {
    // The file changed elsewhere: the choice no longer fits it.
    prefs.remove(meKey(path));
    prefs.remove(meNameKey(path));
    return;
  }
  meId_ = id;
  if (!storedName) prefs.setString(meNameKey(path), person->fullName());
  notify();
}
