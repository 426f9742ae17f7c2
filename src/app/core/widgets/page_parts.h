#pragma once

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <optional>

#include "app/core/widgets/app_icon.h"
#include "app/core/widgets/tap_card.h"

namespace ondrel {

// The scrolling page body: children in a column stretched to the width, padded 24 left, top
// and right and 32 at the bottom, centred and limited to a maximum width (by default 1120 in
// windows at least 900 wide, else 640).
class PageContent final : public QScrollArea {
  Q_OBJECT

public:
  explicit PageContent(std::optional<int> maxWidth = std::nullopt, QWidget* parent = nullptr);

  void addWidget(QWidget* child, int stretch = 0);
  void addSpacing(int space);
  QVBoxLayout* column() const { return column_; }
  // The limit in force for the current window.
  int contentLimit() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void updateLimit();

  std::optional<int> maxWidth_;
  QWidget* body_;
  QVBoxLayout* column_;
  QObject* watchedWindow_ = nullptr;
};

// Page title (headline large), an optional muted subtitle 7 below it, and an optional action:
// beside the title block (20 away) when the header is at least 560 wide, else under it (16 away).
class ProductHeader final : public QWidget {
  Q_OBJECT

public:
  ProductHeader(const QString& title, const QString& subtitle = {}, QWidget* action = nullptr,
                QWidget* parent = nullptr);
  bool actionBeside() const { return beside_; }
  QLabel* titleLabel() const { return title_; }
  // An empty subtitle hides its line.
  void setSubtitle(const QString& subtitle);
  QString subtitle() const { return subtitle_->text(); }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void arrange(int width);

  QLabel* title_;
  QLabel* subtitle_;
  QWidget* action_;
  QBoxLayout* layout_;
  bool beside_ = true;
};

// A card (surface colour, 1-pixel border, radius 14) holding its content with the padding.
class ProductPanel final : public QFrame {
  Q_OBJECT

public:
  explicit ProductPanel(int padding = 20, QWidget* parent = nullptr);
  QVBoxLayout* content() const { return content_; }
  void addWidget(QWidget* child) { content_->addWidget(child); }

private:
  QVBoxLayout* content_;
};

// A section title (title large) filling the row, with an optional button at its right.
class SectionTitle final : public QWidget {
  Q_OBJECT

public:
  explicit SectionTitle(const QString& title, QPushButton* button = nullptr, QWidget* parent = nullptr);
};

// The empty state: icon at 28, the title, the muted message and an optional button.
class EmptyPanel final : public QWidget {
  Q_OBJECT

public:
  EmptyPanel(AppIconId icon, const QString& title, const QString& message, QPushButton* button = nullptr,
             QWidget* parent = nullptr);
};

// A list row: leading icon, title (title medium), muted subtitle (body small), an optional
// trailing chevron; the whole row is a tap target while enabled.
class ListEntry : public TapTarget {
  Q_OBJECT

public:
  ListEntry(AppIconId icon, const QString& title, const QString& subtitle = {}, bool chevron = true,
            QWidget* parent = nullptr);
  void setSubtitle(const QString& subtitle);
  QString subtitle() const;
  QLabel* titleLabel() const { return title_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QLabel* title_;
  QLabel* subtitle_;
};

// The content of a list entry in host: the icon, title over subtitle, and the chevron.
void layOutEntryRow(QWidget* host, AppIconId icon, QLabel* title, QLabel* subtitle, bool chevron,
                    const QMargins& margins);

// The bottom bar of a selection: the summary and the buttons "Deselect all" and the review
// label; the buttons sit beside the summary from 560 wide on, else 12 below it.
class ProductSelectionBar final : public QFrame {
  Q_OBJECT

public:
  ProductSelectionBar(const QString& summary, const QString& reviewLabel, QWidget* parent = nullptr);
  void setSummary(const QString& summary);
  QString summary() const;
  // "Deselect all" and the review button together.
  void setActionsEnabled(bool enabled);
  QPushButton* deselectButton() const { return deselect_; }
  QPushButton* reviewButton() const { return review_; }
  bool buttonsBeside() const { return beside_; }

Q_SIGNALS:
  void deselectRequested();
  void reviewRequested();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void arrange(int width);

  QWidget* limited_;
  QLabel* summary_;
  QPushButton* deselect_;
  QPushButton* review_;
  QBoxLayout* row_;
  bool beside_ = true;
};

}  // namespace ondrel
