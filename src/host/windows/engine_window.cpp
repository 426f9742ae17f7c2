#include "host/windows/engine_window.h"

namespace ondrel::host {

EngineWindow::EngineWindow(UiEngine& engine, HostPlatform& platform, FolderPickerRegistration registerFolderPicker,
                           EngineProject project)
    : Win32Window([&engine](HMONITOR monitor) { return engine.monitorDpi(monitor); }),
      engine_(engine),
      platform_(platform),
      registerFolderPicker_(std::move(registerFolderPicker)),
      project_(std::move(project)) {}

// The base destructor would only reach the base's onDestroyed: the services must go here.
EngineWindow::~EngineWindow() {
  destroy();
}

bool EngineWindow::onCreated() {
  if (!Win32Window::onCreated()) {
    return false;
  }
  const RECT frame = clientArea();
  // The services run on the old engine's messenger: they go before it does.
  services_.reset();
  controller_ = engine_.createViewController(project_, frame.right - frame.left, frame.bottom - frame.top);
  if (!controller_ || !controller_->hasEngine() || controller_->viewWindow() == nullptr) {
    return false;
  }
  if (registerFolderPicker_) {
    registerFolderPicker_(controller_->pluginRegistrar(kFolderPickerRegistrarName));
  }
  HWND window = windowHandle();
  services_ = std::make_unique<NativeServices>(controller_->messenger(), platform_, nullptr, [window] {
    PostMessageW(window, NativeServices::kRemovalFinishedMessage, 0, 0);
  });
  setChildContent(controller_->viewWindow());
  controller_->setNextFrameCallback([window] { ShowWindow(window, SW_SHOWNORMAL); });
  controller_->forceRedraw();
  return true;
}

void EngineWindow::onDestroyed() {
  // A running removal is waited for here, before the engine it reports to goes away.
  services_.reset();
  controller_.reset();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (services_ && services_->handleWindowMessage(message)) {
    return 0;
  }
  if (controller_) {
    if (auto result = controller_->handleTopLevelWindowMessage(window, message, wparam, lparam)) {
      return *result;
    }
  }
  if (message == WM_FONTCHANGE && controller_) {
    controller_->reloadSystemFonts();
  }
  return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace ondrel::host
