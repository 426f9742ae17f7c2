#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <optional>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/app_icon.h"

namespace ondrel {

enum class TextTone { normal, muted, primary };

// A label in one style of the type scale. Long texts wrap.
QLabel* makeLabel(const QString& text, TextStyle style, TextTone tone = TextTone::normal, QWidget* parent = nullptr);

// The three button kinds of the theme and the icon button, with an optional leading icon.
QPushButton* filledButton(const QString& text, std::optional<AppIconId> icon = std::nullopt, QWidget* parent = nullptr);
QPushButton* outlinedButton(const QString& text, std::optional<AppIconId> icon = std::nullopt,
                            QWidget* parent = nullptr);
QPushButton* textButton(const QString& text, std::optional<AppIconId> icon = std::nullopt, QWidget* parent = nullptr);
QPushButton* iconButton(AppIconId icon, const QString& tooltip, QWidget* parent = nullptr);

// A 1-pixel divider in the outline variant colour.
QFrame* makeDivider(QWidget* parent = nullptr);

}  // namespace ondrel
