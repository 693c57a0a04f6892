// A new version of a file, written beside it under a name of the converter's own and
// put in its place whole: whatever fails and wherever the process dies, the file's
// name holds its old bytes or its new ones, never a part of them.
//
// The new file is "NAME.hvconvert-XXXXXX.tmp" beside NAME, a name no reader of NAME
// looks at; a run that died leaves at most such a file, which the next run removes
// (RemoveReplacementLeftovers). The file a commit replaces is kept as "NAME.bak".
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

inline constexpr const char* kBackupSuffix = ".bak";

enum class ReplacementStart {
  kEmpty,         // the new version starts empty
  kFromExisting,  // it starts as a copy of the file, which must exist
};

enum class CommitOutcome {
  kUnchanged,  // a copy that was never changed: the file is left as it was
  kCreated,    // there was no file of that name before
  kReplaced,   // the old file is now NAME.bak
  kDropped,    // the new version was not put in place (a write had failed)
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
  // durable too. A failure removes the new file and leaves the target as it was; a
  // broken version raises EWriteError "%s was not written whole; it is left as it was",
  // a target that is no longer the version first seen EFileStreamError
  // "Another program changed %s during the run; ...".
  CommitOutcome Commit();
  // Removes the new file; the target stays as it was.
  void Discard();

 private:
  class NewVersion;

  FileSystem& fs_;
  std::string target_;
  std::string place_;   // where the new version goes: the target, its links followed
  FileIdentity seen_;  // the target as the run found it
  std::unique_ptr<NewVersion> content_;
  bool done_ = false;
};

// "NAME.hvconvert-XXXXXX.tmp" with six random letters and digits.
std::string NewReplacementName(const std::string& target);
// True for a name NewReplacementName makes.
bool IsReplacementName(const std::string& file_name);
// True for a new version or a staged backup of one of `own_files` (bare names):
// "NAME.hvconvert-XXXXXX.tmp", "NAME.bak.hvconvert-XXXXXX.tmp",
// "NAME.~N~.bak.hvconvert-XXXXXX.tmp".
bool IsLeftoverOf(const std::string& file_name, const std::vector<std::string>& own_files);
// Removes the files in `directory` that an interrupted replacement of one of
// `own_files` left behind, unless a live run still holds them.
void RemoveReplacementLeftovers(FileSystem& fs, const std::string& directory,
                                const std::vector<std::string>& own_files);

inline constexpr const char* kNotWrittenWhole = "%s was not written whole; it is left as it was";
inline constexpr const char* kChangedByAnotherProgram =
    "Another program changed %s during the run; it is left as that program made it";
inline constexpr const char* kHasOtherLinks =
    "it has other names (hard links), which would keep the old bytes";

}  // namespace hv
