#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "app/core/state/app_scope.h"

namespace ondrel {

class DesktopLibraryOverview;
class ListEntry;

// The second page: what can be reviewed, and the way to the system's own cleanup tools.
class CleanupPage final : public QWidget {
  Q_OBJECT

public:
  CleanupPage(AppScope& scope, std::function<void()> onOpenBuildCaches, QWidget* parent = nullptr);

  ListEntry* buildCachesRow() const { return buildCaches_; }
  ListEntry* otherToolsRow() const { return otherTools_; }
  DesktopLibraryOverview* libraryOverview() const { return library_; }

private:
  void openOtherTools();

  AppScope& scope_;
  std::function<void()> onOpenBuildCaches_;
  DesktopLibraryOverview* library_;
  ListEntry* buildCaches_;
  ListEntry* otherTools_;
};

}  // namespace ondrel
