// The user's part of the registry (HKEY_CURRENT_USER), read only. On Windows it is
// the real registry; elsewhere it is the user.reg file of the Wine prefix, where a
// Windows program that ran under Wine left its settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Registry data types, with the numbers Windows gives them.
enum class RegistryType : std::uint32_t {
  kNone = 0,
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,
  kDword = 4,
  kMultiString = 7,
};

inline constexpr const char* kInvalidRegistryDataType = "Invalid data type for '%s'";

// An opened key. Value names are compared without regard to case; "" is the key's
// default value. Texts are UTF-8.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual bool ValueExists(const std::string& name) = 0;
  // The value's type as stored (any number, not only the named ones); kNone when the
  // value does not exist.
  virtual std::uint32_t ValueType(const std::string& name) = 0;
  // The value's text up to its first NUL. A REG_EXPAND_SZ value is a string too and
  // comes back unexpanded. Throws hv::Exception "Invalid data type for '%s'" for a
  // value of any other type and for a missing value.
  virtual std::string ReadString(const std::string& name) = 0;
};

// Key paths are relative to HKEY_CURRENT_USER, with "\" between the parts, and are
// compared without regard to case.
class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool KeyExists(const std::string& path) = 0;
  // Opens the key for reading; null when it is missing or cannot be opened. The key is
  // closed when the object goes.
  virtual std::unique_ptr<RegistryKey> OpenKeyReadOnly(const std::string& path) = 0;
  // A path stored in the registry as the local file system names it: unchanged on
  // Windows; under Wine, "C:\dir" becomes the folder the prefix's drive C: stands for.
  virtual std::string LocalPath(const std::string& stored_path) { return stored_path; }
};

// The current user's registry: HKEY_CURRENT_USER on Windows; elsewhere the Wine prefix
// named by WINEPREFIX, or ~/.wine when it is not set. Never null; with no prefix or no
// readable user.reg every key is missing.
std::unique_ptr<Registry> OpenUserRegistry();

// The registry of the Wine prefix in the directory `prefix` (its user.reg and its
// dosdevices drive links).
std::unique_ptr<Registry> OpenWineRegistry(const std::string& prefix);

// The Wine prefix in use: WINEPREFIX when set and not empty, else $HOME/.wine; "" when
// neither can be formed.
std::string WinePrefixFromEnvironment();

}  // namespace hv
