/*
 * Turns the colour scheme and type scale into what Qt needs: fonts, a palette, one application
 * style sheet and tinted icons. The theme is built on first use and shared from then on, and apply
 * loads the fonts before it installs palette, font and style sheet on the application. Widgets
 * that style themselves go through the same css, opacity and icon helpers, so colours are written
 * one way throughout. Drawn icons and their SVG sources are cached for the life of the process.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

// Carries family, pixel size, weight and spacing, but not the colour, since a QFont has none;
// callers set the colour through a pen or a style sheet.
QFont TextStyle::font() const {
  QFont f(family);
  f.setPixelSize(size);
  f.setWeight(static_cast<QFont::Weight>(weight));
  if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
  return f;
}

TextStyle TextStyle::withColour(QRgb c) const {
  TextStyle copy = *this;
  copy.colour = c;
  return copy;
}

TextStyle TextStyle::withSize(int s) const {
  TextStyle copy = *this;
  copy.size = s;
  return copy;
}

namespace {

TextStyle style(const QString& family, int size, int weight, std::optional<double> spacing,
                QRgb colour = ink::text) {
  return TextStyle{family, size, weight, spacing, colour};
}

// The first arg call fills the nine lowest placeholders, %1 to %9, in a single pass; the second
// fills %10 and %11, the error and outline variant colours. A new placeholder therefore has to
// keep the numbers and the argument order in step.
QString buildStyleSheet(const ColourScheme& c) {
  using app_theme::css;
  const QString lato = app_theme::kLato;
  // Buttons take their variant from the "variant" property: raised (the
  // default of QPushButton), outlined or text.
  return QStringLiteral(
             "QPushButton { font-family: '%1'; background: %2; color: %3; border: none; border-radius: 8px;"
             " padding: 14px 24px; font-size: 15px; font-weight: 700; letter-spacing: 0.5px; }"
             "QPushButton:disabled { background: %4; color: %5; }"
             "QPushButton[variant=\"outlined\"] { background: transparent; color: %2; border: 1.5px solid %2;"
             " font-weight: 600; }"
             "QPushButton[variant=\"text\"] { background: transparent; color: %2; padding: 8px 12px;"
             " font-size: 14px; font-weight: 600; }"
             "QPushButton[variant=\"text\"]:hover { background: %6; }"
             "QLineEdit, QPlainTextEdit { background: %7; border: 1px solid %8; border-radius: 8px;"
             " padding: 14px 16px; color: %9; }"
             "QLineEdit:focus { border: 2px solid %2; }"
             "QLineEdit[error=\"true\"] { border: 1px solid %10; }"
             "QToolTip { background: %9; color: white; border: none; padding: 4px 8px; }"
             "QMenu { background: %7; border: 1px solid %11; padding: 4px 0; }"
             "QMenu::item { padding: 8px 16px; color: %9; }"
             "QMenu::item:selected { background: %6; }"
             "QScrollArea { background: transparent; border: none; }")
      .arg(lato, css(c.primary), css(c.onPrimary), css(c.outlineVariant), css(c.onSurfaceVariant),
           css(app_theme::withOpacity(c.primary, 0.1)), css(c.surface), css(c.outline), css(c.onSurface))
      .arg(css(c.error), css(c.outlineVariant));
}

ThemeData buildTheme() {
  ThemeData t;
  const QString pf = app_theme::kPlayfair;
  const QString lato = app_theme::kLato;
  // Filled by position, so the order here must match the order of the fields in TypeScale. An
  // empty spacing leaves the font's own letter spacing.
  t.text = TypeScale{
      style(pf, 57, 400, -0.25), style(pf, 45, 400, {}), style(pf, 36, 400, {}),
      style(pf, 32, 600, {}), style(pf, 28, 600, {}), style(pf, 24, 600, {}),
      style(pf, 22, 600, {}), style(lato, 16, 600, 0.15), style(lato, 14, 600, 0.1),
      style(lato, 16, 400, 0.5), style(lato, 14, 400, 0.25), style(lato, 12, 400, 0.4, ink::secondaryText),
      style(lato, 14, 700, 0.1), style(lato, 12, 600, 0.5, ink::secondaryText), style(lato, 11, 500, 0.5, ink::muted),
  };
  const ColourScheme& c = t.colours;
  QPalette p;
  p.setColor(QPalette::Window, QColor::fromRgba(c.background));
  p.setColor(QPalette::WindowText, QColor::fromRgba(c.onBackground));
  p.setColor(QPalette::Base, QColor::fromRgba(c.surface));
  p.setColor(QPalette::AlternateBase, QColor::fromRgba(c.surfaceVariant));
  p.setColor(QPalette::Text, QColor::fromRgba(c.onSurface));
  p.setColor(QPalette::PlaceholderText, QColor::fromRgba(ink::muted));
  p.setColor(QPalette::Button, QColor::fromRgba(c.surfaceVariant));
  p.setColor(QPalette::ButtonText, QColor::fromRgba(c.primary));
  p.setColor(QPalette::Highlight, QColor::fromRgba(c.primary));
  p.setColor(QPalette::HighlightedText, QColor::fromRgba(c.onPrimary));
  p.setColor(QPalette::ToolTipBase, QColor::fromRgba(c.inverseSurface));
  p.setColor(QPalette::ToolTipText, QColor::fromRgba(c.onInverseSurface));
  p.setColor(QPalette::Link, QColor::fromRgba(c.primary));
  p.setColor(QPalette::Mid, QColor::fromRgba(c.outline));
  t.palette = p;
  t.styleSheet = buildStyleSheet(c);
  return t;
}

}  // namespace

const ThemeData& AppTheme::theme() {
  // Built at the first call and never changed, so the reference handed out stays valid and later
  // calls cost nothing.
  static const ThemeData data = buildTheme();
  return data;
}

TextStyle AppTheme::sectionLabel() { return style(app_theme::kLato, 11, 700, 1.2, ink::gold); }

namespace app_theme {

bool loadFonts() {
  // The lambda runs once and its result is remembered, so repeated calls neither register the
  // fonts again nor retry one that failed.
  static const bool loaded = [] {
    bool all = true;
    for (const char* name :
         {"Lato-Regular.ttf", "Lato-Medium.ttf", "Lato-Semibold.ttf", "Lato-Bold.ttf",
          "PlayfairDisplay_400Regular.ttf", "PlayfairDisplay_600SemiBold.ttf", "PlayfairDisplay_700Bold.ttf"}) {
      // A negative id means the font could not be loaded. The loop goes on, so one missing file
      // does not keep the others out.
      if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(name)) < 0) all = false;
    }
    return all;
  }();
  return loaded;
}

void apply() {
  // The families must be registered before the fonts that name them are put to use. The result is
  // not checked: with a font missing, Qt substitutes another.
  loadFonts();
  const ThemeData& t = AppTheme::theme();
  QApplication::setPalette(t.palette);
  QApplication::setFont(t.text.bodyMedium.font());
  // Needs a live QApplication, as qApp is null before one exists.
  qApp->setStyleSheet(t.styleSheet);
}

QString css(QRgb colour) {
  const QColor c = QColor::fromRgba(colour);
  // An opaque colour is written as #rrggbb, which has no room for alpha; any other becomes rgba()
  // with the alpha on the 0 to 255 scale.
  if (c.alpha() == 255) return c.name(QColor::HexRgb);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString css(const TextStyle& s) {
  QString out = QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: %3; color: %4;")
                    .arg(s.family)
                    .arg(s.size)
                    .arg(s.weight)
                    .arg(css(s.colour));
  if (s.letterSpacing) out += QStringLiteral(" letter-spacing: %1px;").arg(*s.letterSpacing);
  return out;
}

QRgb withOpacity(QRgb colour, double opacity) {
  // Scales the alpha the colour already has, rounded to the nearest step: 255 at 0.5 gives 128,
  // and applying 0.5 again gives 64. The bounds catch an opacity below 0 or above 1.
  const int alpha = qBound(0, static_cast<int>(qAlpha(colour) * opacity + 0.5), 255);
  return qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha);
}

// The match is exact, so a missing value, a lower-case letter or any other text gets the neutral
// third colour.
QRgb sexColour(const std::optional<std::string>& sex) {
  if (sex && *sex == "M") return 0xFF4A6FA5;
  if (sex && *sex == "F") return 0xFF9B4A6A;
  return 0xFF8A7A6A;
}

// Has no neutral colour: everything but "M", a missing value included, gets the colour of "F".
QRgb sexColourTwoWay(const std::optional<std::string>& sex) {
  return sex && *sex == "M" ? 0xFF4A6FA5 : 0xFF9B4A6A;
}

QPixmap iconPixmap(const QString& name, QRgb colour, int size, qreal ratio) {
  // Each tint, size and ratio of an icon is drawn once: parsing and drawing
  // the SVG costs far more than the lookup, and a list of cards asks for the
  // same few icons on every card.
  static QHash<QString, QPixmap> drawn;
  // Every input that changes the pixels has to be part of the key. The colour goes in as a number
  // with its alpha, so two opacities of one tint are separate entries.
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(colour).arg(size).arg(ratio);
  if (const auto found = drawn.constFind(key); found != drawn.constEnd()) return *found;
  // A second cache by name alone, so that a new tint or size of a known icon does not read the
  // file again. A file that cannot be opened is stored as empty bytes and yields a transparent
  // pixmap.
  static QHash<QString, QByteArray> sources;
  auto it = sources.find(name);
  if (it == sources.end()) {
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    it = sources.insert(name, bytes);
  }
  // A copy, because the replacement below would otherwise write the tint into the cached source.
  QByteArray svg = *it;
  // The set draws with "currentColor"; the tint replaces it.
  const QColor c = QColor::fromRgba(colour);
  svg.replace("currentColor", c.name(QColor::HexRgb).toLatin1());
  // Sized in device pixels: an icon of 22 at ratio 2 is drawn on 44 by 44.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(svg);
  QPainter painter(&pixmap);
  // The #rrggbb name put into the SVG has lost the alpha, so it is brought back here as the
  // painter's opacity.
  painter.setOpacity(c.alphaF());
  renderer.render(&painter);
  painter.end();
  // Set only after drawing, so that the painter worked in plain device pixels; from here on the
  // pixmap reports its logical size.
  pixmap.setDevicePixelRatio(ratio);
  drawn.insert(key, pixmap);
  return pixmap;
}

QIcon icon(const QString& name, QRgb colour, int size) { return QIcon(iconPixmap(name, colour, size)); }

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Keeps text that looks like markup, such as a name containing "<b>", from being rendered as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font());
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(style.colour)));
  return label;
}

void paintFocusRing(QPainter& painter, const QRectF& box, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(AppTheme::theme().colours.primary), 2));
  // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole ring
  // inside the box, where a widget's clipping does not cut it.
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

}  // namespace app_theme
