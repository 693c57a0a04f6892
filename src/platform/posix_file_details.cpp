#include "platform/posix_file_details.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/file_steps.h"

namespace hv::posix {
namespace {

// Linux moves at most this much in one read or write.
constexpr std::int64_t kMaxTransfer = 1 << 30;
constexpr int kMaxLinkHops = 40;  // the system's own bound on a chain of links
constexpr const char* kLockFileName = "hvconvert.lock";
inline constexpr const char* kCannotBackUp = "Cannot keep a backup of %s: %s";

class InputCopy : public FileMapping {
 public:
  InputCopy(std::unique_ptr<char[]> bytes, std::size_t size) : bytes_owned_(std::move(bytes)) {
    bytes_ = std::string_view(bytes_owned_.get(), size);
  }

 private:
  std::unique_ptr<char[]> bytes_owned_;
};

std::string InFolder(const std::string& directory, const char* name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// An attribute this process may not set, or one the new file's file system cannot hold
// (as the old file's own would not have been either): the rest still goes over.
bool AttributeCannotGoOver(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

int CopyExtendedAttributes(const std::string& from, const std::string& to) {
  std::vector<char> names;
  for (;;) {
    ssize_t n = ::listxattr(from.c_str(), nullptr, 0);
    if (n < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    names.resize(static_cast<std::size_t>(n));
    n = ::listxattr(from.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: one was added meanwhile
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t n = ::getxattr(from.c_str(), name, nullptr, 0);
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      n = ::getxattr(from.c_str(), name, value.data(), value.size());
    }
    if (n < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (::setxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(n), 0) != 0 &&
        !AttributeCannotGoOver(errno))
      return errno;
  }
  return 0;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.known = true;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.links = static_cast<std::uint32_t>(st.st_nlink);
  return id;
}

std::unique_ptr<FileMapping> ReadWholeInput(int fd, const std::string& shown_as) {
  struct stat before;
  if (::fstat(fd, &before) != 0) throw EReadError(Format(kCannotReadFile, shown_as, std::strerror(errno)));
  std::int64_t size = before.st_size;
  // A size the address space cannot hold would otherwise be cut short without a word.
  if (size < 0 || static_cast<std::uint64_t>(size) >= SIZE_MAX / 2) throw EReadError(kStreamReadError);
  // Not zeroed first: every byte is read over.
  auto bytes = std::unique_ptr<char[]>(new char[static_cast<std::size_t>(size) + 1]);
  // Large pages where the system has them: a large table then costs a page fault per
  // 2 MB rather than per 4 KB as it is read in.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.get());
  const std::uintptr_t begin = (at + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (at + static_cast<std::uintptr_t>(size)) & ~(kLargePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::int64_t done = 0;
  bool short_read = false;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes.get() + done, static_cast<size_t>(std::min(size - done, kMaxTransfer)),
                        static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(Format(kCannotReadFile, shown_as, std::strerror(errno)));
    if (n == 0) {
      short_read = true;
      break;
    }
    done += n;
  }
  struct stat after;
  if (::fstat(fd, &after) != 0) throw EReadError(Format(kCannotReadFile, shown_as, std::strerror(errno)));
  if (short_read || !SameVersion(IdentityOf(before), IdentityOf(after)))
    throw EReadError(Format(kChangedWhileRead, shown_as));
  return std::make_unique<InputCopy>(std::move(bytes), static_cast<std::size_t>(size));
}

int CopyOwnerAndAttributes(const std::string& from, const struct stat& from_st, const std::string& to) {
  // Another owner is for the administrator to give; a group of one's own may be given
  // by anyone.
  if (::chown(to.c_str(), from_st.st_uid, from_st.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (::chown(to.c_str(), static_cast<uid_t>(-1), from_st.st_gid) != 0) {
      // A group the user is not in: the new file keeps its own, as the user's.
    }
  }
  if (int error = CopyExtendedAttributes(from, to)) return error;
  // Last: a change of owner clears the set-id bits, and the access list's mask follows
  // the group bits.
  if (::chmod(to.c_str(), from_st.st_mode & 07777) != 0) return errno;
  return 0;
}

std::string ResolveLinks(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return at;
    std::string link(to.data(), static_cast<std::size_t>(n));
    std::size_t slash = at.rfind('/');
    at = link.front() == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), std::strerror(ELOOP)));
}

void CopyForBackup(const std::string& from, const std::string& to) {
  auto fail = [&](int error) { throw EFileStreamError(Format(kCannotBackUp, FullPath(from), std::strerror(error))); };
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno);
  struct stat st;
  if (::fstat(in, &st) != 0) st.st_mode = 0600;
  AnnounceFileStep("create backup copy");
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    fail(error);
  }
  int error = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    AnnounceFileStep("write backup copy");
    for (ssize_t put = 0; put < n && error == 0;) {
      ssize_t m = ::write(out, buffer.data() + put, static_cast<size_t>(n - put));
      if (m < 0 && errno == EINTR) continue;
      if (m <= 0) error = m < 0 ? errno : ENOSPC;
      else put += m;
    }
    if (error != 0) break;
  }
  AnnounceFileStep("flush backup copy");
  if (error == 0 && ::fsync(out) != 0) error = errno;
  ::close(in);
  ::close(out);
  if (error != 0) {
    ::unlink(to.c_str());
    fail(error);
  }
}

int TakeLockFile(const std::string& directory, int kind) {
  std::string path = InFolder(directory, kLockFileName);
  const int flags = kind == LOCK_EX ? O_RDWR | O_CREAT : O_RDONLY;
  // The run before may remove the file between our open and our lock: then the lock
  // held is on a file nobody else sees, and the file is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -2;
    if (::flock(fd, kind | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? -1 : -2;
    }
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return -2;
}

void ReleaseLockFile(const std::string& directory, int fd, int kind) {
  // Removed while still held, so that nobody takes the name's lock in between; a reader
  // leaves it to the run, as other readers may hold it too.
  if (kind == LOCK_EX) ::unlink(InFolder(directory, kLockFileName).c_str());
  ::close(fd);
}

}  // namespace hv::posix
