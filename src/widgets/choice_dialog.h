#pragma once
// A question in a dialog: a title, a text and three buttons, "Cancel", a text
// button for the second choice and a filled button for the main choice.
#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class ChoiceDialog : public QWidget {
  Q_OBJECT
 public:
  ChoiceDialog(const QString& title, const QString& text, const QString& second, const QString& main,
               QWidget* parent = nullptr);
};

// A question whose answer deletes something: a title, a text, "Cancel" and a
// red "Delete". It closes with true only for "Delete".
class DeleteQuestion : public QWidget {
  Q_OBJECT
 public:
  DeleteQuestion(const QString& objectName, const QString& title, const QString& text, int minimumWidth,
                 QWidget* parent = nullptr);
};

namespace choice_dialog {

// False for the second choice, true for the main one, none for "Cancel" or a
// dismissed dialog.
QCoro::Task<std::optional<bool>> ask(const QWidget* context, QString title, QString text, QString second,
                                     QString main);
// The same question with only the two choices: true for the main one, false
// for the second or a dismissed dialog.
QCoro::Task<bool> askBetween(const QWidget* context, QString title, QString text, QString second, QString main);
// "Replace the file?" about the existing file `fileName`, "Keep it" or
// "Replace": true only for "Replace".
QCoro::Task<bool> askReplace(const QWidget* context, QString fileName);

}  // namespace choice_dialog
