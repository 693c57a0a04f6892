// A new version of a file, written beside it under a name of the converter's own and
// put in its place whole: whatever fails and wherever the process dies, the file's
// name holds its old bytes or its new ones, never a part of them.
//
// The new file is "NAME.hvconvert-XXXXXX.tmp" beside NAME, a name no reader of NAME
// looks at; a run that died leaves at most such a file, which the next run removes
// (RemoveReplacementLeftovers). The file a commit replaces is kept as "NAME.~N~.bak",
// N one more than the highest number present, so that no backup is ever replaced; a
// new version whose bytes are those of the file is not put in place at all.
//
// A target that is a symbolic link is replaced where the link leads (the link stays as
// it is); one with other hard links is refused, since they would keep the old bytes.
// A target another program changed during the run is not replaced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/stream.h"

namespace hv {

enum class ReplacementStart {
  kEmpty,         // the new version starts empty
  kFromExisting,  // it starts as a copy of the file, which must exist
};

enum class CommitOutcome {
  kUnchanged,  // never changed, or holding the file's own bytes: the file is left as it was
  kCreated,    // there was no file of that name before
  kReplaced,   // the old file is now the backup Backup() names
  kDropped,    // the new version was not put in place (a write had failed)
};

// What a commit does with the file it replaces.
enum class OldVersion {
  kKeepAsBackup,  // it is kept as the next numbered backup
  kDrop,          // it goes (for the converter's own files, whose new version holds it)
};

class ReplacementFile {
 public:
  // Checks that `target` may be replaced and, for kEmpty, creates the new file; fails
  // with EFCreateError "Cannot create file %s: %s" naming the target. For
  // kFromExisting the target is opened for reading (EFOpenError "Cannot open file %s"),
  // and the copy is made only when the content is first changed.
  // A target with other hard links fails the same way.
  ReplacementFile(FileSystem& fs, std::string target, ReplacementStart start);
  // Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& Target() const { return target_; }
  // The new version, seekable and resizable. Its failures name the target.
  Stream& Content();
  // True once a write, a size change or a flush of the content failed: such a version
  // is never committed.
  bool Broken() const;

  // Makes the new version durable, puts it in the target's place and makes that
  // durable too; a version that holds the target's very bytes is removed instead
  // (kUnchanged). A failure removes the new file and leaves the target as it was; a
  // broken version raises EWriteError "%s was not written whole; it is left as it was",
  // a target that is no longer the version first seen EFileStreamError
  // "Another program changed %s during the run; ...".
  CommitOutcome Commit(OldVersion old_version = OldVersion::kKeepAsBackup);
  // Removes the new file; the target stays as it was.
  void Discard();
  // The name the replaced file is kept under, after a commit that replaced one; "".
  const std::string& Backup() const { return backup_; }

 private:
  class NewVersion;
  bool SameAsTarget();

  FileSystem& fs_;
  std::string target_;
  std::string place_;   // where the new version goes: the target, its links followed
  FileIdentity seen_;  // the target as the run found it
  std::unique_ptr<NewVersion> content_;
  bool done_ = false;
  std::string backup_;
};

// "NAME.hvconvert-XXXXXX.tmp" with six random letters and digits.
std::string NewReplacementName(const std::string& target);
// True for a name NewReplacementName makes.
bool IsReplacementName(const std::string& file_name);
// "TARGET.~N~.bak", N one more than the highest of the target's numbered backups
// present in its folder (1 when there is none).
std::string NextBackupName(FileSystem& fs, const std::string& target);
// True for "NAME.~N~.bak", a backup NextBackupName makes for the file named `name`.
bool IsBackupName(const std::string& file_name, const std::string& name);
// True for a new version or a staged backup of one of `own_files` (bare names):
// "NAME.hvconvert-XXXXXX.tmp", "NAME.bak.hvconvert-XXXXXX.tmp",
// "NAME.~N~.bak.hvconvert-XXXXXX.tmp".
bool IsLeftoverOf(const std::string& file_name, const std::vector<std::string>& own_files);
// Removes the files in `directory` that an interrupted replacement of one of
// `own_files` left behind, unless a live run still holds them; never a backup or
// another file of the user's.
void RemoveReplacementLeftovers(FileSystem& fs, const std::string& directory,
                                const std::vector<std::string>& own_files);

inline constexpr const char* kNotWrittenWhole = "%s was not written whole; it is left as it was";
inline constexpr const char* kChangedByAnotherProgram =
    "Another program changed %s during the run; it is left as that program made it";
inline constexpr const char* kHasOtherLinks =
    "it has other names (hard links), which would keep the old bytes";

}  // namespace hv
