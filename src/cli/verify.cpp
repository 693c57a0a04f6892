// hvconvert verify [--only LIST] [--json] DATA_DIR: reads each conversion's output back
// and compares it with its input. Writes nothing.
#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/verify_report_json.h"
#include "convert/directory.h"
#include "convert/program_state.h"
#include "core/format.h"
#include "verify/verify.h"

namespace hv::cli {
namespace {

constexpr const char* kVerifyUsage = "usage: hvconvert verify [--only LIST] [--json] DATA_DIR";

int VerifyUsage(std::ostream& err, const std::string& problem) {
  err << "hvconvert: " << EscapeMessage(problem) << "\n" << kVerifyUsage << "\n";
  return 2;
}

bool IsKey(const std::string& item) {
  return std::any_of(std::begin(verify::kVerifyKeys), std::end(verify::kVerifyKeys),
                     [&](const char* key) { return item == key; });
}

}  // namespace

int VerifyCommand(const std::vector<std::string>& args, ProgramState& state, std::ostream& out, std::ostream& err) {
  std::vector<std::string> only;
  bool json = false;
  std::string directory;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--only") {
      if (i + 1 == args.size()) return VerifyUsage(err, "--only needs a list of favorites, proofreader and codelib");
      std::string list = args[++i];
      size_t start = 0;
      while (true) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!IsKey(item)) return VerifyUsage(err, "--only takes favorites, proofreader and codelib, not '" + item + "'");
        only.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (args[i] == "--json") {
      json = true;
    } else if (directory.empty() && args[i].rfind("--", 0) != 0) {
      directory = args[i];
    } else {
      return VerifyUsage(err, "unexpected argument " + args[i]);
    }
  }
  if (directory.empty()) return VerifyUsage(err, "verify needs a data directory");
  FileSystem& fs = RealFileSystem();
  if (!fs.DirectoryExists(directory))
    return VerifyUsage(err, Format("the directory %s does not exist", FullPath(directory)));
  verify::Verification verification;
  try {
    verification = verify::VerifyDataDirectory(fs, NormalizeDirectory(directory), state.AnsiCodePage(), only);
  } catch (const std::exception& e) {
    if (json) out << VerificationJson(verification, e.what());
    err << "hvconvert: " << EscapeMessage(e.what()) << "\n";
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
  for (const verify::ConversionCheck& check : verification.checks)
    if (check.status == verify::CheckStatus::kUnreadable)
      err << "hvconvert: " << EscapeMessage(check.key + ": " + check.reason) << "\n";
  return verification.Passed() ? 0 : 1;
}

}  // namespace hv::cli
