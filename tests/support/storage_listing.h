// Reads a storage file back through the engine as text, for tests that check what a
// conversion produced, and compares files byte for byte where bytes are defined.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hv::test {

// One line per folder and file in walk order: "D /A/ Topic=A" or
// "F /A/S 1500 Topic=S Language=SQL", attributes in stored order. File contents are
// added as " =<bytes>" when `with_contents`.
std::vector<std::string> ListStorage(const std::string& path, bool with_contents = false);

// The bytes of a file that some writer defined: where they lie and what they are, and
// the file's length. Gaps between the ranges are not compared.
struct DefinedBytes {
  size_t length = 0;
  std::vector<std::pair<size_t, std::string>> ranges;
  void Put(size_t offset, std::string bytes) { ranges.emplace_back(offset, std::move(bytes)); }
  void PutU32(size_t offset, unsigned value);
};

void ExpectDefinedBytes(const std::string& file_bytes, const DefinedBytes& expected);

}  // namespace hv::test
