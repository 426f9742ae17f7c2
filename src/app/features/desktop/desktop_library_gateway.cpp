/*
 * Presents the desktop backend as the file library's gateway. Apart from load(), the methods pass
 * straight to the shared WindowsBackend and hold no state of their own, so gateways made over one
 * backend share its executor, activity feed and cancel state.
 */
#include "features/desktop/desktop_library_gateway.h"

#include <unordered_set>
#include <utility>

#include "features/desktop/windows_backend.h"

namespace ondrel {

WindowsLibraryGateway::WindowsLibraryGateway(std::shared_ptr<WindowsBackend> backend) : backend_(std::move(backend)) {}

channel::TaskRunner& WindowsLibraryGateway::executor() {
  return backend_->executor();
}

ScanActivityFeed& WindowsLibraryGateway::activities() {
  return backend_->activities();
}

DesktopLibrarySetup WindowsLibraryGateway::load(std::optional<DesktopLibraryScan> scan) {
  // A scan handed in wins over the one the backend holds. Entries the backend no longer authorizes
  // are dropped before the result leaves: of three entries with one refused, two come back. With
  // no scan at all, the setup carries the locations alone.
  return backend_->run([this, &scan] {
    backend_->refreshLocations();
    std::optional<DesktopLibraryScan> current = scan ? std::move(scan) : backend_->library();
    if (current) {
      std::unordered_set<std::string> refused;
      for (const DesktopFileEntry& entry : current->entries()) {
        if (!backend_->authorized(entry.root, entry.path)) {
          refused.insert(entry.path);
        }
      }
      if (!refused.empty()) {
        current = current->without(refused);
      }
    }
    return DesktopLibrarySetup{std::move(current), backend_->locations()};
  });
}

void WindowsLibraryGateway::save(const DesktopLibraryScan& scan) {
  backend_->saveLibrary(scan);
}

DesktopLibraryScan WindowsLibraryGateway::scan(const std::string& label) {
  return backend_->scan(label);
}

bool WindowsLibraryGateway::grant(const std::string& kind, bool additional) {
  return backend_->grant(kind, additional).has_value();
}

void WindowsLibraryGateway::begin() {
  // Belongs before a job: called in the middle of one, it would wipe out a cancel() meant for it.
  backend_->clearCancel();
}

void WindowsLibraryGateway::cancel() {
  backend_->cancel();
}

std::string WindowsLibraryGateway::hash(const DesktopFileEntry& entry) {
  return backend_->hash(entry);
}

std::vector<HashOutcome> WindowsLibraryGateway::hashGroup(const std::vector<DesktopFileEntry>& entries) {
  return backend_->hashGroup(entries);
}

void WindowsLibraryGateway::trash(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) {
  // The last argument is all that separates this from deletePermanently().
  backend_->removeFile(entry, keeper, false);
}

void WindowsLibraryGateway::deletePermanently(const DesktopFileEntry& entry,
                                              const std::optional<DesktopFileEntry>& keeper) {
  backend_->removeFile(entry, keeper, true);
}

bool WindowsLibraryGateway::reveal(const DesktopFileEntry& entry) {
  return backend_->revealFile(entry);
}

}  // namespace ondrel
