// The real message boxes, folder browser and wait cursor of the Win32 window.
#pragma once

#include <windows.h>
#undef DeleteFile

#include "platform/message_boxes.h"
#include "window/folder_browser.h"

namespace hv::win32 {

// The MessageBoxW style of a box: its icon and buttons.
UINT MessageBoxStyle(MessageKind kind, MessageButtons buttons);

// Modal MessageBoxW with the caption, icon and buttons of the kind, owned by `owner`
// (the main window; none before it exists or after it is gone). A box with more to say
// is the system's task dialog, its details behind the dialog's expander; where the
// system has no task dialog, a MessageBoxW with everything below the text. Texts are
// shown with their control characters escaped.
class Win32MessageBoxes : public MessageBoxes {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override;
  MessageAnswer ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                const std::string& more, const std::string& details) override;

 private:
  HWND owner_ = nullptr;
};

// The system's folder browser (SHBrowseForFolderW) owned by `owner`, with the prompt
// above the folder tree, rooted at the desktop.
class Win32FolderBrowser : public window::FolderBrowser {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }
  std::optional<std::string> Browse(const std::string& prompt) override;

 private:
  HWND owner_ = nullptr;
};

// The system's wait cursor (IDC_WAIT) while busy; the cursor before it comes back.
// Nested calls are not counted.
class Win32WaitCursor : public WaitCursor {
 public:
  ~Win32WaitCursor() override { SetBusy(false); }
  void SetBusy(bool busy) override;

 private:
  bool busy_ = false;
  HCURSOR previous_ = nullptr;
};

}  // namespace hv::win32
