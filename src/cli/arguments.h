// The command line's options, parsed by CLI11 and reported as the system's own tools
// do: a usage problem is two lines on standard error,
//
//   hvconvert: unknown option '--bogus'
//   Try 'hvconvert --help'.
//
// and the exit status 2. A word beginning with "-" is never taken for a file or a
// directory unless it follows "--".
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace hv::cli {

inline constexpr int kUsageStatus = 2;

// Parses `args` into the options of `app`. Nothing when they are fine and the command
// goes on; otherwise the exit status it ends with: 0 after the usage text on `out` for
// -h or --help, kUsageStatus after writing the problem to `err`. CLI11's own help and
// messages are not used.
std::optional<int> ParseArguments(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                                  std::ostream& err);

// Writes "hvconvert: PROBLEM" and the line that points at --help; returns kUsageStatus.
int UsageError(std::ostream& err, const std::string& problem);

// Adds the keys of a comma-separated list of conversions ("favorites,codelib") to
// `only`; the problem with the list when one is not a conversion's key.
std::optional<std::string> ParseOnly(const std::string& list, std::vector<std::string>& only);

// "a, b and c": the keys joined as a sentence lists them.
std::string ListOf(const std::vector<std::string>& words, const std::string& last = " and ");

}  // namespace hv::cli
