#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/console_boxes.h"
#include "convert/run.h"
#include "core/format.h"

namespace hv::cli {

int RunConversions(const RunOptions& options, ProgramState& state, std::ostream& out, std::ostream& err) {
  std::vector<ConversionEntry> entries = StandardConversions();
  std::vector<bool> ticked;
  for (const ConversionEntry& entry : entries)
    ticked.push_back(options.only.empty() ||
                     std::find(options.only.begin(), options.only.end(), entry.key) != options.only.end());
  ConsoleBoxes boxes(out, err);
  NoCursor cursor;
  ConversionServices services{RealFileSystem(), boxes, state,
                              [&err](const std::string& line) { err << EscapeMessage(line) << "\n"; }, options.verbose};
  RunResult result = RunTickedConversions(options.data_dir, entries, ticked, services, cursor);
  switch (result.outcome) {
    case RunOutcome::kDirectoryMissing: return 2;
    case RunOutcome::kCompleted: return result.handled_failures > 0 ? 1 : 0;
    case RunOutcome::kFailed: err << "error: " << EscapeMessage(result.error) << "\n"; return 1;
  }
  return 1;
}

}  // namespace hv::cli
