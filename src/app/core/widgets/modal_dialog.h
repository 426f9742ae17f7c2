#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include <vector>

namespace ondrel {

// A dialog over the whole window: a scrim, and a centred card (surface colour, radius 24) with
// the title, the scrollable text and the action buttons at the bottom right. It answers once
// with finished(index of the pressed action), or -1 when dismissed (Escape, a tap on the scrim,
// or the window going away). Tab stays inside the dialog while it is open.
class ModalDialog final : public QWidget {
  Q_OBJECT

public:
  enum class ActionKind { text, outlinedError, filled, filledError };
  struct Action {
    QString label;
    ActionKind kind;
  };

  ModalDialog(QWidget* window, const QString& title, const QString& text, const std::vector<Action>& actions);
  ~ModalDialog() override;

  // Ends the dialog with the answer (once; later calls do nothing).
  void finish(int answer);

  QString title() const { return title_; }
  QString text() const { return text_; }
  std::vector<QPushButton*> actions() const { return buttons_; }

Q_SIGNALS:
  void finished(int answer);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

private:
  void place();

  QString title_;
  QString text_;
  QWidget* panel_;
  QScrollArea* scroll_;
  QLabel* body_;
  std::vector<QPushButton*> buttons_;
  bool done_ = false;
};

}  // namespace ondrel
