/*
 * Checks the sync logic of an edited tree one step at a time: next takes a State and an Event and
 * returns the new State with the Action to carry out. Edits raise editGeneration, an accepted
 * answer can raise savedGeneration, and the gap between the two tells that something is still
 * unsaved. The table tries single steps from chosen states, while the two walks chain steps
 * through run, where each new state meets the next event. Nothing is sent or timed here, so the
 * event list alone sets the order.
 */
#include "tree_state/sync_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace sync_rules {

// Readable failures: the state's fields and the action's number.
void PrintTo(const State& s, std::ostream* os) {
  *os << "{edit " << s.editGeneration << ", saved " << s.savedGeneration << (s.debounceArmed ? ", armed" : "")
      << (s.pushing ? ", pushing" : "") << (s.pushAgain ? ", again" : "") << (s.mergePending ? ", pending" : "")
      << (s.left ? ", left" : "") << "}";
}
// GoogleTest finds both printers by argument type, so they must stay in the namespace of State and
// Step; otherwise a failure would fall back to a dump of raw bytes.
void PrintTo(const Step& s, std::ostream* os) {
  PrintTo(s.state, os);
  *os << " -> action " << static_cast<int>(s.action);
}

}  // namespace sync_rules

namespace {

using sync_rules::Action;
using sync_rules::Event;
using sync_rules::EventKind;
using sync_rules::State;
using sync_rules::Step;

struct Case {
  const char* name;
  // Fields not named keep their defaults. In edit_arms_the_delay, State{} and one edit lead to
  // generation 1, so counting starts at 0.
  State state;
  // Events are written by position: the kind, the generation it concerns, a flag that a stale
  // answer came on the retry, a flag that the polled revision is newer, the number of conflicts,
  // and a flag that the pushed merge was taken. So {merged, 3, false, false, 2} is a merge for
  // generation 3 with two conflicts, and a new member put in between would shift the meaning of
  // these entries.
  Event event;
  // The expected state is complete, not a list of changes. In delay_out_pushes it does not name
  // debounceArmed, so the step has to clear that flag.
  Step expected;
};

class SyncRules : public ::testing::TestWithParam<Case> {};

TEST_P(SyncRules, StateAndEventGiveActionAndNewState) {
  // Comparing the whole Step also catches a change to a field that the event should have left
  // alone.
  EXPECT_EQ(sync_rules::next(GetParam().state, GetParam().event), GetParam().expected);
}

// States used by many cases.
constexpr State kIdle{.editGeneration = 2, .savedGeneration = 2};
// Edit 3 is not confirmed, since 3 is above 2, and its push delay is running.
constexpr State kWaiting{.editGeneration = 3, .savedGeneration = 2, .debounceArmed = true};
// Edit 3 is on its way. No rerun is asked for, so the end of this push starts no other, even while
// 3 is still above 2.
constexpr State kPushing{.editGeneration = 3, .savedGeneration = 2, .pushing = true};
// A conflict is held while edit 3 is unsaved and no push runs. Settling it moves on to generation
// 4, so a late answer for 3 does not cover the settled tree.
constexpr State kPending{.editGeneration = 3, .savedGeneration = 2, .mergePending = true};

// A fetched copy is adopted only if its generation still equals editGeneration: from kIdle, 2 is
// adopted but 1 is dropped, although edit 2 is already saved. Leaving clears debounceArmed and
// pushAgain and, with unsaved edits, gives sendOwedPush at once instead of waiting for the delay.
// After that, late answers return the state untouched and a second leave sends nothing, while quit
// still gives waitForOwed because the push handed out earlier may not have finished.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncRules,
    ::testing::Values(
        // An edit raises the generation and (re)starts the push delay, also while a push runs.
        Case{"edit_arms_the_delay", State{}, {EventKind::edit},
             {{.editGeneration = 1, .debounceArmed = true}, Action::armDebounce}},
        Case{"edit_restarts_the_delay", kWaiting, {EventKind::edit},
             {{.editGeneration = 4, .savedGeneration = 2, .debounceArmed = true}, Action::armDebounce}},
        Case{"edit_during_a_push", kPushing, {EventKind::edit},
             {{.editGeneration = 4, .savedGeneration = 2, .debounceArmed = true, .pushing = true},
              Action::armDebounce}},
        // One push at a time: the delay running out during a push asks for a rerun.
        Case{"delay_out_pushes", kWaiting, {EventKind::debounceFired},
             {{.editGeneration = 3, .savedGeneration = 2, .pushing = true}, Action::push}},
        Case{"delay_out_during_a_push_asks_again",
             {.editGeneration = 4, .savedGeneration = 2, .debounceArmed = true, .pushing = true},
             {EventKind::debounceFired},
             {{.editGeneration = 4, .savedGeneration = 2, .pushing = true, .pushAgain = true}, Action::nothing}},
        Case{"push_ends_alone", {.editGeneration = 3, .savedGeneration = 3, .pushing = true}, {EventKind::pushEnded},
             {{.editGeneration = 3, .savedGeneration = 3}, Action::nothing}},
        Case{"push_ends_unsaved_without_rerun", kPushing, {EventKind::pushEnded},
             {{.editGeneration = 3, .savedGeneration = 2}, Action::nothing}},
        Case{"rerun_at_once_when_edits_are_unsaved",
             {.editGeneration = 4, .savedGeneration = 3, .pushing = true, .pushAgain = true},
             {EventKind::pushEnded},
             {{.editGeneration = 4, .savedGeneration = 3, .pushing = true}, Action::push}},
        Case{"no_rerun_when_all_is_saved",
             {.editGeneration = 4, .savedGeneration = 4, .pushing = true, .pushAgain = true},
             {EventKind::pushEnded},
             {{.editGeneration = 4, .savedGeneration = 4}, Action::nothing}},
        Case{"left_tree_push_ends", {.editGeneration = 4, .savedGeneration = 3, .pushing = true, .left = true},
             {EventKind::pushEnded},
             {{.editGeneration = 4, .savedGeneration = 3, .left = true}, Action::nothing}},
        // Answers and the generations.
        Case{"accepted_latest_edit_is_saved", kPushing, {EventKind::accepted, 3},
             {{.editGeneration = 3, .savedGeneration = 3, .pushing = true}, Action::confirm}},
        Case{"accepted_older_edit_stays_unsaved", kPushing, {EventKind::accepted, 1}, {kPushing, Action::confirm}},
        Case{"accepted_settled_push_outside_the_flight", kPending, {EventKind::accepted, 3},
             {{.editGeneration = 3, .savedGeneration = 3, .mergePending = true}, Action::confirm}},
        Case{"failure_is_told_nothing_retried", kPushing, {EventKind::failed, 3}, {kPushing, Action::tellFailure}},
        // Stale: merge, then hold the conflict or push the merge once more.
        Case{"stale_fetches_and_merges", kPushing, {EventKind::stale, 3}, {kPushing, Action::fetchTheirs}},
        Case{"stale_again_on_the_retry_is_told", kPushing, {EventKind::stale, 3, true},
             {kPushing, Action::tellSavedAgain}},
        Case{"conflicts_are_held", kPushing, {EventKind::merged, 3, false, false, 2},
             {{.editGeneration = 3, .savedGeneration = 2, .pushing = true, .mergePending = true}, Action::holdMerge}},
        Case{"conflicts_replace_a_pending_one", kPending, {EventKind::merged, 3, false, false, 1},
             {kPending, Action::holdMerge}},
        Case{"clean_merge_is_pushed_again", kPushing, {EventKind::merged, 3}, {kPushing, Action::pushMerge}},
        Case{"clean_merge_leaves_a_pending_conflict", kPending, {EventKind::merged, 3}, {kPending, Action::pushMerge}},
        Case{"merge_taken_without_later_edits_is_shown",
             {.editGeneration = 3, .savedGeneration = 3, .pushing = true}, {EventKind::mergePushed, 3, false, false, 0, true},
             {{.editGeneration = 3, .savedGeneration = 3, .pushing = true}, Action::adoptMerge}},
        Case{"merge_taken_with_later_edits_carries_them",
             {.editGeneration = 5, .savedGeneration = 2, .pushing = true}, {EventKind::mergePushed, 3, false, false, 0, true},
             {{.editGeneration = 5, .savedGeneration = 2, .pushing = true}, Action::carryEdits}},
        Case{"merge_not_taken_leaves_the_tree", kPushing, {EventKind::mergePushed, 3},
             {kPushing, Action::nothing}},
        Case{"carried_edits_in_conflict_are_held", kPushing, {EventKind::carried, 3, false, false, 1},
             {{.editGeneration = 3, .savedGeneration = 2, .pushing = true, .mergePending = true}, Action::holdMerge}},
        Case{"carried_edits_are_shown", kPushing, {EventKind::carried}, {kPushing, Action::adoptCarried}},
        Case{"settling_raises_the_generation_and_pushes", kPending, {EventKind::settle},
             {{.editGeneration = 4, .savedGeneration = 2}, Action::pushSettled}},
        Case{"settling_without_a_conflict_does_nothing", kIdle, {EventKind::settle}, {kIdle, Action::nothing}},
        // The poll takes a newer copy only while everything is saved and no push runs.
        Case{"poll_when_saved", kIdle, {EventKind::pollDue}, {kIdle, Action::poll}},
        Case{"no_poll_with_unsaved_edits", kWaiting, {EventKind::pollDue}, {kWaiting, Action::nothing}},
        Case{"no_poll_while_a_conflict_waits", kPending, {EventKind::pollDue}, {kPending, Action::nothing}},
        Case{"no_poll_during_a_push", {.editGeneration = 2, .savedGeneration = 2, .pushing = true},
             {EventKind::pollDue},
             {{.editGeneration = 2, .savedGeneration = 2, .pushing = true}, Action::nothing}},
        Case{"newer_revision_is_fetched", kIdle, {EventKind::pollAnswered, 0, false, true}, {kIdle, Action::fetchCopy}},
        Case{"same_revision_reloads_the_own_person", kIdle, {EventKind::pollAnswered},
             {kIdle, Action::reloadOwnPerson}},
        Case{"fetched_copy_is_adopted", kIdle, {EventKind::copyArrived, 2}, {kIdle, Action::adoptCopy}},
        Case{"fetched_copy_dropped_after_an_edit", kWaiting, {EventKind::copyArrived, 2}, {kWaiting, Action::nothing}},
        Case{"fetched_copy_dropped_after_an_edit_already_confirmed", kIdle, {EventKind::copyArrived, 1},
             {kIdle, Action::nothing}},
        Case{"fetched_copy_dropped_during_a_push", {.editGeneration = 2, .savedGeneration = 2, .pushing = true},
             {EventKind::copyArrived},
             {{.editGeneration = 2, .savedGeneration = 2, .pushing = true}, Action::nothing}},
        // Leaving and quitting: what the server has not confirmed goes at once.
        Case{"leaving_with_unsaved_edits_pushes_them",
             {.editGeneration = 4, .savedGeneration = 2, .debounceArmed = true, .pushing = true, .pushAgain = true},
             {EventKind::leave},
             {{.editGeneration = 4, .savedGeneration = 2, .pushing = true, .left = true}, Action::sendOwedPush}},
        Case{"leaving_a_saved_tree", kIdle, {EventKind::leave},
             {{.editGeneration = 2, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"quitting_with_unsaved_edits", kWaiting, {EventKind::quit},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::sendOwedPushAndWait}},
        Case{"quitting_a_saved_tree_waits", kIdle, {EventKind::quit},
             {{.editGeneration = 2, .savedGeneration = 2, .left = true}, Action::waitForOwed}},
        // A left tree: its late answers and a second leaving change nothing.
        Case{"left_tree_accepted", {.editGeneration = 3, .savedGeneration = 2, .left = true}, {EventKind::accepted, 3},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_stale", {.editGeneration = 3, .savedGeneration = 2, .left = true}, {EventKind::stale, 3},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_merged", {.editGeneration = 3, .savedGeneration = 2, .left = true},
             {EventKind::merged, 3, false, false, 1},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_failed", {.editGeneration = 3, .savedGeneration = 2, .left = true}, {EventKind::failed, 3},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_polled", {.editGeneration = 2, .savedGeneration = 2, .left = true}, {EventKind::pollDue},
             {{.editGeneration = 2, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_left_again", {.editGeneration = 3, .savedGeneration = 2, .left = true}, {EventKind::leave},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::nothing}},
        Case{"left_tree_quit_waits", {.editGeneration = 3, .savedGeneration = 2, .left = true}, {EventKind::quit},
             {{.editGeneration = 3, .savedGeneration = 2, .left = true}, Action::waitForOwed}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the events in turn; the actions taken.
std::vector<Action> run(State& state, const std::vector<Event>& events) {
  // One action is recorded per event, Action::nothing included, so the expected lists line up with
  // the events one to one.
  std::vector<Action> actions;
  for (const Event& event : events) {
    const Step step = sync_rules::next(state, event);
    // Writing back to the caller's variable makes each event start from the last result and lets
    // the test check where the walk ended.
    state = step.state;
    actions.push_back(step.action);
  }
  return actions;
}

// Edit 1 is pushed after its delay. Edits 2 and 3 follow, and their delay runs out while that push
// is open, which sets pushAgain instead of starting a second push. The answer for 1 leaves 3
// unsaved, so pushEnded gives Action::push and a single rerun carries both edits. The answer for 3
// closes the gap, and the last pushEnded gives nothing.
TEST(SyncRulesWalk, EditsDuringAPushGoInOneRerunAndEndSaved) {
  State state;
  const std::vector<Action> actions =
      run(state, {{EventKind::edit}, {EventKind::debounceFired}, {EventKind::edit}, {EventKind::edit},
                  {EventKind::debounceFired}, {EventKind::accepted, 1}, {EventKind::pushEnded},
                  {EventKind::accepted, 3}, {EventKind::pushEnded}});
  EXPECT_EQ(actions, (std::vector<Action>{Action::armDebounce, Action::push, Action::armDebounce, Action::armDebounce,
                                          Action::nothing, Action::confirm, Action::push, Action::confirm,
                                          Action::nothing}));
  // Naming just the generations also demands that pushing, pushAgain and debounceArmed are back at
  // their defaults; a leftover pushing flag would block later polls.
  EXPECT_EQ(state, (State{.editGeneration = 3, .savedGeneration = 3}));
  EXPECT_FALSE(sync_rules::unsaved(state));
}

// Edit 1 meets a stale answer, the merge has one conflict, and it stays pending after the push
// ends. The first pollDue gives nothing, because edit 1 is unsaved and the conflict waits. Then
// settle raises the generation to 2 and clears mergePending, the answer for 2 saves it, and the
// second pollDue polls.
TEST(SyncRulesWalk, ConflictHoldsThePollUntilSettledAndPushed) {
  State state;
  const std::vector<Action> actions =
      run(state, {{EventKind::edit}, {EventKind::debounceFired}, {EventKind::stale, 1},
                  {EventKind::merged, 1, false, false, 1}, {EventKind::pushEnded}, {EventKind::pollDue},
                  {EventKind::settle}, {EventKind::accepted, 2}, {EventKind::pollDue}});
  // pushSettled goes out without setting the pushing flag, so no pushEnded has to come before the
  // last poll.
  EXPECT_EQ(actions, (std::vector<Action>{Action::armDebounce, Action::push, Action::fetchTheirs, Action::holdMerge,
                                          Action::nothing, Action::nothing, Action::pushSettled, Action::confirm,
                                          Action::poll}));
  EXPECT_EQ(state, (State{.editGeneration = 2, .savedGeneration = 2}));
}

TEST(SyncRules, PatchUpToTheLimitElseTheWholeDocument) {
  // The bound is inclusive: 0 and the limit itself give a patch, and the switch comes at
  // kLongestPatch + 1. Because the checks use the constant, they still hold when the limit is
  // changed.
  EXPECT_EQ(sync_rules::bodyForm(0), sync_rules::BodyForm::patch);
  EXPECT_EQ(sync_rules::bodyForm(sync_rules::kLongestPatch), sync_rules::BodyForm::patch);
  EXPECT_EQ(sync_rules::bodyForm(sync_rules::kLongestPatch + 1), sync_rules::BodyForm::wholeDocument);
}

}  // namespace
