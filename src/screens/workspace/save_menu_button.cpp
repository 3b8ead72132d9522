/*
 * Builds the save menu's wording and runs the save flows behind it. Whether the provider has a
 * `pvoxTree` decides which format counts as the tree's own, and so the entry texts, the questions
 * asked and the route `saveTree` takes. `openMenu` starts the flows from the button, while
 * `settleUnsavedEdits` goes through `saveTree` from a given widget. Both static flows take the
 * notice handle and window before their first wait, ask about pictures where needed, let the
 * provider write, then turn its error or result into a notice and a bool.
 */
#include "screens/workspace/save_menu_button.h"

#include "screens/workspace/conversion_notes.h"
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QWidgetAction>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/conversion_notes.h"
#include "theme/app_theme.h"
#include "widgets/choice_dialog.h"
#include "widgets/notice_host.h"

namespace save_menu {

// The order is fixed in both branches, because `openMenu` ties index 0 to the genealogy-document
// flow and index 1 to the GEDCOM flow. Only the wording changes with the tree's own format.
std::array<Entry, 2> entries(bool documentBacked) {
  if (documentBacked) {
    return {Entry{QStringLiteral("Save genealogy document"), QStringLiteral("The working document \u2014 nothing is lost"),
                  QStringLiteral("tree")},
            Entry{QStringLiteral("Export GEDCOM\u2026"), QStringLiteral("Lossy, with a loss manifest"),
                  QStringLiteral("device-floppy")}};
  }
  return {Entry{QStringLiteral("Export as Pelvox\u2026"), QStringLiteral("A genealogy document of this tree"),
                QStringLiteral("tree")},
          Entry{QStringLiteral("Save GEDCOM"), QStringLiteral("The working file"), QStringLiteral("device-floppy")}};
}

Entry saveAsEntry(bool documentBacked) {
  if (documentBacked) {
    return Entry{QStringLiteral("Save genealogy document as\u2026"), QStringLiteral("Under another name or in another folder"),
                 QStringLiteral("tree")};
  }
  return Entry{QStringLiteral("Save GEDCOM as\u2026"), QStringLiteral("Under another name or in another folder"),
               QStringLiteral("device-floppy")};
}

// Only a GEDCOM-backed tree with media gives false, so that is the one case in which
// `writePvoxFrom` puts the carry-or-link question.
bool carryWithoutAsking(bool documentBacked, bool hasMedia) { return documentBacked || !hasMedia; }

namespace {
// Only exactly 1 takes the singular, so a count of 0 reads "0 picture files".
QString files(std::int64_t n) { return n == 1 ? QStringLiteral("file") : QStringLiteral("files"); }
}  // namespace

QString writePicturesText(std::int64_t carried) {
  // The number fills %1 and the noun fills %2, so 3 gives "carries 3 picture files inside it" and
  // 1 gives "carries 1 picture file inside it".
  return QStringLiteral("This document carries %1 picture %2 inside it. A GEDCOM cannot, so they can be written "
                        "beside it where its OBJE lines point. A file already there is left alone.")
      .arg(carried)
      .arg(files(carried));
}

QString gedcomSavedMessage(bool documentBacked, const std::optional<std::string>& manifestPath, bool wrotePictures,
                           std::int64_t written, std::int64_t skipped) {
  // Without a manifest there is no loss list to point to, so even a document-backed save falls
  // back to the plain message and its picture counts are not told.
  if (!documentBacked || !manifestPath) return QStringLiteral("Family tree saved");
  QString pictures;
  if (wrotePictures) {
    pictures = QStringLiteral(" %1 picture %2 written").arg(written).arg(files(written));
    // With 1 written and 2 skipped the sentence becomes " 1 picture file written, 2 left as they
    // were."; with none skipped the second half is left out.
    if (skipped != 0) pictures += QStringLiteral(", %1 left as they were").arg(skipped);
    pictures += QLatin1Char('.');
  }
  const QString path = QString::fromStdString(*manifestPath);
  // Splitting at either slash and taking the last part (-1) leaves the bare file name on every
  // platform: "C:\out\loss.txt" and "/out/loss.txt" both give "loss.txt".
  const QString name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
  return QStringLiteral("GEDCOM written. What it could not carry is listed in %1.").arg(name) + pictures;
}

// The document-backed message can carry the manifest name and picture counts, so it stays up twice
// as long. The choice depends on the format alone, not on whether a manifest exists.
int gedcomSavedDurationMs(bool documentBacked) { return documentBacked ? 8000 : 4000; }

QString pvoxSavedMessage(bool documentBacked, const std::string& summary) {
  const QString text = QString::fromStdString(summary);
  return documentBacked ? text : QStringLiteral("Exported as a Pelvox genealogy document \u2014 ") + text;
}

QString treeName(const GedcomProvider& provider) {
  const std::optional<GedcomDocument>& tree = provider.document();
  if (tree && tree->filename()) return QString::fromStdString(*tree->filename());
  return QStringLiteral("New Family Tree");
}

bool mustAskBeforeLeaving(const GedcomProvider& provider) {
  // An import in progress also answers false, so no question is put while one is running, even
  // when the provider reports unsaved edits.
  return provider.document() && provider.unsaved() && !provider.sharedView() && !provider.remoteTreeId() &&
         !provider.importing();
}

QString unsavedTitle(const QString& treeName) {
  return QStringLiteral("Save the changes to \u201c%1\u201d?").arg(treeName);
}

QString unsavedText(const QString& treeName) {
  return QStringLiteral("Your changes to \u201c%1\u201d are not saved yet. If you don't save them, they are lost.")
      .arg(treeName);
}

QCoro::Task<bool> saveTree(QWidget* context, GedcomProvider& provider, SaveTarget target) {
  // The test is made on each call, so the tree's format at that moment picks the flow and the same
  // target is handed on.
  if (provider.pvoxTree()) co_return co_await SaveMenuButton::writePvoxFrom(context, provider, target);
  co_return co_await SaveMenuButton::saveGedcomFrom(context, provider, target);
}

QCoro::Task<bool> settleUnsavedEdits(QWidget* context, GedcomProvider& provider) {
  if (!mustAskBeforeLeaving(provider)) co_return true;
  // The question suspends this coroutine, and the widget can be destroyed meanwhile; the guarded
  // pointer shows that afterwards.
  QPointer<QWidget> self(context);
  GedcomProvider* trees = &provider;
  const QString name = treeName(provider);
  const std::optional<bool> answer =
      co_await choice_dialog::ask(context, unsavedTitle(name), unsavedText(name), kDontSave, kSave);
  // A vanished widget counts as a cancel whatever the answer was, so a late "Don't Save" drops no
  // edits.
  if (!answer || !self) co_return false;
  if (!*answer) {
    trees->discardChanges();
    co_return true;
  }
  // The save's own result is the answer: if it is cancelled or fails, the caller must not go on to
  // leave the tree.
  co_return co_await saveTree(self, *trees, SaveTarget::ownFile);
}

}  // namespace save_menu

namespace {

// A dense menu row: icon, title and subtitle.
QWidgetAction* entryAction(const save_menu::Entry& entry, QMenu* menu) {
  // The menu is parent of the action, and the action takes over the row widget set on it below.
  // Clearing the menu therefore deletes both, and `openMenu` can build new rows each time without
  // piling up old ones.
  auto* action = new QWidgetAction(menu);
  auto* row = new QWidget(menu);
  row->setObjectName(QStringLiteral("saveMenuRow"));
  auto* layout = new QGridLayout(row);
  layout->setContentsMargins(12, 6, 16, 6);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(0);
  auto* glyph = new QLabel(row);
  glyph->setPixmap(app_theme::iconPixmap(entry.icon, ink::brown, 20));
  // The glyph spans both text rows, so it is centred against title and subtitle together.
  layout->addWidget(glyph, 0, 0, 2, 1, Qt::AlignVCenter);
  auto* title = new QLabel(entry.title, row);
  title->setTextFormat(Qt::PlainText);
  title->setFont(AppTheme::theme().text.titleSmall.font());
  layout->addWidget(title, 0, 1);
  auto* subtitle = new QLabel(entry.subtitle, row);
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setFont(AppTheme::theme().text.bodySmall.font());
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
  layout->addWidget(subtitle, 1, 1);
  // The texts take the room a wider row leaves, so both rows line up.
  layout->setColumnStretch(1, 1);
  action->setDefaultWidget(row);
  // The row widget does the drawing; the text on the action keeps the title available to whoever
  // reads the action itself.
  action->setText(entry.title);
  return action;
}

}  // namespace

SaveMenuButton::SaveMenuButton(GedcomProvider& provider, QWidget* parent)
    : QToolButton(parent), provider_(provider), menu_(new QMenu(this)) {
  setObjectName(QStringLiteral("saveMenuButton"));
  setIcon(app_theme::icon(QStringLiteral("device-floppy"), 0xFFFFFFFF, 22));
  setIconSize(QSize(22, 22));
  setAutoRaise(true);
  setToolTip(QStringLiteral("Save or export"));
  setAccessibleName(toolTip());
  // The menu is not attached with `setMenu`, so a click goes through `openMenu`, which fills it
  // for the tree as it is at that moment.
  connect(this, &QToolButton::clicked, this, &SaveMenuButton::openMenu);
}

void SaveMenuButton::openMenu() {
  menu_->clear();
  const bool documentBacked = provider_.pvoxTree().has_value();
  const auto entries = save_menu::entries(documentBacked);
  QAction* pvox = entryAction(entries[0], menu_);
  QAction* gedcom = entryAction(entries[1], menu_);
  QAction* saveAs = entryAction(save_menu::saveAsEntry(documentBacked), menu_);
  menu_->addAction(pvox);
  menu_->addAction(gedcom);
  menu_->addAction(saveAs);
  // The lambdas call the flows with their default target, `ownFile`. The returned tasks are
  // dropped, which is fine here: a QCoro task starts at once and runs on without its handle, and
  // the flow reports its own outcome.
  connect(pvox, &QAction::triggered, this, [this] { writePvox(); });
  connect(gedcom, &QAction::triggered, this, [this] { saveGedcom(); });
  connect(saveAs, &QAction::triggered, this, [this] {
    save_menu::saveTree(this, provider_, save_menu::SaveTarget::askForName);
  });
  // Under the button, its right edge on the button's: the button sits at the
  // window's right end.
  menu_->popup(mapToGlobal(QPoint(width() - menu_->sizeHint().width(), height())));
}

QCoro::Task<std::optional<bool>> SaveMenuButton::askAboutMedia(const QWidget* context, QString title, QString text,
                                                               QString second, QString main) {
  return choice_dialog::ask(context, std::move(title), std::move(text), std::move(second), std::move(main));
}

QCoro::Task<bool> SaveMenuButton::writePvox(save_menu::SaveTarget target) {
  return writePvoxFrom(this, provider_, target);
}

QCoro::Task<bool> SaveMenuButton::saveGedcom(save_menu::SaveTarget target) {
  return saveGedcomFrom(this, provider_, target);
}

QCoro::Task<bool> SaveMenuButton::writePvoxFrom(QWidget* context, GedcomProvider& trees, save_menu::SaveTarget target) {
  // The provider outlives every screen; the widget may not.
  GedcomProvider* provider = &trees;
  const NoticeHandle notices(context);
  // `context` is not used after this line. Past a wait, only the notice handle, this guarded
  // pointer and the provider may be touched.
  QPointer<QWidget> window = context->window();
  try {
    // Read once before the waits, so that the question and the final notice speak of the same
    // format.
    const bool documentBacked = provider->pvoxTree().has_value();
    bool carry = true;
    if (!save_menu::carryWithoutAsking(documentBacked, provider->hasMedia())) {
      if (!window) co_return false;
      const std::optional<bool> answer =
          co_await askAboutMedia(window, save_menu::kCarryTitle, save_menu::kCarryText, QStringLiteral("Link to them"),
                                 QStringLiteral("Carry them"));
      // No answer means cancel: nothing has been written yet, and no notice is shown.
      if (!answer) co_return false;
      carry = *answer;
    }
    const std::optional<std::string> summary = co_await provider->exportPvox(carry, target);
    // An error takes precedence over a summary. It is cleared once shown, so that a later save
    // does not report it again. With neither error nor summary the flow ends silently with false.
    if (provider->error()) {
      notices.show(QString::fromStdString(*provider->error()), 4000);
      provider->clearError();
    } else if (summary) {
      notices.show(save_menu::pvoxSavedMessage(documentBacked, *summary), 5000);
      conversion_notes::show(notices, window, provider->conversionWarnings());
      provider->clearConversionWarnings();
      co_return true;
    }
    // Reached after an error or when no summary came back; the warnings are then dropped unshown,
    // so they cannot turn up beside a later export.
    provider->clearConversionWarnings();
  } catch (...) {
    // The menu ignores the task's result, so an exception from the question or the export has to
    // become a notice here to be seen at all.
    notices.show(QStringLiteral("The genealogy document could not be written."), 4000);
  }
  co_return false;
}

QCoro::Task<bool> SaveMenuButton::saveGedcomFrom(QWidget* context, GedcomProvider& trees, save_menu::SaveTarget target) {
  GedcomProvider* provider = &trees;
  const NoticeHandle notices(context);
  QPointer<QWidget> window = context->window();
  try {
    const bool documentBacked = provider->pvoxTree().has_value();
    const std::int64_t carried = provider->carriedMediaCount();
    bool writePictures = false;
    // Only a document-backed tree that carries pictures raises the question. In the other cases
    // `writePictures` stays false and the save starts straight away.
    if (documentBacked && carried > 0) {
      if (!window) co_return false;
      const std::optional<bool> answer =
          co_await askAboutMedia(window, save_menu::kWritePicturesTitle, save_menu::writePicturesText(carried),
                                 QStringLiteral("GEDCOM only"), QStringLiteral("Write them"));
      if (!answer) co_return false;
      writePictures = *answer;
    }
    const bool saved = co_await provider->saveToFile(writePictures, target);
    if (provider->error()) {
      notices.show(QString::fromStdString(*provider->error()), 4000);
      provider->clearError();
    } else if (saved) {
      // The manifest path and picture counts are fetched after the save has finished. The counts
      // enter the text only if the user chose to write the pictures.
      notices.show(save_menu::gedcomSavedMessage(documentBacked, provider->lossManifestPath(), writePictures,
                                                 provider->picturesWritten(), provider->picturesSkipped()),
                   save_menu::gedcomSavedDurationMs(documentBacked));
      co_return true;
    }
  } catch (...) {
    notices.show(QStringLiteral("The family tree could not be saved."), 4000);
  }
  // Shared by a reported error, an exception and a save that returned false without an error; the
  // last shows no notice.
  co_return false;
}
