#pragma once
// The dialogs that ask for a tree's name: `NameDialog` (a title, one line of
// text, "Cancel" and a filled button), the tree picker's name question and
// the rename of a server tree, which the account section reuses.
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/server/tree_meta.h"

class DovrineClient;
class GedcomProvider;

// Closes with the field's text as typed (Enter or the filled button), or
// with nothing ("Cancel", a tap outside).
class NameDialog : public QWidget {
  Q_OBJECT

 public:
  // `label` above the field when not empty; `hint` inside it while empty.
  NameDialog(const QString& title, const QString& label, const QString& hint, const QString& initial,
             const QString& confirm, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* field_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

namespace rename_tree_dialog {

// What a rename sends: the trimmed text, or none when the dialog gave
// nothing, the text is blank or it names the tree as it is.
std::optional<std::string> nameToSend(const std::optional<QString>& typed, const std::string& current);

// Asks for the tree's new name and renames it on the server; the tree after
// the rename, or none (nothing sent, or a failure shown in the error dialog
// "Could not rename the tree").
QCoro::Task<std::optional<TreeMeta>> showRenameTreeDialog(QWidget* context, GedcomProvider& trees,
                                                          std::string currentName,
                                                          std::shared_ptr<DovrineClient> client, std::string treeId);

}  // namespace rename_tree_dialog
