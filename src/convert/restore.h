// Undoing the newest recorded run of a data directory: every output it changed goes
// back to the version it replaced, put in place as an output is (the version there now
// kept as a backup first), and an output it created is moved aside as a backup. Each
// output ends old or new whatever fails; nothing is removed. Shared by the command line
// and, later, the windows.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace hv {

struct RestoreOptions {
  bool dry_run = false;  // check and say what would be done; change nothing
  bool force = false;    // restore outputs changed since the run as well
};

enum class RestoreOutcome {
  kNothingToUndo,  // no run recorded, or every one undone already
  kRefused,        // an output changed since the run; nothing was changed
  kRestored,       // done (or, in a dry run, what would be done)
};

struct RestoredOutput {
  std::string file;            // the output's full path
  std::string put_back;        // the backup it gets its bytes back from; "" when the run created it
  std::string kept_as;         // the backup its current version is kept as; "" when it is missing
  bool changed_since = false;  // not what the run put there (or gone)
};

struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::kNothingToUndo;
  bool dry_run = false;
  std::string run_when;  // the run undone (or to undo)
  std::string run_version;
  std::vector<RestoredOutput> outputs;
};

inline constexpr const char* kRestoreBackupMissing =
    "Cannot restore %s: %s, the version the run replaced, is missing";

// `directory` must exist. Takes the directory's lock (raises run.h's kDirectoryInUse
// when another run holds it); raises the history's read errors, kRestoreBackupMissing
// before anything is changed, and the file errors of putting a version in place (the
// outputs restored before then stay restored, the others as they were).
RestoreResult RestoreLastRun(FileSystem& fs, const std::string& directory, const RestoreOptions& options);

}  // namespace hv
