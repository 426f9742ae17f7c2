/*
 * Passes the library operations on to the shared desktop backend, mostly one call for one call.
 * load() does more: inside the backend's run() it refreshes the locations, picks the scan to show
 * and strips the entries that are no longer authorized. The two ways of removing a file differ
 * only in the last flag given to the backend.
 */
#include "logic/backend/library_gateway.h"

#include <unordered_set>
#include <utility>

#include "logic/backend/desktop_backend.h"

namespace ondrel {

LibraryGateway::LibraryGateway(std::shared_ptr<DesktopBackend> backend) : backend_(std::move(backend)) {}

channel::TaskRunner& LibraryGateway::executor() {
  return backend_->executor();
}

ScanActivityFeed& LibraryGateway::activities() {
  return backend_->activities();
}

DesktopLibrarySetup LibraryGateway::load(std::optional<DesktopLibraryScan> scan) {
  return backend_->run([this, &scan] {
    backend_->refreshLocations();
    // A scan handed in by the caller takes precedence; the backend's own is used only without one.
    // The parameter is moved from here and must not be read afterwards.
    std::optional<DesktopLibraryScan> current = scan ? std::move(scan) : backend_->library();
    if (current) {
      // Refused paths are gathered first and dropped in one go, so the scan is not replaced while
      // its entries are being walked. With five entries of which two are refused, the result is
      // the scan without those two; with none refused, it is kept as it is.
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

void LibraryGateway::save(const DesktopLibraryScan& scan) {
  backend_->saveLibrary(scan);
}

DesktopLibraryScan LibraryGateway::scan(const std::string& label) {
  return backend_->scan(label);
}

bool LibraryGateway::grant(const std::string& kind, bool additional) {
  // Callers learn only whether a location was granted; the location itself shows up in the setup
  // of a later load().
  return backend_->grant(kind, additional).has_value();
}

void LibraryGateway::begin() {
  backend_->clearCancel();
}

void LibraryGateway::cancel() {
  backend_->cancel();
}

std::string LibraryGateway::hash(const DesktopFileEntry& entry) {
  return backend_->hash(entry);
}

std::vector<HashOutcome> LibraryGateway::hashGroup(std::span<const DesktopFileEntry* const> entries,
                                                   const HashAnswered& answered) {
  return backend_->hashGroup(entries, answered);
}

void LibraryGateway::saveHashCache() {
  backend_->saveHashCache();
}

void LibraryGateway::trash(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) {
  backend_->removeFile(entry, keeper, false);
}

void LibraryGateway::deletePermanently(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) {
  backend_->removeFile(entry, keeper, true);
}

bool LibraryGateway::reveal(const DesktopFileEntry& entry) {
  return backend_->revealFile(entry);
}

}  // namespace ondrel
