// The DPI a window is shown at, and window sizes for it. The per-monitor calls exist
// from Windows 10 on; before that the screen's DPI holds for every window.
#pragma once

#include <windows.h>

namespace hv::win32 {

// The DPI of the monitor `window` is on (96 is 100%).
UINT WindowDpi(HWND window);

// The outer size of a window of these styles whose client area is `width` x `height`.
SIZE OuterSize(int width, int height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace hv::win32
