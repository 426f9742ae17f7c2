#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <vector>

#include "app/core/widgets/app_icon.h"

namespace ondrel {

struct NavigationDestination {
  QString label;
  AppIconId icon;
  AppIconId selectedIcon;
};

class NavigationRow;

// The side navigation of wide windows: 224 wide, the product name at the top, one rounded row
// per destination. The column is "desktop-sidebar", row i is "desktop-nav-i".
class DesktopNavigation final : public QFrame {
  Q_OBJECT

public:
  static constexpr int kWidth = 224;

  DesktopNavigation(std::vector<NavigationDestination> destinations, int selectedIndex, QWidget* parent = nullptr);
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }

Q_SIGNALS:
  void destinationSelected(int index);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<NavigationRow*> rows_;
  int selected_;
};

// The bottom bar of narrow windows: 72 high, the same destinations side by side.
class BottomNavigation final : public QFrame {
  Q_OBJECT

public:
  static constexpr int kHeight = 72;

  BottomNavigation(std::vector<NavigationDestination> destinations, int selectedIndex, QWidget* parent = nullptr);
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }

Q_SIGNALS:
  void destinationSelected(int index);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QRect itemRect(int index) const;

  std::vector<NavigationDestination> destinations_;
  int selected_;
};

// One row of the side navigation (exposed for the shell's tests through its object name).
class NavigationRow final : public QWidget {
  Q_OBJECT

public:
  NavigationRow(const NavigationDestination& destination, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return selected_; }

Q_SIGNALS:
  void tapped();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  NavigationDestination destination_;
  AppIcon* icon_;
  QLabel* label_;
  QWidget* dot_;
  bool selected_ = false;
  double tint_ = 0;  // 0..1 of the selected background, animated
  QVariantAnimation tintAnimation_;
};

}  // namespace ondrel
