// The data-directory lookup in the registry, as a table of cases that each system's
// test writes into a real registry its own way: the Windows test through the system's
// calls, the other test through Wine's own "reg add". Both must get the same results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace hv::test {

// Stand-ins in a value's data, replaced by each test with Windows paths of its own.
inline constexpr const char* kDataDirToken = "{data}";
inline constexpr const char* kOtherDirToken = "{other}";    // exists too
inline constexpr const char* kMissingDirToken = "{missing}";  // never exists

struct RegistryValueSpec {
  std::uint32_t type;  // RegistryType number (1 string, 2 expandable string, 4 number)
  std::string data;    // text, or the decimal number for type 4
};

struct RegistryKeySpec {
  int ide_version;                            // 7, 6 or 5
  std::vector<RegistryValueSpec> config_path;  // empty: the key without the value
};

struct ConfigPathCase {
  const char* what;
  std::vector<RegistryKeySpec> keys;
  bool finds_data_dir;  // else the lookup gives ""
};

const std::vector<ConfigPathCase>& ConfigPathCases();

// A value's data with the stand-ins replaced by the test's own Windows paths.
std::string ResolveDirTokens(std::string data, const std::string& data_dir, const std::string& other_dir,
                             const std::string& missing_dir);

// The key path of a case's key below `root` (relative to HKEY_CURRENT_USER).
std::string CaseKeyPath(const std::string& root, int ide_version);

// A registry seen from one of its keys: every path asked for is looked up below `root`,
// so cases can live side by side without touching the user's own settings.
class SubtreeRegistry : public Registry {
 public:
  SubtreeRegistry(std::unique_ptr<Registry> inner, std::string root) : inner_(std::move(inner)), root_(std::move(root)) {}
  bool KeyExists(const std::string& path) override { return inner_->KeyExists(root_ + "\\" + path); }
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(const std::string& path) override {
    return inner_->OpenKeyReadOnly(root_ + "\\" + path);
  }
  std::string LocalPath(const std::string& stored_path) override { return inner_->LocalPath(stored_path); }

 private:
  std::unique_ptr<Registry> inner_;
  std::string root_;
};

}  // namespace hv::test
