#pragma once

#include <QtCore/QLibrary>
#include <QtCore/QString>

#include "channel/module_entry.h"

namespace ondrel::host {

// Loads the application module from the "data" folder next to the host executable (never
// from the current folder) and resolves its entry point. The library is never unloaded: the
// module's widgets and code must outlive every use, so the process exit releases it.
class ModuleLoader {
public:
  // Empty on success; otherwise the message the host prints before exiting with code 1.
  QString load(const QString& executableDir);
  OndrelModuleEntryFunction entry() const { return entry_; }
  QString modulePath() const { return library_.fileName(); }

private:
  QLibrary library_;
  OndrelModuleEntryFunction entry_ = nullptr;
};

}  // namespace ondrel::host
