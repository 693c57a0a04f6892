// A hold on one folder object of an opened storage: the only way to keep one past the
// storage call that found it. Streams hold the folder whose entry describes them, file
// infos the folder their entry lies in, and every folder object its parent. A held
// folder object is never destroyed while its storage is open.
//
// A FolderRef may outlive its storage: once the storage has closed, the folder is gone,
// Expired() is true and the handle must not be dereferenced; letting it go is safe.
#pragma once

#include <memory>

namespace hv::storage {

class TRvStructuredFolder;
class StorageContext;

class FolderRef {
 public:
  FolderRef() = default;  // holds nothing
  FolderRef(FolderRef&& other) noexcept;
  FolderRef& operator=(FolderRef&& other) noexcept;
  ~FolderRef();

  TRvStructuredFolder* get() const { return folder_; }
  TRvStructuredFolder* operator->() const { return folder_; }
  TRvStructuredFolder& operator*() const { return *folder_; }
  // True once the storage has closed.
  bool Expired() const { return storage_.expired(); }
  // The storage, or nullptr once it has closed.
  std::shared_ptr<StorageContext> Storage() const { return storage_.lock(); }

 private:
  friend class TRvStructuredFolder;  // TRvStructuredFolder::Ref makes the holds
  FolderRef(std::weak_ptr<StorageContext> storage, TRvStructuredFolder* folder);

  std::weak_ptr<StorageContext> storage_;
  TRvStructuredFolder* folder_ = nullptr;
};

}  // namespace hv::storage
