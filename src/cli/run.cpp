/*
 * Carries out one conversion run for the command line and turns its result into output and an exit
 * status. The options choose the entries, the file system and the message boxes, which are handed
 * to RunTickedConversions together with the caller's state and control. Its RunResult then feeds
 * the JSON report or the text lines, and RunExitStatus maps its outcome to the status returned.
 */
#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "cli/console_boxes.h"
#include "cli/messages.h"
#include "cli/run_report_json.h"
#include "convert/run.h"
#include "platform/dry_run_file_system.h"
#include "core/format.h"

namespace hv::cli {

int RunConversions(const RunOptions& options, ProgramState& state, const RunControl& control, std::ostream& out,
                   std::ostream& err) {
  std::vector<ConversionEntry> entries = StandardConversions();
  std::vector<bool> ticked;
  // ticked runs parallel to entries, index by index, so both must keep the same order and length.
  // For the keys favorites, proofreader, codelib and an only list holding codelib, it is false,
  // false, true; an empty list ticks everything.
  for (const ConversionEntry& entry : entries)
    ticked.push_back(options.only.empty() ||
                     std::find(options.only.begin(), options.only.end(), entry.key) != options.only.end());
  ConsoleBoxes boxes(out, err, {options.verbose, options.json || options.quiet});
  NoCursor cursor;
  DryRunFileSystem dry_run(RealFileSystem());
  FileSystem& fs = options.dry_run ? static_cast<FileSystem&>(dry_run) : RealFileSystem();
  ConversionServices services{fs, boxes, state};
  services.control = control;
  RunResult result =
      RunTickedConversions(options.data_dir, entries, ticked, services, cursor, options.dry_run, options.verify);
  int status = RunExitStatus(result);
  if (options.json) {
    out << RunReportJson(result);
  } else if (!options.quiet &&
             (result.outcome == RunOutcome::kFailed || result.outcome == RunOutcome::kInterrupted)) {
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
    if (!result.recorded_in.empty()) out << EscapeMessage(Format(kUndoThisRun, result.recorded_in)) << "\n";
  }
  // The report is flushed before the closing error line is written, so that the two appear in this
  // order when both streams go to one place.
  out.flush();
  if (result.outcome == RunOutcome::kFailed) err << kErrorPrefix << EscapeMessage(result.error) << "\n";
  if (result.outcome == RunOutcome::kInterrupted) err << kProgramPrefix << result.InterruptedLine() << "\n";
  return status;
}

int RunExitStatus(const RunResult& result) {
  switch (result.outcome) {
    case RunOutcome::kDirectoryMissing:
    case RunOutcome::kNotADirectory: return 2;
    case RunOutcome::kNoDataFiles: return 1;
    // A run can reach its end although conversions reported failures of their own; one such
    // failure is enough for 1.
    case RunOutcome::kCompleted: return result.HandledFailures() > 0 ? 1 : 0;
    case RunOutcome::kFailed: return 1;
    case RunOutcome::kInterrupted: return kInterruptedStatus;
  }
  return 1;
}

}  // namespace hv::cli
