// What the objects of one opened storage share: the block stream, the header, the
// allocation table, the root folder and the other folder objects. Lives from the load
// or creation of a storage to its close, owned by the storage alone; streams, file
// infos and folder holds reach it through weak references, which expire at the close.
// Its end discards every folder object without writing anything.
//
// Folders stay loaded for a while: a folder object, once read, stays in the cache (held
// or not) until its entry is deleted, the storage closes, or it is among the folders
// nothing holds that were used longest ago when more than kLoadedFolders are loaded.
// Every path operation walks from the root, so a folder read afresh whenever nothing
// held it would cost its whole entry list at each step, and a folder of many entries
// its size squared; keeping every folder ever read would cost the memory of a whole
// library's entries. A folder in memory writes exactly what a re-read one would.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/block_stream.h"
#include "storage/fat.h"
#include "storage/folder.h"
#include "storage/folder_cache.h"

namespace hv::storage {

class StorageContext {
 public:
  // `stream` is the storage's (cached) data stream; not owned. Names compare, and
  // messages quote them, under `code_page`.
  StorageContext(Stream& stream, std::string data_file, const CodePage& code_page);

  // The folder `name` in `parent`, loaded if it was not; when it is missing, made
  // (kCreate) or nullptr (kExisting). The object stays valid until a
  // deletion drops it or the storage closes: what keeps it past the call it was
  // found in holds it with a FolderRef.
  TRvStructuredFolder* AccessFolder(TRvStructuredFolder& parent, const std::string& name, FolderAccess access);
  // Lets idle folders go when too many are loaded. Only where no folder is in use
  // without a hold: at the start of an operation of the storage or of a folder handle.
  void TrimFolders() {
    if (cache_.Count() > 2 * kLoadedFolders) cache_.Trim(kLoadedFolders);
  }
  static constexpr std::size_t kLoadedFolders = 256;
  // The folder `name` in `parent` has been deleted: its object, if loaded, is destroyed,
  // or, while something holds it, kept apart (no longer found) until the close.
  void DropFolder(TRvStructuredFolder& parent, const std::string& name);

  // The allocation table and the header are written only by WriteTables, not at every
  // block allocated: for a new file that takes its place only once it is complete.
  void DeferTableWrites() {
    fat_.DeferWrites();
    header_.DeferWrites();
  }
  // What the two hold in memory and the file does not yet: the table first, as it
  // may move the header's free-list head.
  void WriteTables() {
    fat_.Flush();
    header_.WriteFields();
  }

  TRvStructuredStream& Blocks() { return blocks_; }
  TRvStructuredHeader& GetHeader() { return header_; }
  TRvStructuredFAT& GetFat() { return fat_; }
  TRvStructuredFolderCache& Cache() { return cache_; }
  TRvStructuredFolder* Root() const { return root_.get(); }
  void SetRoot(std::unique_ptr<TRvStructuredFolder> root) { root_ = std::move(root); }
  const std::string& DataFile() const { return data_file_; }
  const CodePage& GetCodePage() const { return code_page_; }

  // Chains of folders whose deletion is under way, so that a folder that contains
  // itself (a damaged file) is refused instead of recursing for ever.
  std::unordered_set<std::uint32_t>& FoldersBeingDeleted() { return deleting_; }

 private:
  const CodePage& code_page_;
  TRvStructuredStream blocks_;
  TRvStructuredHeader header_;
  TRvStructuredFAT fat_;
  std::unique_ptr<TRvStructuredFolder> root_;
  TRvStructuredFolderCache cache_;
  std::vector<std::unique_ptr<TRvStructuredFolder>> dropped_;  // deleted, but held when they were
  std::string data_file_;
  std::unordered_set<std::uint32_t> deleting_;
};

}  // namespace hv::storage
