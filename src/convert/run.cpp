/*
 * Runs the ticked conversions over one data directory and turns what happened into a RunResult and
 * its texts. After the checks of the directory it takes the lock, reads the history, calls the
 * routines in order, finishes or drops the snippet library, records the run and, when asked,
 * verifies the outputs. Each routine fills its own ConversionReport, which the history, the
 * verification and the texts then read. A failure stops the remaining routines, but what was
 * already written is still finished and recorded, so that it can be undone.
 */
#include "convert/run.h"

#include <memory>
#include <optional>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "convert/directory.h"
#include "convert/history.h"
#include "platform/replacement_file.h"
#include "verify/verify.h"

namespace hv {
namespace {

// Passes every box on and notes its text in the report of the conversion that shows it.
class ReportingBoxes : public MessageBoxes {
 public:
  explicit ReportingBoxes(MessageBoxes& to) : to_(to) {}
  MessageAnswer Show(MessageKind kind, MessageButtons buttons, const std::string& text) override {
    // The text is noted before the box is shown. `report` is null outside a conversion, and a box
    // shown then is only passed on.
    if (report != nullptr) report->messages.push_back(text);
    return to_.Show(kind, buttons, text);
  }
  ConversionReport* report = nullptr;

 private:
  MessageBoxes& to_;
};

// The directory in full, without the separator at its end (which would escape the
// closing quote of the undo line on Windows).
std::string UndoDirectory(const std::string& typed) {
  std::string full = FullPath(typed);
  // The root keeps its separator: "C:\Data\" becomes "C:\Data", but "C:\" (three characters, a
  // colon second) and "/" stay as they are.
  while (full.size() > 1 && (full.back() == kPathSeparator || full.back() == '/') &&
         !(full.size() == 3 && full[1] == ':'))
    full.pop_back();
  return full;
}

bool HoldsAnyDataFile(FileSystem& fs, const std::string& directory) {
  // One of the four is enough; a table that a ticked conversion lacks is left for its routine to
  // deal with.
  for (const char* name : {"Fave.fav", "Dictionary.cds", "Replacement.cds", "CodeDB.cds"})
    if (fs.FileExists(DataFilePath(directory, name))) return true;
  return false;
}

class RestoreCursor {
 public:
  explicit RestoreCursor(WaitCursor& cursor) : cursor_(cursor) { cursor_.SetBusy(true); }
  ~RestoreCursor() { cursor_.SetBusy(false); }

 private:
  WaitCursor& cursor_;
};

template <class Fail>
void CheckWhatWasWritten(ConversionServices& services, const std::string& directory, RunResult& result, Fail& fail) {
  result.verification = verify::VerifyRun(services.fs, directory, services.state.AnsiCodePage(), result);
  // Set once the check has run, whether it passed or not; Summary and FailureDetails look at the
  // two together.
  result.verified = true;
  if (result.verification.Passed()) return;
  std::string what;
  for (const verify::ConversionCheck& check : result.verification.checks)
    if (!check.Passed()) what += (what.empty() ? "" : "; ") + verify::CheckLine(check);
  fail(Exception(Format(kOutputsDiffer, what)));
}

}  // namespace

RunResult RunTickedConversions(const std::string& typed_directory, const std::vector<ConversionEntry>& entries,
                               const std::vector<bool>& ticked, ConversionServices& services, WaitCursor& cursor,
                               bool dry_run, bool verify) {
  RunResult result{RunOutcome::kCompleted, "", {}, dry_run, "", false, {}};
  for (size_t i = 0; i < entries.size(); ++i) {
    ConversionReport report;
    report.key = entries[i].key;
    // The size is checked here because the assertion on it comes only later, after the reports
    // exist.
    report.ticked = i < ticked.size() && ticked[i];
    result.conversions.push_back(std::move(report));
  }
  // These early returns come before the lock and the history, so a wrong directory gets a warning
  // box and nothing in it is touched.
  if (!services.fs.DirectoryExists(typed_directory)) {
    bool file = services.fs.FileExists(typed_directory);
    services.boxes.Show(MessageKind::kWarning, MessageButtons::kOk,
                        Format(file ? kNotADirectory : kDirectoryDoesNotExist, typed_directory));
    result.outcome = file ? RunOutcome::kNotADirectory : RunOutcome::kDirectoryMissing;
    return result;
  }
  std::string directory = NormalizeDirectory(typed_directory);
  if (!HoldsAnyDataFile(services.fs, directory)) {
    services.boxes.Show(MessageKind::kWarning, MessageButtons::kOk, Format(kNoDataFiles, typed_directory));
    result.outcome = RunOutcome::kNoDataFiles;
    return result;
  }
  bool failed = false;
  auto fail = [&](const std::exception& e) {
    if (failed) return;  // the first failure is the one to report
    failed = true;
    result.error = e.what();
  };
  ReportingBoxes boxes(services.boxes);
  // The routines get their own services, whose boxes also write into the current report; the file
  // system and the program state are the caller's.
  ConversionServices each{services.fs, boxes, services.state};
  each.control = services.control;
  bool interrupted = false;
  try {
    HV_ASSERT(entries.size() == 3 && ticked.size() == 3);
    // Declared inside the try block, so the cursor is back to normal before the closing box is
    // shown, and also after an exception.
    RestoreCursor busy(cursor);
    std::unique_ptr<DirectoryLock> lock = services.fs.LockDirectory(directory);
    if (!lock) throw Exception(Format(kDirectoryInUse, FullPath(typed_directory)));
    if (!dry_run) RemoveReplacementLeftovers(services.fs, directory, OwnFileNames());
    // Read before any conversion: an unreadable history ends the run while the outputs are still
    // as they were, not after they were replaced.
    History history = ReadHistory(services.fs, directory);
    try {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!ticked[i]) continue;
        // The state may keep a pointer to this report until the library is finished, so
        // `conversions` must not grow or shrink from here on.
        ConversionReport& report = result.conversions[i];
        each.report = &report;
        boxes.report = &report;
        services.control.SafePoint();
        try {
          entries[i].routine(directory, each);
        } catch (const RunInterrupted&) {
          // The status is set here, where the report is known, and the exception goes on to end
          // the loop.
          report.status = ConversionStatus::kInterrupted;
          throw;
        } catch (...) {
          report.status = ConversionStatus::kFailed;
          throw;
        }
        // A routine that returns without setting a status counts as written. Finishing the library
        // can still turn that into kFailed.
        if (report.status == ConversionStatus::kNotRun) report.status = ConversionStatus::kWritten;
      }
      // The library is put in place last: a stop before then drops it too.
      services.control.SafePoint();
    } catch (const std::exception& e) {
      fail(e);
    } catch (const RunInterrupted&) {
      interrupted = true;
    }
    boxes.report = nullptr;
    if (interrupted) {
      services.state.DropLibrary();
    } else {
      // Also done after a failed conversion, so that snippets already written are kept. An error
      // here is reported only if none came before.
      try {
        services.state.FinishLibrary();
      } catch (const std::exception& e) {
        fail(e);
      }
    }
    if (!dry_run) {
      try {
        // Follows the finish of the library, which fills in that report's output, changed flag and
        // backup. It runs after a failure or a stop as well, because outputs already in place must
        // be undoable.
        if (std::optional<HistoryRun> record = RecordOfRun(services.fs, result.conversions)) {
          history.runs.push_back(std::move(*record));
          WriteHistory(services.fs, directory, history);
          result.recorded_in = UndoDirectory(typed_directory);
        }
      } catch (const std::exception& e) {
        // The outputs are in place by now, so the message says that the record is what failed.
        throw Exception(Format(kHistoryNotRecorded, FullPath(HistoryPath(directory)), e.what()));
      }
    }
    // The lock is still held here, so no other run can replace the outputs during the check.
    if (verify && !dry_run && !failed && !interrupted) CheckWhatWasWritten(services, directory, result, fail);
  } catch (const std::exception& e) {
    fail(e);
  }
  if (failed) {
    result.outcome = RunOutcome::kFailed;
    return result;
  }
  // A stop that came too late for the safe points still ends the run as stopped: what
  // it wrote is in place, and the line says so.
  if (interrupted || (services.control.stop != nullptr && services.control.stop->Requested())) {
    // With a stop requested after the last safe point, `interrupted` is false and every ticked
    // conversion may be written, yet the outcome is kInterrupted.
    result.outcome = RunOutcome::kInterrupted;
    return result;
  }
  services.boxes.ShowWithDetails(MessageKind::kPlain, MessageButtons::kOk, kConversionComplete, result.Summary(),
                                 result.Details());
  return result;
}

int RunResult::HandledFailures() const {
  int n = 0;
  for (const ConversionReport& r : conversions) n += r.status == ConversionStatus::kFailed;
  // In a run with another outcome the failure is already told by `error`, so the count is 0.
  return outcome == RunOutcome::kCompleted ? n : 0;
}

std::string RunResult::Summary() const {
  std::string text;
  for (const ConversionReport& r : conversions) {
    if (!text.empty()) text += "\r\n";
    text += ReportLine(r, dry_run);
  }
  // No check for empty text is needed here, as the conversions have already given their lines.
  if (verified && verification.Passed()) text += std::string("\r\n") + kOutputsChecked;
  if (!recorded_in.empty()) text += "\r\n" + Format(kUndoThisRun, recorded_in);
  return text;
}

std::string RunResult::Details() const {
  std::string text;
  for (const ConversionReport& r : conversions)
    for (const std::string& line : SkippedLines(r)) {
      if (!text.empty()) text += "\r\n";
      text += line;
    }
  return text;
}

std::string RunResult::CompletedBeforeFailure() const {
  std::string text;
  for (const ConversionReport& r : conversions) {
    // The same test as in RecordOfRun, so the outputs listed here are those that the undo line
    // covers.
    if (r.output.empty() || !r.changed) continue;
    if (!text.empty()) text += "\r\n";
    text += ReportLine(r, dry_run);
  }
  if (text.empty()) return "No output was written.";
  text = "Written before the failure:\r\n" + text;
  if (!recorded_in.empty()) text += "\r\n" + Format(kUndoThisRun, recorded_in);
  return text;
}

std::string RunResult::InterruptedLine() const {
  std::vector<std::string> written, not_converted;
  for (const ConversionReport& r : conversions) {
    // Conversions that were not ticked appear in neither list.
    if (!r.ticked) continue;
    (r.status == ConversionStatus::kWritten ? written : not_converted).push_back(r.key);
  }
  auto list = [](const std::vector<std::string>& keys) {
    std::string text;
    // Joins the keys as a sentence does: one gives "A", two give "A and B", three give "A, B and
    // C".
    for (size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ") + keys[i];
    return text;
  };
  std::string line = "interrupted";
  if (!written.empty()) line += ": " + list(written) + " written";
  // The colon opens the first list and the semicolon parts the second: "interrupted: A written; B
  // and C not converted", or "interrupted: A not converted" when nothing was written.
  if (!not_converted.empty()) line += (written.empty() ? ": " : "; ") + list(not_converted) + " not converted";
  return line;
}

std::string RunResult::FailureDetails() const {
  // A failed check comes first, followed by the outputs, since they are in place although they
  // differ.
  if (verified && !verification.Passed())
    return verify::VerificationDetails(verification) + "\r\n\r\n" + CompletedBeforeFailure();
  return CompletedBeforeFailure();
}

std::string DefaultErrorText(const std::string& message) {
  // Adds a period after letters, digits and other characters above '.', so "Range check error"
  // gets one and a text ending in "." or ")" does not. The cast keeps bytes from 128 up from
  // counting as negative, so a text ending in a UTF-8 letter gets its period too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace hv
