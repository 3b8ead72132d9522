// The edits of the open tree: mode checks around tree_state/tree_edits and
// the common commit.
#include "app/open_tree/server_tree.h"
#include "app/platform/app_errors.h"

StateError GedcomProvider::viewOnlyError() const {
  if (importing_) return StateError("This tree is being stored on the server. It can be changed again once that is done.");
  return StateError("This tree was shared with you to look at, not to change.");
}

void GedcomProvider::commit(GedcomDocument document) {
  document_ = std::move(document);
  unsaved_ = true;
  server_->edited();
  notify();
}

std::string GedcomProvider::addIndividual(const tree_edits::NewIndividual& person) {
  if (viewOnly()) throw viewOnlyError();
  if (!document_) throw StateError("No document loaded");
  tree_edits::Added added = tree_edits::addIndividual(*document_, person);
  commit(std::move(added.document));
  return added.id;
}

void GedcomProvider::updateIndividual(const std::string& id, const tree_edits::IndividualUpdate& update) {
  if (viewOnly() || !document_) return;
  if (auto edited = tree_edits::updateIndividual(*document_, id, update)) commit(std::move(*edited));
}

void GedcomProvider::removeIndividual(const std::string& id) {
  if (viewOnly() || !document_) return;
  auto edited = tree_edits::removeIndividual(*document_, id);
  if (!edited) return;
  if (meId_ == id) {
    meId_.reset();
    saveMeId();
  }
  commit(std::move(*edited));
}

bool GedcomProvider::setEventDate(std::optional<std::string> date, const std::string& kind,
                                  const std::optional<std::string>& familyId, const std::optional<std::string>& personId) {
  if (viewOnly() || !document_) return false;
  auto edited = tree_edits::setEventDate(*document_, std::move(date), kind, familyId, personId);
  if (!edited) return false;
  commit(std::move(*edited));
  return true;
}

bool GedcomProvider::deleteEmptyFamily(const std::string& familyId) {
  if (viewOnly() || !document_) return false;
  auto edited = tree_edits::deleteEmptyFamily(*document_, familyId);
  if (!edited) return false;
  commit(std::move(*edited));
  return true;
}

void GedcomProvider::setUnionFormality(const std::string& familyId, const std::string& code) {
  if (viewOnly() || !document_) return;
  if (auto edited = tree_edits::setUnionFormality(*document_, familyId, code)) {
    document_ = std::move(*edited);
    unsaved_ = true;
  }
}

void GedcomProvider::setParentageBasis(const std::string& familyId, const std::string& parentId,
                                       const std::string& childId, const std::string& code) {
  if (viewOnly() || !document_) return;
  if (auto edited = tree_edits::setParentageBasis(*document_, familyId, parentId, childId, code)) {
    document_ = std::move(*edited);
    unsaved_ = true;
  }
}
