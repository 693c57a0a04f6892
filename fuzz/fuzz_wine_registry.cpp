// user.reg as any bytes: the scan must end, stay within its bounds and never crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/wine_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"Software\\Borland\\Delphi\\7.0\\Halvorne-1.1\\Misc", "K"}) {
    std::istringstream in(bytes);
    hv::wine::KeyScan scan = hv::wine::ScanKey(in, key, true);
    std::size_t total = 0;
    for (const hv::wine::Value& value : scan.values) total += value.name.size() + value.text.size();
    if (total > 2 * hv::wine::kMaxKeyBytes) __builtin_trap();
  }
  return 0;
}
