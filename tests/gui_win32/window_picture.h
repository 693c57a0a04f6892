// A picture of a window as the screen shows it, frame included, saved as PNG.
#pragma once

#include <windows.h>

#include <string>

namespace hv::test {

// Copies the window's part of the screen (the window must be shown on top) into a PNG
// file at `path`. Returns "" on success, else what failed.
std::string SaveWindowPicture(HWND window, const std::wstring& path);

}  // namespace hv::test
