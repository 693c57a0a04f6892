// `hvconvert check [--quiet] FILE.fs`.
#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace hv::cli {

int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("", "hvconvert check");
  std::string file;
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet);
  app.add_option("FILE", file);
  // Tests whether a status is present, not its value, so the 0 after --help also ends the command
  // here.
  if (std::optional<int> status = ParseArguments(app, args, out, err)) return *status;
  // FILE is not marked as required, so leaving it out gets this message.
  if (file.empty()) return UsageError(err, "check needs a file");
  return CheckStorage(file, out, err, quiet);
}

}  // namespace hv::cli
