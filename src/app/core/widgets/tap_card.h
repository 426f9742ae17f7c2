#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <optional>

#include "app/core/widgets/app_icon.h"

class QBoxLayout;

namespace ondrel {

// Something that reacts as a whole: a click, Enter or Space emit tapped() while it is enabled.
// It takes the keyboard focus in Tab order; how it shows hover and focus is up to each kind.
class TapTarget : public QFrame {
  Q_OBJECT

public:
  explicit TapTarget(QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }

Q_SIGNALS:
  void tapped();

protected:
  // Hover, focus or the enabled state changed.
  virtual void stateChanged() { update(); }

  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  bool hovered_ = false;
};

// A card (surface, border, radius 14) that is one tap target; keyboard focus shows as a primary
// border, and the content fades while it is disabled.
class TapCard : public TapTarget {
  Q_OBJECT

public:
  explicit TapCard(QWidget* parent = nullptr);

protected:
  void stateChanged() override;
};

// A tap card with a leading icon, the title, the muted subtitle and a trailing chevron.
class EntryCard final : public TapCard {
  Q_OBJECT

public:
  EntryCard(AppIconId icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const { return title_->text(); }
  QString subtitle() const { return subtitle_->text(); }

private:
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace ondrel
