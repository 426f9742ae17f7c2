#pragma once

#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidget>

#include <chrono>

namespace ondrel {

// A modal sheet from the bottom edge over the whole window: the title, the content and a
// full-width "Got it" button that closes it. Scrolls when the content is taller than the window.
class InformationSheet final : public QWidget {
  Q_OBJECT

public:
  InformationSheet(QWidget* window, QWidget* content, const QString& title);

  void close();

Q_SIGNALS:
  // Once, when the sheet has closed.
  void closed();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void place();

  QWidget* panel_;
  bool closing_ = false;
};

// Opens the sheet over anchor's window; `co_await qCoro(sheet, &InformationSheet::closed)`
// (or a connection to closed) learns when it has closed.
InformationSheet* showInformationSheet(QWidget* anchor, QWidget* content, const QString& title);

// A short message at the bottom of anchor's window, gone after the duration.
QWidget* showTransientMessage(QWidget* anchor, const QString& text,
                              std::chrono::milliseconds duration = std::chrono::milliseconds(4000));

// The page stack of the application: the shell at the bottom, pages pushed over it cover it
// whole (navigation included); closing one returns to what was under it.
class Navigator final : public QStackedWidget {
  Q_OBJECT

public:
  explicit Navigator(QWidget* parent = nullptr);

  // Pushes page; with a title it gets a title bar with a back button and, when given, the
  // action at its right end.
  void push(QWidget* page, const QString& title = {}, QWidget* action = nullptr);
  // Closes the top page (never the bottom one).
  void pop();
  int depth() const { return count(); }

  // The navigator that holds widget, if any.
  static Navigator* of(const QWidget* widget);
};

}  // namespace ondrel
