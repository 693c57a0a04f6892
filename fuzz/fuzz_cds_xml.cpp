// Fuzzes the XML datapacket reader (encoding decision, the XML parse, value conversion).
#include <cstddef>
#include <cstdint>
#include <string>

#include "cds_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, 5, "<?xml") != 0 && bytes.compare(0, 11, "<DATAPACKET") != 0 &&
      bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
    bytes.insert(0, "<?xml version=\"1.0\" standalone=\"yes\"?>  ");
  ExerciseCdsTable(std::move(bytes));
  return 0;
}
