// The console as the command-line front needs it: its arguments as UTF-8, and output
// that is the same bytes on every system (UTF-8, "\n" line ends).
#pragma once

#include <string>
#include <vector>

namespace hv::cli {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether standard error is a terminal (a console on Windows), where a progress line
// can be rewritten in place.
bool StandardErrorIsTerminal();

// Set up while the program runs; the console is left as it was found.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  [[maybe_unused]] unsigned output_code_page_ = 0;  // the console's own, restored at the end (Windows)
};

}  // namespace hv::cli
