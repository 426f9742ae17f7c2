#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/messenger.h"

namespace ondrel::host {

// What the engine is started with. The paths are relative; the engine resolves them.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring modulePath;
  std::string entryPoint;  // empty: the module's default entry point
  std::vector<std::string> entryArguments;
};

// The project beside the executable: "data\<assets>", "data\icudtl.dat", "data\app.so".
EngineProject makeEngineProject(const std::wstring& assetsFolderName, std::vector<std::string> entryArguments);

// One running engine with its view, as the host window drives it. Destroying it destroys the
// view and the engine.
class EngineViewController {
public:
  virtual ~EngineViewController() = default;

  // False when the engine itself could not be created.
  virtual bool hasEngine() const = 0;
  // The channels of the wire run over this.
  virtual channel::BinaryMessenger& messenger() = 0;
  // The view's window, to become the child content of the top-level window; null when the
  // view could not be created.
  virtual HWND viewWindow() const = 0;
  virtual void* pluginRegistrar(const std::string& name) = 0;
  // Runs once, after the next frame has been rendered.
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
  // A message of the top-level window; a value when the engine handled it.
  virtual std::optional<LRESULT> handleTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam,
                                                             LPARAM lparam) = 0;
  virtual void reloadSystemFonts() = 0;
};

// The UI engine's desktop embedding library, as the host uses it.
class UiEngine {
public:
  virtual ~UiEngine() = default;

  // After the host attached a new console to the process.
  virtual void resynchronizeOutputStreams() = 0;
  virtual UINT monitorDpi(HMONITOR monitor) = 0;
  // Creates the engine from the project (which starts the application module with the entry
  // arguments), then a view controller of the given size for it. Null, or a controller
  // without engine or view, when that fails. One call: the host does nothing in between.
  virtual std::unique_ptr<EngineViewController> createViewController(const EngineProject& project, int width,
                                                                     int height) = 0;
};

// The folder picker component's one registration, given the engine's plugin registrar.
using FolderPickerRegistration = std::function<void(void* registrar)>;
inline constexpr const char* kFolderPickerRegistrarName = "FolderPicker";

}  // namespace ondrel::host
