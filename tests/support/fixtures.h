// Helpers shared by the tests: the shared fixtures folder and scratch directories.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"

namespace hv::test {

// The shared fixtures folder, or "" when it is absent on this machine.
std::string FixturesDir();

// Whether the environment's HV_REQUIRE_FIXTURES (set in CI) asks for the fixtures.
bool FixturesRequired();

// When the shared fixtures are absent: fails the current test where they are required,
// else skips it (a skip the tests' main allows, by its message).
#define HV_REQUIRE_FIXTURES()                                                                  \
  do {                                                                                         \
    if (::hv::test::FixturesDir().empty()) {                                                   \
      if (::hv::test::FixturesRequired())                                                      \
        FAIL() << "shared fixtures folder not found (expected ../shared/fixtures beside the "  \
                  "repository), and HV_REQUIRE_FIXTURES is set";                               \
      GTEST_SKIP() << "shared fixtures folder not found (expected ../shared/fixtures beside "  \
                      "the repository)";                                                       \
    }                                                                                          \
  } while (0)

// A fresh directory under the temporary directory, removed with everything in it when
// the object goes. Path() ends without a separator.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() and the system's directory separator, as a data directory is handed on.
  std::string WithSeparator() const { return path_ + kPathSeparator; }
  // Path() joined with a file name.
  std::string File(const std::string& name) const { return WithSeparator() + name; }

 private:
  std::string path_;
};

// The system's error codes for a path through a folder that does not exist, and for
// a folder where a file is to be written.
#ifdef _WIN32
inline constexpr int kMissingFolderError = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int kIsAFolderError = 5;      // ERROR_ACCESS_DENIED
#else
inline constexpr int kMissingFolderError = ENOENT;
inline constexpr int kIsAFolderError = EISDIR;
#endif

// Whole-file helpers.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace hv::test
