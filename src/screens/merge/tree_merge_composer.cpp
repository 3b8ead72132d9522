/*
 * Builds one merged value for a conflicting field from pieces the user toggles, splits, reorders
 * and joins, or types by hand. The pieces live in a composition that `MergeComposer` gets from the
 * shared `MergeState` by its key; chips, or rows for the field `notes`, show it and report back by
 * index. Clicks and drops change the composition first, then `rebuild` replaces the item widgets
 * and brings the preview in line. Typing goes the other way: `applyTyped` updates composition and
 * items but leaves the editor's text alone. A chip drag runs through `beginDrag`, `dragTo` and
 * `endDrag`, in that order.
 */
#include "screens/merge/tree_merge_composer.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "theme/app_theme.h"

namespace {

constexpr QRgb kChipSelected = 0xFF9E6B43;
constexpr QRgb kChipSelectedEdge = 0xFF7A4F2D;
constexpr QRgb kChipPlain = 0xFFEDE3CA;
constexpr QRgb kChipPlainEdge = 0xFFCFB88A;
constexpr int kChipHeight = 30;
// Blank space on each side of a word: a word 20 pixels wide makes a segment of 44.
constexpr int kWordPadding = 12;
// Room between two words for the dividing line and the 18-pixel split button centred on it.
constexpr int kDivider = 26;
constexpr int kAppend = 22;
constexpr int kRowHeight = 48;
// Five rows of 48; a longer list scrolls.
constexpr int kRowsMax = 240;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont chipFont(bool selected) {
  QFont font(app_theme::kLato);
  font.setPixelSize(12);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  return font;
}

// The width of each word segment of a chip.
std::vector<int> segmentWidths(const QStringList& words, bool selected) {
  // Measured in the font the chip is painted in. A selected chip is heavier and its words can be
  // wider, so the constructor and `paintEvent` must pass the same flag.
  const QFontMetrics metrics(chipFont(selected));
  std::vector<int> widths;
  for (const QString& word : words) widths.push_back(metrics.horizontalAdvance(word) + 2 * kWordPadding);
  return widths;
}

QStringList wordsOf(const QString& text) {
  QStringList words;
  for (const std::string& word : merge_composer::chipWords(text.toStdString())) words << qs(word);
  // The list is never empty, so a chip whose text yields no words still gets one segment and a
  // width.
  if (words.isEmpty()) words << text;
  return words;
}

QToolButton* roundButton(const QString& icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(18, 18);
  button->setIconSize(QSize(12, 12));
  button->setIcon(app_theme::icon(icon, ink::brown, 12));
  button->setCursor(Qt::PointingHandCursor);
  // The radius of 9 is half the fixed size of 18, which makes the button a circle.
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 9px; }")
                            .arg(app_theme::css(ink::card), app_theme::css(kChipPlainEdge)));
  return button;
}

}  // namespace

// ---- the bubble ----

QPainterPath BubblePainter::outline(double w, double h) {
  // Runs clockwise from the top left. The body starts at y 8, under an arrow 16 wide with its tip
  // in the middle of the top edge: for a width of 200 it goes from x 92 over 100 to 108. The
  // corners have radius 10, and each arc sweeps -90 degrees, clockwise in Qt, so that it ends
  // where the next line begins.
  QPainterPath path;
  path.moveTo(10, 8);
  path.lineTo((w - 16) / 2, 8);
  path.lineTo(w / 2, 0);
  path.lineTo((w - 16) / 2 + 16, 8);
  path.lineTo(w - 10, 8);
  path.arcTo(QRectF(w - 20, 8, 20, 20), 90, -90);
  path.lineTo(w, h - 10);
  path.arcTo(QRectF(w - 20, h - 20, 20, 20), 0, -90);
  path.lineTo(10, h);
  path.arcTo(QRectF(0, h - 20, 20, 20), 270, -90);
  path.lineTo(0, 18);
  path.arcTo(QRectF(0, 8, 20, 20), 180, -90);
  path.closeSubpath();
  return path;
}

void BubblePainter::paint(QPainter& painter, QSizeF size) const {
  const QPainterPath path = outline(size.width(), size.height());
  // Saved and restored so that the pen and the antialiasing do not carry over into the caller's
  // later drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, QColor::fromRgba(fillColor));
  painter.setPen(QPen(QColor::fromRgba(borderColor), 1));
  painter.drawPath(path);
  painter.restore();
}

// ---- chips ----

MergeChip::MergeChip(MergeComposer* composer, std::size_t index, const QString& text, bool selected,
                     QWidget* parent)
    : QWidget(parent), composer_(composer), index_(index), text_(text), selected_(selected) {
  setObjectName(QStringLiteral("mergeChip"));
  setAccessibleName(text);
  setCursor(Qt::OpenHandCursor);
  const QStringList words = wordsOf(text);
  const std::vector<int> widths = segmentWidths(words, selected);
  // `x` runs along the segments. Two words 20 and 30 pixels wide give segments of 44 and 54: the
  // split button stands at 48, the second segment starts at 70 and `x` ends at 124. The chip is
  // then 128 wide, and its append target reaches from 106 to 128.
  int x = 0;
  for (int i = 0; i < words.size(); ++i) {
    x += widths[static_cast<std::size_t>(i)];
    if (i + 1 == words.size()) break;
    QToolButton* split = roundButton(QStringLiteral("unlink"), this);
    split->setObjectName(QStringLiteral("chipSplit"));
    split->setToolTip(QStringLiteral("Split here"));
    split->move(x + (kDivider - 18) / 2, (kChipHeight - 18) / 2);
    // The number of the word left of this button, counted from 0 and captured by value because `i`
    // moves on.
    const std::size_t word = static_cast<std::size_t>(i);
    connect(split, &QToolButton::clicked, this, [this, word] { composer_->split(index_, word); });
    splits_.push_back(split);
    x += kDivider;
  }
  // Over the right end while another chip of this composer is carried.
  append_ = roundButton(QStringLiteral("plus"), this);
  append_->setObjectName(QStringLiteral("chipAppendTarget"));
  // The target is only a sign: `childAt` passes over a widget with this attribute, so
  // `dropTargetAt` tests its rectangle itself.
  append_->setAttribute(Qt::WA_TransparentForMouseEvents);
  append_->setFixedSize(kAppend, kAppend);
  append_->move(x - kAppend + 4, (kChipHeight - kAppend) / 2);
  append_->hide();
  // The 4 extra pixels hold the part of the append target that sticks out past the pill.
  setFixedSize(x + 4, kChipHeight);
}

void MergeChip::setDropHover(bool on) {
  dropHover_ = on;
  update();
}

void MergeChip::setAppendHover(bool on) {
  append_->setIcon(app_theme::icon(QStringLiteral("plus"), on ? 0xFFFFFFFF : ink::brown, 12));
  append_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: %3px; }")
                             .arg(app_theme::css(on ? ink::brown : ink::card), app_theme::css(kChipSelectedEdge))
                             .arg(kAppend / 2));
}

void MergeChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Toggling waits for the release, because a press may still become a drag. The position serves
  // the distance test and is also the point the ghost is held by.
  pressed_ = true;
  pressedAt_ = event->position().toPoint();
}

void MergeChip::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPoint global = event->globalPosition().toPoint();
  // A drag starts once the horizontal and vertical distances together reach the limit: with a
  // limit of 10, a move of 6 and 4 is enough. The flag lets `beginDrag` run once per press.
  if (!dragStarted_ && (event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
    dragStarted_ = true;
    composer_->beginDrag(this, global, pressedAt_);
  }
  if (dragStarted_) composer_->dragTo(global);
}

void MergeChip::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  if (dragStarted_) {
    // Cleared before `endDrag`, which rebuilds the items and so hides this chip and schedules its
    // deletion.
    dragStarted_ = false;
    composer_->endDrag(event->globalPosition().toPoint());
    return;
  }
  // Releasing outside the chip gives up the click.
  if (rect().contains(event->position().toPoint())) composer_->toggle(index_);
}

void MergeChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The chip keeps its place, faded, while its picture follows the pointer.
  if (carried_) painter.setOpacity(0.3);
  const QStringList words = wordsOf(text_);
  const std::vector<int> widths = segmentWidths(words, selected_);
  // Half a pixel in, so that the one-pixel outline falls on whole pixels; the 4 taken off the
  // width are the strip left for the append target.
  const QRectF pill(0.5, 0.5, width() - 4 - 1, kChipHeight - 1);
  QPainterPath path;
  path.addRoundedRect(pill, std::min(20.0, pill.height() / 2), std::min(20.0, pill.height() / 2));
  painter.fillPath(path, QColor::fromRgba(selected_ ? kChipSelected : kChipPlain));
  painter.setPen(QPen(QColor::fromRgba(selected_ ? kChipSelectedEdge : kChipPlainEdge), 1));
  painter.drawPath(path);
  painter.setFont(chipFont(selected_));
  // The same walk as in the constructor, with the same widths, so that a dividing line, 13 pixels
  // into its gap, runs through the middle of the split button there.
  int x = 0;
  for (int i = 0; i < words.size(); ++i) {
    const int w = widths[static_cast<std::size_t>(i)];
    painter.setPen(QColor::fromRgba(selected_ ? 0xFFFFFFFF : ink::text));
    painter.drawText(QRect(x, 0, w, kChipHeight), Qt::AlignCenter, words[i]);
    x += w;
    if (i + 1 == words.size()) break;
    painter.setPen(QPen(QColor::fromRgba(selected_ ? kChipSelectedEdge : kChipPlainEdge), 1));
    painter.drawLine(QPointF(x + kDivider / 2.0, 4), QPointF(x + kDivider / 2.0, kChipHeight - 4));
    x += kDivider;
  }
  if (dropHover_) {
    // A carried chip has lowered the opacity above; the highlight is drawn in full.
    painter.setOpacity(1);
    painter.setPen(QPen(QColor::fromRgba(ink::brown), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), pill.height() / 2, pill.height() / 2);
  }
}

// ---- note rows ----

MergeNoteRow::MergeNoteRow(MergeComposer* composer, std::size_t index, const QString& text, bool selected,
                           QWidget* parent)
    : QWidget(parent), composer_(composer), index_(index) {
  setObjectName(QStringLiteral("mergeNoteRow"));
  // A plain `QWidget` subclass paints its style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kRowHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  auto* check = new QCheckBox(this);
  check->setChecked(selected);
  check->setAccessibleName(text);
  // `clicked` comes from the user and not from `setChecked` above. The composer then replaces the
  // rows, so the mark shown afterwards comes from the composition.
  connect(check, &QCheckBox::clicked, this, [this] { composer_->toggle(index_); });
  check_ = check;
  row->addWidget(check);
  auto* label = app_theme::plainLabel(text, AppTheme::theme().text.bodyMedium, this);
  label->setTextFormat(Qt::PlainText);
  // Presses on the text go to the row, where they can start a drag.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
  setCursor(Qt::OpenHandCursor);
  setLifted(false);
}

void MergeNoteRow::setLifted(bool on) {
  lifted_ = on;
  setStyleSheet(on ? QStringLiteral("#mergeNoteRow { background: %1; border: 1px solid %2; border-radius: 6px; }")
                         .arg(app_theme::css(ink::card), app_theme::css(ink::brown))
                   : QStringLiteral("#mergeNoteRow { background: transparent; }"));
  // The row owns its effect: setting another one, or null, deletes the one before.
  if (on) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor::fromRgba(app_theme::withOpacity(ink::brown, 0.3)));
    setGraphicsEffect(shadow);
  } else {
    setGraphicsEffect(nullptr);
  }
}

void MergeNoteRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  pressedAt_ = event->position().toPoint();
}

void MergeNoteRow::mouseMoveEvent(QMouseEvent* event) {
  // Once lifted, the row ignores further moves: it stays where it is, and the target is worked out
  // on release.
  if (!pressed_ || lifted_) return;
  if ((event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
    composer_->beginRowDrag(this);
  }
}

void MergeNoteRow::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  // A press without enough movement changes nothing here; toggling belongs to the check box.
  if (lifted_) composer_->endRowDrag(this, event->globalPosition().toPoint());
}

// ---- the composer ----

MergeComposer::MergeComposer(tree_merge::MergeState& state, std::string key, const MergeFieldConflict& conflict,
                             QWidget* parent)
    : QWidget(parent),
      state_(state),
      key_(std::move(key)),
      field_(conflict.field()),
      conflict_(conflict) {
  setObjectName(QStringLiteral("mergeComposer"));
  state_.composer(key_, conflict_);
  auto* column = new QVBoxLayout(this);
  // The first 8 pixels are the height of the bubble's arrow, which the contents must stay clear
  // of.
  column->setContentsMargins(14, 8 + 10, 14, 12);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  auto* icon = new QLabel(this);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("git-merge"), ink::brown, 14));
  header->addWidget(icon);
  TextStyle title{app_theme::kLato, 11, 700, std::nullopt, ink::brown};
  header->addWidget(app_theme::plainLabel(QStringLiteral("Custom Merged Value Builder"), title, this));
  header->addStretch(1);
  auto* hint = app_theme::plainLabel(QStringLiteral("Drag elements to reorder"),
                                     TextStyle{app_theme::kLato, 9, 400, std::nullopt, ink::muted}, this);
  QFont italic = hint->font();
  italic.setItalic(true);
  hint->setFont(italic);
  header->addWidget(hint);
  column->addLayout(header);

  items_ = new QWidget(this);
  items_->setObjectName(QStringLiteral("composerItems"));
  if (field_ == "notes") {
    itemsLayout_ = new QVBoxLayout(items_);
    itemsLayout_->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(items_);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #composerItems { background: transparent; }"));
    column->addWidget(scroll);
  } else {
    itemsLayout_ = new QHBoxLayout(items_);
    itemsLayout_->setSpacing(6);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // There is no vertical scroll bar, so the height is fixed to hold a chip with 14 pixels to
    // spare; a long line of chips scrolls sideways.
    scroll->setFixedHeight(kChipHeight + 14);
    scroll->setWidget(items_);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #composerItems { background: transparent; }"));
    column->addWidget(scroll);
  }
  itemsLayout_->setContentsMargins(0, 0, 0, 0);

  previewBox_ = new QWidget(this);
  previewBox_->setObjectName(QStringLiteral("previewBox"));
  previewBox_->setAttribute(Qt::WA_StyledBackground);
  auto* previewRow = new QHBoxLayout(previewBox_);
  previewRow->setContentsMargins(10, 4, 8, 4);
  previewLabel_ = new QLabel(QStringLiteral("Preview: "), previewBox_);
  previewRow->addWidget(previewLabel_, 0, field_ == "notes" ? Qt::AlignTop : Qt::AlignVCenter);
  const QString joined = qs(merge_composer::joinComponents(composition().composition, field_));
  if (field_ == "notes") {
    text_ = new QPlainTextEdit(previewBox_);
    text_->setPlainText(joined);
    text_->setPlaceholderText(QStringLiteral("(empty)"));
    text_->setFixedHeight(72);
    text_->installEventFilter(this);
    // `textChanged` also fires when the program sets the text, hence the flag that
    // `refreshPreview` raises. The first text is set before this connection, so it is not taken
    // for typing.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
      if (!settingPreview_) applyTyped(text_->toPlainText());
    });
    previewRow->addWidget(text_, 1);
  } else {
    line_ = new QLineEdit(previewBox_);
    line_->setText(joined);
    line_->setPlaceholderText(QStringLiteral("(empty)"));
    line_->setFrame(false);
    line_->installEventFilter(this);
    // `textEdited` comes from the user's edits only, so no flag is needed here.
    connect(line_, &QLineEdit::textEdited, this, [this](const QString& text) { applyTyped(text); });
    previewRow->addWidget(line_, 1);
  }
  preview()->setObjectName(QStringLiteral("composerPreview"));
  preview()->setAccessibleName(QStringLiteral("Merged value"));
  auto* pencil = new QLabel(previewBox_);
  pencil->setPixmap(app_theme::iconPixmap(QStringLiteral("pencil"), ink::muted, 14));
  previewRow->addWidget(pencil);
  column->addWidget(previewBox_);
  // Has to come last: `rebuildItems` needs `items_` with its layout and, for notes, already inside
  // its scroll area, and `stylePreview` needs the editor.
  rebuildItems();
  stylePreview();
}

// Asked from the shared state on every use; callers change the composition through the reference
// they get.
merge_composer::Composition& MergeComposer::composition() { return state_.composer(key_, conflict_); }

// One of the two editors exists, `text_` for notes and `line_` otherwise; the other pointer is
// tested as null.
QWidget* MergeComposer::preview() const { return line_ ? static_cast<QWidget*>(line_) : text_; }

QString MergeComposer::previewText() const { return line_ ? line_->text() : text_->toPlainText(); }

std::vector<MergeChip*> MergeComposer::chips() const {
  std::vector<MergeChip*> found;
  for (MergeChip* chip : items_->findChildren<MergeChip*>(Qt::FindDirectChildrenOnly)) {
    // Chips replaced by `rebuildItems` are hidden but stay children until their deferred deletion
    // runs, so they must be left out here.
    if (!chip->isHidden()) found.push_back(chip);
  }
  std::sort(found.begin(), found.end(), [](MergeChip* a, MergeChip* b) { return a->index() < b->index(); });
  return found;
}

std::vector<MergeNoteRow*> MergeComposer::noteRows() const {
  std::vector<MergeNoteRow*> found;
  for (MergeNoteRow* row : items_->findChildren<MergeNoteRow*>(Qt::FindDirectChildrenOnly)) {
    if (!row->isHidden()) found.push_back(row);
  }
  // The order of the children is no guide: `beginRowDrag` raises a row, which moves it to the end
  // of its parent's child list.
  std::sort(found.begin(), found.end(), [](MergeNoteRow* a, MergeNoteRow* b) { return a->index() < b->index(); });
  return found;
}

void MergeComposer::rebuildItems() {
  // The old items may be handling the event that led here: hidden now,
  // deleted later.
  while (QLayoutItem* item = itemsLayout_->takeAt(0)) {
    // The stretch at the end has no widget, but its layout item is deleted like the others, since
    // `takeAt` gives up ownership.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const merge_composer::Composition& c = composition();
  // Each palette entry gets an item, selected or not, and its palette index is what the item
  // reports back.
  for (std::size_t i = 0; i < c.palette.size(); ++i) {
    const QString text = qs(c.palette[i]);
    if (field_ == "notes") {
      itemsLayout_->addWidget(new MergeNoteRow(this, i, text, c.selected(i), items_));
    } else {
      itemsLayout_->addWidget(new MergeChip(this, i, text, c.selected(i), items_));
    }
  }
  itemsLayout_->addStretch(1);
  if (field_ == "notes") {
    // Three notes take 144 pixels; from five on the height stays at 240.
    const int height = std::min(kRowsMax, kRowHeight * static_cast<int>(c.palette.size()));
    // A scroll area puts its widget into a viewport, so the area itself is two parents up.
    if (auto* scroll = qobject_cast<QScrollArea*>(items_->parentWidget()->parentWidget())) {
      scroll->setFixedHeight(height + 2);
    }
  }
}

void MergeComposer::rebuild() {
  rebuildItems();
  refreshPreview();
}

void MergeComposer::refreshPreview() {
  const QString joined = qs(merge_composer::joinComponents(composition().composition, field_));
  // An equal text is left alone, which keeps the caret and the selection where they are.
  if (previewText() != joined) {
    // Keeps the `textChanged` handler from taking this for typing and applying it back to the
    // composition.
    settingPreview_ = true;
    if (line_) {
      line_->setText(joined);
      line_->setCursorPosition(static_cast<int>(joined.size()));
    } else {
      text_->setPlainText(joined);
      text_->moveCursor(QTextCursor::End);
    }
    settingPreview_ = false;
  }
  stylePreview();
}

void MergeComposer::stylePreview() {
  // The colours follow whether the composition has parts, while the italics below follow whether
  // the editor's text is empty, that is, whether the placeholder shows.
  const bool empty = composition().composition.empty();
  const QRgb tint = empty ? ink::muted : ink::brown;
  previewBox_->setStyleSheet(
      QStringLiteral("#previewBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
          .arg(app_theme::css(app_theme::withOpacity(tint, 0.08)), app_theme::css(app_theme::withOpacity(tint, 0.4))));
  previewLabel_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(app_theme::css(tint)));
  QFont font = preview()->font();
  font.setItalic(previewText().isEmpty());
  preview()->setFont(font);
}

void MergeComposer::applyTyped(const QString& text) {
  composition().applyTyped(text.toStdString(), field_);
  // The items follow each edit, but the editor is not rewritten from the joined parts, which could
  // move the caret under the user's hands. `eventFilter` catches up when the focus leaves.
  rebuildItems();
  stylePreview();
}

void MergeComposer::toggle(std::size_t index) {
  composition().toggle(index);
  rebuild();
}

void MergeComposer::split(std::size_t index, std::size_t word) {
  composition().split(index, word);
  rebuild();
}

void MergeComposer::beginDrag(MergeChip* chip, QPoint globalPos, QPoint grabOffset) {
  // The state holds the index and the key for the length of the drag; `endDrag` reads the index
  // back from there.
  state_.startDrag(chip->index(), key_);
  grabOffset_ = grabOffset;
  for (MergeChip* other : chips()) {
    // The carried chip shows no append target, as it cannot be appended to itself.
    if (other != chip) {
      other->setAppendHover(false);
      other->appendTarget()->show();
      other->appendTarget()->raise();
    }
  }
  // A copy under the pointer, faded and a little larger, held where grabbed.
  const QPixmap shot = chip->grab();
  QPixmap faded(shot.size() * 1.05);
  faded.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to the label.
    QPainter painter(&faded);
    painter.setOpacity(0.6);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(faded.rect(), shot);
  }
  // Marked only after the picture is taken, which would otherwise show the chip already faded.
  chip->setCarried(true);
  // A child of the window, because the scroll area would clip it at its edge. Mouse events pass
  // through it, so `childAt` finds the chip beneath.
  ghost_ = new QLabel(window());
  ghost_->setObjectName(QStringLiteral("chipGhost"));
  ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ghost_->setPixmap(faded);
  ghost_->setText(QString());
  ghost_->adjustSize();
  auto* shadow = new QGraphicsDropShadowEffect(ghost_);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 60));
  ghost_->setGraphicsEffect(shadow);
  ghost_->show();
  ghost_->raise();
  // Places the ghost under the pointer at once, without waiting for the next move.
  dragTo(globalPos);
}

QWidget* MergeComposer::dropTargetAt(QPoint globalPos) const {
  QWidget* top = window();
  // The innermost widget may be a split button, so the search climbs the parents until it meets a
  // chip. The answer is a chip, its append target or null.
  QWidget* under = top->childAt(top->mapFromGlobal(globalPos));
  for (QWidget* w = under; w; w = w->parentWidget()) {
    if (auto* chip = qobject_cast<MergeChip*>(w)) {
      // Over the right end of a chip whose append target shows: the target.
      const QPoint local = chip->mapFromGlobal(globalPos);
      if (chip->appendTarget()->isVisible() && chip->appendTarget()->geometry().contains(local)) {
        return chip->appendTarget();
      }
      return chip;
    }
  }
  return nullptr;
}

void MergeComposer::clearHover() {
  if (hovered_) {
    hovered_->setDropHover(false);
    hovered_->setAppendHover(false);
  }
  hovered_ = nullptr;
}

void MergeComposer::dragTo(QPoint globalPos) {
  // With the pointer at (300, 200) in the window and the chip grabbed at (12, 9), the ghost goes
  // to (288, 191).
  if (ghost_) ghost_->move(window()->mapFromGlobal(globalPos) - grabOffset_);
  // Each move starts without a highlight, so that at most one chip carries it.
  clearHover();
  QWidget* target = dropTargetAt(globalPos);
  if (!target) return;
  auto* chip = qobject_cast<MergeChip*>(target);
  // A target that is not itself a chip is an append target, whose parent is the chip.
  const bool onAppend = !chip;
  if (!chip) chip = qobject_cast<MergeChip*>(target->parentWidget());
  if (!chip || chip->composer() != this || !state_.acceptsDrop(key_, chip->index())) return;
  hovered_ = chip;
  if (onAppend) {
    chip->setAppendHover(true);
  } else {
    chip->setDropHover(true);
  }
}

void MergeComposer::endDrag(QPoint globalPos) {
  clearHover();
  if (ghost_) ghost_->deleteLater();
  // The ghost still exists here, as its deletion is deferred, but `childAt` looks through it.
  QWidget* target = dropTargetAt(globalPos);
  auto* chip = qobject_cast<MergeChip*>(target);
  const bool onAppend = target && !chip;
  if (onAppend) chip = qobject_cast<MergeChip*>(target->parentWidget());
  // Has to be read before `state_.endDrag()` ends the drag below.
  const std::optional<std::size_t> dragged = state_.draggingIndex();
  // A chip of another composer refuses the drop.
  if (chip && dragged && chip->composer() == this && state_.acceptsDrop(key_, chip->index())) {
    if (onAppend) {
      composition().appendTo(*dragged, chip->index());
    } else {
      composition().move(*dragged, chip->index());
    }
  }
  state_.endDrag();
  // Needed after a refused drop too: replacing the items is what removes the faded look and the
  // append targets.
  rebuild();
}

void MergeComposer::beginRowDrag(MergeNoteRow* row) {
  row->setLifted(true);
  row->raise();
}

void MergeComposer::endRowDrag(MergeNoteRow* row, QPoint globalPos) {
  row->setLifted(false);
  for (MergeNoteRow* other : noteRows()) {
    const QPoint local = other->mapFromGlobal(globalPos);
    // A drop on the row itself or outside the rows leaves the order as it was.
    if (other == row || !other->rect().contains(local)) continue;
    // Dropped on the lower half of a row: after it.
    const std::size_t to = other->index() + (local.y() >= other->height() / 2 ? 1 : 0);
    // `to` names a gap between rows: on the row with index 2, 48 high, a drop at y 10 gives 2 and
    // one at y 30 gives 3. On the lower half of the last row it equals the number of rows.
    composition().moveRow(row->index(), to);
    rebuild();
    return;
  }
}

void MergeComposer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  BubblePainter{app_theme::withOpacity(0xFFEDE3CA, 0.25), 0xFFE5D4B0}.paint(painter, QSizeF(size()));
}

bool MergeComposer::eventFilter(QObject* watched, QEvent* event) {
  // When the focus leaves, typed text that differs from the joined parts is replaced by them. The
  // event still goes on to the editor.
  if (watched == preview() && event->type() == QEvent::FocusOut) refreshPreview();
  return QWidget::eventFilter(watched, event);
}
