/*
 * Exports the whole open tree in a format the user picks. openExportSheet makes sure there is a
 * tree with people in it, builds the sheet, waits for the answer and passes the format to
 * runFullExport, which calls the exporter found in the app scope and reports through notices. Both
 * are coroutines, and the dashboard may go away while they wait, so each checks after its wait
 * that it is still mounted.
 */
#include "screens/workspace/export_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

namespace export_sheet {

QCoro::Task<void> openExportSheet(QWidget* dashboard) {
  // Becomes null if the dashboard is deleted while the sheet is open, where the raw pointer would
  // dangle.
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  // A missing scope or tree ends the call silently; only a tree without people is explained to the
  // user.
  if (!trees.document()) co_return;
  if (trees.document()->individuals().size() == 0) {
    NoticeHandle(dashboard).show(kNoPeople);
    co_return;
  }
  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("exportSheet"));
  sheet->setAttribute(Qt::WA_StyledBackground);
  sheet->setStyleSheet(QStringLiteral("#exportSheet { background: %1; border-top-left-radius: 20px;"
                                      " border-top-right-radius: 20px; }")
                           .arg(app_theme::css(0xFFFCF8EF)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 12, 24, 24);
  column->setSpacing(12);
  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  auto* mark = new QLabel(sheet);
  mark->setPixmap(app_theme::iconPixmap(QStringLiteral("share"), AppTheme::theme().colours.primary, 24));
  header->addWidget(mark);
  header->addWidget(app_theme::plainLabel(QStringLiteral("Export full family tree"),
                                          TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}, sheet));
  header->addStretch(1);
  column->addLayout(header);
  QLabel* text = app_theme::plainLabel(
      QStringLiteral("Every person and branch in the tree. To export just one person\u2019s family, use the chart on "
                     "their page."),
      TextStyle{app_theme::kLato, 12, 400, {}, ink::secondaryText}, sheet);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  auto* svg = new QPushButton(QStringLiteral("SVG"), sheet);
  svg->setObjectName(QStringLiteral("exportSvg"));
  svg->setProperty("variant", QStringLiteral("outlined"));
  auto* png = new QPushButton(QStringLiteral("PNG"), sheet);
  png->setObjectName(QStringLiteral("exportPng"));
  png->setIcon(app_theme::icon(QStringLiteral("download"), 0xFFFFFFFF, 18));
  const auto offer = [buttons](QPushButton* button, const QString& format) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The value given to close arrives as the answer of showSheet below, for instance "png".
    // Button and format are captured by value because the click comes after offer has returned.
    QObject::connect(button, &QPushButton::clicked, button, [button, format] { overlay::close(button, format); });
    buttons->addWidget(button, 1);
  };
  offer(svg, QStringLiteral("svg"));
  offer(png, QStringLiteral("png"));
  column->addLayout(buttons);
  column->addStretch(1);
  png->setFocus(Qt::PopupFocusReason);
  const QVariant answer = co_await overlay::showSheet(dashboard, sheet, SheetFractions{0.35, 0.2, 0.9});
  // An invalid answer carries no format, so nothing is exported.
  if (!answer.isValid() || !PageStack::isMounted(self)) co_return;
  co_await runFullExport(self, answer.toString().toStdString());
}

// The format is taken by value, so the coroutine owns it for as long as it waits. The scope and
// tree are checked again here, which lets this run without the sheet, and without an exporter in
// the scope it does nothing.
QCoro::Task<void> runFullExport(QWidget* dashboard, std::string format) {
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope || !scope->screens().exportFullTree) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  if (!trees.document()) co_return;
  const NoticeHandle notices(dashboard);
  notices.show(kExporting, kExportingMs);
  // Hides the progress notice only while it is the one shown.
  const auto hideProgress = [&notices] {
    if (NoticeHost* host = notices.host(); host && host->current() && host->current()->text == kExporting) {
      notices.hideCurrent();
    }
  };
  try {
    const std::optional<std::string> saved = co_await scope->screens().exportFullTree(dashboard, trees, format);
    if (!PageStack::isMounted(self)) co_return;
    hideProgress();
    // Without a result the progress notice just disappears and no further notice follows.
    if (saved) notices.show(QStringLiteral("Saved: ") + QString::fromStdString(*saved));
  } catch (...) {
    // The export can also fail after the dashboard has gone; there is then nowhere to show the
    // error, and it is dropped.
    if (!PageStack::isMounted(self)) co_return;
    hideProgress();
    notices.show(QStringLiteral("Export failed: ") + QString::fromStdString(app_errors::messageOfCurrent()));
  }
}

}  // namespace export_sheet
