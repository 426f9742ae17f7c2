#pragma once

#include <QtWidgets/QWidget>

#include <vector>

#include "app/core/state/app_scope.h"
#include "logic/common/desktop_location.h"

namespace ondrel {

class ListEntry;

// The Settings page as the desktop draws it: the granted folders, privacy, the version.
class SettingsPage final : public QWidget {
  Q_OBJECT

public:
  explicit SettingsPage(AppScope& scope, QWidget* parent = nullptr);

  // "Choose a folder to get started." or "n connected location(s)".
  static QString savedAccessSubtitle(const std::vector<DesktopLocation>& locations);

private:
  void refreshFolders();
  void openSavedAccess();
  void openPrivacy();

  AppScope& scope_;
  ListEntry* savedAccess_;
};

}  // namespace ondrel
