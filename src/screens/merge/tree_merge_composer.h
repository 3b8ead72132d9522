#pragma once
// The composer of a custom merged value, opened under a conflict's switch
// while both values are kept: the parts of both values as chips (or, for a
// note, as rows with a check box), a preview field that can be typed into,
// all on a speech bubble pointing up at the switch. Chips are moved and
// joined by dragging them inside the composer with the mouse (plain mouse
// events, no system drag); every edit goes to the merge state's composition
// for the key.
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "screens/merge/tree_merge_state.h"

class QLineEdit;
class QPlainTextEdit;
class QBoxLayout;
class MergeComposer;

// The bubble behind a composer: a rounded rectangle from y = 8 down with a
// pointer, 16 wide and 8 high, on the middle of its top edge.
struct BubblePainter {
  QRgb fillColor;
  QRgb borderColor;

  static QPainterPath outline(double width, double height);
  void paint(QPainter& painter, QSizeF size) const;
};

// One palette item: a pill, or for a text with blanks one pill of word
// segments with a split button between neighbouring words.
class MergeChip : public QWidget {
  Q_OBJECT
 public:
  MergeChip(MergeComposer* composer, std::size_t index, const QString& text, bool selected, QWidget* parent);
  std::size_t index() const { return index_; }
  const QString& text() const { return text_; }
  bool selected() const { return selected_; }
  // The split buttons, one between each pair of words.
  const std::vector<QToolButton*>& splitButtons() const { return splits_; }
  QToolButton* appendTarget() const { return append_; }
  MergeComposer* composer() const { return composer_; }
  void setDropHover(bool on);
  void setAppendHover(bool on);
  // Drawn faded while it is being carried.
  void setCarried(bool on) {
    carried_ = on;
    update();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MergeComposer* composer_;
  std::size_t index_;
  QString text_;
  bool selected_;
  bool dropHover_ = false;
  std::vector<QToolButton*> splits_;
  QToolButton* append_;
  QPoint pressedAt_;
  bool pressed_ = false;
  bool dragStarted_ = false;
  bool carried_ = false;
};

// One line of a note: a check box and the line, moved by pressing and
// dragging the row.
class MergeNoteRow : public QWidget {
  Q_OBJECT
 public:
  MergeNoteRow(MergeComposer* composer, std::size_t index, const QString& text, bool selected, QWidget* parent);
  std::size_t index() const { return index_; }
  QWidget* checkBox() const { return check_; }
  void setLifted(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MergeComposer* composer_;
  std::size_t index_;
  QWidget* check_;
  QPoint pressedAt_;
  bool pressed_ = false;
  bool lifted_ = false;
};

class MergeComposer : public QWidget {
  Q_OBJECT
 public:
  // Opens the composer of `key`; its palette is made from the conflict's
  // values when the key has none yet.
  MergeComposer(tree_merge::MergeState& state, std::string key, const MergeFieldConflict& conflict,
                QWidget* parent = nullptr);

  const std::string& key() const { return key_; }
  std::vector<MergeChip*> chips() const;
  std::vector<MergeNoteRow*> noteRows() const;
  // The preview field (a line edit, or for a note a multi-line editor).
  QWidget* preview() const;
  QString previewText() const;

  // What chips and rows ask of their composer.
  void toggle(std::size_t index);
  void split(std::size_t index, std::size_t word);
  void beginDrag(MergeChip* chip, QPoint globalPos, QPoint grabOffset);
  void dragTo(QPoint globalPos);
  void endDrag(QPoint globalPos);
  void beginRowDrag(MergeNoteRow* row);
  void endRowDrag(MergeNoteRow* row, QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  merge_composer::Composition& composition();
  // Shows the palette and composition again, and the preview's joined text.
  void rebuild();
  void rebuildItems();
  void refreshPreview();
  void applyTyped(const QString& text);
  void stylePreview();
  // The chip or append target of any composer under the point.
  QWidget* dropTargetAt(QPoint globalPos) const;
  void clearHover();

  tree_merge::MergeState& state_;
  std::string key_;
  std::string field_;
  MergeFieldConflict conflict_;
  QWidget* items_;
  QBoxLayout* itemsLayout_;
  QWidget* previewBox_;
  QLabel* previewLabel_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  bool settingPreview_ = false;
  QPointer<QLabel> ghost_;
  QPoint grabOffset_;
  QPointer<MergeChip> hovered_;
  bool hoverAppend_ = false;
};
