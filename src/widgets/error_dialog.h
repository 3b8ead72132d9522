#pragma once
// The one dialog in which screens report a failed operation: a title row, the
// error's text selectable in the theme's text font, "Copy" (which reads
// "Copied!" for 2 s after a press), "Close", and where a screen offers one, a
// way out of the failure (such as removing a recent file that is gone).
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QWidget>
#include <exception>

class ErrorDialog : public QWidget {
  Q_OBJECT

 public:
  // `action`, when not empty, labels a filled button that closes the dialog
  // with true.
  ErrorDialog(const QString& title, const QString& error, QWidget* parent = nullptr, const QString& action = {});
  bool copied() const { return copied_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* closeButton() const { return close_; }
  // The offered way out; null when none was offered.
  QPushButton* actionButton() const { return action_; }
  const QString& errorText() const { return error_; }

  // Puts the error's text on the clipboard and shows "Copied!" for 2 s.
  void copy();

 private:
  void setCopied(bool copied);

  QString error_;
  bool copied_ = false;
  QPushButton* copy_;
  QPushButton* close_;
  QPushButton* action_ = nullptr;
};

namespace error_dialog {

// Opens the dialog over the window of `context` (a tap outside closes it) and
// completes when it is closed.
QCoro::Task<void> showErrorDialog(const QWidget* context, QString error, QString title);
QCoro::Task<void> showErrorDialog(const QWidget* context, const std::exception& error, QString title);
// The dialog with a way out labelled `action` beside "Close"; true when the
// user chose it.
QCoro::Task<bool> offerFromErrorDialog(const QWidget* context, QString error, QString title, QString action);

}  // namespace error_dialog
