#pragma once
// The workspace sidebar's account panels: `AccountSection` (connect, sign in
// and out, the user's server trees, renaming and sharing the open server
// tree, site administration) at its foot, and `MePanel` (which person of the
// tree is the user) at its head, with the sheets they open: the sign-in sheet
// (`SignInForm`), the server sheet and the own-person picker. Both panels
// keep no state: the dashboard builds them again whenever the account or the
// open tree changes. `account_section` holds the rules without widgets.
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/account/auth_provider.h"
#include "models/gedcom_individual.h"

class GedcomDocument;
class GedcomProvider;

namespace account_section {

// What the section can show, top to bottom.
enum class Entry { connect, signIn, disconnect, email, myTrees, renameTree, shareTree, siteAdmin, signOut };

// What the entries depend on.
struct AccountView {
  AuthState state = AuthState::unknown;
  bool iconMode = false;
  bool viewOnly = false;
  // The account state holds a server client.
  bool hasClient = false;
  // A server tree of the user's own is open (`GedcomProvider::remoteTreeId`).
  bool ownServerTree = false;
  bool siteAdmin = false;
};
std::vector<Entry> entries(const AccountView& view);
QString label(Entry entry);
QString icon(Entry entry);

// The user's own person: the individual `meId` names, or null.
const GedcomIndividual* ownPerson(const GedcomDocument* tree, const std::optional<std::string>& meId);
// The person being viewed: the first recently viewed id when it names a
// person of the tree, else none.
std::optional<GedcomIndividual> personViewed(const GedcomDocument& tree, const std::vector<std::string>& recentIds);

inline const QString kNotSet = QStringLiteral("Not set \u2014 tap to choose");
inline const QString kClearMe = QStringLiteral("Clear \"me\" selection");

// Signs out from the workspace: the user lands on the home screen at once;
// the push the server tree still owes is answered (or runs out of time)
// before the account signs out, so that it is not sent with an ended token.
QCoro::Task<void> signOut(QWidget* context);
// The own-person picker sheet over the window of `context`; nothing without
// an open tree.
QCoro::Task<void> pickMe(QWidget* context);
// The sign-in and server sheets.
QCoro::Task<void> showLogin(QWidget* context);
QCoro::Task<void> showServerConfig(QWidget* context);

}  // namespace account_section

class AccountSection : public QWidget {
  Q_OBJECT

 public:
  AccountSection(AuthProvider& auth, bool iconMode, bool viewOnly, QWidget* parent = nullptr);
  const std::vector<account_section::Entry>& shown() const { return shown_; }
  // The button of an entry, or null when it is not shown.
  QPushButton* button(account_section::Entry entry) const;
  // The e-mail line as shown; empty without one.
  QString emailLine() const;

 private:
  void run(account_section::Entry entry);

  std::vector<account_section::Entry> shown_;
  std::vector<std::pair<account_section::Entry, QPushButton*>> buttons_;
  QLabel* email_ = nullptr;
};

class MePanel : public QPushButton {
  Q_OBJECT

 public:
  explicit MePanel(GedcomProvider& trees, QWidget* parent = nullptr);
  // The name line: the own person's full name or the "tap to choose" line.
  QString nameText() const;
  // The pencil, shown only with an own person.
  QPushButton* changeButton() const { return change_; }

 private:
  GedcomProvider& trees_;
  std::optional<std::string> ownId_;
  QLabel* name_;
  QPushButton* change_ = nullptr;
};

// The server sheet: one address field, starting as "http://", and "Connect".
class ServerConfigSheet : public QWidget {
  Q_OBJECT

 public:
  explicit ServerConfigSheet(AuthProvider& auth, QWidget* parent = nullptr);
  QLineEdit* addressField() const { return address_; }
  QPushButton* connectButton() const { return connect_; }
  QString message() const { return message_->isHidden() ? QString() : message_->text(); }
  bool busy() const { return busy_; }

  QCoro::Task<void> connectToServer();

 private:
  AuthProvider& auth_;
  bool busy_ = false;
  QLineEdit* address_;
  QLabel* message_;
  QPushButton* connect_;
};
