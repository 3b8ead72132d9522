#include "tree_state/sync_rules.h"

namespace sync_rules {

namespace {

Step leaving(State state, Action owed, Action clear) {
  const bool owes = unsaved(state);
  state.left = true;
  state.debounceArmed = false;
  state.pushAgain = false;
  return {state, owes ? owed : clear};
}

}  // namespace

bool unsaved(const State& state) { return state.editGeneration != state.savedGeneration; }

BodyForm bodyForm(std::size_t patchLength) {
  return patchLength <= kLongestPatch ? BodyForm::patch : BodyForm::wholeDocument;
}

Step next(const State& state, const Event& event) {
  State after = state;
  if (event.kind == EventKind::pushEnded) {
    // The running push is over, also for a tree already left.
    after.pushing = false;
    if (state.left || !state.pushAgain) return {after, Action::nothing};
    after.pushAgain = false;
    // Edits came while it ran: the next push starts at once, without a new delay.
    if (!unsaved(after)) return {after, Action::nothing};
    after.pushing = true;
    return {after, Action::push};
  }
  // A left tree's answers change nothing any more; quitting still waits for
  // what earlier leavings owe.
  if (state.left) return {after, event.kind == EventKind::quit ? Action::waitForOwed : Action::nothing};

  switch (event.kind) {
    case EventKind::edit:
      ++after.editGeneration;
      after.debounceArmed = true;
      return {after, Action::armDebounce};
    case EventKind::debounceFired:
      after.debounceArmed = false;
      if (state.pushing) {
        after.pushAgain = true;
        return {after, Action::nothing};
      }
      after.pushing = true;
      return {after, Action::push};
    case EventKind::pollDue:
    case EventKind::copyArrived:
      // A newer copy is taken only while the server holds every edit and no
      // push runs; edits made meanwhile stay and the copy is dropped, also
      // when they were pushed and confirmed before the copy came (the copy is
      // then older than what the server and the tree hold): the arrival's
      // `generation` is the edit generation when its poll began.
      if (unsaved(state) || state.pushing) return {after, Action::nothing};
      if (event.kind == EventKind::pollDue) return {after, Action::poll};
      return {after, event.generation == state.editGeneration ? Action::adoptCopy : Action::nothing};
    case EventKind::pollAnswered:
      return {after, event.changed ? Action::fetchCopy : Action::reloadOwnPerson};
    case EventKind::accepted:
      // Only a push of the latest edits makes them saved; an older one moves
      // the server state on and leaves them unsaved.
      if (event.generation == state.editGeneration) after.savedGeneration = event.generation;
      return {after, Action::confirm};
    case EventKind::failed:
      return {after, Action::tellFailure};
    case EventKind::stale:
      return {after, event.retried ? Action::tellSavedAgain : Action::fetchTheirs};
    case EventKind::merged:
    case EventKind::carried:
      // Conflicts wait for the user (replacing one already waiting); a clean
      // merge leaves a waiting conflict in place.
      if (event.conflicts > 0) {
        after.mergePending = true;
        return {after, Action::holdMerge};
      }
      return {after, event.kind == EventKind::merged ? Action::pushMerge : Action::adoptCarried};
    case EventKind::mergePushed:
      // Shown only when the server took it; edits made meanwhile are carried onto it.
      if (!event.taken) return {after, Action::nothing};
      return {after, event.generation == state.editGeneration ? Action::adoptMerge : Action::carryEdits};
    case EventKind::settle:
      if (!state.mergePending) return {after, Action::nothing};
      after.mergePending = false;
      ++after.editGeneration;
      return {after, Action::pushSettled};
    case EventKind::leave:
      return leaving(state, Action::sendOwedPush, Action::nothing);
    case EventKind::quit:
      return leaving(state, Action::sendOwedPushAndWait, Action::waitForOwed);
    case EventKind::pushEnded:
      break;
  }
  return {after, Action::nothing};
}

}  // namespace sync_rules
