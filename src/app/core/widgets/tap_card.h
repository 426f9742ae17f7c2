#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <optional>

#include "app/core/widgets/app_icon.h"

class QBoxLayout;

namespace ondrel {

// A card that reacts as a whole: a click, Enter or Space emit tapped() while it is enabled. It
// takes the keyboard focus in Tab order and shows it with a primary border.
class TapCard : public QFrame {
  Q_OBJECT

public:
  explicit TapCard(QWidget* parent = nullptr);

Q_SIGNALS:
  void tapped();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void restyle();
  bool hovered_ = false;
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
