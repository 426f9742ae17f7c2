#pragma once

#include <QtWidgets/QWidget>

#include <vector>

#include "core/state/app_scope.h"
#include "features/desktop/desktop_location.h"

namespace ondrel {

class ListEntry;

// The Settings page as the desktop draws it: the granted folders, privacy, the version.
class DesktopSettingsScreen final : public QWidget {
  Q_OBJECT

public:
  explicit DesktopSettingsScreen(AppScope& scope, QWidget* parent = nullptr);

  // "Choose a folder to get started." or "n connected location(s)".
  static QString savedAccessSubtitle(const std::vector<DesktopLocation>& locations);

private:
  void refreshFolders();
  void openSavedAccess();
  void openPrivacy();

  AppScope& scope_;
  ListEntry* savedAccess_;
};

// The fourth page of the shell.
class SettingsScreen final : public QWidget {
  Q_OBJECT

public:
  explicit SettingsScreen(AppScope& scope, QWidget* parent = nullptr);
};

}  // namespace ondrel
