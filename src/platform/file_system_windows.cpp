// Files through the system's own calls. Paths are UTF-8 here and wide for the system;
// sharing flags are the system's sharing modes, so another program holding a file
// open for writing keeps a deny-write open out.
#include <windows.h>
#include <winternl.h>
// The interface has a DeleteFile of its own.
#undef DeleteFile

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_steps.h"
#include "platform/file_system.h"
#include "platform/replacement_file.h"

namespace hv {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::int64_t kMaxTransfer = 1 << 30;
// Pieces smaller than this together are copied into one write.
constexpr std::int64_t kGatherLimit = 1 << 20;

std::string Reason(DWORD error) { return SystemErrorText(static_cast<int>(error)); }

// Transfers at an offset. ReadFile and WriteFile given an OVERLAPPED also announce each
// transfer's end to a completion port the handle may be bound to, which under Wine is
// a round trip to its server per call, as dear as the transfer itself. The system's
// calls beneath them, given no completion context, transfer at the offset and announce
// nothing; no file of this program is bound to a port. Where they cannot be found the
// documented calls do the work. Both set the last error as those do and return false.
class OffsetTransfers {
 public:
  OffsetTransfers() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return;
    read_ = reinterpret_cast<Transfer>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtReadFile")));
    write_ = reinterpret_cast<Transfer>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtWriteFile")));
    to_error_ = reinterpret_cast<ToError>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    if (read_ == nullptr || write_ == nullptr || to_error_ == nullptr) read_ = write_ = nullptr;
  }
  bool Read(HANDLE handle, void* buffer, DWORD count, std::int64_t offset, DWORD* done) const {
    if (read_ == nullptr) {
      OVERLAPPED at = At(offset);
      return ReadFile(handle, buffer, count, done, &at) != 0;
    }
    return Call(read_, handle, buffer, count, offset, done);
  }
  bool Write(HANDLE handle, const void* buffer, DWORD count, std::int64_t offset, DWORD* done) const {
    if (write_ == nullptr) {
      OVERLAPPED at = At(offset);
      return WriteFile(handle, buffer, count, done, &at) != 0;
    }
    return Call(write_, handle, const_cast<void*>(buffer), count, offset, done);
  }

 private:
  using Transfer = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                    PLARGE_INTEGER, PULONG);
  using ToError = ULONG(WINAPI*)(NTSTATUS);
  static constexpr NTSTATUS kPending = 0x103;

  static OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
  }
  bool Call(Transfer transfer, HANDLE handle, void* buffer, DWORD count, std::int64_t offset, DWORD* done) const {
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER at;
    at.QuadPart = offset;
    NTSTATUS status = transfer(handle, nullptr, nullptr, nullptr, &io, buffer, count, &at, nullptr);
    // A handle opened for synchronous transfers completes them before returning.
    if (status == kPending) {
      WaitForSingleObject(handle, INFINITE);
      status = io.Status;
    }
    *done = static_cast<DWORD>(io.Information);
    if (status >= 0) return true;
    *done = 0;
    SetLastError(to_error_(status));
    return false;
  }

  Transfer read_ = nullptr;
  Transfer write_ = nullptr;
  ToError to_error_ = nullptr;
};

const OffsetTransfers& Transfers() {
  static const OffsetTransfers transfers;
  return transfers;
}

// Every transfer names its offset, so the stream keeps its own position
// as the POSIX one does: the system takes the transfers on a handle opened for
// synchronous I/O one at a time, from any thread, and none depends on the handle's
// file pointer.
class WindowsFileStream : public Stream {
 public:
  WindowsFileStream(HANDLE handle, std::string shown_as) : handle_(handle), name_(std::move(shown_as)) {}
  ~WindowsFileStream() override { CloseHandle(handle_); }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t done = ReadAt(position_, buffer, count);
    position_ += done;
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
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t from = origin == SeekOrigin::kBeginning ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
    if (from + offset >= 0) position_ = from + offset;
    return position_;
  }
  void SetSize(std::int64_t size) override {
    AnnounceFileStep("resize");
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (size < 0 || !SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end))
      throw EWriteError(Format(kCannotResizeFile, name_, Reason(GetLastError())));
    if (position_ > size) position_ = size;
  }
  std::int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
  }
  bool ConcurrentAtOffset() const override { return true; }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      if (!Transfers().Read(handle_, static_cast<char*>(buffer) + done, want, offset + done, &n)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        throw EReadError(Format(kCannotReadFile, name_, Reason(error)));
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
    WriteAt(offset, pieces, count);
  }
  HANDLE Handle() const { return handle_; }
  void Sync() override {
    AnnounceFileStep("flush");
    if (!FlushFileBuffers(handle_)) throw EWriteError(Format(kCannotSyncFile, name_, Reason(GetLastError())));
  }

 private:
  // Writes the pieces from `offset`; returns where they end. Small pieces go out
  // gathered into one buffer: every WriteFile costs a trip through the system (under
  // Wine a round trip to its server) far dearer than copying a few pages, and
  // WriteFileGather takes only unbuffered, overlapped handles.
  std::int64_t WriteAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
      std::size_t end = i;
      std::int64_t gathered = 0;
      while (end < count && gathered + pieces[end].size <= kGatherLimit) gathered += pieces[end++].size;
      if (end - i < 2) {
        offset = WriteBytes(offset, static_cast<const char*>(pieces[i].data), pieces[i].size);
        ++i;
        continue;
      }
      thread_local std::vector<char> buffer;
      buffer.resize(static_cast<std::size_t>(gathered));
      char* to = buffer.data();
      for (; i < end; ++i) {
        std::memcpy(to, pieces[i].data, static_cast<std::size_t>(pieces[i].size));
        to += pieces[i].size;
      }
      offset = WriteBytes(offset, buffer.data(), gathered);
    }
    return offset;
  }
  std::int64_t WriteBytes(std::int64_t offset, const char* bytes, std::int64_t size) {
    for (std::int64_t done = 0; done < size;) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
      AnnounceFileStep("write");
      if (!Transfers().Write(handle_, bytes + done, want, offset, &n))
        throw EWriteError(Format(kCannotWriteFile, name_, Reason(GetLastError())));
      if (n == 0) throw EWriteError(Format(kCannotWriteFile, name_, Reason(ERROR_DISK_FULL)));
      done += n;
      offset += n;
    }
    return offset;
  }

  HANDLE handle_;
  std::string name_;
  std::int64_t position_ = 0;
};

// Opens by mode, the sharing flags as the system's sharing modes; throws as OpenFile does.
HANDLE OpenHandle(const std::string& path, std::uint16_t mode) {
  bool create = mode == kCreate;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = 0;  // the create mode, and the compatibility flag 0, keep the file to themselves
  if (!create) {
    switch (mode & 0x3) {
      case kOpenRead: access = GENERIC_READ; break;
      case kOpenWrite: access = GENERIC_WRITE; break;
      default: break;
    }
    switch (mode & 0xF0) {
      case kShareDenyWrite: share = FILE_SHARE_READ; break;
      case kShareDenyRead: share = FILE_SHARE_WRITE; break;
      case kShareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
      default: break;
    }
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (create) AnnounceFileStep("create");
  if (!path.empty())
    handle = CreateFileW(Utf8ToWide(path).c_str(), access, share, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (create) throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), Reason(GetLastError())));
    throw EFOpenError(Format(kCannotOpenFile, FullPath(path)));
  }
  return handle;
}

// A file mapped read-only; its handle stays open, with its sharing mode, as long as it.
class WindowsFileMapping : public FileMapping {
 public:
  WindowsFileMapping(std::unique_ptr<WindowsFileStream> stream, HANDLE mapping, const void* at, size_t size)
      : FileMapping(std::string_view(static_cast<const char*>(at), size)), stream_(std::move(stream)),
        mapping_(mapping), at_(at) {}
  ~WindowsFileMapping() override {
    UnmapViewOfFile(at_);
    CloseHandle(mapping_);
  }

 private:
  std::unique_ptr<WindowsFileStream> stream_;
  HANDLE mapping_;
  const void* at_;
};

// The lock file goes when its handle does, a crash included; while it is open nobody
// else can open it.
class WindowsDirectoryLock : public DirectoryLock {
 public:
  explicit WindowsDirectoryLock(HANDLE handle) : handle_(handle) {}
  ~WindowsDirectoryLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

constexpr const wchar_t* kLockFileName = L"hvconvert.lock";

std::wstring InFolder(const std::string& directory, const wchar_t* name) {
  std::wstring path = Utf8ToWide(directory);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Utf8ToWide(path).c_str());
}

class WindowsFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  bool DirectoryExists(const std::string& path) override {
    DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    return std::make_unique<WindowsFileStream>(OpenHandle(path, mode), FullPath(path));
  }
  std::unique_ptr<FileMapping> MapFile(const std::string& path, std::uint16_t mode) override {
    auto stream = std::make_unique<WindowsFileStream>(OpenHandle(path, mode), FullPath(path));
    std::int64_t size = stream->Size();
    HANDLE mapping = nullptr;
    const void* at = nullptr;
    if (size > 0 && static_cast<std::uint64_t>(size) <= SIZE_MAX && (mode & 0x3) == kOpenRead && mode != kCreate)
      mapping = CreateFileMappingW(stream->Handle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
    // A file that cannot be mapped (empty, or too large for the address space) is read.
    if (at == nullptr) {
      if (mapping != nullptr) CloseHandle(mapping);
      return ReadWholeFile(*stream);
    }
    return std::make_unique<WindowsFileMapping>(std::move(stream), mapping, at, static_cast<size_t>(size));
  }
  std::string MakeTempFile(const std::string& prefix) override {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) throw EFCreateError(Format(kCannotCreateFileBecause, prefix, Reason(GetLastError())));
    // The system uses at most three characters of the prefix and makes the file itself.
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(dir, Utf8ToWide(prefix).c_str(), 0, name) == 0)
      throw EFCreateError(Format(kCannotCreateFileBecause, WideToUtf8(std::wstring_view(dir, n)) + prefix,
                                 Reason(GetLastError())));
    return WideToUtf8(name);
  }
  bool DeleteFile(const std::string& path) override {
    AnnounceFileStep("delete");
    return ::DeleteFileW(Utf8ToWide(path).c_str()) != 0;
  }

  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    AnnounceFileStep("create");
    HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(shown_as), Reason(GetLastError())));
    return std::make_unique<WindowsFileStream>(handle, FullPath(shown_as));
  }
  void CheckReplaceable(const std::string& path) override {
    // Sharing nothing, as the create mode does: a file another program has open is
    // not replaced under it.
    HANDLE handle =
        CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return;
      throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(path), Reason(error)));
    }
    CloseHandle(handle);
  }
  void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) override {
    std::wstring from = Utf8ToWide(replacement);
    std::wstring to = Utf8ToWide(target);
    AnnounceFileStep("rename into place");
    if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EFileStreamError(Format(kCannotReplaceFile, FullPath(target), Reason(GetLastError())));
      return;
    }
    // The system's replacement keeps the old file's attributes and security on the new
    // one, and the old file itself becomes the backup. ReplaceFileW would replace a
    // backup of that name: none is ever replaced.
    std::wstring kept = Utf8ToWide(backup);
    if (!backup.empty() && GetFileAttributesW(kept.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw EFileStreamError(Format(kCannotReplaceFile, FullPath(target), Reason(ERROR_FILE_EXISTS)));
    const DWORD old_attributes = GetFileAttributesW(to.c_str());
    if (::ReplaceFileW(to.c_str(), from.c_str(), backup.empty() ? nullptr : kept.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      // The system's replacement carries them over; where it does not (Wine), they are
      // set again. The file is in place by now, so a failure here fails nothing.
      constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
      const DWORD now = GetFileAttributesW(to.c_str());
      if (old_attributes != INVALID_FILE_ATTRIBUTES && now != INVALID_FILE_ATTRIBUTES &&
          (now & kKept) != (old_attributes & kKept)) {
        DWORD wanted = (now & ~(kKept | FILE_ATTRIBUTE_NORMAL)) | (old_attributes & kKept);
        SetFileAttributesW(to.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL);
      }
      return;
    }
    DWORD error = GetLastError();
    // The old file was moved to the backup name but the new one could not take its
    // place: the old one goes back.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && !backup.empty())
      MoveFileExW(kept.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    throw EFileStreamError(Format(kCannotReplaceFile, FullPath(target), Reason(error)));
  }
  // The system writes renames through its journal; a folder has nothing to flush here.
  void SyncFolderOf(const std::string&) override {}
  std::vector<std::string> DirectoryEntries(const std::string& directory) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(InFolder(directory, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = WideToUtf8(found.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) override {
    return HoldDirectory(directory, GENERIC_READ | GENERIC_WRITE, 0);
  }
  // Readers open the lock file sharing it with each other only: a run's open, which
  // shares nothing, fails while one reads, and theirs while it runs.
  std::unique_ptr<DirectoryLock> ShareDirectory(const std::string& directory) override {
    return HoldDirectory(directory, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
  }

 private:
  static std::unique_ptr<DirectoryLock> HoldDirectory(const std::string& directory, DWORD access, DWORD share) {
    HANDLE handle = CreateFileW(InFolder(directory, kLockFileName).c_str(), access, share, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<WindowsDirectoryLock>(handle);
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return nullptr;
    // A folder that takes no lock file (read only) cannot keep two runs apart; it does
    // not stop this one, whose outputs would fail the same way.
    return std::make_unique<DirectoryLock>();
  }
  FileIdentity Identify(const std::string& path) override {
    if (path.empty()) return {};
    // Opened for nothing but its attributes, so that a file held by another program
    // can still be told.
    HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info;
    bool got = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!got || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    FileIdentity id;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
    id.links = info.nNumberOfLinks;
    return id;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WindowsFileSystem instance;
  return instance;
}

// The system's own words, without the line break and full stop that end them.
std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) wide.pop_back();
  if (!wide.empty() && wide.back() == L'.') wide.pop_back();
  if (wide.empty()) return "system error " + std::to_string(code);
  return WideToUtf8(wide);
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::wstring wide = Utf8ToWide(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return path;
  return WideToUtf8(std::wstring_view(full.data(), n));
}

}  // namespace hv
