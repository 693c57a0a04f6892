/*
 * Undoes the newest run not yet undone, in two passes over its outputs. The first only looks: it
 * finds the backups, compares hashes and decides whether to refuse. The second puts each version
 * back or moves a created file aside, and the history is written last. The directory lock is held
 * throughout, so the findings of the first pass still hold for other runs in the second.
 */
#include "convert/restore.h"

#include <memory>

#include "convert/directory.h"
#include "convert/history.h"
#include "convert/run.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/replacement_file.h"
#include "platform/sha256.h"

namespace hv {
namespace {

// The backup's bytes in a new file that takes the output's place; the version there now
// becomes its next backup.
std::string PutBack(FileSystem& fs, const std::string& backup, const std::string& output) {
  ReplacementFile file(fs, output, ReplacementStart::kEmpty);
  std::unique_ptr<Stream> old = fs.OpenFile(backup, kOpenRead | kShareDenyWrite);
  file.Content().CopyFrom(*old, 0);
  // The backup is closed first, so that no handle on it is open while the commit renames files.
  old.reset();
  file.Commit();
  return file.Backup();
}

// The output itself takes the next backup name, in one rename.
std::string MoveAside(FileSystem& fs, const std::string& output) {
  std::string kept = NextBackupName(fs, output);
  fs.MoveIntoPlace(output, kept, "");
  fs.SyncFolderOf(output);
  return kept;
}

}  // namespace

RestoreResult RestoreLastRun(FileSystem& fs, const std::string& typed_directory, const RestoreOptions& options) {
  std::string directory = NormalizeDirectory(typed_directory);
  std::unique_ptr<DirectoryLock> lock = fs.LockDirectory(directory);
  if (!lock) throw Exception(Format(kDirectoryInUse, FullPath(typed_directory)));
  // Removing leftovers changes the directory, so a dry run skips it.
  if (!options.dry_run) RemoveReplacementLeftovers(fs, directory, OwnFileNames());

  RestoreResult result;
  result.dry_run = options.dry_run;
  History history = ReadHistory(fs, directory);
  HistoryRun* run = history.LastToUndo();
  if (run == nullptr) return result;
  result.run_when = run->when;
  result.run_version = run->version;

  bool refused = false;
  for (const HistoryOutput& o : run->outputs) {
    RestoredOutput out;
    out.file = DataFilePath(directory, o.file);
    if (!o.replaced.empty()) {
      out.put_back = DataFilePath(directory, o.replaced);
      if (!fs.FileExists(out.put_back))
        throw Exception(Format(kRestoreBackupMissing, FullPath(out.file), FullPath(out.put_back)));
    }
    bool present = fs.FileExists(out.file);
    // A missing output counts as changed and is not hashed.
    out.changed_since = !present || FileSha256(fs, out.file) != o.sha256;
    if (present) out.kept_as = NextBackupName(fs, out.file);
    // One changed output refuses the whole run, but the loop goes on so that the result lists
    // every output.
    refused = refused || (out.changed_since && !options.force);
    result.outputs.push_back(std::move(out));
  }
  result.outcome = refused ? RestoreOutcome::kRefused : RestoreOutcome::kRestored;
  if (refused || options.dry_run) return result;

  HistoryUndo undo{HistoryTimeNow(), ProgramVersion(), {}};
  for (RestoredOutput& out : result.outputs) {
    bool present = fs.FileExists(out.file);
    if (!out.put_back.empty())
      out.kept_as = PutBack(fs, out.put_back, out.file);
    else
      out.kept_as = present ? MoveAside(fs, out.file) : "";
    undo.kept.push_back({FileNameOf(out.file), out.kept_as.empty() ? "" : FileNameOf(out.kept_as)});
  }
  // `run` points into `history`, so this marks the record about to be written. If an output failed
  // above, the run stays recorded as not undone.
  run->undone = undo;
  WriteHistory(fs, directory, history);
  return result;
}

}  // namespace hv
