// The run of the ticked conversions, shared by the window and hvconvert.
#pragma once

#include <string>
#include <vector>

#include "convert/conversion.h"

namespace hv {

enum class RunOutcome {
  kDirectoryMissing,  // the warning was shown; nothing ran
  kCompleted,         // every ticked conversion returned; the completion box was shown
  kFailed,            // a conversion raised; `error` holds its message
};

struct RunResult {
  RunOutcome outcome;
  std::string error;
  // Conversions that showed a failure of their own (an output not written) and let the
  // run go on.
  int handled_failures = 0;
};

inline constexpr const char* kConversionComplete = "Conversion process complete.";
inline constexpr const char* kDirectoryDoesNotExist = "Directory \"%s\" does not exist!";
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
RunResult RunTickedConversions(const std::string& typed_directory, const std::vector<ConversionEntry>& entries,
                               const std::vector<bool>& ticked, ConversionServices& services, WaitCursor& cursor);

// The default error box's text: a full stop is appended when the last character sorts
// after ".".
std::string DefaultErrorText(const std::string& message);

}  // namespace hv
