/*
 * Carries out the converter's requests for a message, a folder or a busy cursor through modal
 * dialogs and cursor calls of the system. Text arrives as UTF-8 and is widened for the system; a
 * chosen folder goes back as UTF-8. Boxes and browser hold an owner handle that they test again at
 * every call, because the window can be destroyed while they live on. Messages with details take
 * the task dialog when it is there and fall back to the base class otherwise.
 */
#include "gui_win32/win32_services.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include "core/format.h"
#include "platform/code_page.h"

namespace hv::win32 {
namespace {

// COM for the browser on the calling thread, unless the thread has it already.
class ComScope {
 public:
  // S_FALSE, meaning this thread already has a COM apartment of this kind, counts as success and
  // needs its own CoUninitialize. A thread initialized in another mode gives a failure, which must
  // not be balanced.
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

namespace {

MessageAnswer AnswerOf(int pressed) {
  switch (pressed) {
    case IDYES: return MessageAnswer::kYes;
    case IDNO: return MessageAnswer::kNo;
    default: return MessageAnswer::kOk;
  }
}

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only the common controls of version 6 (which the manifest asks for) have it.
TaskDialogIndirectFunction TaskDialogFunction() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

PCWSTR TaskDialogIcon(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning: return TD_WARNING_ICON;
    case MessageKind::kError:
    case MessageKind::kDefaultError: return TD_ERROR_ICON;
    case MessageKind::kInformation: return TD_INFORMATION_ICON;
    case MessageKind::kPlain: break;
  }
  return nullptr;
}

}  // namespace

MessageAnswer Win32MessageBoxes::Show(MessageKind kind, MessageButtons buttons, const std::string& text) {
  HWND owner = IsWindow(owner_) ? owner_ : nullptr;
  // Without an owner nothing would be disabled, so MB_TASKMODAL blocks the thread's other
  // top-level windows while the box is up.
  UINT style = MessageBoxStyle(kind, buttons) | (owner == nullptr ? MB_TASKMODAL : 0);
  return AnswerOf(MessageBoxW(owner, Utf8ToWide(EscapeMessage(text)).c_str(),
                              Utf8ToWide(MessageCaption(kind, kApplicationTitle)).c_str(), style));
}

MessageAnswer Win32MessageBoxes::ShowWithDetails(MessageKind kind, MessageButtons buttons, const std::string& text,
                                                 const std::string& more, const std::string& details) {
  TaskDialogIndirectFunction task_dialog = TaskDialogFunction();
  // With neither more text nor details there is nothing to expand, so the base class handles the
  // box even where task dialogs exist.
  if (task_dialog == nullptr || (more.empty() && details.empty()))
    return MessageBoxes::ShowWithDetails(kind, buttons, text, more, details);
  // The config stores only pointers into these three strings, so they must stay alive and
  // unchanged until the dialog returns.
  std::wstring caption = Utf8ToWide(MessageCaption(kind, kApplicationTitle));
  std::wstring content = Utf8ToWide(EscapeMessage(more.empty() ? text : text + "\r\n\r\n" + more));
  std::wstring expanded = Utf8ToWide(EscapeMessage(details));
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = IsWindow(owner_) ? owner_ : nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons =
      buttons == MessageButtons::kYesNo ? TDCBF_YES_BUTTON | TDCBF_NO_BUTTON : TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TaskDialogIcon(kind);
  config.pszContent = content.c_str();
  if (!expanded.empty()) config.pszExpandedInformation = expanded.c_str();
  int pressed = IDOK;
  // A failed call has shown no answer to use, so the same message goes out again through the base
  // class.
  if (FAILED(task_dialog(&config, &pressed, nullptr, nullptr)))
    return MessageBoxes::ShowWithDetails(kind, buttons, text, more, details);
  return AnswerOf(pressed);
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
  // Fails for a folder that has no file system path. The item list belongs to the caller, so it is
  // freed before either return.
  bool named = SHGetPathFromIDListW(folder, path) != FALSE;
  CoTaskMemFree(folder);
  if (!named) return std::nullopt;
  return WideToUtf8(path);
}

void Win32WaitCursor::SetBusy(bool busy) {
  // A second SetBusy(true) must stop here: SetCursor would return the wait cursor, and saving that
  // in previous_ would lose the cursor to restore. It also makes the destructor's call harmless
  // when not busy.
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
