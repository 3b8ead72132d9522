// The edits of the open tree: mode checks around tree_state/tree_edits and
// the common commit.
#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"

// Only chooses the wording; the caller must already know that the tree cannot be changed. An
// import in progress is tested first because that block is temporary.
StateError GedcomProvider::viewOnlyError() const {
  if (state_.importing) {
    return StateError("This tree is being stored on the server. It can be changed again once that is done.");
  }
  return StateError("This tree was shared with you to look at, not to change.");
}

// The new document and the unsaved mark are in place before the server half and the listeners are
// told, so both find the edited tree.
void GedcomProvider::commit(GedcomDocument document) {
  state_.document = std::move(document);
  state_.unsaved = true;
  server_->edited();
  notify();
}

// Throws where the other edits return quietly, because it has to hand back the identifier of a new
// person.
std::string GedcomProvider::addIndividual(const tree_edits::NewIndividual& person) {
  if (viewOnly()) throw viewOnlyError();
  if (!state_.document) throw StateError("No document loaded");
  tree_edits::Added added = tree_edits::addIndividual(*state_.document, person);
  // Only the document is moved out of added, so its id is still valid for the return.
  commit(std::move(added.document));
  return added.id;
}

void GedcomProvider::updateIndividual(const std::string& id, const tree_edits::IndividualUpdate& update) {
  if (viewOnly() || !state_.document) return;
  // An empty result means there is nothing to commit, so the tree is not marked unsaved and no
  // push is prompted.
  if (auto edited = tree_edits::updateIndividual(*state_.document, id, update)) commit(std::move(*edited));
}

void GedcomProvider::removeIndividual(const std::string& id) {
  if (viewOnly() || !state_.document) return;
  auto edited = tree_edits::removeIndividual(*state_.document, id);
  if (!edited) return;
  // Cleared and stored before commit notifies, so no listener sees the user's own marker on a
  // person who is gone. An unset meId matches no identifier.
  if (state_.meId == id) {
    state_.meId.reset();
    saveMeId();
  }
  commit(std::move(*edited));
}

// Returns true only if a new document was committed; a view-only tree, no tree and an empty edit
// result all give false.
bool GedcomProvider::setEventDate(std::optional<std::string> date, const std::string& kind,
                                  const std::optional<std::string>& familyId, const std::optional<std::string>& personId) {
  if (viewOnly() || !state_.document) return false;
  auto edited = tree_edits::setEventDate(*state_.document, std::move(date), kind, familyId, personId);
  if (!edited) return false;
  commit(std::move(*edited));
  return true;
}

bool GedcomProvider::deleteEmptyFamily(const std::string& familyId) {
  if (viewOnly() || !state_.document) return false;
  auto edited = tree_edits::deleteEmptyFamily(*state_.document, familyId);
  if (!edited) return false;
  commit(std::move(*edited));
  return true;
}

void GedcomProvider::setUnionFormality(const std::string& familyId, const std::string& code) {
  if (viewOnly() || !state_.document) return;
  if (auto edited = tree_edits::setUnionFormality(*state_.document, familyId, code)) {
    state_.document = std::move(*edited);
    state_.unsaved = true;
  }
}

void GedcomProvider::setParentageBasis(const std::string& familyId, const std::string& parentId,
                                       const std::string& childId, const std::string& code) {
  if (viewOnly() || !state_.document) return;
  if (auto edited = tree_edits::setParentageBasis(*state_.document, familyId, parentId, childId, code)) {
    state_.document = std::move(*edited);
    state_.unsaved = true;
  }
}
