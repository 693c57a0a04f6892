// What the objects of one opened storage share: the block stream, the header, the
// allocation table, the folder cache and the root folder. Lives from the load or
// creation of a storage to its close; streams and folders reach it through a pointer
// and a token that tells them when it is gone.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "storage/block_stream.h"
#include "storage/fat.h"
#include "storage/folder.h"

namespace hv::storage {

class StorageContext {
 public:
  // `stream` is the storage's (cached) data stream; not owned.
  StorageContext(Stream& stream, std::string data_file);
  // Discards the root folder and every cached folder without writing anything; streams
  // still alive find the token cleared.
  ~StorageContext();

  BlockStream& Blocks() { return blocks_; }
  Header& GetHeader() { return header_; }
  Fat& GetFat() { return fat_; }
  FolderCache& Cache() { return cache_; }
  Folder* Root() const { return root_.get(); }
  void SetRoot(std::unique_ptr<Folder> root) { root_ = std::move(root); }
  const std::string& DataFile() const { return data_file_; }
  const std::shared_ptr<bool>& AliveToken() const { return alive_; }

  // The folder `name` in `parent`, held once for the caller; made when `create` is set
  // and it is missing; nullptr when missing otherwise. No parent gives the root.
  Folder* AccessFolder(Folder* parent, const std::string& name, bool create);
  void HoldFolder(Folder* folder);
  // Takes one access away. A folder nobody holds stays cached, idle, until its entry
  // is deleted (EvictFolder) or the storage closes.
  void ReleaseFolder(Folder* folder);
  // Destroys the cached object of a folder whose entry was deleted, unless it is held.
  void EvictFolder(Folder* parent, const std::string& name);

  // Chains of folders whose deletion is under way, so that a folder that contains
  // itself (a damaged file) is refused instead of recursing for ever.
  std::unordered_set<std::uint32_t>& FoldersBeingDeleted() { return deleting_; }

 private:
  std::shared_ptr<bool> alive_;
  BlockStream blocks_;
  Header header_;
  Fat fat_;
  FolderCache cache_;
  std::unique_ptr<Folder> root_;
  std::string data_file_;
  std::unordered_set<std::uint32_t> deleting_;
};

}  // namespace hv::storage
