/*
 * Carries out the build-cache operations on the shared desktop backend. Most calls pass straight
 * through; load() hands its whole body to the backend's run() and keeps only folders the backend
 * still authorizes. missing() does not ask the backend at all and looks at the file system itself.
 */
#include "logic/backend/folder_gateway.h"

#include <filesystem>
#include <system_error>

namespace ondrel {

std::set<std::string> FolderGateway::missing(const std::vector<GeneratedFolder>& folders) {
  std::set<std::string> paths;
  for (const GeneratedFolder& folder : folders) {
    // The item's own type: a link or a file in its place still counts as there.
    std::error_code error;
    // The error_code overload does not throw. A path that cannot be examined for another reason,
    // such as a refused permission, yields a different type and so is not reported as missing.
    if (std::filesystem::symlink_status(folder.path, error).type() == std::filesystem::file_type::not_found) {
      paths.insert(folder.path);
    }
  }
  return paths;
}

DesktopSetup FolderGateway::load() {
  return backend_.run([this] {
    // Refreshed first, so that the locations copied into the setup are the ones found now.
    backend_.refreshLocations();
    DesktopSetup setup;
    setup.locations = backend_.locations();
    for (GeneratedFolder& folder : backend_.folders()) {
      if (backend_.authorized(folder.root, folder.path)) {
        setup.folders.push_back(std::move(folder));
      }
    }
    setup.scannedAt = backend_.scannedAt();
    return setup;
  });
}

void FolderGateway::saveScan(const std::vector<GeneratedFolder>& folders, std::optional<DesktopTime> scannedAt) {
  backend_.saveFolders(folders, scannedAt);
}

std::optional<DesktopLocation> FolderGateway::grant(bool developer) {
  return developer ? backend_.grant(DesktopLocation::kDeveloper, false)
                   : backend_.grant(DesktopLocation::kProjects, true);
}

void FolderGateway::forget(const std::string& id) {
  backend_.forget(id);
}

void FolderGateway::trash(const GeneratedFolder& folder) {
  backend_.removeFolder(folder, false);
}

void FolderGateway::deletePermanently(const GeneratedFolder& folder) {
  backend_.removeFolder(folder, true);
}

}  // namespace ondrel
