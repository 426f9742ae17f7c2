#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/state/app_scope.h"
#include "app/core/state/provider.h"
#include "logic/backend/desktop_backend.h"

namespace ondrel {

// Asks the person for a folder, on the UI thread and without blocking it: choose() returns at
// once and done runs later, exactly once, with the folder or with nothing (cancelled, or the
// window went away).
class FolderChooser {
public:
  using Done = std::function<void(std::optional<QString> folder)>;
  virtual ~FolderChooser() = default;
  virtual void choose(const QString& initialFolder, Done done) = 0;
};

// The system's folder dialog ("Use this folder"), opened at the given folder over the active
// window. Where the desktop offers its own dialog (a portal), Qt uses that one.
class DialogFolderChooser final : public FolderChooser {
public:
  void choose(const QString& initialFolder, Done done) override;
};

// Who asks for a folder; tests put a chooser of their own in place.
extern const ProviderKey<Provider<std::shared_ptr<FolderChooser>>> folderChooserProvider;

// The backend's picker (called on the backend's executor) in front of a chooser on the UI
// thread. The executor waits for the answer; the UI thread never waits for the executor. close()
// answers every open question with nothing and every later one at once, so that a backend
// being destroyed (which joins its executor) never waits for a dialog.
class UiFolderPicker final {
public:
  explicit UiFolderPicker(std::shared_ptr<FolderChooser> chooser);
  ~UiFolderPicker();
  UiFolderPicker(const UiFolderPicker&) = delete;
  UiFolderPicker& operator=(const UiFolderPicker&) = delete;

  DesktopBackend::PickFolder pickFolder();
  void close();

  struct Shared;

private:
  std::shared_ptr<FolderChooser> chooser_;
  QObject* uiThread_;  // where the questions are posted to; lives on the UI thread
  std::shared_ptr<Shared> shared_;
};

}  // namespace ondrel
