/*
 * Stands in for the UI engine in host tests, with a bare child window as the view and a shared log
 * of what happened. StandInEngine hands the host a controller. A redraw request posts a message to
 * the view, whose window procedure finds the controller through the window's user data and renders
 * one frame. The next-frame callback has to be set before that message is handled, or the frame
 * passes unlogged.
 */
#include "standin_engine.h"

namespace ondrel::host::testing {

namespace {

constexpr const wchar_t* kViewClass = L"ONDREL_STANDIN_VIEW";
constexpr UINT kRenderFrame = WM_APP + 2;

}  // namespace

void EventLog::add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int EventLog::indexOf(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (events_[i] == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

StandInViewController::StandInViewController(const StandInOptions& options, EventLog& log)
    : options_(options), log_(log) {
  log_.add("engine created");
  if (options_.noView) {
    return;
  }
  WNDCLASSW viewClass{};
  viewClass.lpfnWndProc = viewProcedure;
  viewClass.hInstance = GetModuleHandleW(nullptr);
  viewClass.lpszClassName = kViewClass;
  RegisterClassW(&viewClass);
  // Parked as a message-only child until the host makes it the child content of its window.
  view_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, HWND_MESSAGE, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

StandInViewController::~StandInViewController() {
  if (view_ != nullptr) {
    // Cleared first, so a frame message handled during destruction finds no controller and is
    // dropped.
    SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
    DestroyWindow(view_);
  }
  log_.add("engine destroyed");
}

void* StandInViewController::pluginRegistrar(const std::string& name) {
  log_.add("registrar " + name);
  return this;
}

void StandInViewController::setNextFrameCallback(std::function<void()> callback) {
  nextFrame_ = std::move(callback);
}

void StandInViewController::forceRedraw() {
  // Posted rather than sent, so the frame runs from the message loop after this call has returned.
  PostMessageW(view_, kRenderFrame, 0, 0);
}

std::optional<LRESULT> StandInViewController::handleTopLevelWindowMessage(HWND, UINT message, WPARAM, LPARAM) {
  offered_.push_back(message);
  return std::nullopt;
}

void StandInViewController::reloadSystemFonts() {
  log_.add("fonts reloaded");
}

void StandInViewController::renderFrame() {
  if (!nextFrame_) {
    return;
  }
  HWND topLevel = GetAncestor(view_, GA_ROOT);
  // Visibility is logged on both sides of the callback, which shows whether the callback itself
  // made the window visible.
  log_.add(IsWindowVisible(topLevel) ? "first frame, window visible" : "first frame, window hidden");
  // Moved out and cleared before the call, so a callback that installs a successor does not have
  // it wiped, and a second redraw reports nothing.
  auto callback = std::move(nextFrame_);
  nextFrame_ = nullptr;
  callback();
  log_.add(IsWindowVisible(topLevel) ? "after first frame, window visible" : "after first frame, window hidden");
  if (options_.closeAfterFirstFrame) {
    PostMessageW(topLevel, WM_CLOSE, 0, 0);
  }
}

LRESULT CALLBACK StandInViewController::viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRenderFrame) {
    if (auto* self = reinterpret_cast<StandInViewController*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      self->renderFrame();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::unique_ptr<EngineViewController> StandInEngine::createViewController(const EngineProject& project, int width,
                                                                          int height) {
  project_ = project;
  log_.add("view " + std::to_string(width) + "x" + std::to_string(height));
  auto controller = std::make_unique<StandInViewController>(options_, log_);
  // The caller owns the controller; this pointer is good only while that owner keeps it.
  controller_ = controller.get();
  return controller;
}

}  // namespace ondrel::host::testing
