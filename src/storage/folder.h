// Folders: a chain stream whose contents are an entry list, held in memory and indexed
// by folded name. Changes write only the bytes that change (an appended entry and the
// terminator, a size field), which leaves the stream exactly as a rewrite of the whole
// list would.
//
// TRvStructuredFolder objects belong to their storage: the root to the storage context, every other
// one to its folder cache (one deleted while held to the context, until the close), so
// that each folder is one object. What keeps one past the storage call that found it
// holds it with a FolderRef (folder_ref.h). The list's written form is in
// folder_entry_list.h, the cache of loaded folders in folder_cache.h.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/chain_stream.h"
#include "storage/folder_entry_list.h"

namespace hv::storage {

// What a lookup of a folder does when there is none of the name.
enum class FolderAccess {
  kExisting,  // gives nullptr
  kCreate,    // makes it
};

// What AccessEntry does when the entry of the name is of the other kind (a file where
// a folder is asked for, or the reverse).
enum class OnOtherKind {
  kMissing,  // as if there were none
  kRaise,    // ERvStructuredStorage "... has different attributes"
};

// Where a stream's entry was when the stream was opened: still its entry while the
// folder's layout is the same.
struct EntrySeen {
  int index;
  std::uint32_t layout;
};

class TRvStructuredFolder : public TRvStructuredFile {
 public:
  // `parent` holds the folder whose entry describes this one (nothing for the root).
  TRvStructuredFolder(std::weak_ptr<StorageContext> storage, std::int32_t size, std::uint32_t first_block, std::string name,
         FolderRef parent);

  // A new hold on this folder.
  FolderRef Ref() { return FolderRef(Storage(), this); }
  // How many FolderRefs hold it: a folder deleted while held is kept until the close.
  int HoldCount() const { return holds_; }

  // Reads the list, or writes an empty one when the size is 0.
  void LoadOrInit(std::int32_t size);
  // Writes the whole list from position 0 and cuts the stream after it.
  void Save();

  std::size_t Count() const { return entries_.size(); }
  const TRvStructuredFolderEntry& Entry(std::size_t i) const { return entries_[i]; }
  bool IsEmpty() const { return entries_.empty(); }

  // First entry of the name whose attribute-file bit equals that of `attributes`.
  int FindEntry(const std::string& name, std::uint32_t attributes) const;
  // Whether an entry of the name exists, of any kind.
  bool HasEntry(const std::string& name) const { return FindEntryByName(name) >= 0; }
  // Finds, and in the create mode makes, an entry; -1 when missing or (kMissing) of the
  // other kind. EAssertionFailed for an empty name.
  int AccessEntry(const std::string& name, std::uint16_t mode, OnOtherKind other_kind, std::uint32_t attributes);

  bool FileExists(const std::string& name);
  bool FolderExists(const std::string& name);

  // What AddFile found under the name.
  enum class NameInUse { kNo, kByFile, kByFolder, kByAttributeFile };
  // Unless an entry of the name exists, adds the file `name`, an attribute file holding
  // `attribute_list` (a whole list's bytes) and the file's content from `content`: the
  // entries, blocks and bytes that opening the file in the create mode, writing the list
  // to its attribute file and then the content to the file make. Otherwise says what is
  // there (the first entry of the name that is no attribute file, else the attribute
  // file) and changes nothing. The name must not be empty.
  NameInUse AddFile(const std::string& name, std::string_view attribute_list,
                    const std::function<std::string_view()>& content);
  void GetFileNames(std::vector<std::string>& list) const;
  void GetFolderNames(std::vector<std::string>& list) const;

  // Streams on entries, each holding this folder; nullptr when missing and `mode` is
  // not the create mode.
  std::unique_ptr<TRvStructuredFile> OpenFile(const std::string& name, std::uint16_t mode);
  // A new folder object (not cached; the caller puts it in the cache).
  std::unique_ptr<TRvStructuredFolder> OpenFolder(const std::string& name, std::uint16_t mode);
  // The empty name on the root folder gives the root's attribute file.
  std::unique_ptr<TRvStructuredFile> OpenAttributeFile(const std::string& name, std::uint16_t mode);

  // Deletes a file or a folder with everything in it, and its attribute file; the empty
  // name deletes everything. False when there is no such entry.
  bool DeleteEntry(const std::string& name);
  void DeleteAll();
  // Called on the destination folder. A loaded folder object among the entries moves
  // with them and reports its size to this folder from then on.
  void RenameEntry(TRvStructuredFolder& source, const std::string& old_name, const std::string& new_name);
  // Size-changed handler of the streams whose entries are in this folder; `seen` spares
  // the lookup of the entry while it holds.
  void UpdateEntrySize(TRvStructuredFile& stream, std::optional<EntrySeen> seen = std::nullopt);

 private:
  friend class FolderRef;

  int FindEntryByName(const std::string& name) const;
  // The first entry in list order (not deleted) of the name, whose hash is `hash`, that
  // `wanted` accepts; -1 when there is none.
  template <class Wanted>
  int FirstEntry(const std::string& name, std::uint32_t hash, Wanted wanted) const;
  int FindEntryHashed(const std::string& name, std::uint32_t hash, std::uint32_t attributes) const;
  // Appends a new entry of the name with a block of its own and writes it to the list.
  int AppendEntry(const std::string& name, std::uint32_t hash, std::uint32_t attributes);
  // The same without writing the list.
  int AddEntry(const std::string& name, std::uint32_t hash, std::uint32_t attributes);
  // Writes entry `i`'s size to the list, as its stream's size change does.
  void WriteEntrySize(std::size_t i);
  // Fills the one-block chain of new entry `i` (size 0) with `bytes`, as a stream
  // growing to their size and writing them from 0 does.
  void FillNewChain(std::size_t i, std::string_view bytes);
  // Files entry `at` under its hash; the table grows to stay at most half full.
  void IndexEntry(std::uint32_t at);
  // Files every entry anew under the hash it holds.
  void FileAllEntries();
  // Takes the first entry of the name (any kind) out of the list, and puts one in.
  TRvStructuredFolderEntry DetachEntry(const std::string& name);
  void AttachEntry(TRvStructuredFolderEntry entry);
  // Makes this folder the child of `parent` (after its entry moved there).
  void Relink(TRvStructuredFolder& parent);
  void LoadEntries();
  // Hashes every entry's name and files them all anew (after names or positions changed).
  void RebuildIndex();
  // Writes the entries from `first` on and the terminator, then cuts the stream.
  void WriteFrom(std::size_t first);
  // The change-of-list write: from `first` when the stream is in its written form,
  // otherwise the whole list.
  void SaveFrom(std::size_t first) { WriteFrom(form_ == ListForm::kWritten ? first : 0); }
  // The size-changed handler of a stream opened on entry `entry` now.
  TRvStructuredFile::SizeChanged SizeHandlerFor(int entry);
  bool IsGone(std::size_t i) const { return i < gone_.size() && gone_[i]; }
  void CompactGone();
  // Deletes everything in the subfolder `name`, whose chain starts at `chain`.
  void DeleteSubtree(const std::string& name, std::uint32_t chain);

  std::vector<TRvStructuredFolderEntry> entries_;
  // Entry positions by name hash, open addressing with linear probes; kFreeSlot where
  // none is. Lean, since a library keeps every folder it has read in memory.
  static constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;
  std::vector<std::uint32_t> slots_;
  // How the stream stands to the list in memory.
  enum class ListForm {
    kWritten,  // exactly its written form: partial writes leave what a whole rewrite would
    kAsFound,  // read in another form: the next change writes the list whole
  };
  ListForm form_ = ListForm::kAsFound;
  // When the list's changes are written: DeleteAll writes it once, at its end.
  enum class ListWrites { kAsTheyCome, kAtTheEnd };
  ListWrites list_writes_ = ListWrites::kAsTheyCome;
  // While DeleteAll runs: entries already deleted, whose bytes are still on disk.
  std::vector<char> gone_;
  int holds_ = 0;  // counted by FolderRef
  // Changes whenever entries may have moved (RebuildIndex), so a position found before
  // can be trusted only while it is the same.
  std::uint32_t layout_ = 0;
  // WriteFrom's bytes, kept for the next added entry; never more than kKeptListBytes.
  static constexpr std::size_t kKeptListBytes = 1024;
  std::string list_bytes_;
  friend class TRvStructuredFolderCache;
  std::list<TRvStructuredFolder*>::iterator use_position_;  // in the cache's use order
};

}  // namespace hv::storage
