#pragma once
// The application's one light theme: parchment, brown ink and gold, Playfair
// Display for headings and Lato for all other text. `AppTheme::theme` gives the
// colour scheme, the type scale and the component styles; `app_theme` turns
// them into what Qt Widgets uses (palette, fonts, style sheet), bundles the
// fonts and tints the outline icons.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <optional>
#include <string>

class QLabel;
class QWidget;

// One text style of the type scale.
struct TextStyle {
  QString family;
  int size = 14;
  int weight = 400;
  // Extra space between letters in logical pixels; none: the font's own.
  std::optional<double> letterSpacing;
  QRgb colour = 0xFF2E1A0E;

  QFont font() const;
  // The same style in another colour or size.
  TextStyle withColour(QRgb c) const;
  TextStyle withSize(int s) const;
};

struct ColourScheme {
  QRgb primary = 0xFF7A4F2D, onPrimary = 0xFFFFFFFF;
  QRgb primaryContainer = 0xFFEDD9C4, onPrimaryContainer = 0xFF5C3820;
  QRgb secondary = 0xFF9B2335, onSecondary = 0xFFFFFFFF;
  QRgb secondaryContainer = 0xFFFFD9D9, onSecondaryContainer = 0xFF7A0018;
  QRgb tertiary = 0xFFB8872A, onTertiary = 0xFFFFFFFF;
  QRgb tertiaryContainer = 0xFFFFECC2, onTertiaryContainer = 0xFF5C4000;
  QRgb error = 0xFFBA1A1A, onError = 0xFFFFFFFF;
  QRgb errorContainer = 0xFFFFDAD6, onErrorContainer = 0xFF410002;
  QRgb surface = 0xFFFCF8EF, onSurface = 0xFF2E1A0E;
  QRgb surfaceVariant = 0xFFEDE3CA, onSurfaceVariant = 0xFF7A5C44;
  QRgb outline = 0xFFCFB88A, outlineVariant = 0xFFE5D4B0;
  QRgb shadow = 0x18000000, scrim = 0x80000000;
  QRgb inverseSurface = 0xFF2E1A0E, onInverseSurface = 0xFFF5EDD8;
  QRgb inversePrimary = 0xFF9E6B43;
  QRgb background = 0xFFF5EDD8, onBackground = 0xFF2E1A0E;
};

struct TypeScale {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;
};

struct ThemeData {
  ColourScheme colours;
  TypeScale text;
  // Component styles of the table of the theme, as one Qt style sheet.
  QString styleSheet;
  QPalette palette;
};

class AppTheme {
 public:
  static const ThemeData& theme();
  // Lato 11, weight 700, letter spacing 1.2, gold; used on upper-cased text.
  static TextStyle sectionLabel();
};

// Colours screens use by hand, under these meanings.
namespace ink {
inline constexpr QRgb text = 0xFF2E1A0E;
inline constexpr QRgb secondaryText = 0xFF7A5C44;
inline constexpr QRgb muted = 0xFFAA8C6E;
inline constexpr QRgb brown = 0xFF7A4F2D;
inline constexpr QRgb claret = 0xFF9B2335;
inline constexpr QRgb gold = 0xFFB8872A;
inline constexpr QRgb ornament = 0xFFCFB88A;
inline constexpr QRgb hairline = 0xFFE5D4B0;
inline constexpr QRgb headerBand = 0xFFEDE3CA;
inline constexpr QRgb card = 0xFFFCF8EF;
inline constexpr QRgb divider = 0xFFDDD0B0;
inline constexpr QRgb page = 0xFFF5EDD8;
}  // namespace ink

namespace app_theme {

inline const QString kLato = QStringLiteral("Lato");
inline const QString kPlayfair = QStringLiteral("Playfair Display");

// Registers the bundled fonts once; false when one of them could not be read.
bool loadFonts();
// Applies the theme's palette, font and style sheet to the whole application.
void apply();
// The colour as "#rrggbb" or "rgba(r,g,b,a)" for style sheets.
QString css(QRgb colour);
// A CSS font declaration of the style (family, size, weight, colour).
QString css(const TextStyle& style);
// The colour at the given opacity (0..1), multiplying its own alpha.
QRgb withOpacity(QRgb colour, double opacity);

// Sex colours: blue for "M", rose for "F", taupe for any other code or none;
// compared exactly. The two-colour rule tells "M" from all the rest.
QRgb sexColour(const std::optional<std::string>& sex);
QRgb sexColourTwoWay(const std::optional<std::string>& sex);

// An outline icon of the bundled set tinted in `colour`, `size` px square
// (at the device pixel ratio of the screen).
QPixmap iconPixmap(const QString& name, QRgb colour, int size, qreal ratio = 2.0);
QIcon icon(const QString& name, QRgb colour, int size);

// A label of plain text in the style's font and colour, on no background.
QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent);

// The ring drawn around a control that has the keyboard focus: 2 px in the
// theme's primary colour, just inside `box`.
void paintFocusRing(QPainter& painter, const QRectF& box, double radius);

}  // namespace app_theme
