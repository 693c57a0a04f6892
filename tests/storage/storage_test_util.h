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
    storage = CreateStructuredStorage();
    storage->InitializeFromStream(&stream);
  }
  // Releases the storage (its close runs) and returns the bytes.
  const std::string& Close() {
    storage.reset();
    return stream.Bytes();
  }
  MemoryStream stream;
  std::shared_ptr<IRvStructuredStorage> storage;
};

inline void WriteWhole(IRvStructuredStorage& s, const std::string& path, const std::string& data) {
  std::unique_ptr<Stream> f = s.OpenFile(path, 0xFFFF);
  f->SetSize(static_cast<std::int64_t>(data.size()));
  f->SetPosition(0);
  f->WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
}

inline std::string ReadWhole(IRvStructuredStorage& s, const std::string& path) {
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
  IRvStructuredStorage& s = *m.storage;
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

#include <algorithm>
#include <cstring>
#include <map>

#include "core/errors.h"
#include "core/format.h"
#include "platform/file_system.h"

namespace hv::storage::test {

// A file system in memory. Files opened read only refuse writes; `fail_writes`
// makes every write and size change fail, as a full disk does.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::shared_ptr<std::string>> files;
  bool fail_writes = false;
  int temp_counter = 0;

  bool FileExists(const std::string& path) override { return files.count(path) > 0; }
  bool DirectoryExists(const std::string&) override { return true; }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    auto it = files.find(path);
    if (mode == kCreate) {
      if (it == files.end()) it = files.emplace(path, std::make_shared<std::string>()).first;
      it->second->clear();
    } else if (it == files.end()) {
      throw EFOpenError(Format(kCannotOpenFile, path));
    }
    bool writable = mode == kCreate || (mode & 3) != kOpenRead;
    return std::make_unique<File>(it->second, writable, this);
  }
  std::string MakeTempFile(const std::string& prefix) override {
    std::string name = "/tmp/" + prefix + std::to_string(++temp_counter);
    files[name] = std::make_shared<std::string>();
    return name;
  }
  bool DeleteFile(const std::string& path) override { return files.erase(path) > 0; }

 private:
  class File : public Stream {
   public:
    File(std::shared_ptr<std::string> data, bool writable, MemoryFileSystem* fs)
        : data_(std::move(data)), writable_(writable), fs_(fs) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
      std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - position_));
      if (n > 0) std::memcpy(buffer, data_->data() + position_, static_cast<size_t>(n));
      position_ += n;
      return n;
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      if (!writable_ || fs_->fail_writes || count <= 0) return 0;
      if (position_ + count > Size()) data_->resize(static_cast<size_t>(position_ + count));
      std::memcpy(data_->data() + position_, buffer, static_cast<size_t>(count));
      position_ += count;
      return count;
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      std::int64_t base = origin == SeekOrigin::kBeginning ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
      position_ = std::max<std::int64_t>(0, base + offset);
      return position_;
    }
    void SetSize(std::int64_t size) override {
      if (!writable_ || fs_->fail_writes) throw EWriteError(kStreamWriteError);
      data_->resize(static_cast<size_t>(size));
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_->size()); }

   private:
    std::shared_ptr<std::string> data_;
    bool writable_;
    MemoryFileSystem* fs_;
    std::int64_t position_ = 0;
  };
};

}  // namespace hv::storage::test
