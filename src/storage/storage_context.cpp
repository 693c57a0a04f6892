#include "storage/storage_context.h"

#include "platform/file_system.h"

namespace hv::storage {

StorageContext::StorageContext(Stream& stream, std::string data_file, const CodePage& code_page)
    : code_page_(code_page),
      blocks_(stream),
      header_(blocks_),
      fat_(blocks_, header_),
      cache_(code_page),
      data_file_(std::move(data_file)) {}

TRvStructuredFolder* StorageContext::AccessFolder(TRvStructuredFolder& parent, const std::string& name,
                                                  FolderAccess access) {
  if (TRvStructuredFolder* cached = cache_.FindFolder(&parent, name)) {
    cache_.Touch(cached);
    return cached;
  }
  std::unique_ptr<TRvStructuredFolder> folder;
  if (access == FolderAccess::kCreate)
    folder = parent.OpenFolder(name, kCreate);
  else if (parent.FolderExists(name))
    folder = parent.OpenFolder(name, kOpenRead);
  if (folder == nullptr) return nullptr;
  return cache_.InsertFolder(&parent, name, std::move(folder));
}

void StorageContext::DropFolder(TRvStructuredFolder& parent, const std::string& name) {
  std::unique_ptr<TRvStructuredFolder> folder = cache_.RemoveFolder(&parent, name);
  // Destroying it lets its parent go. A held one must outlive its holders, and a
  // folder made again under the name must not find it.
  if (folder != nullptr && folder->HoldCount() > 0) dropped_.push_back(std::move(folder));
}

}  // namespace hv::storage
