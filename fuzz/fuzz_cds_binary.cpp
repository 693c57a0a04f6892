// Fuzzes the binary datapacket reader. Inputs without the signature get it in front, so
// that every run reaches the binary reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cds_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, 4, "\x96\x19\xE0\xBD", 4) != 0) bytes.insert(0, "\x96\x19\xE0\xBD", 4);
  ExerciseCdsTable(std::move(bytes));
  return 0;
}
