#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "channel/task_runner.h"

namespace ondrel::host {

// Runs posted tasks on the thread that created it, from that thread's message loop, through a
// message-only window. Create and destroy it on that thread; it must outlive every poster.
class Win32TaskRunner final : public channel::TaskRunner {
public:
  Win32TaskRunner();
  ~Win32TaskRunner() override;
  Win32TaskRunner(const Win32TaskRunner&) = delete;
  Win32TaskRunner& operator=(const Win32TaskRunner&) = delete;

  void post(std::function<void()> task) override;
  bool runsTasksOnCurrentThread() const override;

private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void runPending();

  DWORD thread_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace ondrel::host
