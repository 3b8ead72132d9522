#include "widgets/back_bar.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "theme/app_theme.h"
#include "widgets/page_stack.h"

namespace back_bar {

QWidget* make(QWidget* page) {
  auto* bar = new QWidget(page);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 8, 8, 8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("backButton"));
  back->setToolTip(QStringLiteral("Back"));
  back->setAutoRaise(true);
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), ink::text, 22));
  QObject::connect(back, &QToolButton::clicked, page, [page] {
    if (PageStack* stack = PageStack::of(page)) stack->maybePop();
  });
  row->addWidget(back);
  row->addStretch(1);
  return bar;
}

}  // namespace back_bar
