/*
 * Wires the desktop backend, the library gateway over it and the library controller into one
 * chain. Asking for the controller reads the gateway, which in turn reads the backend, so they
 * share a single backend. The backend gets its folder questions answered by a picker that is tied
 * to its lifetime.
 */
#include "app/core/controllers/desktop_providers.h"

#include "app/core/controllers/folder_picker.h"

namespace ondrel {

const ProviderKey<Provider<std::shared_ptr<DesktopBackend>>> desktopBackendProvider{
    "desktopBackendProvider", [](AppScope& scope) {
      channel::BinaryMessenger* messenger = &scope.messenger();
      auto* chooser = &scope.get(folderChooserProvider);
      return std::make_unique<Provider<std::shared_ptr<DesktopBackend>>>([messenger, chooser] {
        auto picker = std::make_shared<UiFolderPicker>(chooser->read());
        // The picker lets go of a question still open before the backend joins its executor,
        // which may be the thread waiting for that answer.
        return std::shared_ptr<DesktopBackend>(new DesktopBackend(*messenger, picker->pickFolder()),
                                               [picker](DesktopBackend* backend) {
                                                 // The deleter's copy keeps the picker alive after
                                                 // the factory returns. Without it the picker's
                                                 // destructor would close the shared state at once,
                                                 // and every later question would come back with
                                                 // nothing.
                                                 picker->close();
                                                 delete backend;
                                               });
      });
    }};

const ProviderKey<Provider<std::shared_ptr<DesktopLibraryGateway>>> libraryGatewayProvider{
    "libraryGatewayProvider", [](AppScope& scope) {
      return Provider<std::shared_ptr<DesktopLibraryGateway>>::withValue(
          std::make_shared<LibraryGateway>(scope.read(desktopBackendProvider)));
    }};

const ProviderKey<DesktopLibraryController> desktopLibraryControllerProvider{
    "desktopLibraryControllerProvider", [](AppScope& scope) {
      return std::make_unique<DesktopLibraryController>(scope, scope.read(libraryGatewayProvider));
    }};

}  // namespace ondrel
