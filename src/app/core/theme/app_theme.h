#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>

class QWidget;

namespace ondrel {

// Colour roles of the one dark theme.
namespace AppColors {
inline const QColor primary{0xB6, 0xAD, 0xFF};
inline const QColor onPrimary{0x21, 0x1A, 0x46};
inline const QColor primaryContainer{0x24, 0x28, 0x31};
inline const QColor onPrimaryContainer{0xF1, 0xF3, 0xF7};
inline const QColor secondary{0xD0, 0xD5, 0xDF};
inline const QColor onSecondary{0x17, 0x1A, 0x20};
inline const QColor surface{0x17, 0x1A, 0x20};
inline const QColor onSurface{0xF1, 0xF3, 0xF7};
inline const QColor surfaceContainerLowest{0x10, 0x12, 0x16};
inline const QColor surfaceContainer{0x24, 0x28, 0x31};  // low, container, high and highest alike
inline const QColor onSurfaceVariant{0xA0, 0xA9, 0xB9};
inline const QColor outline{0x56, 0x60, 0x71};
inline const QColor outlineVariant{0x30, 0x36, 0x40};
inline const QColor background{0x10, 0x12, 0x16};
inline const QColor icon{0xD0, 0xD5, 0xDF};
inline const QColor error{0xFF, 0xB4, 0xAB};  // from the seed's dark scheme
}  // namespace AppColors

enum class TextStyle {
  displaySmall,
  headlineLarge,   // page titles
  headlineMedium,  // sheet titles
  titleLarge,      // section and panel titles
  titleMedium,     // list titles
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,  // captions
  labelSmall,
  button,  // labels of filled, outlined and text buttons
};

// Breakpoints and widths shared by the page parts.
namespace AppSpace {
inline constexpr int wideLayout = 900;    // side navigation and wide page bodies from here on
inline constexpr int besideLayout = 560;  // header action and selection bar buttons beside
inline constexpr int wideContent = 1120;
inline constexpr int narrowContent = 640;
// The page body's limit for a window of the given width.
inline int contentMaxWidth(int windowWidth) {
  return windowWidth >= wideLayout ? wideContent : narrowContent;
}
}  // namespace AppSpace

class AppTheme {
public:
  // Roboto from the system's fonts, with sans-serif faces behind it.
  static QStringList fontFamilies();
  static QFont font(TextStyle style);
  static QPalette palette();
  // Colours, borders, paddings and radii of the controls; fonts are set per widget.
  static QString styleSheet();
  // Palette, base font and style sheet on the application's root widget.
  static void apply(QWidget& root);
  static QString cssColor(const QColor& color);
};

}  // namespace ondrel
