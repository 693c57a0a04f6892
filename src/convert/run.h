// The run of the ticked conversions, shared by the window and hvconvert.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/run_report.h"
#include "verify/check_report.h"

namespace hv {

enum class RunOutcome {
  kDirectoryMissing,  // the warning was shown; nothing ran
  kNotADirectory,     // a file was given; the warning was shown and nothing ran
  kNoDataFiles,       // none of the old files is there; the warning was shown and nothing ran
  kCompleted,         // every ticked conversion returned; the completion box was shown
  kFailed,            // a conversion raised; `error` holds its message
  kInterrupted,       // a stop was requested; what was in place stays, nothing else
};

struct RunResult {
  RunOutcome outcome;
  std::string error;
  // One per entry, in the entries' order: what each did.
  std::vector<ConversionReport> conversions;
  bool dry_run = false;
  // The data directory, as `hvconvert restore` takes it, when the run's record went into
  // its history; "" when it changed nothing (or was a dry run).
  std::string recorded_in;
  // The check of what the run wrote, when it was asked for and the run completed.
  bool verified = false;
  verify::Verification verification;

  // The conversions that showed a failure of their own (an output not written) and let
  // the run go on.
  int HandledFailures() const;
  // The completion box's lines below its text: a line per conversion, and how to undo
  // the run when it was recorded.
  std::string Summary() const;
  // Behind the completion box's details: the skipped snippets, a line each.
  std::string Details() const;
  // Behind the failure box's details: the conversions that put their output in place
  // before the failure.
  std::string CompletedBeforeFailure() const;
  // After a stop: "interrupted: favorites written; proofreader and codelib not
  // converted", the ticked conversions in their order.
  std::string InterruptedLine() const;
  // Behind the failure box's details: the differences when the check failed, else
  // CompletedBeforeFailure.
  std::string FailureDetails() const;
};

inline constexpr const char* kConversionComplete = "Conversion process complete.";
inline constexpr const char* kDirectoryDoesNotExist = "Directory \"%s\" does not exist!";
inline constexpr const char* kUndoThisRun = "To undo this run: hvconvert restore \"%s\"";
inline constexpr const char* kNotADirectory = "%s is a file, not a directory";
inline constexpr const char* kNoDataFiles =
    "%s holds none of the files of Halvorne 1.1: Fave.fav, Dictionary.cds, Replacement.cds, CodeDB.cds; nothing "
    "converted";
inline constexpr const char* kOutputsChecked = "The new files were checked: they hold everything of the old ones.";
inline constexpr const char* kOutputsDiffer =
    "The new files were checked and do not hold everything of the old ones: %s (see the details)";
inline constexpr const char* kDirectoryInUse =
    "The data directory %s is in use by another run of the converter; try again when it has finished";

// Checks the typed directory, normalises it and calls the ticked entries in order with
// the wait cursor shown. A failure stops the run; the cursor is restored on every path.
// `ticked` has one flag per entry.
//
// The run holds the data directory for itself (a second run there fails with
// kDirectoryInUse), first removes the new files an interrupted run left there, and at
// its end, completed or failed, finishes the snippet library the state holds: only
// then is a completed run complete, and a failure to put the library in place fails it.
// A run that put an output in place, even one that failed later, then adds its record
// to the directory's history; a history that cannot be read stops the run before any
// conversion, and one that cannot be written fails it.
// The completion box carries the run's summary and details.
//
// A directory holding none of the old files (an empty one, or that of version 1.2) is
// warned about once and nothing runs; one holding some of them runs as usual.
//
// `services.control` may stop the run at the conversions' safe points, between them
// and before it ends: the output being written is dropped (the snippet library too,
// until it is put in place) and the outputs in place stay.
//
// A dry run (`services.fs` then puts no new file in place) leaves what an interrupted
// run left where it is, and the history as it was.
// run left where it is.
//
// With `verify`, a completed run (not a dry one) then reads back what it put in place,
// still holding the directory; a difference or an output that cannot be read fails the
// run, and the summary of a run that passes says so.
RunResult RunTickedConversions(const std::string& typed_directory, const std::vector<ConversionEntry>& entries,
                               const std::vector<bool>& ticked, ConversionServices& services, WaitCursor& cursor,
                               bool dry_run = false, bool verify = false);

// The default error box's text: a full stop is appended when the last character sorts
// after ".".
std::string DefaultErrorText(const std::string& message);

}  // namespace hv
