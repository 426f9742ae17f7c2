/*
 * Offers the library controller's folders and busy flag as a small value of their own, set at
 * creation and again at each change the controller reports.
 */
#include "app/pages/settings/folder_access.h"

#include "app/core/controllers/desktop_providers.h"

namespace ondrel {
namespace {

FolderAccess accessOf(const DesktopLibraryState& state) {
  return FolderAccess{state.locations, state.busy};
}

}  // namespace

const ProviderKey<Provider<FolderAccess>> libraryFolderAccessProvider{
    "libraryFolderAccessProvider", [](AppScope& scope) {
      DesktopLibraryController& controller = scope.get(desktopLibraryControllerProvider);
      auto access = Provider<FolderAccess>::withValue(accessOf(controller.read()));
      Provider<FolderAccess>* node = access.get();
      // Set before load() is called, so that the folders it brings reach the node.
      controller.watch(node, [node, &controller] { node->set(accessOf(controller.read())); });
      (void)controller.load();
      return access;
    }};

}  // namespace ondrel
