// Runs a program and collects its exit status and output, for tests of the command line.
#pragma once

#include <string>
#include <vector>

namespace hv::test {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), standard input empty.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);

#ifdef _WIN32
// One argument quoted for a command line, so that the program's CommandLineToArgvW
// gives it back unchanged.
std::wstring QuoteWindowsArgument(const std::wstring& argument);
#endif

}  // namespace hv::test
