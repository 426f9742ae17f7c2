#pragma once

#include "app/core/state/app_scope.h"
#include "logic/library/library_scan.h"

class QWidget;

namespace ondrel {

// Pushes the file library page for a category over the whole window (the Downloads review with
// downloadsOnly). The one place the overview cards and the "More cleanup" page go through.
void openLibraryPage(QWidget* from, AppScope& scope, DesktopLibraryCategory category, bool downloadsOnly = false);

}  // namespace ondrel
