// Opens arbitrary bytes as a storage and walks it: every folder, file and attribute,
// then the checker. Errors are expected; crashes, hangs and runaway memory are not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "platform/stream.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage/structured_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    hv::MemoryStream copy(bytes);
    hv::storage::CheckStorageStream(copy);
  }
  hv::MemoryStream stream(bytes);
  try {
    auto storage = hv::storage::CreateStructuredStorage();
    storage->InitializeFromStream(&stream);
    hv::storage::WalkStorage(*storage, [](const hv::storage::WalkItem&, hv::Stream* contents) {
      if (contents == nullptr) return;
      char buffer[4096];
      while (contents->Read(buffer, sizeof buffer) > 0) {
      }
    });
    // A change on top of whatever was there must not crash either.
    storage->CreateFolder("/fuzz");
    storage->FileInfo("/fuzz")->SetAttribute("Topic", "fuzz");
  } catch (const hv::Exception&) {
  }
  return 0;
}
