#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/console_boxes.h"
#include "cli/run_report_json.h"
#include "convert/run.h"
#include "platform/dry_run_file_system.h"
#include "core/format.h"

namespace hv::cli {

int RunConversions(const RunOptions& options, ProgramState& state, std::ostream& out, std::ostream& err) {
  std::vector<ConversionEntry> entries = StandardConversions();
  std::vector<bool> ticked;
  for (const ConversionEntry& entry : entries)
    ticked.push_back(options.only.empty() ||
                     std::find(options.only.begin(), options.only.end(), entry.key) != options.only.end());
  ConsoleBoxes boxes(out, err, {options.verbose, options.json});
  NoCursor cursor;
  DryRunFileSystem dry_run(RealFileSystem());
  FileSystem& fs = options.dry_run ? static_cast<FileSystem&>(dry_run) : RealFileSystem();
  ConversionServices services{fs, boxes, state};
  RunResult result =
      RunTickedConversions(options.data_dir, entries, ticked, services, cursor, options.dry_run, options.verify);
  if (options.json) {
    out << RunReportJson(result);
  } else if (result.outcome == RunOutcome::kFailed) {
    // A completed run's lines came with its completion box.
    for (const ConversionReport& report : result.conversions) {
      out << EscapeMessage(ReportLine(report, result.dry_run)) << "\n";
      if (options.verbose)
        for (const std::string& line : SkippedLines(report)) out << EscapeMessage(line) << "\n";
    }
    if (result.verified)
      for (const verify::ConversionCheck& check : result.verification.checks) {
        out << EscapeMessage(CheckLine(check)) << "\n";
        for (const std::string& line : DifferenceLines(check)) out << EscapeMessage(line) << "\n";
      }
  }
  switch (result.outcome) {
    case RunOutcome::kDirectoryMissing: return 2;
    case RunOutcome::kCompleted: return result.HandledFailures() > 0 ? 1 : 0;
    case RunOutcome::kFailed: err << "error: " << EscapeMessage(result.error) << "\n"; return 1;
  }
  return 1;
}

}  // namespace hv::cli
