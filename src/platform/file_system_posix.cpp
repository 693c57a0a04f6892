#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/file_steps.h"
#include "platform/posix_file_details.h"
#include "platform/replacement_file.h"

namespace hv {
namespace {

std::string Reason(int error) { return SystemErrorText(error); }

// What a write of no bytes means on a regular file: there was no room.
int WriteErrno() { return errno != 0 ? errno : ENOSPC; }

// A file stream over a POSIX descriptor. Sharing flags become advisory locks, so two
// programs that both ask for them keep out of each other's way. Failures name the file.
// The position is kept here and every transfer says where it goes, so that moving
// about costs no system call.
class PosixFileStream : public Stream {
 public:
  PosixFileStream(int fd, std::string shown_as) : fd_(fd), name_(std::move(shown_as)) {}
  ~PosixFileStream() override { ::close(fd_); }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t done = ReadAt(position_, buffer, count);
    position_ += done;
    return done;
  }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EReadError(Format(kCannotReadFile, name_, Reason(errno)));
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    WritePiece piece{buffer, count};
    WriteBuffers(&piece, 1);
    return std::max<std::int64_t>(count, 0);
  }
  void WriteBuffers(const WritePiece* pieces, std::size_t count) override {
    position_ = WriteAt(position_, pieces, count);
  }
  bool ConcurrentAtOffset() const override { return true; }  // pread and pwritev share no position
  void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
    WriteAt(offset, pieces, count);
  }
  void StartWriteback() override {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: its failures are Sync's
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t from = origin == SeekOrigin::kBeginning ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
    if (from + offset >= 0) position_ = from + offset;
    return position_;
  }
  void SetSize(std::int64_t size) override {
    AnnounceFileStep("resize");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      throw EWriteError(Format(kCannotResizeFile, name_, Reason(errno)));
    if (position_ > size) position_ = size;
  }
  std::int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
  }
  void Sync() override {
    AnnounceFileStep("flush");
    if (::fsync(fd_) != 0) throw EWriteError(Format(kCannotSyncFile, name_, Reason(errno)));
  }
  int Descriptor() const { return fd_; }

 private:
  // Writes the pieces at `offset`, however the system splits them; returns the end.
  std::int64_t WriteAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) {
    std::vector<iovec> vectors;
    vectors.reserve(std::min<std::size_t>(count, IOV_MAX));
    std::size_t next = 0;
    while (next < count) {
      vectors.clear();
      std::int64_t total = 0;
      for (; next < count && vectors.size() < IOV_MAX; ++next)
        if (pieces[next].size > 0) {
          vectors.push_back({const_cast<void*>(pieces[next].data), static_cast<size_t>(pieces[next].size)});
          total += pieces[next].size;
        }
      offset = WriteVectors(vectors, total, offset);
    }
    return offset;
  }
  std::int64_t WriteVectors(std::vector<iovec>& vectors, std::int64_t total, std::int64_t offset) {
    std::size_t first = 0;
    while (total > 0) {
      AnnounceFileStep("write");
      errno = 0;
      ssize_t n = ::pwritev(fd_, vectors.data() + first, static_cast<int>(vectors.size() - first),
                            static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EWriteError(Format(kCannotWriteFile, name_, Reason(WriteErrno())));
      offset += n;
      total -= n;
      for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
        if (left >= vectors[first].iov_len) {
          left -= vectors[first].iov_len;
          ++first;
        } else {
          vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
          vectors[first].iov_len -= left;
          left = 0;
        }
      }
    }
    return offset;
  }

  int fd_;
  std::string name_;
  std::int64_t position_ = 0;
};

// The folder itself is locked, and a lock file in it: a folder lock may not be seen
// through another mount of the folder, or not be had at all on some file systems,
// where a lock file is.
class PosixDirectoryLock : public DirectoryLock {
 public:
  PosixDirectoryLock(int folder_fd, std::string directory, int lock_file_fd, int kind)
      : folder_fd_(folder_fd), directory_(std::move(directory)), lock_file_fd_(lock_file_fd), kind_(kind) {}
  ~PosixDirectoryLock() override {
    if (lock_file_fd_ >= 0) posix::ReleaseLockFile(directory_, lock_file_fd_, kind_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }

 private:
  int folder_fd_;
  std::string directory_;
  int lock_file_fd_;
  int kind_;  // LOCK_EX for a run, LOCK_SH for a reader
};

// rename() that fails with EEXIST rather than replace a file; a file system that cannot
// do that in one step is asked first (the run's directory lock keeps its own runs out).
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Opens by mode, with the sharing flags as advisory locks; throws as OpenFile does.
int OpenDescriptor(const std::string& path, std::uint16_t mode) {
  bool create = mode == kCreate;
  int flags;
  int lock = 0;
  if (create) {
    flags = O_RDWR | O_CREAT;
    lock = LOCK_EX;
  } else {
    switch (mode & 0x3) {
      case kOpenRead: flags = O_RDONLY; break;
      case kOpenWrite: flags = O_WRONLY; break;
      default: flags = O_RDWR; break;
    }
    switch (mode & 0xF0) {
      case kShareExclusive: lock = LOCK_EX; break;
      case kShareDenyWrite: lock = LOCK_SH; break;
      case kShareDenyRead: lock = LOCK_EX; break;
      default: break;
    }
  }
  int error = ENOENT;
  if (create) AnnounceFileStep("create");
  // Without blocking: a FIFO under a file's name would hold the open until a writer
  // came. Only regular files are read or written.
  int fd = path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) error = errno;
  struct stat st;
  bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0 && !regular) {
    ::close(fd);
    if (create) throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), kNotARegularFile));
    throw EFOpenError(Format(kCannotOpenFileBecause, FullPath(path), kNotARegularFile));
  }
  if (fd >= 0 && lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    fd = -1;
    error = EBUSY;
  }
  // The create mode empties the file only once the lock is ours, so a file held by
  // another program is left as it was.
  if (fd >= 0 && create && ::ftruncate(fd, 0) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (create) throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), Reason(error)));
    throw EFOpenError(Format(kCannotOpenFile, FullPath(path)));
  }
  return fd;
}

class PosixFileSystem : public FileSystem {
 public:
  // Any file but a folder, as on Windows: a FIFO or a device under an input's name is
  // then refused by name when it is opened, rather than taken for a missing file.
  bool FileExists(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    return std::make_unique<PosixFileStream>(OpenDescriptor(path, mode), FullPath(path));
  }
  std::unique_ptr<FileMapping> MapFile(const std::string& path, std::uint16_t mode) override {
    PosixFileStream stream(OpenDescriptor(path, mode), FullPath(path));
    return posix::ReadWholeInput(stream.Descriptor(), FullPath(path));
  }
  std::string MakeTempFile(const std::string& prefix) override {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    if (base.back() != '/') base += '/';
    std::string pattern = base + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw EFCreateError(Format(kCannotCreateFileBecause, pattern, Reason(errno)));
    ::close(fd);
    return std::string(name.data());
  }
  bool DeleteFile(const std::string& path) override {
    AnnounceFileStep("delete");
    return ::unlink(path.c_str()) == 0;
  }

  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    AnnounceFileStep("create");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(shown_as), Reason(errno)));
    // Held for as long as the run writes it, so that another run's cleanup, which
    // removes only what nobody holds, leaves it alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return std::make_unique<PosixFileStream>(fd, FullPath(shown_as));
  }
  void CheckReplaceable(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return;
      throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), Reason(errno)));
    }
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool free = regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (!regular) throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), "it is not a regular file"));
    if (!free)
      throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), "another program holds it open"));
  }
  void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) override {
    auto fail = [&](int error) { throw EFileStreamError(Format(kCannotReplaceFile, FullPath(target), Reason(error))); };
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
      if (int error = posix::CopyOwnerAndAttributes(target, st, replacement)) fail(error);
      if (!backup.empty()) {
        // The old file itself becomes the backup: a second name for it, which link()
        // refuses to make over an existing file, so that no backup is ever replaced.
        AnnounceFileStep("link backup");
        if (::link(target.c_str(), backup.c_str()) != 0) {
          int error = errno;
          if (error != EPERM && error != EXDEV && error != EMLINK && error != ENOTSUP && error != EOPNOTSUPP)
            fail(error);
          // Without links the backup is a copy, made whole under a name of its own first.
          std::string staged = NewReplacementName(backup);
          posix::CopyForBackup(target, staged);
          AnnounceFileStep("rename backup");
          if (!RenameWithoutReplacing(staged, backup)) {
            error = errno;
            ::unlink(staged.c_str());
            fail(error);
          }
        }
      }
    }
    AnnounceFileStep("rename into place");
    if (::rename(replacement.c_str(), target.c_str()) != 0) fail(errno);
  }
  void SyncFolderOf(const std::string& path) override {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    AnnounceFileStep("flush folder");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
    // Some file systems cannot flush a folder at all; their renames are as durable as
    // they get.
    if (error != 0 && error != EINVAL && error != ENOTSUP && error != EOPNOTSUPP)
      throw EFileStreamError(Format(kCannotSyncFolder, FullPath(path), Reason(error)));
  }
  std::vector<std::string> DirectoryEntries(const std::string& directory) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) override {
    return HoldDirectory(directory, LOCK_EX);
  }
  std::unique_ptr<DirectoryLock> ShareDirectory(const std::string& directory) override {
    return HoldDirectory(directory, LOCK_SH);
  }

 private:
  static std::unique_ptr<DirectoryLock> HoldDirectory(const std::string& directory, int kind) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError(Format(kCannotOpenFile, FullPath(directory)));
    if (::flock(fd, kind | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return nullptr;
      fd = -1;
    }
    int lock_file = posix::TakeLockFile(directory, kind);
    if (lock_file == -1) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    // A folder that takes neither lock (read only, or on a file system without locks)
    // cannot keep two runs apart; it does not stop this one, whose outputs would fail
    // the same way.
    return std::make_unique<PosixDirectoryLock>(fd, directory, lock_file, kind);
  }
  FileIdentity Identify(const std::string& path) override {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return posix::IdentityOf(st);
  }
  std::string ResolveLinks(const std::string& path) override { return posix::ResolveLinks(path); }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

std::string SystemErrorText(int code) { return std::strerror(code); }

std::string FullPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return path;
  std::string dir(buf);
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

}  // namespace hv
