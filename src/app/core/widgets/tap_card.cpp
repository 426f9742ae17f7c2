/*
 * Turns a frame into a single press target and draws it as a card that reacts to hover, focus and
 * being disabled. TapTarget turns mouse and key input into tapped and calls stateChanged after
 * each change of those states. TapCard answers by rebuilding its style from the current state, and
 * EntryCard adds only the content.
 */
#include "app/core/widgets/tap_card.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/page_parts.h"

namespace ondrel {

TapTarget::TapTarget(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void TapTarget::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Releasing outside the frame does not count, so a press can be called off by dragging away.
  if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped();
  }
}

void TapTarget::keyPressEvent(QKeyEvent* event) {
  if (isEnabled() &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    Q_EMIT tapped();
    // The key is used up here; other keys go to the base class, which can let them pass on to the
    // parent.
    return;
  }
  QFrame::keyPressEvent(event);
}

void TapTarget::enterEvent(QEnterEvent* event) {
  // Must be set before stateChanged, which picks the colours from it.
  hovered_ = true;
  stateChanged();
  QFrame::enterEvent(event);
}

void TapTarget::leaveEvent(QEvent* event) {
  hovered_ = false;
  stateChanged();
  QFrame::leaveEvent(event);
}

void TapTarget::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  stateChanged();
}

void TapTarget::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  stateChanged();
}

void TapTarget::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    stateChanged();
  }
}

TapCard::TapCard(QWidget* parent) : TapTarget(parent) {
  setProperty("card", true);
  setAttribute(Qt::WA_StyledBackground);
  // No state has changed yet, so the first look is applied by hand. During construction this call
  // reaches TapCard's own version, not one in a derived class.
  stateChanged();
}

void TapCard::stateChanged() {
  const bool live = isEnabled();
  const QColor border = live && hasFocus() ? AppColors::primary : AppColors::outlineVariant;
  const QColor fill = live && hovered() ? QColor(0x1D, 0x20, 0x27) : AppColors::surface;
  // A style sheet also reaches child widgets, and QLabel is a QFrame too; matching on the card
  // property keeps the border and fill off the labels inside.
  setStyleSheet(QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px; }")
                    .arg(AppTheme::cssColor(fill), AppTheme::cssColor(border)));
  // Passing null removes and deletes the installed effect. While disabled, an existing one is
  // kept, so repeated state changes do not create more.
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
  layOutEntryRow(this, icon, title_, subtitle_, /*chevron=*/true, QMargins(20, 18, 16, 18));
}

}  // namespace ondrel
