#pragma once
// The frame of a page shown in a page stack: a header band (Back when the
// nearest stack can go back from this page, an optional icon, the title cut
// with an ellipsis, the actions) above the body.
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <vector>

class PageStack;

// A one-line label that cuts its plain text with an ellipsis.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QString shownText() const;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refit();
  QString full_;
};

class PaneScaffold : public QWidget {
  Q_OBJECT

 public:
  // `icon` is an icon name of the bundled set, empty for none. The scaffold
  // takes the actions and the body.
  PaneScaffold(const QString& title, const QString& icon, std::vector<QWidget*> actions, QWidget* body,
               QWidget* parent = nullptr);

  bool backShown() const;
  // The header band's left padding: 6 with Back, else 24.
  int headerLeftPadding() const;
  const ElidedLabel* title() const { return title_; }
  bool hasIcon() const { return icon_ != nullptr; }
  QWidget* header() const { return header_; }
  // Asks the nearest stack to go back one page (the page may refuse).
  void back();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateBack();

  QWidget* header_;
  QToolButton* back_;
  QLabel* icon_ = nullptr;
  ElidedLabel* title_;
  QPointer<PageStack> watched_;
};
