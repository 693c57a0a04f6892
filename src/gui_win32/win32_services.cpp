#include "gui_win32/win32_services.h"

#include <objbase.h>
#include <shlobj.h>

#include "platform/code_page.h"

namespace hv::win32 {
namespace {

// COM for the browser on the calling thread, unless the thread has it already.
class ComScope {
 public:
  ComScope() : owned_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (owned_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool owned_;
};

}  // namespace

UINT MessageBoxStyle(MessageKind kind, MessageButtons buttons) {
  UINT style = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  switch (kind) {
    case MessageKind::kWarning: return style | MB_ICONWARNING;
    case MessageKind::kError:
    case MessageKind::kDefaultError: return style | MB_ICONERROR;
    case MessageKind::kInformation: return style | MB_ICONINFORMATION;
    case MessageKind::kPlain: break;
  }
  return style;
}

MessageAnswer Win32MessageBoxes::Show(MessageKind kind, MessageButtons buttons, const std::string& text) {
  HWND owner = IsWindow(owner_) ? owner_ : nullptr;
  UINT style = MessageBoxStyle(kind, buttons) | (owner == nullptr ? MB_TASKMODAL : 0);
  switch (MessageBoxW(owner, Utf8ToWide(text).c_str(), Utf8ToWide(MessageCaption(kind, kApplicationTitle)).c_str(),
                      style)) {
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    default: return MessageAnswer::kOk;
  }
}

std::optional<std::string> Win32FolderBrowser::Browse(const std::string& prompt) {
  ComScope com;
  std::wstring title = Utf8ToWide(prompt);
  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = IsWindow(owner_) ? owner_ : nullptr;
  info.pidlRoot = nullptr;  // the desktop
  info.pszDisplayName = display_name;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE folder = SHBrowseForFolderW(&info);
  if (folder == nullptr) return std::nullopt;
  wchar_t path[MAX_PATH] = {};
  bool named = SHGetPathFromIDListW(folder, path) != FALSE;
  CoTaskMemFree(folder);
  if (!named) return std::nullopt;
  return WideToUtf8(path);
}

void Win32WaitCursor::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    previous_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  } else {
    // With no cursor before, the arrow, as the window's own class has it.
    SetCursor(previous_ != nullptr ? previous_ : LoadCursorW(nullptr, IDC_ARROW));
    previous_ = nullptr;
  }
}

}  // namespace hv::win32
