// hvconvert: the converter without a window. Runs the same conversions as the window,
// and offers tools that print what a data file holds.
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/messages.h"
#include "convert/program_state.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/interrupts.h"
#include "platform/signals.h"

namespace {

using Arguments = std::vector<std::string>;

int Main(const Arguments& args, hv::ProgramState& state) {
  using namespace hv::cli;
  // A subcommand is the first word; it parses the words after it itself.
  const struct {
    const char* word;
    std::function<int(const Arguments&)> command;
  } commands[] = {
      {"dump", [](const Arguments& a) { return DumpCommand(a, std::cout, std::cerr); }},
      {"check", [](const Arguments& a) { return CheckCommand(a, std::cout, std::cerr); }},
      {"restore", [](const Arguments& a) { return RestoreCommand(a, std::cout, std::cerr); }},
      {"verify", [&state](const Arguments& a) { return VerifyCommand(a, state, std::cout, std::cerr); }},
  };
  if (!args.empty())
    for (const auto& [word, command] : commands)
      if (args[0] == word) return command(Arguments(args.begin() + 1, args.end()));
  return RunCommand(args, state, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  hv::FailWritesPastTheFileSizeLimit();
  int status = 1;
  {
    hv::cli::ConsoleSession console;
    hv::ProgramState state(hv::AnsiCodePage());
    try {
      status = Main(hv::cli::CommandLineArguments(argc, argv), state);
    } catch (const std::exception& e) {
      std::cerr << hv::cli::kErrorPrefix << hv::EscapeMessage(e.what()) << "\n";
    }
  }
  // Everything is cleaned up: end as the interrupt would have.
  if (status > 128) hv::EndAsInterrupted(status);
  return status;
}
