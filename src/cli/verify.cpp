// hvconvert verify [--only LIST] [--json] DATA_DIR: reads each conversion's output back
// and compares it with its input. Writes nothing.
#include <optional>
#include <ostream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/verify_report_json.h"
#include "convert/directory.h"
#include "convert/program_state.h"
#include "convert/run.h"
#include "core/format.h"
#include "verify/verify.h"

namespace hv::cli {
// Returns the status from argument parsing if that ends the command, kUsageStatus for a directory
// that does not exist, 1 when the verification throws or does not pass, and 0 when it passes.
int VerifyCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err) {
  std::vector<std::string> only;
  std::vector<std::string> lists;
  bool json = false;
  std::string directory;
  CLI::App app("", "hvconvert verify");
  // Each --only takes exactly one value, so the directory after it is not swallowed, and repeats
  // add up: "--only a --only b DIR" leaves a and b in lists and DIR in directory.
  app.add_option("--only", lists)->expected(1)->allow_extra_args(false)->take_all();
  app.add_flag("--json", json);
  app.add_option("DATA_DIR", directory);
  if (std::optional<int> status = ParseArguments(app, args, out, err)) return *status;
  for (const std::string& list : lists)
    if (std::optional<std::string> problem = ParseOnly(list, only)) return UsageError(err, *problem);
  // DATA_DIR is not marked as required for the parser, so leaving it out arrives here as an empty
  // string.
  if (directory.empty()) return UsageError(err, "verify needs a data directory");
  FileSystem& fs = RealFileSystem();
  if (!fs.DirectoryExists(directory)) {
    // As the run and restore say it.
    err << kProgramPrefix << EscapeMessage(Format(kDirectoryDoesNotExist, directory)) << "\n";
    return kUsageStatus;
  }
  verify::Verification verification;
  try {
    verification = verify::VerifyDataDirectory(fs, NormalizeDirectory(directory), state.AnsiCodePage(), only);
  } catch (const std::exception& e) {
    // With --json, out still gets a complete document when the verification throws; the message
    // goes to err as well.
    if (json) out << VerificationJson(verification, e.what());
    err << kProgramPrefix << EscapeMessage(e.what()) << "\n";
    return 1;
  }
  if (json) {
    out << VerificationJson(verification);
  } else {
    for (const verify::ConversionCheck& check : verification.checks) {
      out << EscapeMessage(CheckLine(check)) << "\n";
      for (const std::string& line : DifferenceLines(check)) out << EscapeMessage(line) << "\n";
    }
  }
  // Unreadable files are named on err in both modes, so that the JSON on out stays parseable.
  for (const verify::ConversionCheck& check : verification.checks)
    if (check.status == verify::CheckStatus::kUnreadable)
      err << kProgramPrefix << EscapeMessage(check.key + ": " + check.reason) << "\n";
  return verification.Passed() ? 0 : 1;
}

}  // namespace hv::cli
