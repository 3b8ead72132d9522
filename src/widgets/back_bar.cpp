/*
 * Builds a full page's frame: a bar whose back button asks the page's stack to pop, above a scroll
 * area holding a width-limited, centred body.
 */
#include "widgets/back_bar.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QToolButton>

#include "theme/app_theme.h"
#include "widgets/page_stack.h"

namespace {

QWidget* backOnlyBar(QWidget* page) {
  auto* bar = new QWidget(page);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 8, 8, 8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("backButton"));
  back->setToolTip(QStringLiteral("Back"));
  back->setAutoRaise(true);
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), ink::text, 22));
  // The stack is looked up at the click, so the page may join one after it is built; without one
  // the click does nothing.
  QObject::connect(back, &QToolButton::clicked, page, [page] {
    if (PageStack* stack = PageStack::of(page)) stack->maybePop();
  });
  row->addWidget(back);
  row->addStretch(1);
  return bar;
}

}  // namespace

namespace back_bar {

QWidget* centredPage(QWidget* page, int maxWidth) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(backOnlyBar(page));
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(holder);
  body->setMaximumWidth(maxWidth);
  // No horizontal alignment is named, so the body takes the row's width up to `maxWidth`; naming
  // one would hold it to its size hint.
  centre->addWidget(body, 1, Qt::AlignVCenter);
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  return body;
}

}  // namespace back_bar
