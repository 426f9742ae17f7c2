/*
 * Moves work from any thread to the creating thread by pairing a locked queue with a window
 * message. post appends a task and wakes the window; the window procedure finds the runner through
 * the window's user data and runPending empties the queue in posting order.
 */
#include "host/windows/win32_task_runner.h"

namespace ondrel::host {

namespace {

constexpr const wchar_t* kClassName = L"ONDREL_TASK_RUNNER";
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

Win32TaskRunner::Win32TaskRunner() : thread_(GetCurrentThreadId()) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);  // fails harmlessly when another runner registered it
  window_ =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32TaskRunner::~Win32TaskRunner() {
  if (window_ != nullptr) {
    // Cut the link first, so a message handled during destruction finds no runner. Tasks still
    // queued are discarded without running.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void Win32TaskRunner::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // One message serves a whole batch, because runPending goes on until the queue is empty. Only
  // the step from empty to one task needs a new message.
  if (tasks_.size() == 1) {
    PostMessageW(window_, kRunTasks, 0, 0);
  }
}

bool Win32TaskRunner::runsTasksOnCurrentThread() const {
  return GetCurrentThreadId() == thread_;
}

void Win32TaskRunner::runPending() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called with the lock released, so a task may itself call post without deadlock.
    task();
  }
}

LRESULT CALLBACK Win32TaskRunner::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* self = reinterpret_cast<Win32TaskRunner*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      self->runPending();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace ondrel::host
