/*
 * Starts a program as a process of its own and drives its window and message boxes through window
 * handles and messages. The constructor keeps the process handles and, when asked for a window,
 * either its handle or a failure text. Reads and clicks then go through that handle, and the box
 * search takes it as the required owner. Windows are found by polling the top-level windows until
 * one matches or the time is up. Clicks are posted without waiting for their effect, so a caller
 * learns the outcome from WaitForBox or WaitForExit.
 */
#include "gui_win32/converter_process.h"

#include "gui_win32/control_ids.h"
#include "platform/code_page.h"
#include "platform/message_boxes.h"
#include "support/process.h"

namespace hv::test {
namespace {

constexpr DWORD kStartTimeoutMs = 60000;
constexpr DWORD kPollMs = 50;
constexpr int kMessageBoxTextId = 0xFFFF;  // the static text of a system message box

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return text;
}

struct Search {
  DWORD process_id;
  std::wstring window_class;
  std::wstring title;  // empty: any
  HWND owner;          // null: any
  HWND found = nullptr;
};

BOOL CALLBACK Match(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id != search->process_id || !IsWindowVisible(window) || ClassOf(window) != search->window_class)
    return TRUE;
  if (!search->title.empty() && TextOf(window) != search->title) return TRUE;
  if (search->owner != nullptr && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  search->found = window;
  return FALSE;
}

// The search runs before the time check, so a timeout of 0 still looks once and one of 100 looks
// at 0, 50 and 100 ms. Only the sleeps are counted, not the time EnumWindows takes.
HWND WaitForWindow(Search search, DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += kPollMs) {
    search.found = nullptr;
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || waited >= timeout_ms) return search.found;
    Sleep(kPollMs);
  }
}

}  // namespace

ConverterProcess::ConverterProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                   bool with_window) {
  std::wstring command = QuoteWindowsArgument(program);
  for (const std::wstring& argument : arguments) command += L" " + QuoteWindowsArgument(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process_)) {
    failure_ = "cannot start " + WideToUtf8(program) + " (error " + std::to_string(GetLastError()) + ")";
    // A null process handle is what the destructor and WaitForExit test for when the program never
    // started.
    process_ = {};
    return;
  }
  WaitForInputIdle(process_.hProcess, kStartTimeoutMs);
  if (!with_window) return;
  window_ = WaitForWindow({process_.dwProcessId, win32::kWindowClass, Utf8ToWide(kApplicationTitle), nullptr},
                          kStartTimeoutMs);
  if (window_ == nullptr) failure_ = "the window titled \"" + std::string(kApplicationTitle) + "\" did not show";
}

ConverterProcess::~ConverterProcess() {
  if (process_.hProcess == nullptr) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 1);
    // TerminateProcess returns before the process is gone, so its end is awaited before the
    // handles close.
    WaitForSingleObject(process_.hProcess, kStartTimeoutMs);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

std::wstring ConverterProcess::ControlText(int id) const {
  // GetDlgItemTextW asks the control itself, which another process's control needs.
  wchar_t text[4096] = {};
  GetDlgItemTextW(window_, id, text, 4096);
  return text;
}

bool ConverterProcess::ControlEnabled(int id) const { return IsWindowEnabled(GetDlgItem(window_, id)) != FALSE; }

// Posted, since a sent click would return only after its handler, which may be showing a modal box
// the caller has yet to answer.
void ConverterProcess::Press(int id) const { PostMessageW(GetDlgItem(window_, id), BM_CLICK, 0, 0); }

namespace {

BOOL CALLBACK GatherText(HWND child, LPARAM texts) {
  std::wstring text = TextOf(child);
  if (!text.empty()) *reinterpret_cast<std::wstring*>(texts) += text + L"\n";
  return TRUE;
}

}  // namespace

std::optional<ConverterBox> ConverterProcess::WaitForBox(DWORD timeout_ms) const {
  // With no main window the owner is null, so any visible dialog of the process matches.
  HWND box = WaitForWindow({process_.dwProcessId, L"#32770", L"", window_}, timeout_ms);
  if (box == nullptr) return std::nullopt;
  wchar_t text[4096] = {};
  GetDlgItemTextW(box, kMessageBoxTextId, text, 4096);
  ConverterBox seen{box, TextOf(box), text};
  // No text under the message box's id points to a task dialog, whose text is gathered from its
  // child windows.
  if (seen.text.empty()) EnumChildWindows(box, GatherText, reinterpret_cast<LPARAM>(&seen.text));
  return seen;
}

void ConverterProcess::Answer(const ConverterBox& box, int button_id) {
  PostMessageW(GetDlgItem(box.window, button_id), BM_CLICK, 0, 0);
}

std::optional<DWORD> ConverterProcess::WaitForExit(DWORD timeout_ms) const {
  if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

}  // namespace hv::test
