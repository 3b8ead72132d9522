#pragma once
// The address of the storage server that holds the user's trees: Connect
// goes on to the sign-in page in this page's place, "Administer this server"
// opens site administration for it. `server_config_screen::addressError`
// holds the field's check.
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace server_config_screen {

// "Required" for a blank text; "Enter a valid URL" when the trimmed text is
// not a URI with a scheme; none otherwise (any scheme passes here).
std::optional<QString> addressError(const QString& text);

// The server address inputs added to `form`: the "Server URL" label, the
// field (starting at "http://") and the hidden line for its check's message.
struct AddressInputs {
  QLineEdit* field;
  QLabel* message;
};
AddressInputs addAddressInputs(QVBoxLayout* form, QWidget* parent);
// Checks the field, shows the check's message (or hides it) and marks the
// field; true when the address passes.
bool checkAddress(const AddressInputs& inputs);

}  // namespace server_config_screen

class ServerConfigScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ServerConfigScreen(QWidget* parent = nullptr);
  QLineEdit* addressField() const { return address_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* administerButton() const { return administer_; }
  QString message() const { return message_->isHidden() ? QString() : message_->text(); }
  bool busy() const { return busy_; }

  QCoro::Task<void> connectToServer();
  QCoro::Task<void> administer();

 private:
  bool validate();

  bool busy_ = false;
  QLineEdit* address_;
  QLabel* message_;
  QPushButton* connect_;
  QPushButton* administer_;
};
