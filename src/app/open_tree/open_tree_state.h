#pragma once
// The state of the open tree, in one place. `GedcomProvider` holds it and
// shows it to the screens; its server half (`ServerTree`) is handed the same
// object by reference and works on it directly. Nothing else writes it.
//
// Fields only the façade uses (its recent files, the progress of a local
// open or save, the counts of the last save) stay in the façade.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/server/sharing_service.h"
#include "documents/pvox_genealogy_reader.h"
#include "models/gedcom_document.h"

struct OpenTreeState {
  // The tree the user works on; none before the first open.
  std::optional<GedcomDocument> document;
  // The genealogy document the tree was read from, when it was.
  std::optional<PvoxTree> pvoxTree;
  // The local file the tree was opened from or last saved to.
  std::optional<std::string> filePath;
  bool unsaved = false;
  // The user's sentence for the last failed operation.
  std::optional<std::string> error;
  // The user's own person in the tree.
  std::optional<std::string> meId;
  // One sentence about background saving or the file just opened.
  std::optional<std::string> syncNotice;
  // The warnings of the last conversion to a genealogy document.
  std::vector<std::string> conversionWarnings;
  std::vector<std::string> recentPeople;
  std::vector<std::string> recentFamilies;
  // Raised by every opening (each leaves the previous tree first).
  std::uint64_t openings = 0;
  // A tree shared with the user, open view-only.
  std::optional<OpenedSharedTree> sharedView;
  // The open tree is being stored on the server: edits are held off.
  bool importing = false;

  // Shows a view-only tree in place of the open one: no file, nothing
  // unsaved, no error, no recent people and no own person.
  void adoptSharedView(GedcomDocument tree, OpenedSharedTree view) {
    pvoxTree.reset();
    document = std::move(tree);
    sharedView = std::move(view);
    filePath.reset();
    unsaved = false;
    error.reset();
    recentPeople.clear();
    recentFamilies.clear();
    meId.reset();
  }
};
