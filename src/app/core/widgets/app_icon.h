#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

#include "app/core/theme/app_theme.h"

class QPainter;

namespace ondrel {

// Every icon identity the pages use. Alike pairs share one drawing.
enum class AppIconId {
  home,
  homeFilled,
  layers,
  tune,
  copy,
  apps,
  folder,
  folderOpen,
  document,
  history,
  computer,
  laptop,
  construction,
  search,
  searchOff,
  refresh,
  chevronLeft,
  chevronRight,
  close,
  check,
  checkCircle,
  information,
  lock,
  shield,
  shieldOutlined,
  deleteItem,
  download,
  undo,
  storage,
};

// The application's own line icons: thin strokes on a 24 x 24 grid, 1.65 wide, round ends and
// joins, never filled. No identity gives an empty square of the size.
class AppIcon final : public QWidget {
  Q_OBJECT

public:
  static constexpr int kDefaultSize = 20;

  explicit AppIcon(std::optional<AppIconId> identity, int size = kDefaultSize, QColor color = AppColors::icon,
                   QWidget* parent = nullptr);

  // Each redraws only when the value really changes.
  void setIdentity(std::optional<AppIconId> identity);
  void setColor(const QColor& color);
  void setLabel(const QString& label) { setAccessibleName(label); }

  std::optional<AppIconId> identity() const { return identity_; }
  QColor color() const { return color_; }
  int iconSize() const { return size_; }
  // How often the figure was drawn (for checking that unchanged icons are left alone).
  int drawCount() const { return drawCount_; }

  QSize sizeHint() const override { return {size_, size_}; }

  // Draws the figure of identity into rect (square) with the color.
  static void paint(QPainter& painter, const QRectF& rect, AppIconId identity, const QColor& color);
  // The figure as an icon for buttons and bars.
  static QIcon icon(AppIconId identity, int size, const QColor& color = AppColors::icon);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<AppIconId> identity_;
  int size_;
  QColor color_;
  QPixmap cache_;
  bool stale_ = true;
  int drawCount_ = 0;
};

}  // namespace ondrel
