#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/errors.h"
#include "core/format.h"

namespace hv {
namespace {

// A file stream over a POSIX descriptor. Sharing flags become advisory locks, so two
// programs that both ask for them keep out of each other's way.
class PosixFileStream : public Stream {
 public:
  explicit PosixFileStream(int fd) : fd_(fd) {}
  ~PosixFileStream() override { ::close(fd_); }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::kBeginning ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) return ::lseek(fd_, 0, SEEK_CUR);
    return r;
  }
  void SetSize(std::int64_t size) override {
    std::int64_t here = Position();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(kStreamWriteError);
    if (here > size) Seek(size, SeekOrigin::kBeginning);
  }
  std::int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
  }

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  bool DirectoryExists(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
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
    int fd = path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0 && lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
      ::close(fd);
      fd = -1;
    }
    // The create mode empties the file only once the lock is ours, so a file held by
    // another program is left as it was.
    if (fd >= 0 && create && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      if (create) throw EFCreateError(Format(kCannotCreateFile, FullPath(path)));
      throw EFOpenError(Format(kCannotOpenFile, FullPath(path)));
    }
    return std::make_unique<PosixFileStream>(fd);
  }
  std::string MakeTempFile(const std::string& prefix) override {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && *dir ? dir : "/tmp";
    if (base.back() != '/') base += '/';
    std::string pattern = base + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw EFCreateError(Format(kCannotCreateFile, pattern));
    ::close(fd);
    return std::string(name.data());
  }
  bool DeleteFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

std::string FullPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return path;
  std::string dir(buf);
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

}  // namespace hv
