/*
 * Builds the start screen and runs what its cards and recent entries set off. The provider states
 * drive the view: each change signal refills the server card, or the recent list and the busy row,
 * so the flows never touch those widgets themselves. A click starts a flow that settles unsaved
 * edits where a tree would be replaced, waits on the tree provider, and then either pushes the
 * workspace page or shows the provider's error. The flows are coroutines that can outlive the
 * screen, so they hold it by a guarded pointer and test that after a wait before using it again.
 */
#include "screens/workspace/home_screen.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>

#include "app/open_tree/gedcom_provider.h"
#include "screens/workspace/dashboard_screen.h"
#include "screens/workspace/save_menu_button.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/error_dialog.h"
#include "widgets/overlay.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/shell_seams.h"

namespace home_screen {

// Only the signed-in state has its own text. The other three share the connect wording, although
// connectTarget still tells signed-out apart from unknown and offline.
CardText serverCard(AuthState state) {
  if (state == AuthState::authenticated) {
    return {QStringLiteral("My trees on the server"),
            QStringLiteral("Open, create or import family trees saved on the server")};
  }
  return {QStringLiteral("Connect to Remote Veldra"), QStringLiteral("Sign in to sync your trees")};
}

ServerPage connectTarget(AuthState state) {
  // There is no default branch, so a compiler can warn here when a new account state is added.
  // Unknown and offline leave the switch and get the server settings page, since neither state
  // shows that a login could be reached.
  switch (state) {
    case AuthState::authenticated:
      return ServerPage::treePicker;
    case AuthState::unauthenticated:
      return ServerPage::login;
    case AuthState::unknown:
    case AuthState::offline:
      break;
  }
  return ServerPage::serverConfig;
}

bool stacked(int width) { return width <= 720; }

std::optional<QString> loadReportNotice(const std::optional<PvoxTree>& tree) {
  if (!tree) return std::nullopt;
  const PvoxLoadReport& report = tree->report();
  // Collecting the sentences first means the join puts a blank only between two of them. With just
  // one present the notice has no blank at either end.
  QStringList sentences;
  if (auto gate = report.gateSentence()) sentences << QString::fromStdString(*gate);
  if (auto hidden = report.notShownSentence()) sentences << QString::fromStdString(*hidden);
  if (sentences.isEmpty()) return std::nullopt;
  return sentences.join(QLatin1Char(' '));
}

}  // namespace home_screen

namespace {

using app_theme::plainLabel;

// A one-pixel line, fixed only across its direction, so the layout is free to stretch it along the
// other. HomeScreen::arrange changes these limits on the line between its panels when that line
// turns.
QWidget* rule(Qt::Orientation orientation, QRgb colour, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setAttribute(Qt::WA_StyledBackground);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(app_theme::css(colour)));
  if (orientation == Qt::Horizontal) {
    line->setFixedHeight(1);
  } else {
    line->setFixedWidth(1);
  }
  return line;
}

// Fades from the tint shown now, not from 0 or 1, so a pointer that leaves halfway causes no jump:
// leaving at 0.4 runs from 0.4 down to 0. The shell seams may change the duration, and qMax keeps
// it from going negative, which Qt refuses.
void startTint(QVariantAnimation& animation, double from, bool on, int ms) {
  animation.stop();
  animation.setStartValue(from);
  animation.setEndValue(on ? 1.0 : 0.0);
  animation.setDuration(qMax(0, ShellSeams::current().animationMs(ms)));
  // With no duration there is nothing to animate, so the end value is sent by hand. Listeners then
  // get their final tint at once, through the same slot as in a real fade.
  if (animation.duration() == 0) {
    animation.setCurrentTime(0);
    emit animation.valueChanged(animation.endValue());
    return;
  }
  animation.start();
}

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b. Keep t
// between 0 and 1, because QColor::fromRgbF expects channels in that range.
QColor mix(QRgb a, QRgb b, double t) {
  const QColor x = QColor::fromRgba(a), y = QColor::fromRgba(b);
  return QColor::fromRgbF(x.redF() + (y.redF() - x.redF()) * t, x.greenF() + (y.greenF() - x.greenF()) * t,
                          x.blueF() + (y.blueF() - x.blueF()) * t, x.alphaF() + (y.alphaF() - x.alphaF()) * t);
}

// Lines and stars between the logo and the cards.
class OrnamentalRule : public QWidget {
 public:
  // The width is the sum of what paintEvent draws: lines of 60, 8, 8 and 60, and stars of 26, 22
  // and 26 with their gaps, 210 px in all. Change a length there and this sum must change with it,
  // or the ornament is cut or sits off centre.
  explicit OrnamentalRule(QWidget* parent) : QWidget(parent) { setFixedSize(60 + 26 + 8 + 22 + 8 + 26 + 60, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    double x = 0;
    const auto line = [&](double length) {
      painter.fillRect(QRectF(x, mid - 0.5, length, 1), QColor::fromRgba(ink::ornament));
      x += length;
    };
    // Draws a five-pointed star from ten points, 36 degrees apart, starting at the top. Even
    // points lie on the outer radius and odd ones on the inner: size 10 gives radii 5 and 2. The
    // gap is added on both sides, so star(10, 8) moves x on by 26.
    const auto star = [&](double size, double gap) {
      x += gap;
      QPainterPath path;
      const QPointF centre(x + size / 2, mid);
      for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? size / 2 : size / 5;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF p = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
      }
      path.closeSubpath();
      painter.fillPath(path, QColor::fromRgba(ink::gold));
      x += size + gap;
    };
    line(60);
    star(10, 8);
    line(8);
    star(14, 4);
    line(8);
    star(10, 8);
    line(60);
  }
};

// The logo, scaled whole into its box: it shrinks with the height the panel
// leaves it and is never cut.
class LogoView : public QWidget {
 public:
  explicit LogoView(QWidget* parent) : QWidget(parent), image_(QStringLiteral(":/assets/branding/veldra_logo.png")) {}
  QSize sizeHint() const override { return {180, 180}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the proportions and centres the rest: a 300 by 200 image in a 180 by 100 box becomes
    // 150 by 100, with 15 px free on the left and right.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image_);
  }

 private:
  QImage image_;
};

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are tested.
bool activatesByKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
}

}  // namespace

// Builds the row of badge, texts and chevron. The two labels are kept because setTexts changes
// them later: the server card is made with empty texts and filled from the account state.
ActionCard::ActionCard(const QString& icon, const QString& title, const QString& subtitle, QRgb accent,
                       QWidget* parent)
    : TappableCard(180, InertHover::none, parent), accent_(accent) {
  setTappable(true);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 18, 14);
  row->setSpacing(0);
  auto* badge = new QLabel(this);
  badge->setFixedSize(42, 42);
  badge->setAlignment(Qt::AlignCenter);
  badge->setPixmap(app_theme::iconPixmap(icon, accent, 22));
  // The radius is half of the badge's 42 px, which makes it a circle.
  badge->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 21px;").arg(app_theme::css(app_theme::withOpacity(accent, 0.12))));
  row->addWidget(badge);
  row->addSpacing(16);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  title_ = plainLabel(title, TextStyle{app_theme::kPlayfair, 16, 700, {}, ink::text}, this);
  subtitle_ = plainLabel(subtitle, TextStyle{app_theme::kLato, 12, 400, {}, ink::secondaryText}, this);
  title_->setObjectName(QStringLiteral("cardTitle"));
  subtitle_->setObjectName(QStringLiteral("cardSubtitle"));
  // Wrapping lets a long subtitle take a second line in a narrow window instead of forcing the
  // card wider.
  subtitle_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  auto* chevron = new QLabel(this);
  chevron->setPixmap(app_theme::iconPixmap(QStringLiteral("chevron-right"), app_theme::withOpacity(accent, 0.6), 14));
  row->addWidget(chevron);
}

// The accessible name and description are separate copies of the texts, so they are set again
// here. Otherwise a screen reader would go on reading the old ones.
void ActionCard::setTexts(const QString& title, const QString& subtitle) {
  title_->setText(title);
  subtitle_->setText(subtitle);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
}

QString ActionCard::title() const { return title_->text(); }
QString ActionCard::subtitle() const { return subtitle_->text(); }


// paintEvent draws the focus ring from hasFocus(), so gaining or losing the focus has to cause a
// repaint.
void ActionCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void ActionCard::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// The middle of the visible card, not of the widget. As the margin below is larger than the one
// above, this point lies 1.5 px higher than the widget's own centre.
QPointF ActionCard::keyTapPoint() const { return box().center(); }

// The centre is stored before the animation starts, since ripple() combines it with the running
// progress each time the card is painted.
void ActionCard::tapped(QPointF at) {
  rippleCentre_ = at;
  ripple_.start(shell_animation::kRippleMs);
  // Last: the action may take the card away.
  emit activated();
}

// Leaves more room below than above because the shadow falls downwards. A 480 by 72 widget has its
// card at (2, 1), 476 wide and 67 high. Painting, the ripple and the key tap point all use this
// one box, so they stay aligned.
QRectF ActionCard::box() const { return QRectF(rect()).adjusted(2, 1, -2, -4); }

std::optional<shell_animation::Ripple> ActionCard::ripple() const {
  if (!ripple_.running()) return std::nullopt;
  return shell_animation::rippleAt(ripple_.progress(), rippleCentre_, box());
}

// Paints from back to front: shadow, fill, ripple, border, focus ring. The hover tint, from 0 to
// 1, drives the shadow, fill and border together, so they change in step.
void ActionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = this->box();
  const double tint = hoverShown();
  // Shadow: 2 px down, blurred 4 px idle and 16 px hovered, drawn as a few
  // widening translucent outlines.
  const QRgb shadow = mix(0x18000000, app_theme::withOpacity(accent_, 0.12), tint).rgba();
  // At rest the blur is 4, so the loop below runs once, with i = 2. Fully hovered it is 16 and the
  // loop draws four outlines, with i = 8, 6, 4 and 2. The opacity passed for each falls from 0.175
  // to 0.07, so that more layers don't add up to a much darker shadow.
  const int blur = static_cast<int>(4 + 12 * tint);
  for (int i = blur / 2; i > 0; i -= 2) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(app_theme::withOpacity(shadow, 0.35 / (blur / 2.0 / 2 + 1))));
    painter.drawRoundedRect(box.translated(0, 2).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 16 + i / 2.0,
                            16 + i / 2.0);
  }
  const QColor fill = mix(ink::card, app_theme::withOpacity(accent_, 0.06), tint);
  // The page colour goes under the fill because the hover fill is translucent. Without it the
  // shadow's layers would show through the card.
  painter.setBrush(QColor::fromRgba(ink::page));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(box, 16, 16);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 16, 16);
  if (const std::optional<shell_animation::Ripple> wave = ripple()) {
    // The clip keeps the wave inside the rounded corners. It has to be undone before the border is
    // drawn, or the outer half of that line would be cut away.
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    painter.setClipPath(shape);
    painter.setBrush(QColor::fromRgba(app_theme::withOpacity(accent_, 0.16 * wave->opacity)));
    painter.drawEllipse(wave->centre, wave->radius, wave->radius);
    painter.restore();
  }
  painter.setBrush(Qt::NoBrush);
  const QColor border = mix(ink::hairline, app_theme::withOpacity(accent_, 0.5), tint);
  painter.setPen(QPen(border, 1 + tint));
  painter.drawRoundedRect(box, 16, 16);
  // The ring lies just outside the border, in the margin that box() leaves free.
  if (hasFocus()) app_theme::paintFocusRing(painter, box.adjusted(-2, -1, 2, 2), 17);
}

// The parameter is moved into entry_ first, so everything below must read entry_; the parameter no
// longer holds the entry.
MruTile::MruTile(MruEntry entry, QWidget* parent) : QWidget(parent), entry_(std::move(entry)) {
  setObjectName(QStringLiteral("mruTile"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QString::fromStdString(entry_.name));
  setAccessibleDescription(QString::fromStdString(entry_.path));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(0);
  const bool remote = entry_.type == MruEntryType::remote;
  auto* glyph = new QLabel(this);
  glyph->setPixmap(remote ? app_theme::iconPixmap(QStringLiteral("cloud"), app_theme::withOpacity(ink::gold, 0.8), 18)
                          : app_theme::iconPixmap(QStringLiteral("file-text"),
                                                  app_theme::withOpacity(ink::brown, 0.8), 18));
  row->addWidget(glyph);
  row->addSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  auto* name = new ElidedLabel(this);
  name->setObjectName(QStringLiteral("mruName"));
  name->setFont(TextStyle{app_theme::kLato, 13, 600, {}, ink::text}.font());
  name->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::text)));
  name->setFullText(QString::fromStdString(entry_.name));
  auto* path = new ElidedLabel(this);
  path->setObjectName(QStringLiteral("mruPath"));
  path->setFont(TextStyle{app_theme::kLato, 10, 400, {}, ink::muted}.font());
  path->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::muted)));
  path->setFullText(QString::fromStdString(entry_.path));
  texts->addWidget(name);
  texts->addWidget(path);
  row->addLayout(texts, 1);
  row->addSpacing(8);
  remove_ = new QToolButton(this);
  remove_->setObjectName(QStringLiteral("mruRemove"));
  remove_->setIcon(app_theme::icon(QStringLiteral("x"), ink::muted, 14));
  remove_->setIconSize(QSize(14, 14));
  remove_->setAutoRaise(true);
  remove_->setToolTip(QStringLiteral("Remove from recent files"));
  remove_->setAccessibleName(QStringLiteral("Remove from recent files"));
  // A hidden button takes no room in the row, so the texts get its width until showRemove brings
  // it back.
  remove_->hide();
  // The tile filters its own events as well as the button's. One handler then sees the focus move
  // onto, between and away from the two.
  installEventFilter(this);
  remove_->installEventFilter(this);
  connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(entry_.key()); });
  row->addWidget(remove_);
  // Each step of the fade lands here, as does the single value that startTint sends when there is
  // no animation. paintEvent reads only tint_.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    tint_ = v.toDouble();
    update();
  });
}

// Returns the whole text, even where the label shows it shortened. The labels are found by the
// object names given in the constructor; if those change, findChild returns null and this call
// fails.
QString MruTile::nameText() const { return findChild<ElidedLabel*>(QStringLiteral("mruName"))->fullText(); }
QString MruTile::pathText() const { return findChild<ElidedLabel*>(QStringLiteral("mruPath"))->fullText(); }

void MruTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  showRemove();
  startTint(animation_, tint_, true, 150);
}

void MruTile::leaveEvent(QEvent*) {
  hovered_ = false;
  showRemove();
  startTint(animation_, tint_, false, 150);
}

// Three conditions keep the button visible. The last one matters when Tab moves from the tile to
// the button: without it the button would vanish just as it received the focus.
void MruTile::showRemove() { remove_->setVisible(hovered_ || hasFocus() || remove_->hasFocus()); }

// Qt switches the focus widget before it sends these events, so hasFocus() in showRemove already
// gives the new state, even on FocusOut. The event is only observed here and still reaches its
// target.
bool MruTile::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    showRemove();
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void MruTile::keyPressEvent(QKeyEvent* event) {
  if (activatesByKey(event)) {
    emit openRequested(entry_);
    return;
  }
  QWidget::keyPressEvent(event);
}

void MruTile::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the tile, so a press can be called off by dragging away before
  // letting go. Clicks on the remove button are handled by the button and don't open the entry.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit openRequested(entry_);
}

void MruTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (tint_ > 0) {
    painter.fillRect(rect(), QColor::fromRgba(app_theme::withOpacity(app_theme::withOpacity(ink::brown, 0.06), tint_)));
  }
  if (hasFocus()) app_theme::paintFocusRing(painter, QRectF(rect()).adjusted(2, 1, -2, -1), 6);
}

// Builds both panels, connects the providers, then fills the cards and the list once by hand,
// because the signals only report later changes. The closing arrange sets the first layout before
// any resize event has come.
HomeScreen::HomeScreen(AppScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setObjectName(QStringLiteral("homeScreen"));
  // A QWidget subclass paints a style sheet background only with this attribute. The selector by
  // object name keeps the colour from spreading to the child widgets.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#homeScreen { background: %1; }").arg(app_theme::css(ink::page)));
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  // The welcome panel: logo, ornament and the three cards, centred, at most
  // 480 wide.
  welcome_ = new QWidget(this);
  auto* outer = new QHBoxLayout(welcome_);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* column = new QVBoxLayout();
  column->setSpacing(12);
  auto* logo = new LogoView(welcome_);
  logo->setObjectName(QStringLiteral("logo"));
  logo->setAccessibleName(QStringLiteral("Veldra"));
  logo->setMinimumHeight(48);
  // The logo's size hint is ignored for the height, so it takes what the cards leave, between 48
  // and 180 px. In a low window it is the logo that gives way, not the cards.
  logo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  logo->setMaximumHeight(180);
  column->addStretch(1);
  column->addWidget(logo, 3);
  column->addWidget(new OrnamentalRule(welcome_), 0, Qt::AlignHCenter);
  column->addSpacing(8);
  open_ = new ActionCard(QStringLiteral("folder-open"), QStringLiteral("Open GEDCOM File"),
                         QStringLiteral("Load a GEDCOM file or a Pelvox genealogy document"), ink::brown, welcome_);
  new_ = new ActionCard(QStringLiteral("tree"), QStringLiteral("New Family Tree"),
                        QStringLiteral("Start fresh from scratch"), ink::claret, welcome_);
  server_ = new ActionCard(QStringLiteral("cloud"), QString(), QString(), ink::gold, welcome_);
  open_->setObjectName(QStringLiteral("openCard"));
  new_->setObjectName(QStringLiteral("newCard"));
  server_->setObjectName(QStringLiteral("serverCard"));
  for (ActionCard* card : {open_, new_, server_}) {
    card->setMaximumWidth(480);
    column->addWidget(card);
  }
  // While a tree is being read: a busy bar and what is being opened.
  busy_ = new QWidget(welcome_);
  busy_->setObjectName(QStringLiteral("openBusy"));
  auto* busyColumn = new QVBoxLayout(busy_);
  busyColumn->setContentsMargins(0, 4, 0, 0);
  busyColumn->setSpacing(6);
  auto* busyBar = new QProgressBar(busy_);
  // An empty range makes Qt show a moving bar with no percentage, since no total is known here.
  busyBar->setRange(0, 0);
  busyBar->setTextVisible(false);
  busyBar->setMaximumHeight(6);
  busyColumn->addWidget(busyBar);
  busyLabel_ = plainLabel(QString(), TextStyle{app_theme::kLato, 12, 400, {}, ink::secondaryText}, busy_);
  busyLabel_->setAlignment(Qt::AlignCenter);
  busyColumn->addWidget(busyLabel_);
  busy_->setMaximumWidth(480);
  busy_->hide();
  column->addWidget(busy_);
  column->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(column, 100);
  outer->addStretch(1);
  welcome_->setMaximumWidth(QWIDGETSIZE_MAX);
  // QCoro starts a task at once and lets it run on after the returned object is dropped, so
  // nothing has to hold it. Nothing cancels it either, which is why the flows check whether the
  // screen is still there.
  connect(open_, &ActionCard::activated, this, [this] { openFile(); });
  connect(new_, &ActionCard::activated, this, [this] { createNew(); });
  connect(server_, &ActionCard::activated, this, &HomeScreen::connectRemote);
  // Ctrl+O and Ctrl+N run the two cards' flows; the window holds them, since
  // they work from the workspace too.

  line_ = rule(Qt::Vertical, ink::ornament, this);

  // The recent-files panel.
  recent_ = new QWidget(this);
  recent_->setObjectName(QStringLiteral("recentFiles"));
  auto* panel = new QVBoxLayout(recent_);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 16, 16, 12);
  header->setSpacing(8);
  auto* history = new QLabel(recent_);
  history->setPixmap(app_theme::iconPixmap(QStringLiteral("history"), ink::gold, 16));
  header->addWidget(history);
  header->addWidget(plainLabel(QStringLiteral("RECENT FILES"), TextStyle{app_theme::kLato, 11, 700, 2, ink::gold}, recent_),
                    1);
  panel->addLayout(header);
  panel->addWidget(rule(Qt::Horizontal, ink::hairline, recent_));
  auto* scroll = new QScrollArea(recent_);
  // Makes the list follow the width of the scroll area, so long names are shortened in the tile
  // instead of needing a horizontal scroll bar, which is switched off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The keyboard goes from tile to tile, not to the list's frame.
  scroll->setFocusPolicy(Qt::NoFocus);
  listHolder_ = new QWidget(scroll);
  listHolder_->setObjectName(QStringLiteral("mruList"));
  list_ = new QVBoxLayout(listHolder_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  scroll->setWidget(listHolder_);
  panel->addWidget(scroll, 1);
  empty_ = new QWidget(recent_);
  empty_->setObjectName(QStringLiteral("mruEmpty"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  auto* crossed = new QLabel(empty_);
  crossed->setPixmap(app_theme::iconPixmap(QStringLiteral("folder-off"), ink::muted, 36));
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(crossed, 0, Qt::AlignHCenter);
  emptyColumn->addSpacing(8);
  emptyColumn->addWidget(plainLabel(QStringLiteral("No recent files"), TextStyle{app_theme::kLato, 13, 400, {}, ink::muted},
                                    empty_),
                         0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  // The scroll area and this placeholder have the same stretch and share one place; rebuildRecent
  // shows one and hides the other.
  panel->addWidget(empty_, 1);

  layout_->addWidget(welcome_, 1);
  layout_->addWidget(line_);
  layout_->addWidget(recent_);

  // The account state notifies on every change; the card follows it.
  connect(&scope_.authProvider(), &AuthProvider::changed, this, &HomeScreen::updateServerCard);
  updateServerCard();
  // The open-tree state is made here, on this first read.
  connect(&scope_.gedcomProvider(), &GedcomProvider::changed, this, &HomeScreen::rebuildRecent);
  connect(&scope_.gedcomProvider(), &GedcomProvider::changed, this, &HomeScreen::showBusy);
  rebuildRecent();
  showBusy();
  arrange(width());
}

// The tiles are direct children of the holder and come back in the order they were created, which
// is the order of the provider's list.
QList<MruTile*> HomeScreen::tiles() const { return listHolder_->findChildren<MruTile*>(); }

// Asks for the widget's own hidden flag, not isVisible(), which would also be false whenever the
// whole screen is covered or not yet shown.
bool HomeScreen::showsEmptyRecent() const { return !empty_->isHidden(); }

QString HomeScreen::busyText() const { return busy_->isHidden() ? QString() : busyLabel_->text(); }

// Two separate states are read: the progress text decides whether the bar shows, and busy()
// whether opening is allowed. Disabling the holder disables every tile in it, remove buttons
// included.
void HomeScreen::showBusy() {
  const GedcomProvider& trees = scope_.gedcomProvider();
  const std::optional<std::string>& progress = trees.progress();
  busyLabel_->setText(progress ? QString::fromStdString(*progress) : QString());
  busy_->setVisible(progress.has_value());
  open_->setEnabled(!trees.busy());
  listHolder_->setEnabled(!trees.busy());
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width());
}

// Each branch fixes one dimension and releases the other. The release is needed because the limits
// outlive a change of layout: without it, a panel fixed at 300 px wide would stay that narrow
// after stacking. Running it again at the same width changes nothing, so every resize may call it.
void HomeScreen::arrange(int width) {
  stacked_ = home_screen::stacked(width);
  if (stacked_) {
    layout_->setDirection(QBoxLayout::TopToBottom);
    line_->setFixedSize(QWIDGETSIZE_MAX, 1);
    line_->setMinimumWidth(0);
    recent_->setFixedHeight(260);
    recent_->setMinimumWidth(0);
    recent_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else {
    layout_->setDirection(QBoxLayout::LeftToRight);
    line_->setFixedWidth(1);
    line_->setMinimumHeight(0);
    line_->setMaximumHeight(QWIDGETSIZE_MAX);
    recent_->setFixedWidth(300);
    recent_->setMinimumHeight(0);
    recent_->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

void HomeScreen::updateServerCard() {
  const home_screen::CardText text = home_screen::serverCard(scope_.authProvider().state());
  server_->setTexts(text.title, text.subtitle);
}

void HomeScreen::rebuildRecent() {
  for (MruTile* tile : tiles()) delete tile;
  // Takes out what the layout still holds: separators and the final stretch. A taken item belongs
  // to the caller, so it is deleted along with its widget; the stretch has none, and deleting null
  // does nothing.
  while (QLayoutItem* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const std::vector<MruEntry> entries = scope_.gedcomProvider().mruList();
  empty_->setVisible(entries.empty());
  // setWidget puts the holder inside the viewport, so its grandparent is the scroll area. Hiding
  // that, not just the holder, gives its space to the placeholder.
  listHolder_->parentWidget()->parentWidget()->setVisible(!entries.empty());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Separators go only between tiles: three entries get two lines, and a single entry none.
    if (i > 0) {
      auto* gap = new QWidget(listHolder_);
      auto* row = new QHBoxLayout(gap);
      row->setContentsMargins(16, 0, 16, 0);
      row->addWidget(rule(Qt::Horizontal, ink::hairline, gap));
      list_->addWidget(gap);
    }
    auto* tile = new MruTile(entries[i], listHolder_);
    // openRecent takes the entry by value, so the flow keeps its own copy even if a rebuild
    // deletes this tile while it waits.
    connect(tile, &MruTile::openRequested, this, [this](const MruEntry& entry) { openRecent(entry); });
    connect(tile, &MruTile::removeRequested, this,
            [this](const std::string& key) { scope_.gedcomProvider().removeMruEntry(key); });
    list_->addWidget(tile);
  }
  // The stretch takes up the spare height, so a short list stays at the top with its tiles
  // unstretched.
  list_->addStretch(1);
}

// Takes ownership of the page: the stack receives it, or it is deleted when the screen is in no
// stack. Callers must not use the pointer afterwards.
void HomeScreen::push(QWidget* page) {
  if (PageStack* stack = PageStack::of(this)) {
    stack->pushPage(page);
  } else {
    delete page;
  }
}

void HomeScreen::pushDashboard() {
  // Opened by key from the workspace: the new tree's workspace replaces the
  // pages above home (their questions were asked before the tree changed).
  if (PageStack* stack = PageStack::of(this)) {
    while (stack->canPop() && stack->top() != stack->pageOf(this)) stack->pop();
  }
  push(new DashboardScreen(scope_));
}

void HomeScreen::sayWhatIsHeldButNotShown() {
  if (const std::optional<QString> text = home_screen::loadReportNotice(scope_.gedcomProvider().pvoxTree())) {
    NoticeHandle(this).show(*text, home_screen::kLoadReportNoticeMs);
  }
}

QCoro::Task<void> HomeScreen::openFile() {
  // Both are taken before the first wait: the guarded pointer turns null if the screen is deleted,
  // and the provider can then be reached without going through this.
  QPointer<HomeScreen> self(this);
  GedcomProvider* trees = &scope_.gedcomProvider();
  try {
    // A tree left with unsaved edits (a sign-out leaves without asking) is
    // asked about before another replaces it.
    if (!co_await save_menu::settleUnsavedEdits(this, *trees) || !PageStack::isMounted(self)) co_return;
    const bool opened = co_await trees->loadFromFile();
    if (!PageStack::isMounted(self)) co_return;
    if (opened) {
      self->sayWhatIsHeldButNotShown();
      self->pushDashboard();
      co_return;
    }
    // A load that fails without an error ends quietly; only a reported error is worth a dialog.
    if (!trees->error()) co_return;
    // The text is copied before clearError drops it, and the error is cleared before the dialog,
    // so it doesn't linger in the provider while the user reads.
    const QString text = QString::fromStdString(*trees->error());
    trees->clearError();
    co_await error_dialog::showErrorDialog(self, text, QStringLiteral("Could not open file"));
  } catch (...) {
    // A flow never lets an exception escape; the state object reports its own.
  }
}

QCoro::Task<void> HomeScreen::createNew() {
  QPointer<HomeScreen> self(this);
  GedcomProvider* trees = &scope_.gedcomProvider();
  if (!co_await save_menu::settleUnsavedEdits(this, *trees) || !PageStack::isMounted(self)) co_return;
  trees->createNew();
  self->pushDashboard();
}

// Nothing is awaited here: the chosen page is pushed and goes its own way. openRemote, in
// contrast, waits for the login page's result.
void HomeScreen::connectRemote() {
  ShellScreens& screens = scope_.screens();
  switch (home_screen::connectTarget(scope_.authProvider().state())) {
    case home_screen::ServerPage::serverConfig:
      push(screens.serverConfig());
      break;
    case home_screen::ServerPage::login:
      push(screens.login(false));
      break;
    case home_screen::ServerPage::treePicker:
      push(screens.treePicker());
      break;
  }
}

// Settles unsaved edits once for both kinds of entry, so neither openLocalFile nor openRemote asks
// again. Call those two only through here.
QCoro::Task<void> HomeScreen::openRecent(MruEntry entry) {
  QPointer<HomeScreen> self(this);
  if (!co_await save_menu::settleUnsavedEdits(this, scope_.gedcomProvider()) || !PageStack::isMounted(self)) {
    co_return;
  }
  if (entry.type == MruEntryType::remote) {
    co_await openRemote(std::move(entry));
  } else {
    co_await openLocalFile(std::move(entry));
  }
}

QCoro::Task<void> HomeScreen::openLocalFile(MruEntry entry) {
  QPointer<HomeScreen> self(this);
  GedcomProvider* trees = &scope_.gedcomProvider();
  try {
    const bool opened = co_await trees->loadFromPath(entry.path);
    if (!PageStack::isMounted(self)) co_return;
    if (opened) {
      self->sayWhatIsHeldButNotShown();
      self->pushDashboard();
      co_return;
    }
    if (!trees->error() && trees->busy()) co_return;  // another open is still running
    const QString text = trees->error() ? QString::fromStdString(*trees->error()) : QStringLiteral("Could not open file");
    trees->clearError();
    // If the file still exists, the fault lies in reading it, so the entry stays and only the
    // error is shown.
    if (QFileInfo::exists(QString::fromStdString(entry.path))) {
      co_await error_dialog::showErrorDialog(self, text, QStringLiteral("Could not open file"));
      co_return;
    }
    // The file is gone: the entry would fail the same way every time.
    const bool remove = co_await error_dialog::offerFromErrorDialog(self, text, QStringLiteral("Could not open file"),
                                                                    QStringLiteral("Remove from recent files"));
    // Uses only the provider and this flow's own copy of the entry, not the screen.
    if (remove) trees->removeMruEntry(entry.key());
  } catch (...) {
  }
}

QCoro::Task<void> HomeScreen::openRemote(MruEntry entry) {
  QPointer<HomeScreen> self(this);
  AppScope* scope = &scope_;
  AuthProvider* auth = &scope_.authProvider();
  GedcomProvider* trees = &scope_.gedcomProvider();
  try {
    // For a remote entry the path holds the server address. It is set first, because the account
    // state and the client read below have to belong to that server.
    co_await auth->setServerUrl(entry.path);
    if (!PageStack::isMounted(self)) co_return;
    // An entry without a tree id names only a server, so the flow ends at the tree picker, or at
    // the login page when nobody is signed in.
    if (!entry.treeId) {
      self->push(auth->state() == AuthState::authenticated ? scope->screens().treePicker()
                                                            : scope->screens().login(false));
      co_return;
    }
    if (auth->state() != AuthState::authenticated) {
      PageStack* stack = PageStack::of(self);
      if (!stack) co_return;
      QWidget* login = scope->screens().login(true);
      // Waits until the login page is closed. A page that closes without a result gives an empty
      // QVariant, which counts as false, so backing out of the login ends the flow quietly.
      const QVariant signedIn = co_await stack->push(login);
      if (!(signedIn.toBool() && PageStack::isMounted(self))) co_return;
    }
    TreeMeta tree;
    tree.id = *entry.treeId;
    tree.name = entry.name;
    // The tree's date is the present time from the shell seams; it is not taken from the recent
    // entry.
    tree.updated = ShellSeams::current().now();
    std::shared_ptr<DovrineClient> client = auth->client();
    QCoro::Task<void> loading = scope->screens().loadTree(*trees, std::move(client), std::move(tree));
    co_await std::move(loading);
    if (!PageStack::isMounted(self)) co_return;
    // Copies the error, so the text survives clearError on the next line. Success is judged by the
    // absence of an error, since the awaited load hands back no result.
    if (const std::optional<std::string> error = trees->error()) {
      trees->clearError();
      co_await error_dialog::showErrorDialog(self, QString::fromStdString(*error), QStringLiteral("Could not open tree"));
      co_return;
    }
    self->pushDashboard();
  } catch (...) {
  }
}
