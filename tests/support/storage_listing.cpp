/*
 * Turns a storage file into lines of text, and compares a file's bytes with the ranges a writer
 * defined. The listing opens the file for reading only and collects one line per item as the walk
 * reports it. The comparison reports mismatches as test failures and carries on, so one run shows
 * problems in several ranges.
 */
#include "support/storage_listing.h"

#include <gtest/gtest.h>

#include "core/little_endian.h"
#include "storage/storage_walk.h"
#include "storage/structured_storage.h"

namespace hv::test {

std::vector<std::string> ListStorage(const std::string& path, bool with_contents) {
  std::vector<std::string> lines;
  auto storage = storage::CreateStructuredStorage(RealFileSystem());
  storage->Initialize(path, kOpenRead);
  storage::WalkStorage(*storage, [&](const storage::WalkItem& item, Stream* contents) {
    std::string line = (item.folder ? "D " : "F ") + item.path;
    if (!item.folder) line += " " + std::to_string(item.size);
    for (const auto& [name, value] : item.attributes) line += " " + name + "=" + value;
    if (!item.folder && with_contents && contents) {
      std::string bytes(static_cast<size_t>(item.size), '\0');
      // Reading starts at the beginning, wherever the stream stood when it was handed over.
      contents->SetPosition(0);
      contents->ReadBuffer(bytes.data(), item.size);
      line += " =" + bytes;
    }
    lines.push_back(line);
  });
  return lines;
}

// Stores the lowest byte first: 0x01020304 is expected as 04 03 02 01.
void DefinedBytes::PutU32(size_t offset, unsigned value) {
  std::string bytes(4, '\0');
  WriteLE<std::uint32_t>(bytes.data(), value);
  Put(offset, bytes);
}

void ExpectDefinedBytes(const std::string& file_bytes, const DefinedBytes& expected) {
  EXPECT_EQ(file_bytes.size(), expected.length);
  for (const auto& [offset, bytes] : expected.ranges) {
    if (offset + bytes.size() > file_bytes.size()) {
      ADD_FAILURE() << "file ends before the range at " << offset;
      continue;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (file_bytes[offset + i] != bytes[i]) {
        // The mask undoes sign extension: where char is signed, byte E9 would otherwise print as
        // 4294967273 instead of 233.
        ADD_FAILURE() << "byte " << offset + i << " is " << (static_cast<unsigned>(file_bytes[offset + i]) & 0xFF)
                      << ", expected " << (static_cast<unsigned>(bytes[i]) & 0xFF);
        break;
      }
    }
  }
}

}  // namespace hv::test
