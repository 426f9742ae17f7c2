#include "host/windows/monitor_dpi.h"

namespace ondrel::host {

UINT readMonitorDpi(HMONITOR monitor) {
  // Looked up at run time: Shcore is not on every system the program may start on.
  if (HMODULE shcore = LoadLibraryA("Shcore.dll")) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    FARPROC found = GetProcAddress(shcore, "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    const bool read =
        found != nullptr && SUCCEEDED(reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void (*)()>(found))(
                                monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y));
    FreeLibrary(shcore);
    if (read && x > 0) {
      return x;
    }
  }
  UINT dpi = 96;
  if (HDC screen = GetDC(nullptr)) {
    const int perInch = GetDeviceCaps(screen, LOGPIXELSX);
    if (perInch > 0) {
      dpi = static_cast<UINT>(perInch);
    }
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

}  // namespace ondrel::host
