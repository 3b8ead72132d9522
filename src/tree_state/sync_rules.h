#pragma once
// The rules that keep an open server tree in step with the server: the
// debounced push, one push at a time with a rerun, the answer of a push
// (accepted, failed, stale), the three-way merge a stale push leads to (a
// clean merge pushed once more, conflicts held for the user), the poll, and
// what leaving the tree or quitting owes the server. Given the state and an
// event they say what to do next and the new state; the open-tree state object
// carries the answers out (timers, server calls, adopting trees, notices).
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sync_rules {

// The pause after the last edit before it is pushed.
inline constexpr std::chrono::milliseconds kPushDelay{1500};
// The period of the poll for a newer server copy.
inline constexpr std::chrono::milliseconds kPollPeriod{30000};
// The longest patch text sent as a patch (UTF-16 code units); a longer one
// goes as the whole document.
inline constexpr std::size_t kLongestPatch = 1500000;

struct State {
  // Raised by every edit scheduled for a push and by every settled merge.
  std::int64_t editGeneration = 0;
  // The edit generation the server is known to hold.
  std::int64_t savedGeneration = 0;
  // The push delay runs.
  bool debounceArmed = false;
  // A push runs (at most one; a settled merge's push runs outside this count).
  bool pushing = false;
  // A push was asked for while one ran.
  bool pushAgain = false;
  // A conflict with the server copy waits for the user.
  bool mergePending = false;
  // The tree was left: its answers reach no later tree.
  bool left = false;

  friend bool operator==(const State&, const State&) = default;
};

enum class EventKind {
  // An edit that must reach the server (an adopted merged copy included).
  edit,
  // The push delay ran out.
  debounceFired,
  // The push the delay started has ended, whatever its outcome.
  pushEnded,
  // The poll period ran out.
  pollDue,
  // The tree record answered the poll; `changed` when its revision differs
  // from the one known.
  pollAnswered,
  // The server copy the poll fetched has come.
  copyArrived,
  // The server holds the body pushed for `generation` (it took it, or held it
  // already).
  accepted,
  // The push of `generation` failed (a refused write, the network, the
  // server): nothing is retried until the next edit.
  failed,
  // The server refused the push because its copy moved on; `retried` when
  // that push was already the push of a clean merge.
  stale,
  // The three-way merge of the base, the pushed body and the server copy is
  // done, with `conflicts` spots it could not settle.
  merged,
  // The push of a clean merge ended; `taken` when the server now holds the
  // merge. `generation` is the one the merge was pushed for.
  mergePushed,
  // Edits made while the merge ran were merged onto it, with `conflicts`
  // spots that could not be carried.
  carried,
  // The user resolved the pending conflict.
  settle,
  // The tree is left for another, or the server-tree mode ends.
  leave,
  // The program ends.
  quit,
};

struct Event {
  EventKind kind;
  std::int64_t generation = 0;
  bool retried = false;
  bool changed = false;
  std::size_t conflicts = 0;
  bool taken = false;

  friend bool operator==(const Event&, const Event&) = default;
};

enum class Action {
  nothing,
  // (Re)start the push delay.
  armDebounce,
  // Write the open tree and push it against the body last known on the server.
  push,
  // Ask the tree record for its revision.
  poll,
  // Fetch the server copy the poll found newer.
  fetchCopy,
  // The server copy is the known one: read the user's own person again.
  reloadOwnPerson,
  // Open the fetched server copy in place of the tree.
  adoptCopy,
  // A push is confirmed: the unsaved mark follows the generations, the shared
  // views are published soon, listeners hear.
  confirm,
  // Tell the user the push failed.
  tellFailure,
  // Fetch the server copy and merge base, mine and theirs.
  fetchTheirs,
  // Tell the user the server copy moved on again during the merge; the edits
  // stay for the next push.
  tellSavedAgain,
  // Push the clean merge once more, against the server copy.
  pushMerge,
  // Keep the conflict for the user, with its notice.
  holdMerge,
  // Show the merge the server now holds as the open tree.
  adoptMerge,
  // Edits came while the merge ran: carry them onto the merge.
  carryEdits,
  // Show the merge with the carried edits; they are still to be pushed.
  adoptCarried,
  // Push the resolved tree with the server copy as its base.
  pushSettled,
  // Leaving: push at once what the server has not confirmed, from the state
  // of this moment.
  sendOwedPush,
  // Quitting: wait until the owed pushes and publishes have ended.
  waitForOwed,
  // Quitting: push what is owed, then wait as `waitForOwed`.
  sendOwedPushAndWait,
};

struct Step {
  State state;
  Action action = Action::nothing;

  friend bool operator==(const Step&, const Step&) = default;
};

// What to do on `event` in `state`, and the state after it.
Step next(const State& state, const Event& event);

// True while the server is not known to hold every edit.
bool unsaved(const State& state);

// How a body is sent: as a patch against the base, or as the whole document.
enum class BodyForm { patch, wholeDocument };

// A patch of `patchLength` UTF-16 code units goes as a patch up to
// `kLongestPatch`, else the whole document goes.
BodyForm bodyForm(std::size_t patchLength);

}  // namespace sync_rules
