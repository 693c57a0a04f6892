// What the window's controls say to a screen reader, the same in every view: names of
// words where the visible text is a symbol ("...") or belongs to a group, and what an
// entry of the list is when the platform cannot say it is checkable.
#pragma once

namespace hv::window {

inline constexpr const char* kDirectoryAccessibleName = "Halvorne 1.1 data directory";
inline constexpr const char* kBrowseAccessibleName = "Browse for the data directory";
inline constexpr const char* kFilesAccessibleName = "Files to convert";
inline constexpr const char* kOkAccessibleName = "OK";
inline constexpr const char* kCancelAccessibleName = "Cancel";
inline constexpr const char* kEntryAccessibleDescription = "Check box: Space ticks or unticks it";

}  // namespace hv::window
