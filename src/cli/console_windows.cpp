// The system hands arguments over in UTF-16 (the ANSI form loses what its code page
// lacks) and would turn "\n" into CR LF in redirected output.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "cli/console.h"
#include "platform/code_page.h"

namespace hv::cli {

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i)
    args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

ConsoleSession::ConsoleSession() : output_code_page_(GetConsoleOutputCP()) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (output_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession() {
  if (output_code_page_ != 0) SetConsoleOutputCP(output_code_page_);
}

}  // namespace hv::cli
