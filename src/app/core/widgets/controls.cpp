/*
 * Creates labels, buttons and dividers with the theme's fonts and icons. Their look is selected
 * through the dynamic properties "variant", "tone" and "divider", which style sheet rules can
 * match, so renaming a value here means changing such rules too. Widgets made without a parent
 * belong to the caller until a layout or parent takes them.
 */
#include "app/core/widgets/controls.h"

namespace ondrel {
namespace {

QPushButton* button(const QString& text, const char* variant, std::optional<AppIconId> icon, const QColor& iconColor,
                    QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setProperty("variant", variant);
  QFont font = AppTheme::font(TextStyle::button);
  // qstrcmp compares the characters; == on the two pointers would not be reliable.
  font.setWeight(qstrcmp(variant, "filled") == 0 ? QFont::DemiBold : QFont::Medium);
  b->setFont(font);
  b->setCursor(Qt::PointingHandCursor);
  if (icon) {
    // The colour is drawn into the pixmap, so a style sheet that later changes the text colour
    // leaves the icon as it is.
    b->setIcon(AppIcon::icon(*icon, 18, iconColor));
    b->setIconSize(QSize(18, 18));
  }
  return b;
}

}  // namespace

QLabel* makeLabel(const QString& text, TextStyle style, TextTone tone, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(AppTheme::font(style));
  label->setWordWrap(true);
  // Markup in the text is shown literally instead of being interpreted.
  label->setTextFormat(Qt::PlainText);
  if (tone == TextTone::muted) {
    label->setProperty("tone", "muted");
  } else if (tone == TextTone::primary) {
    label->setProperty("tone", "primary");
  }
  return label;
}

QPushButton* filledButton(const QString& text, std::optional<AppIconId> icon, QWidget* parent) {
  return button(text, "filled", icon, AppColors::onPrimary, parent);
}

QPushButton* outlinedButton(const QString& text, std::optional<AppIconId> icon, QWidget* parent) {
  return button(text, "outlined", icon, AppColors::icon, parent);
}

QPushButton* textButton(const QString& text, std::optional<AppIconId> icon, QWidget* parent) {
  return button(text, "text", icon, AppColors::icon, parent);
}

QPushButton* iconButton(AppIconId icon, const QString& tooltip, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setProperty("variant", "icon");
  b->setIcon(AppIcon::icon(icon, 19, AppColors::icon));
  b->setIconSize(QSize(19, 19));
  b->setToolTip(tooltip);
  // The button has no text, so the tooltip also serves as its name for assistive tools.
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(36, 36);
  return b;
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  line->setFixedHeight(1);
  return line;
}

}  // namespace ondrel
