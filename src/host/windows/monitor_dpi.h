#pragma once

#include <windows.h>

namespace ondrel::host {

// The effective DPI of a monitor (Windows 8.1 and later), else the screen's; 96 when neither
// can be read.
UINT readMonitorDpi(HMONITOR monitor);

}  // namespace ondrel::host
