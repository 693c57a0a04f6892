// The user's registry through the system's own calls, opened for reading only.
#include <windows.h>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/registry.h"

namespace hv {
namespace {

class WindowsKey : public RegistryKey {
 public:
  // Takes over an open key, which the destructor closes, so the caller must not close it.
  explicit WindowsKey(HKEY key) : key_(key) {}
  ~WindowsKey() override { RegCloseKey(key_); }

  bool ValueExists(const std::string& name) override {
    return RegQueryValueExW(key_, Utf8ToWide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }
  std::uint32_t ValueType(const std::string& name) override {
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key_, Utf8ToWide(name).c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
      return static_cast<std::uint32_t>(RegistryType::kNone);
    return type;
  }
  // Queries twice, first for the type and byte count, then for the data. A value that grew in
  // between no longer fits and ends in the same exception.
  std::string ReadString(const std::string& name) override {
    std::wstring wide_name = Utf8ToWide(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      throw Exception(Format(kInvalidRegistryDataType, name));
    // The size counts bytes and may be odd; the extra unit covers that, as 7 bytes get 4 units.
    std::u16string text(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
      throw Exception(Format(kInvalidRegistryDataType, name));
    text.resize(size / 2);
    // Stored text need not end with a NUL: without one, find gives npos and the whole text stays.
    // With "abc" and its NUL, 8 bytes make 4 units and 3 are kept.
    return Utf16ToUtf8(std::u16string_view(text).substr(0, text.find(u'\0')));
  }

 private:
  HKEY key_;
};

class WindowsRegistry : public Registry {
 public:
  bool KeyExists(const std::string& path) override {
    HKEY key;
    // Opened only as a probe; a key that exists but cannot be read also counts as missing.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(const std::string& path) override {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<WindowsKey>(key);
  }
};

}  // namespace

std::unique_ptr<Registry> OpenUserRegistry() { return std::make_unique<WindowsRegistry>(); }

}  // namespace hv
