/*
 * Builds the look of the widget tree from one set of colour constants and one type scale. A text
 * style is looked up in a table and turned into a QFont, while the colours go two ways: into a
 * QPalette by role, and as hex text into a style sheet template. The apply step puts palette, body
 * font and finished sheet on one root widget, from which child widgets take them. Nothing is
 * cached, so each call builds its result anew.
 */
#include "app/core/theme/app_theme.h"

#include <QtWidgets/QWidget>

namespace ondrel {
namespace {

// Size and spacing are in pixels; weight is on the 100 to 900 scale that the cast to QFont::Weight
// relies on.
struct TypeScaleEntry {
  int size;
  int weight;
  double spacing;
};

// The switch has no default, so a compiler that checks enum switches can point out a style added
// without an entry.
TypeScaleEntry scaleEntryOf(TextStyle style) {
  switch (style) {
    case TextStyle::displaySmall:
      return {42, 600, -1.7};
    case TextStyle::headlineLarge:
      return {27, 600, -0.8};
    case TextStyle::headlineMedium:
      return {24, 600, -0.5};
    case TextStyle::titleLarge:
      return {20, 600, -0.4};
    case TextStyle::titleMedium:
      return {15, 600, -0.15};
    case TextStyle::titleSmall:
      return {14, 500, 0};
    case TextStyle::bodyLarge:
      return {15, 400, 0};
    case TextStyle::bodyMedium:
      return {14, 400, 0};
    case TextStyle::bodySmall:
      return {12, 400, 0};
    case TextStyle::labelSmall:
      return {11, 500, 0.8};
    case TextStyle::button:
      return {13, 500, 0};
  }
  // Reached for a value outside the enumerators; gives the same entry as bodyMedium.
  return {14, 400, 0};
}

}  // namespace

// In order of preference: a later family is used when the earlier ones are not installed.
QStringList AppTheme::fontFamilies() {
  return {QStringLiteral("Roboto"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
}

QFont AppTheme::font(TextStyle style) {
  TypeScaleEntry entry = scaleEntryOf(style);
  QFont font;
  font.setFamilies(fontFamilies());
  // Steers the font matching to a sans serif face when none of the listed families is found.
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(entry.size);
  font.setWeight(static_cast<QFont::Weight>(entry.weight));
  // Negative spacing tightens the large styles, such as 1.7 pixels less per letter at size 42.
  // Zero leaves the font's own spacing untouched.
  if (entry.spacing != 0) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, entry.spacing);
  }
  return font;
}

// setColor without a colour group sets active, inactive and disabled alike, so the palette does
// not dim disabled widgets; the sheet has its own colours for disabled buttons.
QPalette AppTheme::palette() {
  QPalette p;
  p.setColor(QPalette::Window, AppColors::background);
  p.setColor(QPalette::WindowText, AppColors::onSurface);
  p.setColor(QPalette::Base, AppColors::surfaceContainer);
  p.setColor(QPalette::AlternateBase, AppColors::surface);
  p.setColor(QPalette::Text, AppColors::onSurface);
  p.setColor(QPalette::PlaceholderText, AppColors::onSurfaceVariant);
  p.setColor(QPalette::Button, AppColors::surfaceContainer);
  p.setColor(QPalette::ButtonText, AppColors::onSurface);
  p.setColor(QPalette::Highlight, AppColors::primary);
  p.setColor(QPalette::HighlightedText, AppColors::onPrimary);
  p.setColor(QPalette::ToolTipBase, AppColors::surfaceContainer);
  p.setColor(QPalette::ToolTipText, AppColors::onSurface);
  p.setColor(QPalette::Link, AppColors::primary);
  p.setColor(QPalette::Mid, AppColors::outlineVariant);
  return p;
}

// Gives "#rrggbb" and drops alpha, which is why the translucent hover colours are written in the
// sheet as rgba, where 20 of 255 is about 8 percent.
QString AppTheme::cssColor(const QColor& color) {
  return color.name(QColor::HexRgb);
}

QString AppTheme::styleSheet() {
  // Selectors such as [variant="filled"] match dynamic properties when a widget is polished; a
  // property changed later needs a repolish to show. Outlined buttons come out as large as filled
  // ones because the border is taken off elsewhere: 15 + 1 = 16 pixels at each side, 18 + 2 = 20
  // in height before padding.
  QString sheet = QStringLiteral(R"(
#ondrel-root, #app-navigator, #app-shell, #app-pages { background: @background; }
QLabel { color: @onSurface; background: transparent; }
QLabel[tone="muted"] { color: @muted; }
QLabel[tone="primary"] { color: @primary; }
QToolTip { background: @container; color: @onSurface; border: 1px solid @outlineVariant; padding: 4px 8px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: @outlineVariant; border-radius: 4px; min-height: 32px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QFrame[card="true"] { background: @surface; border: 1px solid @outlineVariant; border-radius: 14px; }
QFrame[divider="true"] { background: @outlineVariant; border: none; min-height: 1px; max-height: 1px; }
QPushButton { min-height: 20px; border-radius: 8px; padding: 10px 16px; font-size: 13px; }
QPushButton[variant="filled"] { background: @primary; color: @onPrimary; border: none; font-weight: 600; }
QPushButton[variant="filled"]:hover { background: #c4bcff; }
QPushButton[variant="filled"]:disabled { background: #2c3039; color: #6b7384; }
QPushButton[variant="outlined"] { background: transparent; color: @primary; border: 1px solid @outlineVariant;
  font-weight: 500; min-height: 18px; padding: 10px 15px; }
QPushButton[variant="outlined"]:hover, QPushButton[variant="text"]:hover { background: rgba(182, 173, 255, 20); }
QPushButton[variant="text"] { background: transparent; color: @primary; border: none; padding: 10px 12px;
  font-weight: 500; }
QPushButton[variant="outlined"]:disabled, QPushButton[variant="text"]:disabled { color: #6b7384; }
QPushButton[variant="icon"] { min-height: 36px; min-width: 36px; max-height: 36px; max-width: 36px; padding: 0;
  border: none; border-radius: 8px; background: transparent; }
QPushButton[variant="icon"]:hover { background: rgba(208, 213, 223, 20); }
QPushButton:focus { outline: none; }
QLineEdit { background: @container; border: 1px solid transparent; border-radius: 8px; padding: 12px 16px;
  color: @onSurface; }
QLineEdit:focus { border: 1px solid @primary; }
QProgressBar { background: @container; border: none; border-radius: 2px; max-height: 4px; }
QProgressBar::chunk { background: @primary; border-radius: 2px; }
#app-bottom-nav { background: @surface; border-top: 1px solid @outlineVariant; }
#app-title-bar { background: @background; }
#information-sheet-panel { background: @surface; border-top-left-radius: 24px; border-top-right-radius: 24px; }
#transient-message { background: @container; border: 1px solid @outlineVariant; border-radius: 8px; }
)");
  // Each call replaces every occurrence of its token. No token is the beginning of another, so the
  // order is free; a new one such as "@surfaceHigh" would have to be replaced before "@surface".
  sheet.replace(QStringLiteral("@background"), cssColor(AppColors::background));
  sheet.replace(QStringLiteral("@onSurface"), cssColor(AppColors::onSurface));
  sheet.replace(QStringLiteral("@muted"), cssColor(AppColors::onSurfaceVariant));
  sheet.replace(QStringLiteral("@primary"), cssColor(AppColors::primary));
  sheet.replace(QStringLiteral("@onPrimary"), cssColor(AppColors::onPrimary));
  sheet.replace(QStringLiteral("@container"), cssColor(AppColors::surfaceContainer));
  sheet.replace(QStringLiteral("@outlineVariant"), cssColor(AppColors::outlineVariant));
  sheet.replace(QStringLiteral("@surface"), cssColor(AppColors::surface));
  return sheet;
}

void AppTheme::apply(QWidget& root) {
  root.setPalette(palette());
  root.setFont(font(TextStyle::bodyMedium));
  // Has the root paint its background from the palette's Window colour.
  root.setAutoFillBackground(true);
  root.setStyleSheet(styleSheet());
}

}  // namespace ondrel
