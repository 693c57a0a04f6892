// A byte stream laid over one block chain: file contents, a folder's entry list, an
// attribute file. Every size change is reported to whoever keeps the size on disk.
//
// A stream reaches its storage through a weak reference and holds the folder whose
// entry describes it for its lifetime. It may outlive the storage: Read, Write, Seek
// and SetSize then raise ERvStructuredStorage "Structured storage is already destroyed"
// (after their own argument checks), and freeing it touches nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/stream.h"
#include "storage/block_stream.h"
#include "storage/folder_ref.h"

namespace hv::storage {

class TRvStructuredFAT;

// The attribute word of a folder entry.
inline constexpr std::uint32_t kKindFile = 0;
inline constexpr std::uint32_t kKindFolder = 1;
inline constexpr std::uint32_t kKindAttributes = 2;

// Blocks of a stream of `size` bytes: at least one.
inline std::uint32_t BlocksOfSize(std::int64_t size) {
  return size <= kBlockSize ? 1 : static_cast<std::uint32_t>((size + kBlockSize - 1) / kBlockSize);
}

class TRvStructuredFile : public Stream {
 public:
  using SizeChanged = std::function<void(TRvStructuredFile&)>;

  // `folder` holds the folder whose entry describes the stream (nothing for the root
  // folder itself).
  TRvStructuredFile(std::weak_ptr<StorageContext> storage, std::uint32_t kind, std::int32_t size,
              std::uint32_t first_block, std::string name, FolderRef folder);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Grows the stream (and tells the owner of its size) before any byte is written.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Seeking before 0 or past the size raises the seek errors; origins other than the
  // three go to 0.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Grows or cuts the chain; ERangeError for a size outside 0 to 2^31 - 1.
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return size_; }

  void SetSizeChangedHandler(SizeChanged handler) { size_changed_ = std::move(handler); }
  std::uint32_t Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  std::uint32_t FirstBlock() const { return first_block_; }
  TRvStructuredFolder* ParentFolder() const { return folder_.get(); }
  // The storage's code page, which its names compare and its messages quote them
  // under; kept, as the messages may come after the storage closed.
  const CodePage& NameCodePage() const { return code_page_; }
  std::string Quoted(std::string_view ansi) const { return AnsiForMessage(ansi, code_page_); }

 protected:
  // The open storage; raises "Structured storage is already destroyed" once it closed.
  std::shared_ptr<StorageContext> Context() const;
  // The same for the stream's own reads and writes, which keep nothing past the call:
  // checked without taking a reference each time.
  StorageContext& Live() const;
  const std::weak_ptr<StorageContext>& Storage() const { return storage_; }
  void SetParentFolder(FolderRef folder) { folder_ = std::move(folder); }
  std::int32_t Position32() const { return position_; }

 private:
  // The block at chain index `index`, or 0 when the chain is shorter. Throws for a
  // chain through a block no chain may hold, or one longer than the table (a cycle).
  std::uint32_t BlockAt(const TRvStructuredFAT& fat, std::uint32_t index);
  std::uint32_t ResolvedBlock(const TRvStructuredFAT& fat, std::int64_t position);

  std::weak_ptr<StorageContext> storage_;
  StorageContext* live_;  // what `storage_` names, used only while it has not expired
  const CodePage& code_page_;
  std::uint32_t kind_;
  std::int32_t size_;
  std::int32_t position_ = 0;
  std::uint32_t first_block_;
  std::string name_;
  FolderRef folder_;
  SizeChanged size_changed_;
  // A prefix of the chain as the table held it at `chain_epoch_`.
  std::vector<std::uint32_t> chain_;
  std::uint64_t chain_epoch_ = 0;
};

}  // namespace hv::storage
