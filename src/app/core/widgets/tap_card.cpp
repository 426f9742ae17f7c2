#include "app/core/widgets/tap_card.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {

TapCard::TapCard(QWidget* parent) : QFrame(parent) {
  setProperty("card", true);
  setAttribute(Qt::WA_StyledBackground);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  restyle();
}

void TapCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped();
  }
}

void TapCard::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    Q_EMIT tapped();
    return;
  }
  QFrame::keyPressEvent(event);
}

void TapCard::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  restyle();
  QFrame::enterEvent(event);
}

void TapCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  restyle();
  QFrame::leaveEvent(event);
}

void TapCard::focusInEvent(QFocusEvent* event) {
  restyle();
  QFrame::focusInEvent(event);
}

void TapCard::focusOutEvent(QFocusEvent* event) {
  restyle();
  QFrame::focusOutEvent(event);
}

void TapCard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    restyle();
  }
  QFrame::changeEvent(event);
}

void TapCard::restyle() {
  const bool live = isEnabled();
  const QColor border = live && hasFocus() ? AppColors::primary : AppColors::outlineVariant;
  const QColor fill = live && hovered_ ? QColor(0x1D, 0x20, 0x27) : AppColors::surface;
  setStyleSheet(QStringLiteral("QFrame[card=\"true\"] { background: %1; "
                               "border: 1px solid %2; border-radius: 14px; }")
                    .arg(AppTheme::cssColor(fill), AppTheme::cssColor(border)));
  setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A card that does not react looks it: its content fades while it is disabled.
  if (live) {
    setGraphicsEffect(nullptr);
  } else if (graphicsEffect() == nullptr) {
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.5);
    setGraphicsEffect(fade);
  }
}

EntryCard::EntryCard(AppIconId icon, const QString& title, const QString& subtitle, QWidget* parent)
    : TapCard(parent),
      title_(makeLabel(title, TextStyle::titleMedium)),
      subtitle_(makeLabel(subtitle, TextStyle::bodySmall, TextTone::muted)) {
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 18, 16, 18);
  row->setSpacing(16);
  row->addWidget(new AppIcon(icon, 22, AppColors::icon, this), 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(title_);
  text->addWidget(subtitle_);
  row->addLayout(text, 1);
  row->addWidget(new AppIcon(AppIconId::chevronRight, 20, AppColors::onSurfaceVariant, this), 0, Qt::AlignVCenter);
}

}  // namespace ondrel
