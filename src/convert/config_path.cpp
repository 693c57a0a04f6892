#include "convert/config_path.h"

#include <exception>

#include "core/format.h"

namespace hv {

namespace {
constexpr int kIdeVersions[] = {7, 6, 5};
}  // namespace

std::string GetConfigPathFromRegistry(Registry& registry, FileSystem& fs) {
  try {
    for (int version : kIdeVersions) {
      std::string path = Format(kHalvorneMiscKey, version);
      if (!registry.KeyExists(path)) continue;
      // The first key found decides, even when it holds nothing usable.
      std::unique_ptr<RegistryKey> key = registry.OpenKeyReadOnly(path);
      if (key == nullptr || !key->ValueExists(kConfigPathValue)) return "";
      // A number or other non-string value would stop the program from starting;
      // it is treated like a missing value instead.
      std::uint32_t type = key->ValueType(kConfigPathValue);
      if (type != static_cast<std::uint32_t>(RegistryType::kString) &&
          type != static_cast<std::uint32_t>(RegistryType::kExpandString))
        return "";
      std::string local = registry.LocalPath(key->ReadString(kConfigPathValue));
      return fs.DirectoryExists(local) ? local : "";
    }
  } catch (const std::exception&) {
    // Whatever goes wrong here only costs the default.
  }
  return "";
}

std::string GetConfigPathFromRegistry() {
  std::unique_ptr<Registry> registry = OpenUserRegistry();
  return GetConfigPathFromRegistry(*registry, RealFileSystem());
}

}  // namespace hv
