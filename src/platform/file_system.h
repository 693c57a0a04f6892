// The file system as the system sees it: existence tests, file streams opened by name
// with the platform's 16-bit modes, and temporary files. Behind an interface so that
// tests can put a fake or a failing one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True for an existing regular file (a directory is not a file).
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Opens by mode. Fails with EFOpenError "Cannot open file %s" or, in the create mode,
  // EFCreateError "Cannot create file %s", with the full path.
  virtual std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) = 0;
  // Makes a new, empty, uniquely named file in the user's temporary directory.
  virtual std::string MakeTempFile(const std::string& prefix) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
};

// The machine's own file system.
FileSystem& RealFileSystem();

// The full (absolute) form of a path, as file messages show it.
std::string FullPath(const std::string& path);

}  // namespace hv
