#pragma once
// The landing screen of a link to a shared tree: it opens the tree the link
// names as soon as the account state is known (and again whenever that state
// turns to another known value), shows the workspace in its own place when
// the tree opened, and otherwise says why not, with "Sign in" while nobody is
// signed in and "Go to the site".
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/account/auth_provider.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace shared_link {

inline const QString kNeedsSite = QStringLiteral("This link needs the site it came from.");
inline const QString kCannotOpen = QStringLiteral("This tree cannot be opened.");

}  // namespace shared_link

// What the landing screen decides, without widgets. The open-tree and account
// operations come in as hooks, so tests can hold and release them.
class SharedLinkState : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<AuthState()> authState;
    std::function<bool()> hasClient;
    // Opens the share (`GedcomProvider::openSharedTree` with the client).
    std::function<QCoro::Task<void>()> open;
    // Reads the open-tree state's error text and clears it there; none
    // without one.
    std::function<std::optional<QString>()> takeError;
    // Runs the function once after the current frame.
    std::function<void(std::function<void()>)> afterFrame;
  };

  explicit SharedLinkState(Hooks hooks, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  bool opened() const { return opened_; }
  const std::optional<QString>& message() const { return message_; }
  const std::optional<AuthState>& seenState() const { return seenState_; }
  // The text of the failure page: the message, or the general sentence.
  QString failureText() const { return message_.value_or(shared_link::kCannotOpen); }
  // How many attempts were started.
  std::uint64_t attempts() const { return attempts_; }

  // Reacts to the account state: nothing while it is unknown or unchanged,
  // else one attempt, started after the current frame.
  void react();

 signals:
  void changed();

 private:
  QCoro::Task<void> open();

  Hooks hooks_;
  bool busy_ = true;
  bool opened_ = false;
  std::optional<QString> message_;
  std::optional<AuthState> seenState_;
  // Raised by every attempt; an attempt whose number is no longer the last
  // one's drops its outcome, so an earlier failure never covers a later open.
  std::uint64_t attempts_ = 0;
};

// The landing screen. `link` is the share id; `onDone` leaves the screen for
// the site.
class SharedLinkScreen : public QWidget {
  Q_OBJECT

 public:
  SharedLinkScreen(QString link, std::function<void()> onDone, QWidget* parent = nullptr);
  const QString& link() const { return link_; }
  // "Go to the site".
  void done();
  SharedLinkState& state() { return *state_; }
  // The workspace shown in this screen's place, or null.
  QWidget* dashboard() const { return dashboard_; }
  QPushButton* signInButton() const { return signIn_; }
  QPushButton* doneButton() const { return done_; }
  QString shownMessage() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void signIn();

  QString link_;
  std::function<void()> onDone_;
  SharedLinkState* state_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* signIn_ = nullptr;
  QPushButton* done_ = nullptr;
  QPointer<QWidget> dashboard_;
  bool started_ = false;
};
