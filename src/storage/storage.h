// The storage object behind IRvStructuredStorage (internal to this folder, its tools
// and its tests).
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "storage/cached_stream.h"
#include "storage/storage_context.h"
#include "storage/structured_storage.h"

namespace hv::storage {

class TRvStructuredStorage : public RvStructuredStorage {
 public:
  // Names compare, and messages quote them, under `code_page`.
  TRvStructuredStorage(FileSystem& fs, SaveMode save_mode, const CodePage& code_page);
  ~TRvStructuredStorage() override;

  std::string DataFile() const override { return data_file_; }
  const CodePage& NameCodePage() const override { return code_page_; }
  IRvStructuredFileInfo FileInfo(const std::string& path) override;
  void Initialize(const std::string& file_name, std::uint16_t mode) override;
  void InitializeFromStream(Stream* stream) override;
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override;
  void CreateFolder(const std::string& path) override;
  void Move(const std::string& src, const std::string& dst) override;
  void Delete(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  std::unique_ptr<StorageFolder> OpenFolder(const std::string& path) override;
  void FileNames(const std::string& folder, std::vector<std::string>& list) override;
  void FolderNames(const std::string& folder, std::vector<std::string>& list) override;
  void Compact() override;
  void Flush() override;
  CommitOutcome Finish() override;
  std::string KeptBackup() const override { return replacement_ ? replacement_->Backup() : std::string(); }
  void Discard() override;

  // The attribute file of a path ("/" for the root's); nullptr when absent and `mode`
  // is not the create mode.
  std::unique_ptr<Stream> OpenAttributeFile(const std::string& path, std::uint16_t mode);
  // The first block of the folder at a path, or 0 when there is none; tells folders
  // apart when walking a damaged file.
  std::uint32_t FolderChain(const std::string& path);

  StorageContext* Context();  // throws when not initialized
  // 8-bit names and paths as its messages quote them.
  std::string Quoted(const std::string& ansi) const { return AnsiForMessage(ansi, code_page_); }

 private:
  void PrepareStorage();
  void LoadStorage();
  void CreateStorage();
  void Close();
  // Lets idle folders go when too many are loaded; first in every path operation, before
  // it holds any folder without a hold.
  void TrimFolders();
  // The folder at a path that ends in "/"; with kExisting, nullptr when missing.
  TRvStructuredFolder* OpenFolderPath(const std::string& path, FolderAccess access);
  void CopyTree(const std::string& path, TRvStructuredStorage& target, std::unordered_set<std::uint32_t>& open);
  void CopyAttributes(const std::string& path, TRvStructuredStorage& target);

  FileSystem& fs_;
  const CodePage& code_page_;
  SaveMode save_mode_;
  std::unique_ptr<ReplacementFile> replacement_;  // the new file, in kReplaceWhole
  bool finished_ = false;
  std::unique_ptr<Stream> owned_stream_;
  Stream* underlying_ = nullptr;
  std::unique_ptr<CachedStream> cache_;
  std::shared_ptr<StorageContext> context_;  // the only owner
  std::string data_file_;
  bool ready_ = false;      // loaded or created: the close may tidy
  bool read_only_ = false;  // opened with mode 0: nothing is ever written
};

}  // namespace hv::storage
