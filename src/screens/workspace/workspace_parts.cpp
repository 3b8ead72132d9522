/*
 * Builds the widgets that the workspace's person lists are made of, from avatar to list frame. A
 * pane's frame holds a search field and a stack that shows either the list or a centred line, and
 * the row count passed to showCount picks which. Pointer moves over a list feed a two-row fade
 * that hoverAmount reports, while clicks and keys both end in one open step that asks the opener
 * for an id. Avatars exist as live widgets or as pictures rendered from a short-lived widget. An
 * event filter on the search field hands the keyboard down to the list.
 */
#include "screens/workspace/workspace_parts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/platform/count_text.h"
#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "tree_state/workspace_lists.h"
#include "widgets/person_avatar.h"
#include "widgets/shell_animation.h"

InitialsDisc::InitialsDisc(const GedcomIndividual& person, int diameter, double opacity, QWidget* parent)
    : QWidget(parent),
      initials_(QString::fromStdString(person.initials())),
      colour_(app_theme::sexColour(person.sex())),
      opacity_(opacity) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TranslucentBackground);
}

void InitialsDisc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The opacity thins only the disc; the initials below are painted in the undiluted colour so
  // that they stay readable on it.
  painter.setBrush(QColor::fromRgba(app_theme::withOpacity(colour_, opacity_)));
  painter.drawEllipse(rect());
  // The letters take two fifths of the diameter but never less than 9 pixels: a disc of 40 gets
  // 16, and a disc of 20 would get 8 and is raised to 9.
  QFont font = TextStyle{app_theme::kLato, qMax(9, width() * 2 / 5), 700, {}, colour_}.font();
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(colour_));
  painter.drawText(rect(), Qt::AlignCenter, initials_);
}

namespace workspace_parts {

QWidget* avatar(GedcomProvider& trees, const GedcomIndividual& person, int size, double discOpacity) {
  // Has no parent yet. Without a scope or an avatar factory it is returned as it is, and the
  // caller then owns it.
  auto* fallback = new InitialsDisc(person, size, discOpacity);
  AppScope* scope = AppScope::of(nullptr);
  if (!scope || !scope->screens().personAvatar) return fallback;
  // The factory takes the fallback: it gives it back or disposes of it.
  return scope->screens().personAvatar(trees, person, size, fallback);
}

QPixmap avatarPicture(GedcomProvider& trees, const GedcomIndividual& person, int size, double discOpacity,
                      bool* loading) {
  // The widget lives only for this call; the unique_ptr deletes it once its picture has been
  // taken.
  std::unique_ptr<QWidget> widget(avatar(trees, person, size, discOpacity));
  if (loading) {
    // The cast gives null when the avatar is the plain initials disc, so `loading` is then false
    // and nobody waits for a picture.
    auto* portrait = qobject_cast<PersonAvatar*>(widget.get());
    *loading = portrait && portrait->loading();
  }
  widget->setAttribute(Qt::WA_DontShowOnScreen);
  // A widget without a layout or a hint of its own, such as the initials disc, has an invalid size
  // hint and falls back to the square asked for.
  widget->resize(widget->sizeHint().isValid() ? widget->sizeHint().expandedTo(widget->minimumSize()) : QSize(size, size));
  // Twice the pixels with a device pixel ratio of 2: a widget of 40 by 40 gives 80 by 80 pixels
  // that still draw as 40 by 40.
  QPixmap picture(widget->size() * 2);
  picture.setDevicePixelRatio(2);
  picture.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground leaves the area around the avatar transparent, so a
  // row's tint shows through.
  widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

}  // namespace workspace_parts

ListPane::ListPane(const QString& title, const QString& icon, QRgb iconColour, const QString& hint, QWidget* trailing,
                   QAbstractItemView* list, QWidget* parent)
    : QWidget(parent), list_(list), trailing_(trailing) {
  setObjectName(QStringLiteral("listPane"));
  // A plain QWidget subclass paints a style sheet background only with this attribute; the header
  // needs it too.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#listPane { background: %1; } #listHeader { background: %2; }")
                    .arg(app_theme::css(ink::page), app_theme::css(ink::headerBand)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("listHeader"));
  header->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(24, 10, 12, 10);
  row->setSpacing(10);
  auto* iconLabel = new QLabel(header);
  iconLabel->setPixmap(app_theme::iconPixmap(icon, iconColour, 22));
  row->addWidget(iconLabel);
  auto* titleLabel = new QLabel(title, header);
  titleLabel->setObjectName(QStringLiteral("paneTitle"));
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setFont(TextStyle{app_theme::kPlayfair, 20, 700, {}, ink::text}.font());
  titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  row->addWidget(titleLabel);
  count_ = new QLabel(header);
  count_->setObjectName(QStringLiteral("listCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setFont(AppTheme::theme().text.bodySmall.font());
  count_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::muted)));
  row->addWidget(count_, 0, Qt::AlignBottom);
  row->addStretch(1);
  if (trailing) {
    // The header becomes the owner of the trailing widget, just as the stack below becomes the
    // owner of the list.
    trailing->setParent(header);
    row->addWidget(trailing);
  }
  column->addWidget(header);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("listSearch"));
  search_->setPlaceholderText(hint);
  search_->setClearButtonEnabled(true);
  search_->addAction(app_theme::icon(QStringLiteral("search"), ink::secondaryText, 18), QLineEdit::LeadingPosition);
  search_->setAccessibleName(hint);
  workspace_parts::leadDownInto(search_, list_);
  auto* searchRow = new QHBoxLayout();
  searchRow->setContentsMargins(16, 12, 16, 8);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);
  // `onQuery` is looked up at each change, not captured here, so a derived pane can set it after
  // this constructor has run; until then typing does nothing.
  connect(search_, &QLineEdit::textChanged, this, [this] {
    if (onQuery) onQuery();
  });

  body_ = new QStackedWidget(this);
  list->setParent(body_);
  // The list must be added first and the empty label second, because showCount switches by the
  // indexes 0 and 1.
  body_->addWidget(list);
  empty_ = new QLabel(body_);
  empty_->setObjectName(QStringLiteral("listEmpty"));
  empty_->setTextFormat(Qt::PlainText);
  empty_->setAlignment(Qt::AlignCenter);
  QFont italic = AppTheme::theme().text.bodyMedium.font();
  italic.setItalic(true);
  empty_->setFont(italic);
  empty_->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
  body_->addWidget(empty_);
  column->addWidget(body_, 1);
}

QString ListPane::emptyText() const { return body_->currentWidget() == empty_ ? empty_->text() : QString(); }

void ListPane::showCount(std::size_t shown, std::size_t total, const QString& emptyLine) {
  count_->setText(count_text::shownOf(shown, total));
  empty_->setText(emptyLine);
  // Goes by the rows shown, not by the total: 0 of 50 after a search brings up the empty line, as
  // does 0 of 0.
  body_->setCurrentIndex(shown == 0 ? 1 : 0);
}

WorkspaceList::WorkspaceList(int hoverMs, QWidget* parent)
    : QListView(parent), hoverMs_(hoverMs), change_(new ShellAnimation([this] { viewport()->update(); }, this)) {
  // Without tracking, move events come only while a button is held, and the hover tint would not
  // follow the pointer.
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setUniformItemSizes(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { open(index.row()); });
}

void WorkspaceList::setOpener(std::function<std::optional<std::string>(int row)> idOf) { idOf_ = std::move(idOf); }

double WorkspaceList::hoverAmount(int row) const {
  const double t = change_->running() ? change_->progress() : 1.0;
  if (row == row_) return t;
  if (row == previous_) return 1.0 - t;
  return 0.0;
}

void WorkspaceList::hoverRow(int row) {
  // Moves within one row must not restart the fade. Only two rows are remembered, so on entering a
  // third one mid-fade the oldest drops to 0 at once.
  if (row == row_) return;
  previous_ = row_;
  row_ = row;
  change_->start(hoverMs_);
  viewport()->update();
}

bool WorkspaceList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // Below the last row indexAt gives an invalid index whose row is -1, the same value that Leave
    // uses for no row.
    hoverRow(indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row());
  } else if (event->type() == QEvent::Leave) {
    hoverRow(-1);
  }
  return QListView::viewportEvent(event);
}

void WorkspaceList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    // These keys are consumed even without a current row, so they do not reach the base class.
    if (currentIndex().isValid()) open(currentIndex().row());
    return;
  }
  QListView::keyPressEvent(event);
}

void WorkspaceList::open(int row) {
  // Clicks and keys both come through here. A missing opener or a row outside the model is
  // ignored, and so is a row for which the opener gives no id.
  if (!idOf_ || row < 0 || row >= model()->rowCount()) return;
  if (const std::optional<std::string> id = idOf_(row)) dashboard_screen::openPerson(this, *id);
}

// The place is kept by row number, not by person: if the reset reorders the rows, the same
// position becomes current with whoever is there now. If the list has become too short, no row is
// made current here.
void WorkspaceList::resetKeepingPlace(const std::function<void()>& reset) {
  const int scroll = verticalScrollBar()->value();
  const int current = currentIndex().row();
  reset();
  if (current >= 0 && current < model()->rowCount()) {
    // NoUpdate moves the current row without selecting anything.
    selectionModel()->setCurrentIndex(model()->index(current, 0), QItemSelectionModel::NoUpdate);
  }
  // Laid out now, so that the scroll range is there to restore into.
  doItemsLayout();
  // Restored last, since making a row current can itself scroll the view. The bar clamps the
  // value, so an old 300 in a list that now ends at 200 lands on 200.
  verticalScrollBar()->setValue(scroll);
}

namespace workspace_parts {

QString twoLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  // A word longer than a line is broken inside, not left to run past the edge.
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the line's start and length are read, as it decides where the
    // line breaks.
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line is given all the remaining text, not just what fits, so that elidedText
      // can see the overflow and add the ellipsis.
      lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    } else {
      lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

}  // namespace workspace_parts

namespace {

// The filter behind `workspace_parts::leadDownInto`; it lives as long as the field.
class DownIntoList final : public QObject {
 public:
  // The field is the parent and deletes the filter, while the list is held through a QPointer
  // because it may be destroyed before the field.
  DownIntoList(QLineEdit* field, QAbstractItemView* list) : QObject(field), list_(list) {
    field->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys can carry the keypad modifier, so it is masked out; Shift, Ctrl or Alt with Down
    // stays with the field.
    if (key->key() != Qt::Key_Down || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    QAbstractItemView* list = list_.data();
    if (!list || !list->model() || !list->isVisible() || list->model()->rowCount(list->rootIndex()) == 0) return false;
    // An existing current row is kept, so going back to the field and down again returns to the
    // same place.
    if (!list->currentIndex().isValid()) list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
    list->scrollTo(list->currentIndex());
    list->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  QPointer<QAbstractItemView> list_;
};

}  // namespace

void workspace_parts::leadDownInto(QLineEdit* field, QAbstractItemView* list) { new DownIntoList(field, list); }
