// The file system as the system sees it: existence tests, file streams opened by name
// with the platform's 16-bit modes, temporary files, and what it takes to replace a
// file whole (a new file beside it, made durable, then renamed over it). Behind an
// interface so that tests can put a fake or a failing one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stream.h"

namespace hv {

// The platform's file-open modes; sharing flags may be added to the first three.
inline constexpr std::uint16_t kOpenRead = 0x0000;
inline constexpr std::uint16_t kOpenWrite = 0x0001;
inline constexpr std::uint16_t kOpenReadWrite = 0x0002;
inline constexpr std::uint16_t kCreate = 0xFFFF;  // made if missing, cut to 0 if present
inline constexpr std::uint16_t kShareExclusive = 0x0010;
inline constexpr std::uint16_t kShareDenyWrite = 0x0020;
inline constexpr std::uint16_t kShareDenyRead = 0x0030;
inline constexpr std::uint16_t kShareDenyNone = 0x0040;

// The system's directory separator, appended by the conversions to the data directory.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Held while a run works in a data directory; released with the object.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// The bytes of a whole file, read only, valid for as long as the object lives.
class FileMapping {
 public:
  explicit FileMapping(std::string_view bytes = {}) : bytes_(bytes) {}
  virtual ~FileMapping() = default;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  std::string_view Bytes() const { return bytes_; }

 protected:
  std::string_view bytes_;
};

// Which file a name leads to and which version of it is there: a file rewritten in
// place keeps its identity but not its size or time of last change.
struct FileIdentity {
  bool known = false;  // false for a missing file, or where the system cannot tell
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // the last write, in the system's finest steps
  std::uint32_t links = 1;    // the names the file has (hard links)
};
// The same file with the same content, as far as the system can tell.
bool SameVersion(const FileIdentity& a, const FileIdentity& b);

// Bytes already in memory, held as a mapping of them.
std::unique_ptr<FileMapping> HoldBytes(std::string bytes);

// A stream's whole content read into memory, as a mapping: what MapFile gives where
// the system cannot map the file. Raises the stream's EReadError, or EReadError
// "Stream read error" for a size the address space cannot hold.
std::unique_ptr<FileMapping> ReadWholeFile(Stream& stream);

// File streams raise, naming the file with its full path and the system's reason:
// EWriteError "Cannot write %s: %s" and "Cannot change the size of %s: %s",
// EWriteError "Cannot flush %s to the disk: %s" from Sync, EReadError "Cannot read %s: %s".
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True for an existing file of any kind but a directory (OpenFile then refuses one
  // that is no regular file).
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Opens by mode. Fails with EFOpenError "Cannot open file %s" or, in the create mode,
  // EFCreateError "Cannot create file %s: %s", with the full path and the reason.
  virtual std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) = 0;
  // The whole file, opened as OpenFile(path, mode) opens it (a read mode, whose sharing
  // flags hold while the mapping lives). Where another program could change the file
  // under a mapping (POSIX), it is read into memory, and a file that changed while it
  // was read fails with EReadError "%s changed while it was read" naming it; Windows
  // maps it, its sharing mode keeping writers out. Here it is read whole. Fails as
  // OpenFile does, or with its stream's EReadError.
  virtual std::unique_ptr<FileMapping> MapFile(const std::string& path, std::uint16_t mode);
  // Makes a new, empty, uniquely named file in the user's temporary directory.
  virtual std::string MakeTempFile(const std::string& prefix) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;

  // Creates `path` for reading and writing; fails when the name is taken. The stream's
  // messages name `shown_as` (the file the user knows), as does the EFCreateError
  // "Cannot create file %s: %s" of a failure.
  virtual std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) = 0;
  // Fails with EFCreateError "Cannot create file %s: %s" when an existing `path` may not
  // be replaced: it cannot be written, or another program holds it (the test the
  // create mode makes, without emptying the file). A missing file passes.
  virtual void CheckReplaceable(const std::string& path) = 0;
  // Puts the file `replacement` in the place of `target` in one step. An existing target
  // passes on its permission bits and, when `backup` is not empty, is kept under that
  // name, which must be free: an existing file of that name is never replaced (the
  // move then fails). Fails with EFileStreamError "Cannot replace %s: %s"
  // naming the target, which is then as it was.
  virtual void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) = 0;
  // Makes the names made, renamed and removed in the folder of the file `path` durable.
  // Fails with EFileStreamError "Cannot flush the folder of %s to the disk: %s".
  virtual void SyncFolderOf(const std::string& path) = 0;
  // The names of the entries in `directory`; empty when it cannot be read.
  virtual std::vector<std::string> DirectoryEntries(const std::string& directory) = 0;
  // The run's hold on a data directory, or nullptr when another process holds it.
  virtual std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) = 0;
  // A reader's hold on a data directory, shared with other readers; nullptr while a run
  // holds it. Where readers cannot share, the run's own hold.
  virtual std::unique_ptr<DirectoryLock> ShareDirectory(const std::string& directory) {
    return LockDirectory(directory);
  }
  // The identity of the file `path` names (links followed); not known here.
  virtual FileIdentity Identify(const std::string& path);
  // The file a symbolic link `path` leads to, through any chain of links, even when it
  // does not exist yet; `path` itself when it is no link, and here. Fails with
  // EFCreateError "Cannot create file %s: %s" for a chain without end.
  virtual std::string ResolveLinks(const std::string& path);
};

// The machine's own file system.
FileSystem& RealFileSystem();

// The full (absolute) form of a path, as file messages show it.
std::string FullPath(const std::string& path);

// The system's text for one of its error codes (errno, or a Windows error code), as
// file messages give it after the name: no line break or full stop at the end.
std::string SystemErrorText(int code);

}  // namespace hv
