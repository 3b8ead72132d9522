// The shared-link landing screen: when it tries, what it shows, how a later
// attempt supersedes an earlier one, and a link opened against the fake
// storage server before and after signing in.
#include <QCoro/QCoroTimer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/pvox_genealogy_fixtures.h"
#include "screens/support/screen_harness.h"
#include "screens/server/shared_link_screen.h"

namespace {

using namespace screen_test;

// Hooks a test scripts: the account state, the client, held opens and the
// error they leave, and frames run by hand.
struct ScriptedLink {
  AuthState auth = AuthState::unauthenticated;
  bool client = true;
  int opens = 0;
  std::vector<std::function<void()>> frames;
  // The error the last released open left; each open waits for its release.
  std::optional<QString> error;
  std::vector<bool> released;
  int takes = 0;

  int finished = 0;

  // An open that waits for its release. A free coroutine: its frame keeps
  // the script's address, not the hook that started it.
  static QCoro::Task<void> hold(ScriptedLink* self) {
    const std::size_t at = self->released.size();
    ++self->opens;
    self->released.push_back(false);
    while (!self->released[at]) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    ++self->finished;
  }

  std::unique_ptr<SharedLinkState> make() {
    return std::make_unique<SharedLinkState>(SharedLinkState::Hooks{
        .authState = [this] { return auth; },
        .hasClient = [this] { return client; },
        .open = [this] { return hold(this); },
        .takeError =
            [this] {
              ++takes;
              std::optional<QString> taken = error;
              error.reset();
              return taken;
            },
        .afterFrame = [this](std::function<void()> fn) { frames.push_back(std::move(fn)); },
    });
  }
  void runFrames() {
    std::vector<std::function<void()>> now;
    now.swap(frames);
    for (auto& fn : now) fn();
  }
  // Ends open number `i`, leaving `leaves` as the open-tree state's error.
  void release(std::size_t i, std::optional<QString> leaves) {
    error = std::move(leaves);
    released.at(i) = true;
  }
};

TEST(SharedLinkStateTest, WithoutAClientItSaysSoAndAsksNothing) {
  ScriptedLink s;
  s.client = false;
  auto state = s.make();
  EXPECT_TRUE(state->busy());
  state->react();
  EXPECT_EQ(s.opens, 0) << "not before the frame";
  s.runFrames();
  EXPECT_EQ(s.opens, 0);
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(state->message(), "This link needs the site it came from.");
}

TEST(SharedLinkStateTest, OnlyAKnownChangedStateStartsAnAttempt) {
  ScriptedLink s;
  s.auth = AuthState::unknown;
  auto state = s.make();
  state->react();
  EXPECT_TRUE(s.frames.empty()) << "unknown starts nothing";
  for (const AuthState auth : {AuthState::offline, AuthState::offline, AuthState::unauthenticated,
                               AuthState::unauthenticated, AuthState::authenticated, AuthState::unknown}) {
    s.auth = auth;
    state->react();
  }
  EXPECT_EQ(s.frames.size(), 3u) << "offline, unauthenticated, authenticated: one each";
  EXPECT_EQ(state->seenState(), AuthState::authenticated);
}

TEST(SharedLinkStateTest, TheErrorIsReadClearedAndShown) {
  ScriptedLink s;
  auto state = s.make();
  EXPECT_EQ(state->failureText(), "This tree cannot be opened.") << "a failure without a message";
  state->react();
  s.runFrames();
  EXPECT_EQ(s.opens, 1);
  EXPECT_TRUE(state->busy());
  s.release(0, QStringLiteral("This tree is not shared with you."));
  ASSERT_TRUE(waitUntil([&] { return !state->busy(); }));
  EXPECT_FALSE(state->opened());
  EXPECT_EQ(state->failureText(), "This tree is not shared with you.");
  EXPECT_FALSE(s.error) << "cleared in the open-tree state";

  s.auth = AuthState::authenticated;
  state->react();
  s.runFrames();
  EXPECT_TRUE(state->busy());
  EXPECT_FALSE(state->message()) << "a new attempt clears the reason";
  s.release(1, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !state->busy(); }));
  EXPECT_TRUE(state->opened());
}

TEST(SharedLinkStateTest, ALaterAttemptSupersedesAnEarlierOne) {
  ScriptedLink s;
  auto state = s.make();
  state->react();
  s.runFrames();
  s.auth = AuthState::authenticated;
  state->react();
  s.runFrames();
  ASSERT_EQ(s.opens, 2);
  // The later attempt opens the tree; the earlier one fails afterwards.
  s.release(1, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !state->busy(); }));
  EXPECT_TRUE(state->opened());
  s.release(0, QStringLiteral("This tree is not shared with you."));
  ASSERT_TRUE(waitUntil([&] { return s.finished == 2; }));
  settle();
  EXPECT_TRUE(state->opened()) << "the earlier failure is dropped";
  EXPECT_FALSE(state->message());
  EXPECT_EQ(s.takes, 1) << "the superseded attempt leaves the error alone";
}

// Ann's share of her own tree: before signing in the server refuses it with
// its reason and the page offers "Sign in"; after signing in it opens her own
// tree, and the workspace stands in the page's place.
TEST(SharedLinkFlowTest, RefusedBeforeSignInOpensAfterIt) {
  ServerTrees remote;
  const std::string tree = remote.add("Smiths", std::string(pvox_genealogy_fixtures::kSmithFamilyDocument));
  const std::string share =
      remote.server.addRecord("tree_sharing", {{"treeId", tree}, {"audience", "private"}}, remote.owner);
  ShellHarness h;
  QCoro::waitFor(h.scope().authProvider().setServerUrl(remote.server.address().toStdString()));
  ASSERT_EQ(h.scope().authProvider().state(), AuthState::unauthenticated);
  h.app->sharedLink().setValue(QString::fromStdString(share));
  ASSERT_EQ(h.app->root().page(), RootScreen::Page::sharedLink);
  auto* screen = h.app->root().findChild<SharedLinkScreen*>();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !screen->shownMessage().isEmpty(); }));
  EXPECT_EQ(screen->shownMessage(), "Sign in first.") << "the server's own reason";
  EXPECT_FALSE(h.trees().error()) << "read and cleared";
  EXPECT_TRUE(screen->signInButton()->isVisibleTo(screen));

  click(screen->signInButton());
  settle();
  ASSERT_NE(h.navigator().top(), &h.app->root()) << "the sign-in page is pushed";
  // A stub sign-in, then the sign-in page closes itself.
  QCoro::waitFor(h.scope().authProvider().signIn("ann@example.org", "pw"));
  h.navigator().pop(true);
  ASSERT_TRUE(waitUntil([&] { return screen->dashboard() != nullptr; }));
  EXPECT_TRUE(h.trees().remoteTreeId().has_value()) << "her own tree, open for editing";
  EXPECT_EQ(h.app->root().findChild<SharedLinkScreen*>(), screen) << "the same landing screen throughout";
}

// The root screen used to build a new landing screen on every change of the
// account state, which lost the state the screen reacts with.
TEST(SharedLinkFlowTest, TheRootKeepsItsLandingScreenWhileTheAccountStateChanges) {
  ServerTrees remote;
  ShellHarness h;
  h.app->sharedLink().setValue(QStringLiteral("s1"));
  QPointer<SharedLinkScreen> first = qobject_cast<SharedLinkScreen*>(h.app->root().currentWidget());
  ASSERT_TRUE(first);
  remote.signIn(h);
  settle();
  ASSERT_TRUE(first) << "not replaced";
  EXPECT_EQ(h.app->root().currentWidget(), first.data());
  ASSERT_TRUE(waitUntil([&] { return first->state().seenState() == AuthState::authenticated; }));
  h.app->sharedLink().setValue(QStringLiteral("s2"));
  EXPECT_NE(h.app->root().currentWidget(), first) << "another link, another screen";
}

TEST(SharedLinkFlowTest, OfflineShowsTheSiteSentenceAndGoToTheSiteEnds) {
  ShellHarness h;
  ASSERT_EQ(h.scope().authProvider().state(), AuthState::offline);
  h.app->sharedLink().setValue(QStringLiteral("s1"));
  auto* screen = h.app->root().findChild<SharedLinkScreen*>();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !screen->shownMessage().isEmpty(); }));
  EXPECT_EQ(screen->shownMessage(), "This link needs the site it came from.");
  EXPECT_TRUE(screen->signInButton()->isVisibleTo(screen));
  click(screen->doneButton());
  EXPECT_EQ(h.app->root().page(), RootScreen::Page::home);
  EXPECT_FALSE(h.app->sharedLink().value());
}

TEST(SharedLinkFlowTest, AShareIdWithReservedCharactersReachesTheServerUnchanged) {
  ServerTrees remote;
  ShellHarness h;
  remote.signIn(h);
  const QString odd = QStringLiteral("a/b?c#d%20e");
  h.app->sharedLink().setValue(odd);
  auto* screen = h.app->root().findChild<SharedLinkScreen*>();
  ASSERT_TRUE(waitUntil([&] { return !screen->shownMessage().isEmpty(); }));
  EXPECT_EQ(screen->shownMessage(), "This tree cannot be opened.");
  EXPECT_FALSE(screen->signInButton()->isVisibleTo(screen)) << "signed in: only \"Go to the site\"";
  const auto asked = remote.server.requestsTo("open_shared_tree");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(asked.front().body.toStdString()).value("share", ""), odd.toStdString());
}

}  // namespace
