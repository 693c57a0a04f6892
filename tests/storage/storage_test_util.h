// Helpers shared by the storage tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"
#include "storage/block_stream.h"
#include "storage/structured_storage.h"

namespace hv::storage::test {

inline std::uint32_t U32At(const std::string& bytes, std::size_t offset) { return ReadLE<std::uint32_t>(bytes.data() + offset); }
inline std::uint32_t HeaderAt(const std::string& bytes, int field) { return U32At(bytes, 996 + 4 * field); }
// The FAT entry of a block described by FAT block 0.
inline std::uint32_t FatEntry(const std::string& bytes, std::uint32_t block) { return U32At(bytes, 1024 + 4 * (block - 2)); }

// A storage over a memory stream; `bytes` are its initial contents.
struct MemStorage {
  explicit MemStorage(std::string bytes = std::string()) : stream(std::move(bytes)) {
    storage = CreateStructuredStorage(RealFileSystem(), SaveMode::kInPlace, CodePage::Get(1252));
    storage->InitializeFromStream(&stream);
  }
  // Releases the storage (its close runs) and returns the bytes.
  const std::string& Close() {
    storage.reset();
    return stream.Bytes();
  }
  MemoryStream stream;
  IRvStructuredStorage storage;
};

inline void WriteWhole(RvStructuredStorage& s, const std::string& path, const std::string& data) {
  std::unique_ptr<Stream> f = s.OpenFile(path, 0xFFFF);
  f->SetSize(static_cast<std::int64_t>(data.size()));
  f->SetPosition(0);
  f->WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
}

inline std::string ReadWhole(RvStructuredStorage& s, const std::string& path) {
  std::unique_ptr<Stream> f = s.OpenFile(path, 0);
  std::string data(static_cast<std::size_t>(f->Size()), '\0');
  f->ReadBuffer(data.data(), f->Size());
  return data;
}

// The calls the snippet conversion makes for one topic A and one snippet S of 1,500
// bytes (the alphabet repeated): root list at block 2, /A at 4, /A's attributes at 5,
// /A/S at 6 and 8, /A/S's attributes at 7. Returns the file's bytes after the close.
inline std::string BuildWorkedExample() {
  MemStorage m;
  RvStructuredStorage& s = *m.storage;
  s.CreateFolder("/A");
  s.FileInfo("/A")->SetAttribute("Topic", "A");
  s.OpenFile("/A/S", 0xFFFF).reset();
  auto info = s.FileInfo("/A/S");
  info->SetAttribute("Topic", "S");
  info->SetAttribute("Language", "SQL");
  info.reset();
  std::string code(1500, '\0');
  for (int i = 0; i < 1500; ++i) code[i] = static_cast<char>('a' + i % 26);
  WriteWhole(s, "/A/S", code);
  return m.Close();
}

}  // namespace hv::storage::test

#include "support/memory_file_system.h"

namespace hv::storage::test {

using hv::test::MemoryFileSystem;

}  // namespace hv::storage::test
