// Files through the system's own calls. Paths are UTF-8 here and wide for the system;
// sharing flags are the system's sharing modes, so another program holding a file
// open for writing keeps a deny-write open out.
#include <windows.h>
// The interface has a DeleteFile of its own.
#undef DeleteFile

#include <algorithm>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv {
namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::int64_t kMaxTransfer = 1 << 30;

class WindowsFileStream : public Stream {
 public:
  explicit WindowsFileStream(HANDLE handle) : handle_(handle) {}
  ~WindowsFileStream() override { CloseHandle(handle_); }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      if (!ReadFile(handle_, static_cast<char*>(buffer) + done, want, &n, nullptr) || n == 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
      if (!WriteFile(handle_, static_cast<const char*>(buffer) + done, want, &n, nullptr) || n == 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    DWORD method = origin == SeekOrigin::kBeginning ? FILE_BEGIN : origin == SeekOrigin::kCurrent ? FILE_CURRENT
                                                                                                  : FILE_END;
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (SetFilePointerEx(handle_, distance, &result, method)) return result.QuadPart;
    distance.QuadPart = 0;
    return SetFilePointerEx(handle_, distance, &result, FILE_CURRENT) ? result.QuadPart : 0;
  }
  void SetSize(std::int64_t size) override {
    std::int64_t here = Position();
    if (Seek(size, SeekOrigin::kBeginning) != size || !SetEndOfFile(handle_)) throw EWriteError(kStreamWriteError);
    Seek(std::min(here, size), SeekOrigin::kBeginning);
  }
  std::int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
  }

 private:
  HANDLE handle_;
};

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
    if (!path.empty())
      handle = CreateFileW(Utf8ToWide(path).c_str(), access, share, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (create) throw EFCreateError(Format(kCannotCreateFile, FullPath(path)));
      throw EFOpenError(Format(kCannotOpenFile, FullPath(path)));
    }
    return std::make_unique<WindowsFileStream>(handle);
  }
  std::string MakeTempFile(const std::string& prefix) override {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH) throw EFCreateError(Format(kCannotCreateFile, prefix));
    // The system uses at most three characters of the prefix and makes the file itself.
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(dir, Utf8ToWide(prefix).c_str(), 0, name) == 0)
      throw EFCreateError(Format(kCannotCreateFile, WideToUtf8(std::wstring_view(dir, n)) + prefix));
    return WideToUtf8(name);
  }
  bool DeleteFile(const std::string& path) override { return ::DeleteFileW(Utf8ToWide(path).c_str()) != 0; }
};

}  // namespace

FileSystem& RealFileSystem() {
  static WindowsFileSystem instance;
  return instance;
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
