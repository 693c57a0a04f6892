// File systems for tests: one in memory that fails on demand and keeps track of what
// would survive a crash, and one that passes everything on to another.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_system.h"

namespace hv::test {

// What the memory file system can be made to fail, counted separately: every operation
// that can fail on a real disk. A failed open raises EFOpenError, a failed read EReadError,
// a failed create EFCreateError, a failed rename EFileStreamError, a failed write, size
// change or sync EWriteError; a failed listing is empty and a failed delete returns
// false, as the system's do.
enum class FaultKind {
  kOpen,    // OpenFile in a read or write mode (and so MapFile)
  kRead,    // a read from an open file
  kCreate,  // a new file: the temporary new versions (CreateNewFile), OpenFile's create
            // mode, MakeTempFile
  kWrite,
  kResize,
  kSync,  // a file's or a folder's
  kReplace,
  kList,
  kDelete,  // a leftover of a dead run, or the temporary file of a failed one
};
inline constexpr FaultKind kAllFaultKinds[] = {FaultKind::kOpen,   FaultKind::kRead,  FaultKind::kCreate,
                                               FaultKind::kWrite,  FaultKind::kResize, FaultKind::kSync,
                                               FaultKind::kReplace, FaultKind::kList,  FaultKind::kDelete};
const char* FaultKindName(FaultKind kind);

// The system's reasons the injected failures give.
enum class FaultError { kNoSpace, kIoError };
const char* FaultReason(FaultError error);  // "No space left on device", "Input/output error"

// Thrown at the change a crash is set for, and by every change after it: the process
// is dead from there on. Not an std::exception, so that nothing in the program takes
// it for a failure it could report.
struct SimulatedCrash {};

// A file system in memory that keeps what a careful POSIX one keeps when the power
// fails (its files take transfers at an offset from two threads, as files on disk do): written bytes are durable once their file is synced, and the names made,
// replaced or removed in a folder once the folder is synced. Paths are plain strings;
// a path's folder is everything up to its last "/" or "\".
class MemoryFileSystem : public FileSystem {
 public:
  // "/" and "." (for relative paths) exist from the start.
  MemoryFileSystem() : directories_{"/", "."} {}
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // A file that is there, durable, before the test begins; its folder exists.
  void AddFile(const std::string& path, const std::string& bytes);
  void AddDirectory(const std::string& path);
  bool Has(const std::string& path) const { return names_.count(path) != 0; }
  // The current bytes of a file (empty when missing).
  std::string Bytes(const std::string& path) const;
  // Every file by name with its current bytes.
  std::map<std::string, std::string> Files() const;
  // CheckReplaceable refuses this file, as the system refuses a read-only one.
  void MakeReadOnly(const std::string& path) { read_only_.insert(path); }

  // The n-th operation of a kind (counted from 1, from now on) fails with that error.
  void FailAt(FaultKind kind, int n, FaultError error);
  // Drops the failures that were asked for and have not happened yet.
  void ClearFaults() { faults_.clear(); }
  // Every write and size change fails (no space) while set.
  void SetFailWrites(bool fail) { fail_writes_ = fail; }
  // The n-th change of any kind (counted from 1) throws SimulatedCrash, and so does
  // every change after it.
  void CrashAt(int n) { crash_at_ = changes_ + n; }
  bool Crashed() const { return crashed_; }
  int Count(FaultKind kind) const;
  int Changes() const { return changes_; }
  // The file the last injected failure hit ("" before the first).
  std::string LastFaultPath() const;

  // The files as they are after the process died: everything it wrote is there.
  std::unique_ptr<MemoryFileSystem> AfterProcessDeath() const;
  // The files after a power loss: the synced bytes, under the names whose folders
  // were synced.
  std::unique_ptr<MemoryFileSystem> AfterPowerLoss() const;

  bool FileExists(const std::string& path) override { return Has(path); }
  bool DirectoryExists(const std::string& path) override;
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override;
  std::string MakeTempFile(const std::string& prefix) override;
  bool DeleteFile(const std::string& path) override;
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override;
  void CheckReplaceable(const std::string& path) override;
  void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) override;
  void SyncFolderOf(const std::string& path) override;
  std::vector<std::string> DirectoryEntries(const std::string& directory) override;
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) override;
  // The file's node is its identity; every write or size change makes a new version.
  FileIdentity Identify(const std::string& path) override;

 private:
  struct Node {
    std::string data;
    std::string synced;
    std::int64_t version = 0;
  };
  class File;
  class Lock;
  friend class File;

  // Counts an operation of `kind` on `shown`; the system's reason when it is to fail,
  // else "".
  std::string Fault(FaultKind kind, const std::string& shown);
  // Counts an operation of `kind` and throws what the system raises when it is to fail;
  // `shown` names the file.
  void Operation(FaultKind kind, const std::string& format, const std::string& shown);
  // Counts a change; throws SimulatedCrash when the process is to die there.
  void Change();

  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, std::shared_ptr<Node>> durable_names_;
  std::set<std::string> directories_;
  std::set<std::string> read_only_;
  std::set<std::string> locked_;
  std::map<FaultKind, int> counts_;
  std::map<FaultKind, std::pair<int, FaultError>> faults_;
  std::string last_fault_path_;
  // Guards the counts: the library's pages are written from a thread of their own.
  mutable std::mutex counts_lock_;
  bool fail_writes_ = false;
  int changes_ = 0;
  int crash_at_ = 0;
  bool crashed_ = false;
  int temp_counter_ = 0;
  // Held by every transfer of its files: a file takes reads and writes at an offset
  // from two threads, as one on disk does (the library is written behind that way).
  std::mutex files_lock_;
};

// Passes every call on to another file system; tests derive from it and change one.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& to) : to_(to) {}
  bool FileExists(const std::string& path) override { return to_.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return to_.DirectoryExists(path); }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    return to_.OpenFile(path, mode);
  }
  // MapFile stays the base's, which reads through OpenFile: what a fake's OpenFile does
  // (a fault, a recorded mode) then holds for mappings too.
  std::string MakeTempFile(const std::string& prefix) override { return to_.MakeTempFile(prefix); }
  bool DeleteFile(const std::string& path) override { return to_.DeleteFile(path); }
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    return to_.CreateNewFile(path, shown_as);
  }
  void CheckReplaceable(const std::string& path) override { to_.CheckReplaceable(path); }
  void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) override {
    to_.MoveIntoPlace(replacement, target, backup);
  }
  void SyncFolderOf(const std::string& path) override { to_.SyncFolderOf(path); }
  std::vector<std::string> DirectoryEntries(const std::string& directory) override {
    return to_.DirectoryEntries(directory);
  }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) override {
    return to_.LockDirectory(directory);
  }
  FileIdentity Identify(const std::string& path) override { return to_.Identify(path); }
  std::string ResolveLinks(const std::string& path) override { return to_.ResolveLinks(path); }

 private:
  FileSystem& to_;
};

}  // namespace hv::test
