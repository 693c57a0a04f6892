// The Win32 window's class and control identifiers, shared with the tools and tests
// that find the window and its controls from outside.
#pragma once

namespace hv::win32 {

inline constexpr const wchar_t* kWindowClass = L"HVConverterWindow";

inline constexpr int kIdOk = 1;      // IDOK: what Enter presses
inline constexpr int kIdCancel = 2;  // IDCANCEL: what Esc and the close box press
inline constexpr int kIdDirectoryGroup = 100;
inline constexpr int kIdDirectory = 101;
inline constexpr int kIdBrowse = 102;  // also the command of F4
inline constexpr int kIdFilesGroup = 103;
inline constexpr int kIdFiles = 104;
// Hidden labels that name the edit box and the list for screen readers.
inline constexpr int kIdDirectoryLabel = 105;
inline constexpr int kIdFilesLabel = 106;

// The icon in the executables' resources.
inline constexpr int kIconResource = 1;

}  // namespace hv::win32
