// Opens arbitrary bytes as a storage and walks it: every folder, file and attribute,
// then the checker. Then changes it (move, delete, compact) on a fresh copy. Errors
// are expected; crashes, hangs and runaway memory are not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/storage/storage_test_util.h"
#include "core/errors.h"
#include "platform/stream.h"
#include "storage/storage.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage/structured_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    hv::MemoryStream copy(bytes);
    hv::storage::CheckStorageStream(copy);
  }
  std::vector<std::string> folders;
  {
    hv::MemoryStream stream(bytes);
    try {
      auto storage = hv::storage::CreateStructuredStorage(hv::RealFileSystem());
      storage->InitializeFromStream(&stream);
      hv::storage::WalkStorage(*storage, [&](const hv::storage::WalkItem& item, hv::Stream* contents) {
        if (item.folder && item.path != "/") folders.push_back(item.path);
        if (contents == nullptr) return;
        char buffer[4096];
        while (contents->Read(buffer, sizeof buffer) > 0) {
        }
      });
      storage->CreateFolder("/fuzz");
      storage->FileInfo("/fuzz")->SetAttribute("Topic", "fuzz");
    } catch (const hv::Exception&) {
    }
  }
  hv::storage::test::MemoryFileSystem fs;
  fs.AddFile("s.fs", bytes);
  try {
    hv::storage::TRvStructuredStorage storage(fs, hv::storage::SaveMode::kInPlace, hv::CodePage::Get(1252));
    storage.Initialize("s.fs", hv::kOpenReadWrite);
    try {
      if (!folders.empty()) storage.Move(folders.front(), "/moved");
    } catch (const hv::Exception&) {
    }
    try {
      storage.Compact();
    } catch (const hv::Exception&) {
    }
    storage.Delete("/");
  } catch (const hv::Exception&) {
  }
  return 0;
}
