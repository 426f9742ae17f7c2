#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/messenger.h"
#include "host/windows/ui_engine.h"
#include "host/windows/win32_task_runner.h"

namespace ondrel::host::testing {

// What happened, in order, across the host and the stand-in engine.
class EventLog {
public:
  void add(std::string event);
  std::vector<std::string> events() const;
  // Position of the first event equal to name, or -1.
  int indexOf(const std::string& name) const;

private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

struct StandInOptions {
  UINT dpi = 96;
  bool noEngine = false;
  bool noView = false;
  // Closes the top-level window once the first frame has been shown (for the host program).
  bool closeAfterFirstFrame = false;
};

// A plain child window in place of the engine's view: it "renders" a frame when asked to
// redraw, from its own message, and reports that frame once.
class StandInViewController final : public EngineViewController {
public:
  StandInViewController(const StandInOptions& options, EventLog& log);
  ~StandInViewController() override;

  bool hasEngine() const override { return !options_.noEngine; }
  channel::BinaryMessenger& messenger() override { return logging_; }
  HWND viewWindow() const override { return view_; }
  void* pluginRegistrar(const std::string& name) override;
  void setNextFrameCallback(std::function<void()> callback) override;
  void forceRedraw() override;
  std::optional<LRESULT> handleTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  void reloadSystemFonts() override;

  // Every top-level message the host offered, in order (window thread only).
  const std::vector<UINT>& offeredMessages() const { return offered_; }

private:
  // Notes when the host installs or removes a channel handler.
  class LoggingMessenger final : public channel::BinaryMessenger {
  public:
    LoggingMessenger(channel::BinaryMessenger& inner, EventLog& log) : inner_(inner), log_(log) {}
    void send(const std::string& channel, channel::Bytes message, channel::BinaryReply reply) override {
      inner_.send(channel, std::move(message), std::move(reply));
    }
    void setHandler(const std::string& channel, channel::BinaryHandler handler) override {
      log_.add((handler ? "handler set " : "handler removed ") + channel);
      inner_.setHandler(channel, std::move(handler));
    }
    bool onHandlerThread() const override { return inner_.onHandlerThread(); }

  private:
    channel::BinaryMessenger& inner_;
    EventLog& log_;
  };

  static LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void renderFrame();

  StandInOptions options_;
  EventLog& log_;
  Win32TaskRunner runner_;
  channel::Messenger messenger_{runner_};
  LoggingMessenger logging_{messenger_, log_};
  HWND view_ = nullptr;
  std::function<void()> nextFrame_;
  std::vector<UINT> offered_;
};

class StandInEngine final : public UiEngine {
public:
  StandInEngine(StandInOptions options, EventLog& log) : options_(options), log_(log) {}

  void resynchronizeOutputStreams() override { log_.add("output streams"); }
  UINT monitorDpi(HMONITOR) override { return options_.dpi; }
  std::unique_ptr<EngineViewController> createViewController(const EngineProject& project, int width,
                                                             int height) override;

  // The project of the last start, and its controller while it lives.
  const EngineProject& project() const { return project_; }
  StandInViewController* controller() const { return controller_; }

private:
  StandInOptions options_;
  EventLog& log_;
  EngineProject project_;
  StandInViewController* controller_ = nullptr;
};

}  // namespace ondrel::host::testing
