#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/state/app_scope.h"

class QPushButton;

namespace ondrel {

// The Applications page: apps are reviewed and uninstalled in the system's own settings, which
// its one button opens. Nothing is walked for it.
class ApplicationsPage final : public QWidget {
  Q_OBJECT

public:
  static QString text();
  // Shown when the settings could not be opened.
  static QString fallbackNotice();

  explicit ApplicationsPage(AppScope& scope, QWidget* parent = nullptr);

  QPushButton* openButton() const { return open_; }
  QCoro::Task<> openInstalledApps();

private:
  AppScope& scope_;
  QPushButton* open_;
};

}  // namespace ondrel
