#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "app/core/state/app_scope.h"

namespace ondrel {

// The Cleanup page: for now its header.
class CleanupPage final : public QWidget {
  Q_OBJECT

public:
  CleanupPage(AppScope& scope, std::function<void()> onOpenBuildCaches, QWidget* parent = nullptr);

private:
  std::function<void()> onOpenBuildCaches_;
};

}  // namespace ondrel
