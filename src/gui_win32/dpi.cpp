/*
 * Finds the DPI for a window and the outer size that yields a wanted client area. It prefers
 * user32 calls looked up by name at run time, so the program still loads where user32 lacks them.
 * Each lookup runs once and stays in a function static; a null result leads to the older calls.
 */
#include "gui_win32/dpi.h"

namespace hv::win32 {
namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename Call>
Call User32Call(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT WindowDpi(HWND window) {
  static const GetDpiForWindowCall get_dpi = User32Call<GetDpiForWindowCall>("GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE OuterSize(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  static const AdjustForDpiCall adjust = User32Call<AdjustForDpiCall>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, width, height};
  if (adjust == nullptr || !adjust(&rect, style, FALSE, ex_style, dpi)) AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  // The adjustment moves left and top below zero: with 8-pixel borders, a width of 400 spans -8 to
  // 408, giving 416.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace hv::win32
