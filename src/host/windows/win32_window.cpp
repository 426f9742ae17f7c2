/*
 * Wraps a top-level window in an object and routes its messages there. create passes the object to
 * CreateWindowExW, windowProcedure stores it in the window's user data at WM_NCCREATE, and later
 * messages go to handleMessage. One child window fills the client area and takes the focus.
 * Destruction can start from the object or from the window, so destroy is written to be entered
 * again. The object count and the class flag are shared by all windows without a lock.
 */
#include "host/windows/win32_window.h"

#include <dwmapi.h>

namespace ondrel::host {

namespace {

// Process-wide: the live window objects, and whether the class is registered.
int liveWindowObjects = 0;
bool windowClassRegistered = false;

constexpr DWORD kUseImmersiveDarkMode = 20;

void registerWindowClass(WNDPROC procedure) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(Win32Window::kIconResource));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
  // Without a background brush Windows does not erase the client area, which is left to the child
  // content to paint.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = Win32Window::kWindowClassName;
  RegisterClassW(&windowClass);
}

// Present from Windows 10 1607 on; older systems scale the non-client area themselves or not.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) {
    return;
  }
  using EnableFunction = BOOL(WINAPI*)(HWND);
  if (FARPROC found = GetProcAddress(user32, "EnableNonClientDpiScaling")) {
    // Through the generic function pointer type: the exported one has no prototype.
    auto enable = reinterpret_cast<EnableFunction>(reinterpret_cast<void (*)()>(found));
    enable(window);
  }
  FreeLibrary(user32);
}

// Drops the fraction: at 120 DPI the scale is 1.25, and 101 becomes 126.
int scaled(LONG value, double scale) {
  return static_cast<int>(value * scale);
}

}  // namespace

void setDarkTitleBar(HWND window) {
  const BOOL dark = TRUE;
  // The result is ignored: where the attribute is not supported, the window just keeps its
  // ordinary title bar.
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
}

Win32Window::Win32Window(DpiReader dpiReader) : dpiReader_(std::move(dpiReader)) {
  ++liveWindowObjects;
}

Win32Window::~Win32Window() {
  // Lowered before destroy, which turns to the window class only when the count is zero.
  --liveWindowObjects;
  destroy();
}

bool Win32Window::create(const std::wstring& title, POINT origin, SIZE size) {
  // Calling create again replaces the earlier window.
  destroy();
  if (!windowClassRegistered) {
    registerWindowClass(windowProcedure);
    windowClassRegistered = true;
  }
  HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  // Without a reader the scale is 1. Origin and size are given in units of 96 DPI and scaled for
  // the monitor nearest the unscaled origin.
  const UINT dpi = dpiReader_ ? dpiReader_(monitor) : 96;
  const double scale = dpi / 96.0;
  HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                scaled(origin.y, scale), scaled(size.cx, scale), scaled(size.cy, scale), nullptr,
                                nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return false;
  }
  setDarkTitleBar(window);
  // window_ is already set here, since WM_NCCREATE arrived during CreateWindowExW. onCreated has
  // the last word on success.
  return onCreated();
}

void Win32Window::destroy() {
  // Runs on every call, even when no window exists, and again when DestroyWindow below sends
  // WM_DESTROY, so onDestroyed must tolerate being repeated.
  onDestroyed();
  childContent_ = nullptr;
  if (window_ != nullptr) {
    HWND window = window_;
    // Cleared before DestroyWindow, whose WM_DESTROY comes back into this method; the nested call
    // then finds no window to destroy a second time.
    window_ = nullptr;
    DestroyWindow(window);
  }
  if (liveWindowObjects == 0 && windowClassRegistered) {
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
    windowClassRegistered = false;
  }
}

void Win32Window::setChildContent(HWND content) {
  childContent_ = content;
  SetParent(content, window_);
  // Fit the child now, because WM_SIZE only comes with the next change of size.
  const RECT frame = clientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(content);
}

RECT Win32Window::clientArea() const {
  RECT frame{};
  GetClientRect(window_, &frame);
  return frame;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    // Set this early because further messages reach handleMessage before CreateWindowExW returns.
    // Messages sent ahead of WM_NCCREATE find no object and get the default handling.
    self->window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->handleMessage(window, message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The window is already being destroyed, so destroy must not call DestroyWindow on it. This
      // path also serves a destroy started by the object, so quitOnClose_ ends the message loop
      // then too.
      window_ = nullptr;
      destroy();
      if (quitOnClose_) {
        PostQuitMessage(0);
      }
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Windows suggests a rectangle for the new DPI. Taking it resizes the window, and the
      // WM_SIZE that follows refits the child.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // The first WM_SIZE can arrive before any child content is set.
      if (childContent_ != nullptr) {
        const RECT frame = clientArea();
        MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (childContent_ != nullptr) {
        SetFocus(childContent_);
      }
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      setDarkTitleBar(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace ondrel::host
