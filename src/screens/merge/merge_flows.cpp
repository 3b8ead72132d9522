/*
 * Sequences the two merges as coroutines that await a provider call, a sheet or a page and go on
 * with its answer. `chooseMerge` asks through `askWhichMerge` and hands over to `startMerge` or
 * `mergeCopy`, which can also be called directly. A wait may outlast the dashboard widget, so the
 * flows hold it in a `QPointer`, which turns null when the widget is destroyed. An absent optional
 * or a null body ends a flow early. The text functions only build the wording for the notices and
 * the sheet.
 */
#include "screens/merge/merge_flows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <algorithm>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "screens/merge/merge_conflicts_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"

namespace merge_flows {

namespace {

// One entry of the sheet: an icon, a title and a line under it; a click
// closes the sheet with `choice`.
QPushButton* entry(const QString& icon, const QString& title, const QString& line, MergeChoice choice, bool enabled,
                   QWidget* parent) {
  const ThemeData& theme = AppTheme::theme();
  auto* button = new QPushButton(parent);
  // The name tells the two entries apart; `askWhichMerge` finds the first one by it to give it the
  // focus.
  button->setObjectName(choice == MergeChoice::tree ? QStringLiteral("mergeAnotherTree")
                                                    : QStringLiteral("mergeAnotherCopy"));
  button->setAccessibleName(title);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setEnabled(enabled);
  // A row of the sheet, not the window's filled button: clear until hovered
  // or focused.
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 10px;"
                                       " background: transparent; }"
                                       "QPushButton:disabled { background: transparent; }"
                                       "QPushButton:hover, QPushButton:focus { background: %1; }")
                            .arg(app_theme::css(theme.colours.surfaceVariant)));
  auto* row = new QHBoxLayout(button);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  auto* mark = new QLabel(button);
  mark->setPixmap(app_theme::iconPixmap(icon, enabled ? theme.colours.primary : ink::secondaryText, 24));
  // The icon takes no mouse events, and neither do the two texts below, so that the whole row acts
  // as one button.
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* heading = new QLabel(title, button);
  heading->setFont(TextStyle{app_theme::kLato, 15, 700, {}, ink::text}.font());
  auto* under = new QLabel(line, button);
  under->setObjectName(QStringLiteral("entryLine"));
  under->setWordWrap(true);
  under->setFont(TextStyle{app_theme::kLato, 13, 400, {}, ink::secondaryText}.font());
  for (QLabel* label : {heading, under}) {
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the title of an enabled entry gets the full text colour; the line under it, and both
    // texts of a disabled entry, use the secondary one.
    label->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(app_theme::css(enabled && label == heading ? ink::text : ink::secondaryText)));
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  // A push button works out its size hint from its own text and icon, both unset here, and not
  // from a layout placed inside it. Without this minimum the row could end up too low for its two
  // texts.
  button->setMinimumHeight(row->sizeHint().height());
  // The choice travels as a plain int in the variant and `askWhichMerge` casts it back, so both
  // ends must agree on that type.
  QObject::connect(button, &QPushButton::clicked, button,
                   [button, choice] { overlay::close(button, QVariant::fromValue(static_cast<int>(choice))); });
  return button;
}

// Adopts the combination, telling `adopted` whether it was.
QCoro::Task<void> adoptCopy(GedcomProvider& trees, pelvox::ValuePtr body, GedcomDocument comparedTree,
                            bool& adopted) {
  // The result goes out through a reference because `whileCombining` takes a task without a value.
  // `trees` and `adopted` must therefore outlive this coroutine, which holds as long as the caller
  // awaits it; `body` and `comparedTree` are its own.
  adopted = co_await trees.adoptMergedCopy(std::move(body), std::move(comparedTree));
}

}  // namespace

QString staleCopyText() {
  return QStringLiteral("The tree changed while you were combining (an edit, or a newer copy from the server), so "
                        "nothing was combined. Combine the copies again.");
}

QString copyLine(bool documentBacked) {
  return documentBacked ? QStringLiteral("Combine a fellow researcher's changes to their copy with yours. You'll need "
                                         "their copy and the copy you both started from.")
                        : QStringLiteral("Needs this tree saved as a genealogy document (.pvox).");
}

QString treesMergedText(long long newPeople, long long matched) {
  // A negative count becomes 0 before the cast to unsigned: -1 would otherwise turn into
  // 18446744073709551615.
  const auto count = [](long long n) { return static_cast<std::uint64_t>(std::max(n, 0LL)); };
  return QStringLiteral("Trees merged: %1 added and %2 matched.")
      .arg(count_text::of(count(newPeople), QStringLiteral("person"), QStringLiteral("people")),
           count_text::number(count(matched)));
}

QString combinedText(const QString& theirName, bool hadConflicts) {
  // The name is joined on and not put through `arg`, so a percent sign in it stays as it is.
  return hadConflicts ? QStringLiteral("Combined with ") + theirName + QStringLiteral(". Save to keep it.")
                      : QStringLiteral("Combined with ") + theirName +
                            QStringLiteral(": nothing you both changed. Save to keep it.");
}

QCoro::Task<std::optional<MergeChoice>> askWhichMerge(QWidget* dashboard, bool documentBacked) {
  auto* sheet = new QWidget();
  sheet->setObjectName(QStringLiteral("mergeSheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(8, 8, 8, 16);
  column->setSpacing(4);
  column->addWidget(entry(QStringLiteral("git-merge"), QStringLiteral("Another family tree"),
                          QStringLiteral("Match the people in a different tree to this one and bring them in."),
                          MergeChoice::tree, true, sheet));
  column->addWidget(entry(QStringLiteral("arrows-join"), QStringLiteral("Another copy of this tree"),
                          copyLine(documentBacked), MergeChoice::copy, documentBacked, sheet));
  column->addStretch(1);
  // The keyboard starts on the first entry.
  sheet->findChild<QPushButton*>(QStringLiteral("mergeAnotherTree"))->setFocus(Qt::PopupFocusReason);
  const QVariant answer = co_await overlay::showSheet(dashboard, sheet, SheetFractions{0.4, 0.2, 0.9});
  // Validity has to be tested, not the number: `MergeChoice::tree` is 0, which is also what
  // `toInt` gives for the invalid variant of a dismissed sheet.
  if (!answer.isValid()) co_return std::nullopt;
  co_return static_cast<MergeChoice>(answer.toInt());
}

QCoro::Task<void> chooseMerge(QWidget* dashboard) {
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope) co_return;
  const bool documentBacked = scope->gedcomProvider().pvoxTree().has_value();
  const std::optional<MergeChoice> choice = co_await askWhichMerge(dashboard, documentBacked);
  if (!choice || !PageStack::isMounted(self)) co_return;
  if (*choice == MergeChoice::tree) {
    co_await startMerge(self);
  } else {
    co_await mergeCopy(self);
  }
}

QCoro::Task<void> startMerge(QWidget* dashboard) {
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  std::optional<FileMerge> merge = co_await trees.prepareMergeFromFile();
  if (!PageStack::isMounted(self)) co_return;
  if (!merge) {
    // An empty result is reported only when the provider holds an error. The error is cleared once
    // shown, so that it does not linger there.
    if (trees.error()) {
      NoticeHandle(self).show(QString::fromStdString(*trees.error()));
      trees.clearError();
    }
    co_return;
  }
  // Both counts are read now because the merge is moved into the call of the merge screen below.
  const long long newPeople = merge->plan.newPeopleCount;
  const long long matched = static_cast<long long>(merge->plan.matchedIds.size());
  const std::optional<AppliedMerge> applied = co_await scope->screens().treeMerge(self, trees, std::move(*merge));
  if (applied && applied->applied && PageStack::isMounted(self)) {
    NoticeHandle(self).show(treesMergedText(newPeople, matched));
  }
}

QCoro::Task<void> mergeCopy(QWidget* dashboard) {
  QPointer<QWidget> self(dashboard);
  AppScope* scope = AppScope::of(dashboard);
  if (!scope) co_return;
  GedcomProvider& trees = scope->gedcomProvider();
  // Made before the first wait and outside the `try`, so that the handler can use it too.
  NoticeHandle notices(dashboard);
  try {
    std::optional<CopyMerge> copy = co_await trees.prepareCopyMerge();
    if (!copy || !PageStack::isMounted(self)) co_return;
    const QString theirName = QString::fromStdString(copy->theirName);
    // Taken from the merge as it was prepared; it only decides the wording of the closing notice.
    const bool hadConflicts = !copy->merge.items().empty();
    const pelvox::ValuePtr body = co_await merge_conflicts::resolveConflicts(self, copy->merge, theirName);
    if (!body || !PageStack::isMounted(self)) co_return;
    // A refusal ends the flow with nothing adopted and without a notice.
    if (!co_await merge_conflicts::acceptObjections(self, copy->merge, body)) co_return;
    bool adopted = false;
    // `adopted` is written inside the awaited task, so it has its meaning only after this wait.
    co_await merge_conflicts::whileCombining(
        self, adoptCopy(trees, body, std::move(copy->comparedTree), adopted));
    notices.show(adopted ? combinedText(theirName, hadConflicts) : staleCopyText());
  } catch (...) {
    // The message is taken from the exception being handled, so the call has to stay inside the
    // handler. Failures of the awaited steps above arrive here too, since `co_await` throws them
    // again.
    notices.show(QStringLiteral("Could not combine: ") + QString::fromStdString(app_errors::messageOfCurrent()));
  }
}

}  // namespace merge_flows
