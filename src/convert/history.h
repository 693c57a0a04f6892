// The run history of a data directory: hvconvert-history.json beside the outputs, one
// record per run that put an output in place, saying which version of each output it
// replaced (the backup that holds it, or that the run created the file) and the SHA-256
// of what it put there. It is what `hvconvert restore` walks back; version 1.2 never
// reads it. Written whole and atomically, as the outputs are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/run_report.h"
#include "platform/file_system.h"

namespace hv {

inline constexpr const char* kHistoryFileName = "hvconvert-history.json";
inline constexpr const char* kHistoryUnreadable =
    "%s cannot be read as the converter's history (%s); move it aside to run the converter";
// The outputs are in place, but the run could not be recorded for restore.
inline constexpr const char* kHistoryNotRecorded = "The run was not recorded in %s: %s";

// Names are plain file names in the data directory, so that the history stays true
// when the directory moves.
struct HistoryOutput {
  std::string file;      // FavoriteFiles.xml, ...
  std::string replaced;  // the backup that holds the version replaced; "" when created
  std::string sha256;    // of the bytes the run put in place
};

// What undoing a run did with each of its outputs.
struct HistoryKept {
  std::string file;
  std::string backup;  // the version the undo replaced, kept; "" when there was none
};

struct HistoryUndo {
  std::string when;
  std::string version;
  std::vector<HistoryKept> kept;
};

struct HistoryRun {
  std::string when;     // UTC, "2027-01-03T18:40:12Z"
  std::string version;  // of the program that ran
  std::vector<HistoryOutput> outputs;
  std::optional<HistoryUndo> undone;
};

struct History {
  std::vector<HistoryRun> runs;  // oldest first
  // The newest run not undone, or nullptr.
  HistoryRun* LastToUndo();
};

std::string HistoryPath(const std::string& directory);
// The directory's history; empty when it has none. Raises Exception kHistoryUnreadable
// for a file that is not one (or is unreasonably large), and the file's read errors.
History ReadHistory(FileSystem& fs, const std::string& directory);
// Puts `history` in place of the directory's, whole (the old history is not kept: the
// new one holds all of it).
void WriteHistory(FileSystem& fs, const std::string& directory, const History& history);

// The run's record from its reports: every output it put in place with new bytes,
// hashed as they are now. nullopt when it changed nothing.
std::optional<HistoryRun> RecordOfRun(FileSystem& fs, const std::vector<ConversionReport>& conversions);

// The time now in UTC, as the history gives it, and this program's version.
std::string HistoryTimeNow();
std::string ProgramVersion();

// The last part of a path.
std::string FileNameOf(const std::string& path);

}  // namespace hv
