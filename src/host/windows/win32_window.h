#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ondrel::host {

// A top-level window of the class ENGINE_RUNNER_WIN32_WINDOW: created hidden, scaled for the
// monitor it opens on, always with a dark title bar, with one child content window that fills
// its client area.
class Win32Window {
public:
  // Reads a monitor's DPI (the engine library knows how on every Windows version).
  using DpiReader = std::function<UINT(HMONITOR)>;

  explicit Win32Window(DpiReader dpiReader);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Origin and size in logical pixels (96 per inch). False when no window could be created or
  // onCreated refused.
  bool create(const std::wstring& title, POINT origin, SIZE size);
  // Runs onDestroyed, destroys the window if there is one, and unregisters the window class
  // once no window object is left.
  void destroy();

  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  // Makes content a child of this window, sized to the client area, with the focus.
  void setChildContent(HWND content);
  HWND windowHandle() const { return window_; }
  RECT clientArea() const;

  static constexpr const wchar_t* kWindowClassName = L"ENGINE_RUNNER_WIN32_WINDOW";
  static constexpr int kIconResource = 101;

protected:
  virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool onCreated() { return true; }
  virtual void onDestroyed() {}

private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool quitOnClose_ = false;
  HWND window_ = nullptr;
  HWND childContent_ = nullptr;
  DpiReader dpiReader_;
};

// DWMWA_USE_IMMERSIVE_DARK_MODE on: the title bar is dark whatever the Windows theme.
void setDarkTitleBar(HWND window);

}  // namespace ondrel::host
