// Runs a conversion through the real window from outside, as a user would: starts
//   drive_converter HVConverter.exe DATA_DIR
// finds the window by its title, checks that the edit box shows DATA_DIR with a
// backslash added and that OK is enabled, presses OK, confirms the completion box and
// waits for the program to end with status 0. Any other box fails the run.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gui_win32/control_ids.h"
#include "gui_win32/converter_process.h"
#include "platform/code_page.h"
#include "platform/message_boxes.h"
#include "convert/run.h"

namespace {

constexpr DWORD kRunTimeoutMs = 120000;

int Fail(const std::string& problem) {
  std::fprintf(stderr, "drive_converter: %s\n", problem.c_str());
  return 1;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return Fail("usage: drive_converter HVConverter.exe DATA_DIR");
  std::wstring program = arguments[1];
  std::wstring directory = arguments[2];
  LocalFree(arguments);

  hv::test::ConverterProcess converter(program, {directory});
  if (converter.Window() == nullptr) return Fail(converter.Failure());
  std::wstring shown = converter.ControlText(hv::win32::kIdDirectory);
  std::wstring expected = directory.back() == L'\\' ? directory : directory + L"\\";
  if (shown != expected) return Fail("the edit box shows \"" + hv::WideToUtf8(shown) + "\"");
  if (!converter.ControlEnabled(hv::win32::kIdOk)) return Fail("OK is disabled");

  converter.Press(hv::win32::kIdOk);
  std::optional<hv::test::ConverterBox> box = converter.WaitForBox(kRunTimeoutMs);
  if (!box) return Fail("no box came after OK");
  std::string caption = hv::WideToUtf8(box->caption);
  std::string text = hv::WideToUtf8(box->text);
  // The run's report follows the completion text, below a blank line.
  const std::string complete = hv::kConversionComplete;
  if (caption != hv::kApplicationTitle || (text != complete && text.rfind(complete + "\r\n\r\n", 0) != 0))
    return Fail("a box [" + caption + "] " + text);
  hv::test::ConverterProcess::Answer(*box, IDOK);

  std::optional<DWORD> status = converter.WaitForExit(kRunTimeoutMs);
  if (!status) return Fail("the window did not close after the completion box");
  if (*status != 0) return Fail("the program ended with status " + std::to_string(*status));
  std::printf("HVConverter.exe: OK pressed, \"%s\" confirmed, exit status 0\n", complete.c_str());
  return 0;
}
