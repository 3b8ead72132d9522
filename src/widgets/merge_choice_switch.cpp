/*
 * Draws a three-part choice whose look follows from one stored set of sides. A click hands the
 * segment's fixed set to the owner's callback and leaves the stored set alone; the owner answers
 * through setSelected(), which stores the new set and restyles. Restyling turns the set into an
 * index, then gives the segments their checked state, icon and fill colour. The segments paint
 * themselves, and the switch draws the outline in the one-pixel margin around them.
 */
#include "widgets/merge_choice_switch.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "theme/app_theme.h"

namespace {

constexpr int kSide = 38;
constexpr double kRadius = 9;
// One less than kRadius, because the segments sit one pixel inside the outline: 9 - 1 = 8 keeps
// the two curves parallel.
constexpr double kSegmentRadius = 8;

// One segment: its fill, the outer segments with their outer corners rounded,
// and its icon in the middle. It paints itself rather than through a style
// sheet of its own, which would be parsed and polished again for every
// segment of every card on every change.
class SwitchSegment : public QToolButton {
 public:
  SwitchSegment(int index, QWidget* parent) : QToolButton(parent), index_(index) {}

  // Skips the repaint when the colour is unchanged, so a restyle that leaves a segment's fill
  // alone asks for no repaint here.
  void setFill(QRgb fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // The painter clips to the segment, so a rounded box reaching past the
    // inner side rounds only the outer corners.
    const QRectF shape = index_ == 0   ? box.adjusted(0, 0, kSegmentRadius, 0)
                         : index_ == 2 ? box.adjusted(-kSegmentRadius, 0, 0, 0)
                                       : box;
    QPainterPath path;
    path.addRoundedRect(shape, index_ == 1 ? 0 : kSegmentRadius, index_ == 1 ? 0 : kSegmentRadius);
    painter.fillPath(path, QColor::fromRgba(fill_));
    // The pixmap is asked for in device pixels and its size divided back to logical ones. At a
    // ratio of 2, a 36-pixel glyph is drawn 18 wide, sharp and centred.
    const QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatioF());
    const QSizeF shown = QSizeF(glyph.size()) / glyph.devicePixelRatio();
    painter.drawPixmap(QRectF(QPointF(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2), shown),
                       glyph, QRectF(glyph.rect()));
    if (hasFocus()) app_theme::paintFocusRing(painter, box.adjusted(1, 1, -1, -1), 6);
  }

 private:
  int index_;
  QRgb fill_ = 0;
};

}  // namespace

MergeChoiceSwitch::MergeChoiceSwitch(MergeSides selected, bool allowBoth, std::function<void(MergeSides)> onChanged,
                                     QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), allowBoth_(allowBoth), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("mergeChoiceSwitch"));
  setAccessibleName(QStringLiteral("Choose merged value"));
  // Three segments plus the one-pixel margin on both sides: 3 * 38 + 2 = 116 wide, 38 + 2 = 40
  // high.
  setFixedSize(kSide * 3 + 2, kSide + 2);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  const std::array<QString, 3> tips{
      QStringLiteral("Use current value"),
      allowBoth ? QStringLiteral("Keep both values") : QStringLiteral("Both values cannot be kept for this field"),
      QStringLiteral("Use incoming value")};
  const std::array<MergeSides, 3> picks{MergeSides{MergeSide::left}, MergeSides{MergeSide::left, MergeSide::right},
                                        MergeSides{MergeSide::right}};
  for (int i = 0; i < 3; ++i) {
    auto* button = new SwitchSegment(i, this);
    button->setFixedSize(kSide, kSide);
    button->setCheckable(true);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tips[static_cast<std::size_t>(i)]);
    button->setAccessibleName(tips[static_cast<std::size_t>(i)]);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // A copy for this segment, captured by value, since the array is gone once the constructor
    // returns and clicks come later.
    const MergeSides pick = picks[static_cast<std::size_t>(i)];
    connect(button, &QToolButton::clicked, this, [this, pick] {
      if (onChanged_) onChanged_(pick);
    });
    row->addWidget(button);
    segments_[static_cast<std::size_t>(i)] = button;
  }
  // A disabled button shows no tooltip; the reason stays readable on the switch.
  if (!allowBoth_) {
    segments_[1]->setEnabled(false);
    segments_[1]->setAttribute(Qt::WA_AlwaysShowToolTips);
  }
  // Must come after the loop and the disabling above: it uses all three segment pointers and picks
  // colours by their enabled state.
  restyle();
}

// Two sides give the middle, a lone right side gives 2, and everything else gives 0, so an empty
// set shows as the current value.
int MergeChoiceSwitch::shownIndex() const {
  if (selected_.size() == 2) return 1;
  return selected_.count(MergeSide::right) ? 2 : 0;
}

void MergeChoiceSwitch::setSelected(MergeSides selected) {
  selected_ = std::move(selected);
  restyle();
}

void MergeChoiceSwitch::restyle() {
  const ColourScheme& c = AppTheme::theme().colours;
  const std::array<QString, 3> icons{QStringLiteral("arrow-left"), QStringLiteral("git-merge"),
                                     QStringLiteral("arrow-right")};
  const int shown = shownIndex();
  for (int i = 0; i < 3; ++i) {
    QToolButton* button = segments_[static_cast<std::size_t>(i)];
    QRgb fill = c.surface;
    QRgb ink = c.onSurfaceVariant;
    // Tested before the selection, so a disabled middle segment keeps its faded colours even when
    // both sides are selected and it is marked checked.
    if (!button->isEnabled()) {
      fill = app_theme::withOpacity(c.surfaceVariant, 0.45);
      ink = app_theme::withOpacity(c.onSurface, 0.25);
    } else if (i == shown) {
      fill = c.primary;
      ink = c.onPrimary;
    }
    // A click on a checkable button flips its checked state by itself; this sets it again from the
    // stored sides.
    button->setChecked(i == shown);
    button->setIcon(app_theme::icon(icons[static_cast<std::size_t>(i)], ink, 18));
    // The cast holds because the constructor fills the array with SwitchSegment objects and
    // nothing else.
    static_cast<SwitchSegment*>(button)->setFill(fill);
  }
}

void MergeChoiceSwitch::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(AppTheme::theme().colours.outlineVariant), 1));
  painter.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the one-pixel pen on the edge pixels; without it half of the line
  // would fall outside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
