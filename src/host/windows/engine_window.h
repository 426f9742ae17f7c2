#pragma once

#include <memory>

#include "host/host_platform.h"
#include "host/native_services.h"
#include "host/windows/ui_engine.h"
#include "host/windows/win32_window.h"

namespace ondrel::host {

// The host's one window: the engine's view as its child content, the native services on the
// engine's messenger, shown once the engine has rendered its first frame.
class EngineWindow final : public Win32Window {
public:
  EngineWindow(UiEngine& engine, HostPlatform& platform, FolderPickerRegistration registerFolderPicker,
               EngineProject project);
  ~EngineWindow() override;

protected:
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool onCreated() override;
  void onDestroyed() override;

private:
  UiEngine& engine_;
  HostPlatform& platform_;
  FolderPickerRegistration registerFolderPicker_;
  EngineProject project_;
  std::unique_ptr<EngineViewController> controller_;
  std::unique_ptr<NativeServices> services_;
};

}  // namespace ondrel::host
