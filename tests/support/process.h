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

#ifndef _WIN32
// The same with the size of every file the program writes limited to `max_file_bytes`
// (a write beyond it raises SIGXFSZ, which the program turns into "File too large"),
// as a disk that fills up.
ProcessResult RunProcessWithFileLimit(const std::string& program, const std::vector<std::string>& args,
                                      long long max_file_bytes);

// A program running in the background, its output discarded.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args);
  // Kills it (if it still runs) and waits for it.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  // Kills it at once, as a crash or a power button would; false when it had already
  // ended by itself.
  bool Kill();
  // Waits for it to end; its exit status (-1 when killed).
  int Wait();

 private:
  int pid_;
  bool ended_ = false;
  int status_ = -1;
};
#endif

#ifdef _WIN32
// One argument quoted for a command line, so that the program's CommandLineToArgvW
// gives it back unchanged.
std::wstring QuoteWindowsArgument(const std::wstring& argument);
#endif

}  // namespace hv::test
