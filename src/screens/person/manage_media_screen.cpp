/*
 * Shows one person's pictures as a list that can be added to, reordered, captioned and framed. The
 * screen holds no picture data: it finds the person by id in the open document, makes one MediaRow
 * per item and rebuilds them all when the provider reports a change. Rows only emit signals
 * carrying their index, from the menu or the drag handle, and the screen turns these into provider
 * calls. An index is a position at the time of building, so act, editCaption and remove look the
 * person up again and check the range first.
 */
#include "screens/person/manage_media_screen.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/media_storage.h"
#include "base/text.h"
#include "screens/person/crop_photo_screen.h"
#include "screens/person/locate_missing_media.h"
#include "theme/app_theme.h"
#include "widgets/media_view.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"

namespace manage_media {

// Takes what follows the last dot, in lower case: "Anna.JPG" gives "jpg". A reference with no dot,
// or one ending in a dot, has no form.
std::optional<std::string> formOf(std::string_view reference) {
  const std::size_t dot = reference.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == reference.size()) return std::nullopt;
  return base::toLowerFull(reference.substr(dot + 1));
}

// The order of the pushes is the order in the menu. Editing the caption and removing are offered
// for every item, the others by its state.
std::vector<RowAction> rowMenu(const GedcomMedia& media, bool firstRow, bool fileMissing) {
  std::vector<RowAction> actions;
  if (fileMissing) actions.push_back(RowAction::locate);
  actions.push_back(RowAction::editCaption);
  if (media.isImage() && media_view::mediaIsViewable(media)) {
    // Either kind of crop counts as framed. The two actions differ only in wording; act opens the
    // same page for both.
    actions.push_back(media.crop() || media.pixelCrop() ? RowAction::changeFraming : RowAction::frame);
  }
  // Left out only when the item is both first and flagged. A first item without the flag, or a
  // flagged one further down, can still be made primary.
  if (!(firstRow && media.primary())) actions.push_back(RowAction::makePrimary);
  actions.push_back(RowAction::remove);
  return actions;
}

// The remove case leaves the switch and uses the final return, so the function yields a text for
// whatever value it gets.
QString label(RowAction action) {
  switch (action) {
    case RowAction::locate:
      return QStringLiteral("Locate file");
    case RowAction::editCaption:
      return QStringLiteral("Edit caption");
    case RowAction::frame:
      return QStringLiteral("Frame this person");
    case RowAction::changeFraming:
      return QStringLiteral("Change framing");
    case RowAction::makePrimary:
      return QStringLiteral("Make primary");
    case RowAction::remove:
      break;
  }
  return QStringLiteral("Remove");
}

// A title of nothing but spaces counts as missing, as it would leave the row with an empty line. A
// title that is used is shown untrimmed.
QString captionLine(const GedcomMedia& media) {
  if (media.title() && !base::trim(*media.title()).empty()) return QString::fromStdString(*media.title());
  return QString::fromStdString(media.displayName());
}

QString removedText(const GedcomMedia& media) {
  return QStringLiteral("Removed \"%1\"").arg(QString::fromStdString(media.displayName()));
}

// Dragging down gives the place after the target, dragging up the target's own: 0 onto 2 gives 3,
// 2 onto 0 gives 0. This fits positions counted while the dragged row is still in the list.
int dropDestination(int from, int onto) { return onto > from ? onto + 1 : onto; }

}  // namespace manage_media

namespace {

using manage_media::RowAction;

QString iconOf(RowAction action) {
  switch (action) {
    case RowAction::locate:
      return QStringLiteral("upload");
    case RowAction::editCaption:
      return QStringLiteral("pencil");
    case RowAction::frame:
    case RowAction::changeFraming:
      return QStringLiteral("crop");
    case RowAction::makePrimary:
      return QStringLiteral("star");
    case RowAction::remove:
      break;
  }
  return QStringLiteral("trash");
}

// Used for both the empty page and the floating button. The disabled colour is what shows while
// setBusy has them switched off.
QPushButton* addPhotoButton(QWidget* parent) {
  auto* button = new QPushButton(app_theme::icon(QStringLiteral("photo-plus"), 0xFFFFFFFF, 18),
                                 QStringLiteral("Add photo"), parent);
  button->setObjectName(QStringLiteral("addPhoto"));
  button->setProperty("filled", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 18px; "
                                       "padding: 8px 18px; font-weight: 600; } QPushButton:disabled { background: %2; }")
                            .arg(app_theme::css(ink::brown), app_theme::css(ink::muted)));
  return button;
}

// The caption dialog: one field and "Cancel" / "Save".
class CaptionDialog : public QWidget {
 public:
  // Closes with the field's text on "Save" or Enter and with no value on "Cancel", so that the
  // caller can tell a caption that was cleared from one left alone.
  explicit CaptionDialog(const QString& caption) {
    setObjectName(QStringLiteral("captionDialog"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the dialog would have none.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#captionDialog { background: %1; border-radius: 12px; }").arg(app_theme::css(ink::card)));
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    column->addWidget(app_theme::plainLabel(QStringLiteral("Caption"),
                                            TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}, this));
    field_ = new QLineEdit(caption, this);
    field_->setObjectName(QStringLiteral("captionField"));
    field_->setPlaceholderText(QStringLiteral("Describe this photo (optional)"));
    column->addWidget(field_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("captionCancel"));
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("captionSave"));
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { overlay::close(this); });
    connect(save, &QPushButton::clicked, this, [this] { overlay::close(this, field_->text()); });
    // This widget is no QDialog, so Enter in the field does not press the default button and is
    // connected to saving directly.
    connect(field_, &QLineEdit::returnPressed, this, [this] { overlay::close(this, field_->text()); });
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    field_->setFocus();
  }

 private:
  QLineEdit* field_;
};

}  // namespace

// Built once for one state of the item; a change reaches the screen by replacing the row. The
// index is stored and sent with each signal, so it has to match the item's place in the person's
// list.
MediaRow::MediaRow(int index, const GedcomMedia& media, const std::optional<std::string>& baseDir, bool first,
                   bool missing, QWidget* parent)
    : QFrame(parent), index_(index) {
  setObjectName(QStringLiteral("mediaRow"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#mediaRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 6, 10);
  row->setSpacing(12);
  auto* thumbnail = new FramedMediaImage(media, baseDir, this, media_view::deviceBox(QSize(56, 56)));
  thumbnail->setFixedSize(56, 56);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(0, 0, 56, 56), 8, 8);
  // The mask clips whatever the image widget paints to corners of 8 px radius, without the widget
  // having to know about it.
  thumbnail->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
  row->addWidget(thumbnail, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  // Each label made here is also noted in lines_, so the order of the calls is the order in which
  // lines() reports the texts.
  const auto line = [&](const QString& text, const QString& name, const QString& style) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    // Captions are user text; as plain text, one that contains tags is shown literally instead of
    // being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    lines_.push_back(label);
    return label;
  };
  // The badge follows the position alone, not the item's primary flag, which matters only for the
  // menu.
  if (first) {
    auto* badge = line(manage_media::kPrimary, QStringLiteral("primaryBadge"),
                       QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px;")
                           .arg(app_theme::css(ink::brown), app_theme::css(app_theme::withOpacity(ink::brown, 0.12))));
    badge->setFont(TextStyle{app_theme::kLato, 9, 700, 0.8, ink::brown}.font());
    column->addWidget(badge, 0, Qt::AlignLeft);
  }
  if (media.crop() || media.pixelCrop()) {
    auto* framed = line(manage_media::kFramed, QStringLiteral("framedLine"),
                        QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
    QFont italic = AppTheme::theme().text.bodySmall.font();
    italic.setItalic(true);
    framed->setFont(italic);
    column->addWidget(framed);
  }
  auto* caption = line(manage_media::captionLine(media), QStringLiteral("captionLine"),
                       QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  caption->setFont(TextStyle{app_theme::kLato, 15, 600, {}, ink::text}.font());
  caption->setWordWrap(true);
  // Limits the caption to two lines with 2 px to spare: at a line spacing of 18 that is 38 px.
  // Longer text is wrapped but cut off below.
  caption->setMaximumHeight(QFontMetrics(caption->font()).lineSpacing() * 2 + 2);
  column->addWidget(caption);
  auto* file = new ElidedLabel(this);
  file->setObjectName(QStringLiteral("fileLine"));
  file->setFont(AppTheme::theme().text.bodySmall.font());
  file->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::muted)));
  // The label gets the complete reference and shortens only what it shows; lines() reads the
  // complete one back.
  file->setFullText(QString::fromStdString(media.file()));
  lines_.push_back(file);
  column->addWidget(file);
  row->addLayout(column, 1);

  auto* more = new QToolButton(this);
  more->setObjectName(QStringLiteral("rowMenu"));
  more->setIcon(app_theme::icon(QStringLiteral("dots-vertical"), ink::secondaryText, 20));
  more->setAutoRaise(true);
  more->setPopupMode(QToolButton::InstantPopup);
  more->setIconSize(QSize(20, 20));
  // A button with a menu normally draws a small arrow, which would crowd the three dots.
  more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  more->setToolTip(QStringLiteral("More"));
  more->setAccessibleName(QStringLiteral("More"));
  // Parented to the button because setMenu does not take ownership; the menu goes when the button
  // does.
  menu_ = new QMenu(more);
  for (RowAction action : manage_media::rowMenu(media, first, missing)) {
    const QRgb colour = action == RowAction::remove ? ink::claret : ink::text;
    QAction* entry = menu_->addAction(app_theme::icon(iconOf(action), colour, 18), manage_media::label(action));
    // The action is stored in the entry so that trigger can find it without comparing labels.
    entry->setData(static_cast<int>(action));
    connect(entry, &QAction::triggered, this, [this, action] { emit chosen(index_, action); });
  }
  more->setMenu(menu_);
  row->addWidget(more, 0, Qt::AlignVCenter);

  auto* handle = new QLabel(this);
  handle->setObjectName(QStringLiteral("dragHandle"));
  handle->setPixmap(app_theme::iconPixmap(QStringLiteral("grip-vertical"), ink::muted, 20));
  handle->setCursor(Qt::OpenHandCursor);
  handle->setToolTip(QStringLiteral("Drag to reorder"));
  // The handle is a plain label, so the row watches its mouse events and turns them into dragged
  // signals.
  handle->installEventFilter(this);
  handle_ = handle;
  row->addWidget(handle, 0, Qt::AlignVCenter);
}

QStringList MediaRow::menuLabels() const {
  QStringList labels;
  for (QAction* action : menu_->actions()) labels << action->text();
  return labels;
}

QStringList MediaRow::lines() const {
  QStringList texts;
  for (QLabel* label : lines_) {
    auto* elided = qobject_cast<ElidedLabel*>(label);
    texts << (elided ? elided->fullText() : label->text());
  }
  return texts;
}

// Does nothing when the menu lacks the action. Triggering may change the tree and so retire this
// row, but rebuild deletes rows later, so the loop still runs over live entries.
void MediaRow::trigger(RowAction action) {
  for (QAction* entry : menu_->actions()) {
    if (entry->data().toInt() == static_cast<int>(action)) entry->trigger();
  }
}

bool MediaRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == handle_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Returning true keeps the label and its parents from handling the press as well.
        return true;
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt goes on sending moves to the handle while the button is held, even over other rows.
        // The position is therefore given in screen coordinates, which dragRow can compare with
        // each row.
        if (mouse->buttons() & Qt::LeftButton) emit dragged(index_, mouse->globalPosition().toPoint(), false);
        return true;
      }
      case QEvent::MouseButtonRelease:
        // A click without movement also ends here; it lands on the row's own index, which dragRow
        // ignores.
        emit dragged(index_, static_cast<QMouseEvent*>(event)->globalPosition().toPoint(), true);
        return true;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

ManageMediaScreen::ManageMediaScreen(GedcomProvider& trees, std::string personId, QWidget* parent)
    : QWidget(parent), trees_(trees), personId_(std::move(personId)) {
  setObjectName(QStringLiteral("manageMediaScreen"));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("manageMediaBody"));
  content->setAttribute(Qt::WA_StyledBackground);
  content->setStyleSheet(QStringLiteral("#manageMediaBody { background: %1; }").arg(app_theme::css(ink::page)));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  personName_ = app_theme::plainLabel({}, AppTheme::theme().text.bodySmall.withColour(ink::muted), content);
  personName_->setObjectName(QStringLiteral("mediaPersonName"));
  personName_->setContentsMargins(24, 8, 24, 4);
  column->addWidget(personName_);

  // The pages are added in a fixed order: no person, no photos, list. rebuild selects the list by
  // its number, 2, so a page inserted before it would break that.
  body_ = new QStackedWidget(content);
  gone_ = app_theme::plainLabel(manage_media::kNoPerson, AppTheme::theme().text.bodyLarge, body_);
  gone_->setAlignment(Qt::AlignCenter);
  body_->addWidget(gone_);

  empty_ = new QWidget(body_);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->addStretch(1);
  auto* libraryIcon = new QLabel(empty_);
  libraryIcon->setPixmap(app_theme::iconPixmap(QStringLiteral("library-photo"), ink::muted, 48));
  libraryIcon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(libraryIcon);
  auto* heading = app_theme::plainLabel(manage_media::kNoPhotos, TextStyle{app_theme::kPlayfair, 18, 700, {}, ink::text},
                                        empty_);
  heading->setObjectName(QStringLiteral("emptyHeading"));
  heading->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(heading);
  auto* hint = app_theme::plainLabel(QStringLiteral("Add a photo of this person to the tree."),
                                     AppTheme::theme().text.bodyMedium.withColour(ink::secondaryText), empty_);
  hint->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(hint);
  emptyAdd_ = addPhotoButton(empty_);
  emptyColumn->addWidget(emptyAdd_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  body_->addWidget(empty_);

  auto* listPage = new QWidget(body_);
  auto* stack = new QGridLayout(listPage);
  stack->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(listPage);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // Made without a parent, as setWidget passes it to the scroll area.
  listHost_ = new QWidget();
  listHost_->setObjectName(QStringLiteral("mediaList"));
  list_ = new QVBoxLayout(listHost_);
  list_->setContentsMargins(16, 8, 16, 88);  // room for the floating button
  list_->setSpacing(8);
  scroll_->setWidget(listHost_);
  scroll_->viewport()->setAutoFillBackground(false);
  // setWidget switches the automatic background on, so this has to come after it for the page
  // colour to show through.
  listHost_->setAutoFillBackground(false);
  stack->addWidget(scroll_, 0, 0);
  auto* fabHolder = new QWidget(listPage);
  auto* fabRow = new QHBoxLayout(fabHolder);
  fabRow->setContentsMargins(0, 0, 24, 24);
  fab_ = addPhotoButton(fabHolder);
  fab_->setMinimumWidth(150);
  fabRow->addWidget(fab_);
  // Shares the grid cell with the scroll area, which makes the button float over the bottom right
  // corner. Its holder is created after the scroll area and so lies on top.
  stack->addWidget(fabHolder, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  body_->addWidget(listPage);
  column->addWidget(body_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PaneScaffold(manage_media::kTitle, QStringLiteral("photo"), {}, content, this));

  connect(emptyAdd_, &QPushButton::clicked, this, [this] { addPhoto(); });
  connect(fab_, &QPushButton::clicked, this, [this] { addPhoto(); });
  // The actions below never touch the rows themselves; they change the tree and rely on this
  // signal to bring the list up to date.
  connect(&trees_, &GedcomProvider::changed, this, &ManageMediaScreen::rebuild);
  rebuild();
}

std::vector<MediaRow*> ManageMediaScreen::rows() const { return rows_; }

// Follows the page on show. On the page for a missing person this returns the floating button,
// although it is not visible there.
QPushButton* ManageMediaScreen::addButton() const {
  return body_->currentWidget() == empty_ ? emptyAdd_ : fab_;
}

QString ManageMediaScreen::shownText() const {
  if (body_->currentWidget() == gone_) return manage_media::kNoPerson;
  if (body_->currentWidget() == empty_) return manage_media::kNoPhotos;
  return {};
}

// Rows are replaced rather than updated, since an insertion, removal or move shifts the indexes
// they hold.
void ManageMediaScreen::rebuild() {
  // The change may have come from a signal of one of these rows that is still running, so they
  // must not be deleted on the spot.
  for (MediaRow* row : rows_) row->deleteLater();
  rows_.clear();
  while (QLayoutItem* item = list_->takeAt(0)) delete item;
  // No open document and an unknown id end the same way, on the page that says there is no such
  // person.
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  if (!person) {
    personName_->clear();
    body_->setCurrentWidget(gone_);
    return;
  }
  personName_->setText(QString::fromStdString(person->fullName()));
  if (person->media().empty()) {
    body_->setCurrentWidget(empty_);
    return;
  }
  const std::optional<std::string> folder = trees_.gedcomDirectory();
  int index = 0;
  for (const GedcomMedia& media : person->media()) {
    // Index 0 is what makes a row the first one, with the badge and a different menu.
    auto* row = new MediaRow(index, media, folder, index == 0, media_view::fileMissing(media, folder), listHost_);
    connect(row, &MediaRow::chosen, this, &ManageMediaScreen::act);
    connect(row, &MediaRow::dragged, this, &ManageMediaScreen::dragRow);
    list_->addWidget(row);
    rows_.push_back(row);
    ++index;
  }
  // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
  list_->addStretch(1);
  body_->setCurrentWidget(body_->widget(2));
}

// Both buttons change together because the first photo added moves the screen from the empty page
// to the list while the work is still going on.
void ManageMediaScreen::setBusy(bool busy) {
  busy_ = busy;
  for (QPushButton* button : {emptyAdd_, fab_}) {
    button->setEnabled(!busy);
    button->setText(busy ? QStringLiteral("Adding…") : QStringLiteral("Add photo"));
  }
}

// Called for each move with released false and once at the end with true; only that last call
// changes the tree.
void ManageMediaScreen::dragRow(int from, QPoint globalPosition, bool released) {
  int onto = -1;
  for (MediaRow* row : rows_) {
    const QRect box(row->mapToGlobal(QPoint(0, 0)), row->size());
    // Only the height counts, so the pointer may wander sideways off the handle or the list during
    // a drag.
    if (globalPosition.y() >= box.top() && globalPosition.y() <= box.bottom()) onto = row->index();
  }
  if (!rows_.empty() && onto < 0) {
    onto = globalPosition.y() < rows_.front()->mapToGlobal(QPoint(0, 0)).y() ? 0 : static_cast<int>(rows_.size()) - 1;
  }
  for (MediaRow* row : rows_) {
    row->setProperty("dropTarget", released ? false : row->index() == onto && onto != from);
  }
  if (!released) return;
  // A drop on the row's own place is no move, and with no rows the target stays -1; neither
  // reaches the provider.
  if (onto >= 0 && onto != from) trees_.reorderMedia(personId_, from, manage_media::dropDestination(from, onto));
}

void ManageMediaScreen::act(int index, RowAction action) {
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  if (!person || index < 0 || index >= static_cast<int>(person->media().size())) return;
  // A copy, so that nothing here refers into the document once an action has changed it.
  const GedcomMedia media = person->media()[static_cast<std::size_t>(index)];
  switch (action) {
    case RowAction::locate:
      // The returned task is not awaited: the coroutine runs on by itself and tells the user the
      // outcome.
      media_view::locateMissingMedia(this, trees_, media);
      return;
    case RowAction::editCaption:
      editCaption(index);
      return;
    case RowAction::frame:
    case RowAction::changeFraming:
      // Without a page stack above this screen nothing happens.
      if (PageStack* stack = PageStack::of(this)) stack->pushPage(new CropPhotoScreen(trees_, personId_, index));
      return;
    case RowAction::makePrimary:
      trees_.makeMediaPrimary(personId_, index);
      return;
    case RowAction::remove:
      remove(index);
      return;
  }
}

QCoro::Task<void> ManageMediaScreen::addPhoto() {
  // Keeps a second start out while a pick or import is under way, since the function returns to
  // the event loop at each wait.
  if (busy_) co_return;
  const NoticeHandle notices(this);
  QPointer<ManageMediaScreen> self(this);
  // The store is fetched before the first wait, so the check and the later import use the same
  // one.
  std::unique_ptr<MediaStorage> storage = trees_.mediaStorage();
  if (!storage->canImport()) {
    notices.show(manage_media::kCannotImport);
    co_return;
  }
  setBusy(true);
  // The screen may be closed during a wait, after which its members can no longer be read; these
  // two locals live in the coroutine instead.
  GedcomProvider* trees = &trees_;
  const std::string personId = personId_;
  try {
    std::optional<PickedFile> picked;
    if (trees->dialogs()) {
      const QStringList extensions = QStringList() << QStringLiteral("bmp") << QStringLiteral("gif")
                                                   << QStringLiteral("jpeg") << QStringLiteral("jpg")
                                                   << QStringLiteral("png");
      picked = co_await trees->dialogs()->pickFile(QStringLiteral("Add photo"), extensions);
    }
    // There are three outcomes: nothing picked, which ends silently; a file without bytes, which
    // is reported; and a file with bytes, which is imported.
    if (picked && !picked->bytes) {
      if (self) notices.show(media_view::kCouldNotRead);
    } else if (picked) {
      const std::string bytes = *picked->bytes;
      const std::string reference = co_await storage->importBytes(bytes, picked->name);
      if (self) {
        // The form comes from the reference the store returned, not from the picked name, so it
        // agrees with the file recorded. The digest is taken from the very bytes imported.
        trees->addMedia(personId, GedcomMedia(GedcomMedia::Fields{.file = reference,
                                                                  .form = manage_media::formOf(reference),
                                                                  .digest = GedcomMedia::digestOf(bytes)}));
      }
    }
  } catch (...) {
    // The message is read from the exception in flight, so this has to stay inside the handler.
    if (self)
      notices.show(QStringLiteral("Could not add photo: ") + QString::fromStdString(app_errors::messageOfCurrent()));
  }
  // Reached after success, failure and a cancelled pick alike; otherwise the buttons would stay
  // disabled.
  if (self) setBusy(false);
}

QCoro::Task<void> ManageMediaScreen::editCaption(int index) {
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  if (!person || index < 0 || index >= static_cast<int>(person->media().size())) co_return;
  // This reference into the document is used only to fill the dialog. The tree may change while
  // the dialog is open, so it must not be read after the wait.
  const GedcomMedia& media = person->media()[static_cast<std::size_t>(index)];
  QPointer<ManageMediaScreen> self(this);
  const QVariant text =
      co_await overlay::showDialog(this, new CaptionDialog(QString::fromStdString(media.title().value_or(""))));
  // An invalid value means the dialog was cancelled. An emptied field is a valid empty string and
  // goes on to the provider.
  if (!self || !text.isValid()) co_return;
  trees_.updateMediaTitle(personId_, index, text.toString().toStdString());
}

void ManageMediaScreen::remove(int index) {
  const GedcomIndividual* person = trees_.document() ? trees_.document()->individuals().find(personId_) : nullptr;
  if (!person || index < 0 || index >= static_cast<int>(person->media().size())) return;
  // Copied before the removal, which would invalidate a reference; the undo action needs the
  // complete item later.
  const GedcomMedia removed = person->media()[static_cast<std::size_t>(index)];
  trees_.removeMedia(personId_, index);
  const NoticeHandle notices(this);
  notices.hideCurrent();
  // The undo belongs to the tree open now: once another is opened or made,
  // the notice goes and its action does nothing.
  QPointer<GedcomProvider> trees(&trees_);
  // Compared again later to tell whether the same tree is still open; a different number means
  // another opening has taken place.
  const std::uint64_t opening = trees_.openings();
  const std::string personId = personId_;
  const QString text = manage_media::removedText(removed);
  // The connection exists only after its own handler has been made, so the handler reaches it
  // through this shared holder. The undo action shares it too, and whichever runs first ends the
  // watching.
  auto watch = std::make_shared<QMetaObject::Connection>();
  NoticeHost* host = notices.host();
  // The watcher is tied to the notice host, not to this screen, so it goes on working when the
  // screen is closed and ends with the host.
  if (host) {
    *watch = connect(&trees_, &GedcomProvider::changed, host, [trees, opening, text, watch, host] {
      // Ordinary edits of the same tree also emit changed and must leave the notice standing.
      if (trees && trees->openings() == opening) return;
      QObject::disconnect(*watch);
      // Another notice may have replaced this one meanwhile; the text is compared so that only
      // this one is taken down.
      if (host->current() && host->current()->text == text) host->hideCurrent();
    });
  }
  notices.show(Notice{text, 4000, QStringLiteral("Undo"), [trees, opening, personId, removed, index, watch] {
                        QObject::disconnect(*watch);
                        if (!trees || trees->openings() != opening) return;
                        const GedcomIndividual* now =
                            trees->document() ? trees->document()->individuals().find(personId) : nullptr;
                        // Read before the item is added back, so it is the index the item gets
                        // when appended. A missing person counts as 0.
                        const auto count = static_cast<std::int64_t>(now ? now->media().size() : 0);
                        trees->addMedia(personId, removed);
                        // Moves the item from the end to its old place. Of three items with index
                        // 1 removed, count is 2, so it moves from 2 to 1. If the list has since
                        // shrunk below the old index, the smaller value leaves the item at the
                        // end.
                        trees->reorderMedia(personId, count, std::min<std::int64_t>(count, index));
                      }});
}
