/*
 * Puts Qt behind the UiEngine interface: QtEngine hands out a view controller, and that controller
 * owns the task runner, messenger, module loader and root widget of one view. The host reaches the
 * module through the messenger and takes the native window from viewWindow, while hasEngine
 * answers from the entry function pointer alone.
 */
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "channel/messenger.h"
#include "host/qt/module_loader.h"
#include "host/qt/qt_task_runner.h"
#include "host/windows/ui_engine.h"

namespace ondrel::host {

// The application module's widgets as the engine's view: the module's root widget gets a
// native child window that the host window takes as its child content.
class QtViewController final : public EngineViewController {
public:
  QtViewController(const EngineProject& project, int width, int height);
  ~QtViewController() override;

  bool hasEngine() const override { return entry_ != nullptr; }
  channel::BinaryMessenger& messenger() override { return messenger_; }
  HWND viewWindow() const override { return view_; }
  // There is no registrar to give here, so the answer is null whatever the name.
  void* pluginRegistrar(const std::string&) override { return nullptr; }
  void setNextFrameCallback(std::function<void()> callback) override;
  void forceRedraw() override;
  std::optional<LRESULT> handleTopLevelWindowMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  void reloadSystemFonts() override;

private:
  QtTaskRunner uiThread_;
  // Holds on to uiThread_, so it must stay declared after it. Destruction runs in reverse order,
  // which also takes content_ down before loader_.
  channel::Messenger messenger_{uiThread_};
  ModuleLoader loader_;
  OndrelModuleEntryFunction entry_ = nullptr;
  std::vector<std::string> arguments_;
  std::unique_ptr<QWidget> content_;
  HWND view_ = nullptr;
  std::function<void()> nextFrame_;
};

class QtEngine final : public UiEngine {
public:
  void resynchronizeOutputStreams() override;
  UINT monitorDpi(HMONITOR monitor) override;
  std::unique_ptr<EngineViewController> createViewController(const EngineProject& project, int width,
                                                             int height) override;
};

}  // namespace ondrel::host
