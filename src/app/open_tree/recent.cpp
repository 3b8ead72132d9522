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
  state_.recentPeople = mru_entry::withViewed(std::move(state_.recentPeople), id);
  notify();
}

QCoro::Task<void> GedcomProvider::setMeId(std::optional<std::string> id) {
  state_.meId = std::move(id);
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
  if (!state_.filePath || !services_.preferences) return;  // a new tree or a shared view: memory only
  Preferences& prefs = *services_.preferences;
  if (!state_.meId) {
    prefs.remove(meKey(*state_.filePath));
    prefs.remove(meNameKey(*state_.filePath));
    return;
  }
  prefs.setString(meKey(*state_.filePath), *state_.meId);
  if (state_.document) {
    if (const GedcomIndividual* person = state_.document->individuals().find(*state_.meId)) {
      prefs.setString(meNameKey(*state_.filePath), person->fullName());
    }
  }
}

void GedcomProvider::loadMeId(const std::string& path) {
  if (!services_.preferences || !state_.document) return;
  Preferences& prefs = *services_.preferences;
  const std::optional<std::string> id = prefs.getString(meKey(path));
  if (!id) return;
  const GedcomIndividual* person = state_.document->individuals().find(*id);
  const std::optional<std::string> storedName = prefs.getString(meNameKey(path));
  if (!person || (storedName && *storedName != person->fullName())) {
    // The file changed elsewhere: the choice no longer fits it.
    prefs.remove(meKey(path));
    prefs.remove(meNameKey(path));
    return;
  }
  state_.meId = id;
  if (!storedName) prefs.setString(meNameKey(path), person->fullName());
  notify();
}
