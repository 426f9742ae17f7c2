#pragma once

#include <QtWidgets/QWidget>

#include "app/core/state/app_scope.h"

namespace ondrel {

struct BuildCachesPageOptions {
  bool openLocations = false;
  int scanRequest = 0;
  bool active = false;
};

// The Build caches page. For now only its frame: the page's title.
class BuildCachesPage final : public QWidget {
  Q_OBJECT

public:
  BuildCachesPage(AppScope& scope, BuildCachesPageOptions options, QWidget* parent = nullptr);

  // The shell raises the request by one for each scan it asks for; a request greater than the
  // last one served starts a scan.
  void setScanRequest(int request);
  // True only while the page is the visible page of the shell.
  void setActive(bool active);

  int scanRequest() const { return options_.scanRequest; }
  bool active() const { return options_.active; }
  bool openLocations() const { return options_.openLocations; }

private:
  AppScope& scope_;
  BuildCachesPageOptions options_;
};

}  // namespace ondrel
