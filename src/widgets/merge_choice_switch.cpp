#include "widgets/merge_choice_switch.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "theme/app_theme.h"

namespace {

constexpr int kSide = 38;
constexpr double kRadius = 9;

}  // namespace

MergeChoiceSwitch::MergeChoiceSwitch(MergeSides selected, bool allowBoth, std::function<void(MergeSides)> onChanged,
                                     QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), allowBoth_(allowBoth), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("mergeChoiceSwitch"));
  setAccessibleName(QStringLiteral("Choose merged value"));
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
    auto* button = new QToolButton(this);
    button->setFixedSize(kSide, kSide);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tips[static_cast<std::size_t>(i)]);
    button->setAccessibleName(tips[static_cast<std::size_t>(i)]);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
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
  restyle();
}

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
    if (!button->isEnabled()) {
      fill = app_theme::withOpacity(c.surfaceVariant, 0.45);
      ink = app_theme::withOpacity(c.onSurface, 0.25);
    } else if (i == shown) {
      fill = c.primary;
      ink = c.onPrimary;
    }
    button->setCheckable(true);
    button->setChecked(i == shown);
    button->setIcon(app_theme::icon(icons[static_cast<std::size_t>(i)], ink, 18));
    // The outer segments round their outer corners, so the switch is clipped
    // to its rounded outline.
    const QString corners = i == 0   ? QStringLiteral("border-top-left-radius: 8px; border-bottom-left-radius: 8px;")
                            : i == 2 ? QStringLiteral("border-top-right-radius: 8px; border-bottom-right-radius: 8px;")
                                     : QString();
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 0; %2 }")
                              .arg(app_theme::css(fill), corners));
  }
}

void MergeChoiceSwitch::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(AppTheme::theme().colours.outlineVariant), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}
