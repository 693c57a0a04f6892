/*
 * Passes the arguments on unchanged and leaves the console alone, so a session has nothing to
 * restore.
 */
#include "cli/console.h"

#include <unistd.h>

namespace hv::cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0 there is no name to skip, and the result is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

}  // namespace hv::cli
