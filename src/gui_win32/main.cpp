// HVConverter on Windows: the converter's window, made of the system's own controls.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#undef DeleteFile

#include <exception>
#include <string>
#include <vector>

#include "convert/program_state.h"
#include "gui_win32/conv_main_window.h"
#include "gui_win32/win32_services.h"
#include "platform/code_page.h"
#include "window/program.h"
#include "window/window_usage.h"

namespace {

// The arguments after the program's name; the system hands them over in UTF-16.
std::vector<std::string> ProgramArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(hv::WideToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  // The folder browser wants COM in a single-threaded apartment on this thread.
  HRESULT com = OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);

  int status = 0;
  std::vector<std::string> arguments = ProgramArguments();
  // A program with a window has no console to print to: the usage and the version come
  // in a box, and no window opens.
  if (!arguments.empty() && (hv::window::AsksForHelp(arguments[0].c_str()) ||
                             hv::window::AsksForVersion(arguments[0].c_str()))) {
    std::string text = hv::window::AsksForHelp(arguments[0].c_str())
                           ? hv::window::kWindowUsage
                           : std::string("HVConverter ") + HV_VERSION + " (" + hv::kApplicationTitle + ")";
    hv::win32::Win32MessageBoxes().Show(hv::MessageKind::kPlain, hv::MessageButtons::kOk, text);
    if (SUCCEEDED(com)) OleUninitialize();
    return 0;
  }
  {
    hv::ProgramState state(hv::AnsiCodePage());
    hv::win32::Win32MessageBoxes boxes;
    hv::win32::Win32FolderBrowser browser;
    hv::win32::Win32WaitCursor cursor;
    try {
      hv::win32::ConvMainWindow window(hv::window::ProgramServices(boxes, browser, cursor, state));
      boxes.SetOwner(window.Handle());
      browser.SetOwner(window.Handle());
      hv::window::ApplyCommandLine(window.Behaviour(), arguments);
      window.Show(show_command);
      status = hv::win32::RunMessageLoop(window);
    } catch (const std::exception& e) {
      // The window could not come up; say why rather than vanish.
      boxes.Show(hv::MessageKind::kDefaultError, hv::MessageButtons::kOk, e.what());
      status = 1;
    }
  }

  if (SUCCEEDED(com)) OleUninitialize();
  return status;
}
