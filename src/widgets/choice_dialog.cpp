/*
 * Builds two kinds of question dialog and the coroutines that show the first kind and wait for its
 * answer. Each button hands a QVariant to overlay::close, and the awaiting coroutine reads the
 * answer from overlay::showDialog. In a ChoiceDialog an invalid QVariant means that neither choice
 * was made, so `ask` can tell that from the second choice, while `askBetween` and `askReplace`
 * fold it into false.
 */
#include "widgets/choice_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/overlay.h"

ChoiceDialog::ChoiceDialog(const QString& title, const QString& text, const QString& second, const QString& main,
                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("choiceDialog"));
  // A QWidget subclass paints a style sheet's background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#choiceDialog { background: %1; border-radius: 16px; }").arg(app_theme::css(ink::card)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("choiceTitle"));
  // Plain text shows markup characters in a title, such as those of a file name, as they are
  // typed.
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  heading->setFont(AppTheme::theme().text.headlineSmall.font());
  column->addWidget(heading);
  auto* body = new QLabel(text, this);
  body->setObjectName(QStringLiteral("choiceText"));
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  body->setFont(AppTheme::theme().text.bodyMedium.font());
  column->addWidget(body);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  // The helper borrows the constructor's locals by reference and is used only here. The click
  // handler outlives the constructor, so it holds its own copy of `result`. A null `variant`
  // leaves the property unset, which is how the main button differs from the other two.
  const auto add = [&](const QString& label, const char* name, const char* variant, QVariant result) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QLatin1String(name));
    if (variant) button->setProperty("variant", QLatin1String(variant));
    connect(button, &QPushButton::clicked, this, [this, result] { overlay::close(this, result); });
    buttons->addWidget(button);
  };
  // The invalid QVariant sets Cancel apart from the second choice's valid false.
  add(QStringLiteral("Cancel"), "choiceCancel", "text", QVariant());
  add(second, "choiceSecond", "text", QVariant(false));
  add(main, "choiceMain", nullptr, QVariant(true));
  column->addLayout(buttons);
}

namespace choice_dialog {

QCoro::Task<std::optional<bool>> ask(const QWidget* context, QString title, QString text, QString second,
                                     QString main) {
  auto* dialog = new ChoiceDialog(title, text, second, main);
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  // Validity is tested first, because toBool() on an invalid answer also gives false and would
  // read as the second choice.
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toBool();
}

QCoro::Task<bool> askBetween(const QWidget* context, QString title, QString text, QString second, QString main) {
  auto* dialog = new ChoiceDialog(title, text, second, main);
  // Cancel is found by the object name the constructor gave it, so the two names must stay equal.
  // It is hidden, not removed.
  if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("choiceCancel"))) cancel->hide();
  const QVariant answer = co_await overlay::showDialog(context, dialog, true);
  co_return answer.isValid() && answer.toBool();
}

QCoro::Task<bool> askReplace(const QWidget* context, QString fileName) {
  QCoro::Task<std::optional<bool>> asked =
      ask(context, QStringLiteral("Replace the file?"),
          QStringLiteral("%1 already exists. Replacing it overwrites what it holds.").arg(fileName),
          QStringLiteral("Keep it"), QStringLiteral("Replace"));
  // Cancel and a dismissed dialog arrive as no value and count as "Keep it", so the file is
  // replaced only on an explicit true.
  const std::optional<bool> replace = co_await std::move(asked);
  co_return replace.value_or(false);
}

}  // namespace choice_dialog

DeleteQuestion::DeleteQuestion(const QString& objectName, const QString& title, const QString& text,
                               int minimumWidth, QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  setAttribute(Qt::WA_StyledBackground);
  // The name is used both as the widget's object name and as the selector, which keeps the
  // background off the labels and buttons inside. It must therefore be usable as a style sheet id.
  setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                    .arg(objectName, app_theme::css(ink::card)));
  setMinimumWidth(minimumWidth);
  const ThemeData& theme = AppTheme::theme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(12);
  QLabel* heading = app_theme::plainLabel(title, theme.text.headlineSmall, this);
  heading->setObjectName(QStringLiteral("deleteTitle"));
  heading->setWordWrap(true);
  column->addWidget(heading);
  QLabel* body = app_theme::plainLabel(text, theme.text.bodyMedium, this);
  body->setWordWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setProperty("variant", QStringLiteral("text"));
  auto* remove = new QPushButton(QStringLiteral("Delete"), this);
  remove->setObjectName(QStringLiteral("deleteButton"));
  remove->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(app_theme::css(theme.colours.error)));
  buttons->addWidget(cancel);
  buttons->addWidget(remove);
  column->addLayout(buttons);
  // Cancel closes with a valid false here, not with the invalid value that ChoiceDialog uses.
  connect(cancel, &QPushButton::clicked, this, [this] { overlay::close(this, false); });
  connect(remove, &QPushButton::clicked, this, [this] { overlay::close(this, true); });
}
