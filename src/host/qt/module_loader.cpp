/*
 * Loads the module in fixed steps: find the file, load it, compare its version, then resolve the
 * entry point. The first failing step returns its message, and entry() gives a usable function
 * only after load() has returned an empty string.
 */
#include "host/qt/module_loader.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace ondrel::host {

QString ModuleLoader::load(const QString& executableDir) {
  const QString path = QDir(executableDir).absoluteFilePath(QStringLiteral("data/app.so"));
  if (!QFileInfo(path).isFile()) {
    return QStringLiteral("The application module is missing: %1").arg(path);
  }
  library_.setFileName(path);
  if (!library_.load()) {
    return QStringLiteral("The application module could not be loaded: %1 (%2)").arg(path, library_.errorString());
  }
  auto version = reinterpret_cast<OndrelModuleVersionFunction>(library_.resolve(ONDREL_MODULE_VERSION_SYMBOL));
  if (version == nullptr) {
    return QStringLiteral("The application module has no version entry point: %1").arg(path);
  }
  // Checked before the entry point is resolved, so a module built for another interface version is
  // never handed a start structure it may read differently.
  if (int found = version(); found != ONDREL_MODULE_ABI_VERSION) {
    return QStringLiteral("The application module has version %1, this host needs %2: %3")
        .arg(found)
        .arg(ONDREL_MODULE_ABI_VERSION)
        .arg(path);
  }
  entry_ = reinterpret_cast<OndrelModuleEntryFunction>(library_.resolve(ONDREL_MODULE_ENTRY_SYMBOL));
  if (entry_ == nullptr) {
    return QStringLiteral("The application module has no entry point: %1").arg(path);
  }
  return {};
}

}  // namespace ondrel::host
