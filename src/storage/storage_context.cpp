#include "storage/storage_context.h"

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "storage/storage_errors.h"

namespace hv::storage {

StorageContext::StorageContext(Stream& stream, std::string data_file)
    : alive_(std::make_shared<bool>(true)),
      blocks_(stream),
      header_(blocks_),
      fat_(blocks_, header_),
      data_file_(std::move(data_file)) {}

StorageContext::~StorageContext() {
  *alive_ = false;
  for (Folder* folder : cache_.TakeAll()) delete folder;
  root_.reset();
}

Folder* StorageContext::AccessFolder(Folder* parent, const std::string& name, bool create) {
  if (parent == nullptr) return root_.get();
  if (Folder* cached = cache_.FindFolder(parent, name)) {
    cached->access_count++;
    return cached;
  }
  std::unique_ptr<Folder> folder;
  if (create)
    folder = parent->OpenFolder(name, kCreate);
  else if (parent->FolderExists(name))
    folder = parent->OpenFolder(name, kOpenRead);
  if (folder == nullptr) return nullptr;
  cache_.InsertFolder(parent, name, folder.get());
  return folder.release();
}

void StorageContext::HoldFolder(Folder* folder) {
  if (folder == nullptr || folder == root_.get()) return;
  folder->access_count++;
}

void StorageContext::ReleaseFolder(Folder* folder) {
  if (folder == nullptr || folder == root_.get()) return;
  if (--folder->access_count < 0) {
    folder->access_count = 0;
    throw Exception(Format(kAccessCountBelowZero, AnsiForMessage(folder->Name())));
  }
  if (folder->access_count > 0) return;
  // An idle folder stays cached: its list in memory equals its bytes on disk, and
  // reading it afresh for every path operation would cost a whole list each time.
  if (cache_.FindFolder(folder->ParentFolder(), folder->Name()) != folder)
    throw Exception(Format(kNotCached, AnsiForMessage(folder->Name())));
}

void StorageContext::EvictFolder(Folder* parent, const std::string& name) {
  Folder* folder = cache_.FindFolder(parent, name);
  if (folder == nullptr || folder->access_count > 0) return;
  cache_.RemoveFolder(parent, name);
  delete folder;  // gives its access on the parent back
}

}  // namespace hv::storage
