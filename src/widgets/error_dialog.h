#pragma once
// The one dialog in which screens report a failed operation: a title row, the
// error's text selectable in a monospaced block, "Copy" (which reads "Copied!"
// for 2 s after a press) and "Close".
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QWidget>
#include <exception>

class ErrorDialog : public QWidget {
  Q_OBJECT

 public:
  ErrorDialog(const QString& title, const QString& error, QWidget* parent = nullptr);
  bool copied() const { return copied_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* closeButton() const { return close_; }
  const QString& errorText() const { return error_; }

  // Puts the error's text on the clipboard and shows "Copied!" for 2 s.
  void copy();

 private:
  void setCopied(bool copied);

  QString error_;
  bool copied_ = false;
  QPushButton* copy_;
  QPushButton* close_;
};

namespace error_dialog {

// Opens the dialog over the window of `context` (a tap outside closes it) and
// completes when it is closed.
QCoro::Task<void> showErrorDialog(const QWidget* context, QString error, QString title);
QCoro::Task<void> showErrorDialog(const QWidget* context, const std::exception& error, QString title);

}  // namespace error_dialog
