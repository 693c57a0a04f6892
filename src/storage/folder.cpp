#include "storage/folder.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/names.h"
#include "storage/storage_context.h"
#include "storage/storage_errors.h"

namespace hv::storage {
namespace {

std::uint32_t HashOf(const std::string& name, const CodePage& code_page) {
  return static_cast<std::uint32_t>(NameHash(name, code_page));
}

}  // namespace

// Counts a hold on the folder, which keeps Trim from dropping it. The hold does not keep the
// storage alive.
FolderRef::FolderRef(std::weak_ptr<StorageContext> storage, TRvStructuredFolder* folder)
    : storage_(std::move(storage)), folder_(folder) {
  if (folder_ != nullptr) ++folder_->holds_;
}

// The hold passes over with the pointer, so the count stays as it is; the emptied source releases
// nothing.
FolderRef::FolderRef(FolderRef&& other) noexcept
    : storage_(std::move(other.storage_)), folder_(std::exchange(other.folder_, nullptr)) {}

FolderRef& FolderRef::operator=(FolderRef&& other) noexcept {
  if (this != &other) {
    // Its destructor runs at the end of this block, after the new folder is in place, and gives
    // back the earlier hold.
    FolderRef old(std::move(*this));  // lets go of the folder held so far
    storage_ = std::move(other.storage_);
    folder_ = std::exchange(other.folder_, nullptr);
  }
  return *this;
}

FolderRef::~FolderRef() {
  // Once the storage has expired the plain pointer may no longer lead to a folder, so the count is
  // left alone.
  if (folder_ != nullptr && !storage_.expired()) --folder_->holds_;
}

// Sets up the stream alone. LoadOrInit must follow before the entries are used.
TRvStructuredFolder::TRvStructuredFolder(std::weak_ptr<StorageContext> storage, std::int32_t size, std::uint32_t first_block, std::string name,
               FolderRef parent)
    : TRvStructuredFile(std::move(storage), kKindFolder, size, first_block, std::move(name), std::move(parent)) {}

// Size 0 means a folder just created: saving its empty list writes the two-byte terminator, so a
// stored folder has at least 2 bytes from then on.
void TRvStructuredFolder::LoadOrInit(std::int32_t size) {
  if (size != 0)
    LoadEntries();
  else
    Save();
}

void TRvStructuredFolder::LoadEntries() {
  Seek(0, SeekOrigin::kBeginning);
  EntryListRead list = ReadEntryList(*this, Size());
  entries_ = std::move(list.entries);
  form_ = list.written_form ? ListForm::kWritten : ListForm::kAsFound;
  if (list.overrun)
    throw ERvStructuredStorage(Format(kEntryListOverrun, Name().empty() ? std::string("/") : Quoted(Name())));
  Seek(list.end, SeekOrigin::kBeginning);  // where reading entry by entry would stop
  RebuildIndex();
}

void TRvStructuredFolder::RebuildIndex() {
  ++layout_;
  for (TRvStructuredFolderEntry& e : entries_) e.hash = HashOf(e.name, NameCodePage());
  FileAllEntries();
}

void TRvStructuredFolder::FileAllEntries() {
  // A power of two, so that a mask can replace the modulo, and at least twice the entries: 8
  // entries use 16 slots, 9 use 32. Free slots therefore always remain, and the probing loops end
  // on one.
  std::size_t capacity = 16;
  while (capacity < 2 * entries_.size()) capacity *= 2;
  slots_.assign(capacity, kFreeSlot);
  for (std::uint32_t i = 0; i < entries_.size(); ++i) IndexEntry(i);
}

void TRvStructuredFolder::IndexEntry(std::uint32_t at) {
  // Grows before the table would be more than half full: with 16 slots, position 8 (the ninth
  // entry) gives 18 > 16. An index that was never built has no slots and takes this path too.
  if (2 * (static_cast<std::size_t>(at) + 1) > slots_.size()) {
    FileAllEntries();  // `at` too, under the hash it already has
    return;
  }
  std::size_t mask = slots_.size() - 1;
  std::size_t s = entries_[at].hash & mask;
  while (slots_[s] != kFreeSlot) s = (s + 1) & mask;
  slots_[s] = at;
}

template <class Wanted>
int TRvStructuredFolder::FirstEntry(const std::string& name, std::uint32_t hash, Wanted wanted) const {
  if (slots_.empty()) return -1;
  std::size_t mask = slots_.size() - 1;
  int first = -1;
  for (std::size_t s = hash & mask; slots_[s] != kFreeSlot; s = (s + 1) & mask) {
    std::uint32_t i = slots_[s];
    const TRvStructuredFolderEntry& e = entries_[i];
    if (e.hash == hash && (first < 0 || static_cast<int>(i) < first) && !IsGone(i) && wanted(e) &&
        SameName(e.name, name, NameCodePage()))
      first = static_cast<int>(i);
  }
  return first;
}

void TRvStructuredFolder::Save() { WriteFrom(0); }

void TRvStructuredFolder::WriteFrom(std::size_t first) {
  first = std::min(first, entries_.size());
  for (std::size_t i = first; i < entries_.size(); ++i)
    if (entries_[i].name.size() > kMaxNameLength) throw ERangeError(kRangeCheckError);
  std::int32_t offset = first == 0 ? 0 : entries_[first - 1].offset + EntryBytes(entries_[first - 1]);
  std::string& bytes = list_bytes_;
  bytes.clear();
  for (std::size_t i = first; i < entries_.size(); ++i) {
    entries_[i].offset = offset + static_cast<std::int32_t>(bytes.size());
    AppendEntryBytes(entries_[i], bytes);
  }
  bytes.append(2, '\0');
  Seek(offset, SeekOrigin::kBeginning);
  Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  SetSize(offset + static_cast<std::int64_t>(bytes.size()));
  form_ = ListForm::kWritten;
  if (bytes.capacity() > kKeptListBytes) std::string().swap(bytes);  // a whole list's rewrite
}

// Compares nothing but the attribute-file bit, so a search for a file also finds a folder of that
// name and the reverse. Callers that care must test the folder bit themselves.
int TRvStructuredFolder::FindEntryHashed(const std::string& name, std::uint32_t hash, std::uint32_t attributes) const {
  return FirstEntry(name, hash, [attributes](const TRvStructuredFolderEntry& e) {
    return (e.attributes & kKindAttributes) == (attributes & kKindAttributes);
  });
}

int TRvStructuredFolder::FindEntry(const std::string& name, std::uint32_t attributes) const {
  return FindEntryHashed(name, HashOf(name, NameCodePage()), attributes);
}

int TRvStructuredFolder::FindEntryByName(const std::string& name) const {
  return FirstEntry(name, HashOf(name, NameCodePage()), [](const TRvStructuredFolderEntry&) { return true; });
}

int TRvStructuredFolder::AccessEntry(const std::string& name, std::uint16_t mode, OnOtherKind other_kind,
                                     std::uint32_t attributes) {
  HV_ASSERT(!name.empty(), kEmptyEntryName);
  std::uint32_t hash = HashOf(name, NameCodePage());
  int i = FindEntryHashed(name, hash, attributes);
  if (i < 0) {
    if (mode != kCreate) return -1;
    // Checked before anything is allocated: such an entry could never be written.
    if (name.size() > kMaxNameLength) throw ERangeError(kRangeCheckError);
    return AppendEntry(name, hash, attributes);
  }
  bool entry_is_folder = (entries_[i].attributes & kKindFolder) != 0;
  bool wants_folder = (attributes & kKindFolder) != 0;
  if (entry_is_folder != wants_folder) {
    if (other_kind == OnOtherKind::kRaise) throw ERvStructuredStorage(Format(kDifferentAttributes, Quoted(name)));
    return -1;
  }
  return i;
}

int TRvStructuredFolder::AppendEntry(const std::string& name, std::uint32_t hash, std::uint32_t attributes) {
  const int at = AddEntry(name, hash, attributes);
  SaveFrom(static_cast<std::size_t>(at));
  return at;
}

// Changes the list in memory only; the caller has to write it. The entry starts with a chain of
// one block and size 0.
int TRvStructuredFolder::AddEntry(const std::string& name, std::uint32_t hash, std::uint32_t attributes) {
  // Taken first, so that a failure to get a block leaves the list as it was.
  std::uint32_t block = Live().GetFat().AllocateBlock();
  TRvStructuredFolderEntry e;
  e.attributes = attributes & kAttributeBits;
  e.name = name;
  e.first_block = block;
  e.size = 0;
  e.hash = hash;
  entries_.push_back(std::move(e));
  std::uint32_t at = static_cast<std::uint32_t>(entries_.size() - 1);
  IndexEntry(at);
  return static_cast<int>(at);
}

TRvStructuredFolder::NameInUse TRvStructuredFolder::AddFile(const std::string& name, std::string_view attribute_list,
                                                            const std::function<std::string_view()>& content) {
  HV_ASSERT(!name.empty(), kEmptyEntryName);
  const std::uint32_t hash = HashOf(name, NameCodePage());
  if (int i = FindEntryHashed(name, hash, kKindFile); i >= 0)
    return (entries_[i].attributes & kKindFolder) ? NameInUse::kByFolder : NameInUse::kByFile;
  if (FindEntryHashed(name, hash, kKindAttributes) >= 0) return NameInUse::kByAttributeFile;
  const std::string_view bytes = content();
  if (name.size() > kMaxNameLength) throw ERangeError(kRangeCheckError);
  if (attribute_list.empty()) {
    FillNewChain(static_cast<std::size_t>(AppendEntry(name, hash, kKindFile)), bytes);
    return NameInUse::kNo;
  }
  // Both entries go into the list in one write when the first alone would not take the
  // list into a new block: the blocks are then taken in the same order as with two.
  const std::int64_t end = entries_.empty() ? 0 : entries_.back().offset + EntryBytes(entries_.back());
  const std::int64_t with_file = end + EntryBytes(name.size()) + 2;
  const bool together = form_ == ListForm::kWritten && list_writes_ == ListWrites::kAsTheyCome &&
                        BlocksOfSize(with_file) == BlocksOfSize(Size());
  const int file = together ? AddEntry(name, hash, kKindFile) : AppendEntry(name, hash, kKindFile);
  const int attributes = AddEntry(name, hash, kKindAttributes);
  SaveFrom(static_cast<std::size_t>(together ? file : attributes));
  FillNewChain(static_cast<std::size_t>(attributes), attribute_list);
  FillNewChain(static_cast<std::size_t>(file), bytes);
  return NameInUse::kNo;
}

void TRvStructuredFolder::FillNewChain(std::size_t i, std::string_view bytes) {
  if (bytes.empty()) return;  // the size stays 0, which reports nothing
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ERangeError(kRangeCheckError);
  StorageContext& context = Live();
  TRvStructuredFAT& fat = context.GetFat();
  const std::uint32_t first = entries_[i].first_block;
  std::uint32_t last = first;
  for (std::uint32_t n = BlocksOfSize(static_cast<std::int64_t>(bytes.size())); n > 1; --n) last = fat.AppendBlock(last);
  entries_[i].size = static_cast<std::int32_t>(bytes.size());
  WriteEntrySize(i);
  std::uint32_t block = first;
  constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kBlockSize);
  for (std::size_t at = 0; at < bytes.size(); at += kBlockBytes) {
    if (at > 0) block = fat.NextBlock(block);
    context.Blocks().WriteAt(static_cast<std::int64_t>(block) * kBlockSize, bytes.data() + at,
                             static_cast<std::int64_t>(std::min(kBlockBytes, bytes.size() - at)));
  }
}

bool TRvStructuredFolder::FileExists(const std::string& name) {
  return !name.empty() && AccessEntry(name, kOpenRead, OnOtherKind::kMissing, kKindFile) >= 0;
}

bool TRvStructuredFolder::FolderExists(const std::string& name) {
  return !name.empty() && AccessEntry(name, kOpenRead, OnOtherKind::kMissing, kKindFolder) >= 0;
}

void TRvStructuredFolder::GetFileNames(std::vector<std::string>& list) const {
  list.clear();
  // The exact comparison leaves out folders and attribute files, which lookups by bit would let
  // through.
  for (const TRvStructuredFolderEntry& e : entries_)
    if (e.attributes == kKindFile) list.push_back(e.name);
}

void TRvStructuredFolder::GetFolderNames(std::vector<std::string>& list) const {
  list.clear();
  for (const TRvStructuredFolderEntry& e : entries_)
    if (e.attributes == kKindFolder) list.push_back(e.name);
}

namespace {

void CheckEntrySize(const TRvStructuredFolderEntry& e, const CodePage& code_page) {
  if (e.size < 0) throw ERvStructuredStorage(Format(kBadEntrySize, AnsiForMessage(e.name, code_page), e.size));
}

}  // namespace

std::unique_ptr<TRvStructuredFile> TRvStructuredFolder::OpenFile(const std::string& name, std::uint16_t mode) {
  if (name.empty()) throw ERvStructuredStorage(kOpenEmptyName);
  int i = AccessEntry(name, mode, OnOtherKind::kRaise, kKindFile);
  if (i < 0) return nullptr;
  const TRvStructuredFolderEntry& e = entries_[i];
  CheckEntrySize(e, NameCodePage());
  auto stream = std::make_unique<TRvStructuredFile>(Storage(), kKindFile, e.size, e.first_block, name, Ref());
  stream->SetSizeChangedHandler(SizeHandlerFor(i));
  return stream;
}

std::unique_ptr<TRvStructuredFolder> TRvStructuredFolder::OpenFolder(const std::string& name, std::uint16_t mode) {
  int i = AccessEntry(name, mode, OnOtherKind::kRaise, kKindFolder);
  if (i < 0) return nullptr;
  const TRvStructuredFolderEntry& e = entries_[i];
  CheckEntrySize(e, NameCodePage());
  std::int32_t size = e.size;
  auto folder = std::make_unique<TRvStructuredFolder>(Storage(), size, e.first_block, name, Ref());
  folder->SetSizeChangedHandler(SizeHandlerFor(i));
  folder->LoadOrInit(size);
  return folder;
}

std::unique_ptr<TRvStructuredFile> TRvStructuredFolder::OpenAttributeFile(const std::string& name, std::uint16_t mode) {
  std::shared_ptr<StorageContext> context = Context();
  if (name.empty() && this == context->Root()) {
    TRvStructuredHeader& header = context->GetHeader();
    std::uint32_t size = header.Field(HeaderField::kRootAttrSize);
    if (size > 0x7FFFFFFFu) throw ERvStructuredStorage(Format(kBadEntrySize, "", static_cast<std::int32_t>(size)));
    auto stream = std::make_unique<TRvStructuredFile>(Storage(), kKindAttributes, static_cast<std::int32_t>(size),
                                                header.Field(HeaderField::kRootAttrFirstBlock), "", Ref());
    stream->SetSizeChangedHandler([&header](TRvStructuredFile& s) {
      header.SetField(HeaderField::kRootAttrSize, static_cast<std::uint32_t>(s.Size()));
    });
    return stream;
  }
  int i = AccessEntry(name, mode, OnOtherKind::kRaise, kKindAttributes);
  if (i < 0) return nullptr;
  const TRvStructuredFolderEntry& e = entries_[i];
  CheckEntrySize(e, NameCodePage());
  auto stream = std::make_unique<TRvStructuredFile>(Storage(), kKindAttributes, e.size, e.first_block, name, Ref());
  stream->SetSizeChangedHandler(SizeHandlerFor(i));
  return stream;
}

TRvStructuredFile::SizeChanged TRvStructuredFolder::SizeHandlerFor(int entry) {
  return [this, seen = EntrySeen{entry, layout_}](TRvStructuredFile& s) { UpdateEntrySize(s, seen); };
}

void TRvStructuredFolder::UpdateEntrySize(TRvStructuredFile& stream, std::optional<EntrySeen> seen) {
  // While no entry has moved (and none is marked gone), the one found when the stream
  // opened is still its entry.
  int i = seen && seen->layout == layout_ && list_writes_ == ListWrites::kAsTheyCome ? seen->index
                                                                                       : FindEntry(stream.Name(), stream.Kind());
  if (i < 0) throw Exception(Format(kUpdateSizeUnexistent, Quoted(stream.Name())));
  entries_[i].size = static_cast<std::int32_t>(stream.Size());
  WriteEntrySize(static_cast<std::size_t>(i));
}

void TRvStructuredFolder::WriteEntrySize(std::size_t i) {
  if (list_writes_ == ListWrites::kAtTheEnd) return;
  if (form_ != ListForm::kWritten) {
    Save();
    return;
  }
  const TRvStructuredFolderEntry& e = entries_[i];
  char raw[4];
  WriteLE<std::uint32_t>(raw, static_cast<std::uint32_t>(e.size));
  Seek(e.offset + EntryBytes(e) - 4, SeekOrigin::kBeginning);
  Write(raw, 4);
}

// Deletes a file or folder along with its attribute file; the empty name empties this folder.
// Returns false if there is no such entry.
bool TRvStructuredFolder::DeleteEntry(const std::string& name) {
  if (name.empty()) {
    DeleteAll();
    return true;
  }
  int i = FindEntry(name, kKindFile);
  if (i < 0) return false;
  std::shared_ptr<StorageContext> context = Context();
  // A folder's contents go first, while its entry and chain still exist to be read.
  if (entries_[i].attributes & kKindFolder) DeleteSubtree(name, entries_[i].first_block);
  TRvStructuredFAT& fat = context->GetFat();
  int a = FindEntry(name, kKindAttributes);
  if (a >= 0) fat.FreeChain(entries_[a].first_block);
  // The subtree's deletion changed no position in this list.
  fat.FreeChain(entries_[i].first_block);
  std::size_t lowest = static_cast<std::size_t>(a >= 0 ? std::min(a, i) : i);
  // The higher position is erased first, since erasing the lower one would shift it: for i = 1 and
  // a = 3, entry 3 goes before entry 1.
  if (a > i) {
    entries_.erase(entries_.begin() + a);
    entries_.erase(entries_.begin() + i);
  } else {
    entries_.erase(entries_.begin() + i);
    if (a >= 0) entries_.erase(entries_.begin() + a);
  }
  RebuildIndex();
  SaveFrom(lowest);
  return true;
}

void TRvStructuredFolder::DeleteSubtree(const std::string& name, std::uint32_t chain) {
  std::shared_ptr<StorageContext> context = Context();
  // A folder met again while its own deletion runs is a loop in a damaged file.
  std::unordered_set<std::uint32_t>& deleting = context->FoldersBeingDeleted();
  if (!deleting.insert(chain).second) throw ERvStructuredStorage(Format(kFolderLoop, Quoted(name)));
  struct Done {
    std::unordered_set<std::uint32_t>& deleting;
    std::uint32_t chain;
    ~Done() { deleting.erase(chain); }
  } done{deleting, chain};
  context->AccessFolder(*this, name, FolderAccess::kCreate)->DeleteAll();
  context->DropFolder(*this, name);
}

void TRvStructuredFolder::CompactGone() {
  std::vector<TRvStructuredFolderEntry> kept;
  kept.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!gone_[i]) kept.push_back(std::move(entries_[i]));
  entries_.swap(kept);
  gone_.clear();
  list_writes_ = ListWrites::kAsTheyCome;
  RebuildIndex();
}

void TRvStructuredFolder::DeleteAll() {
  if (entries_.empty()) return;
  // Deleting the first entry again and again would rewrite the remaining list each
  // time. Instead the deleted entries are marked, the stream is cut to the length the
  // list has after each deletion (so blocks are freed in the same order), and the list
  // is written once at the end.
  std::shared_ptr<StorageContext> context = Context();
  TRvStructuredFAT& fat = context->GetFat();
  gone_.assign(entries_.size(), 0);
  list_writes_ = ListWrites::kAtTheEnd;
  std::int64_t length = 2;
  for (const TRvStructuredFolderEntry& e : entries_) length += EntryBytes(e);
  std::size_t head = 0;
  try {
    while (true) {
      while (head < entries_.size() && gone_[head]) ++head;
      if (head >= entries_.size()) break;
      std::string name = entries_[head].name;
      int i = FindEntry(name, kKindFile);
      if (i < 0) throw ERvStructuredStorage(Format(kDeleteAllFailed, Quoted(name)));
      if (entries_[i].attributes & kKindFolder) DeleteSubtree(name, entries_[i].first_block);
      int a = FindEntry(name, kKindAttributes);
      if (a >= 0) {
        fat.FreeChain(entries_[a].first_block);
        gone_[a] = 1;
        length -= EntryBytes(entries_[a]);
      }
      fat.FreeChain(entries_[i].first_block);
      gone_[i] = 1;
      length -= EntryBytes(entries_[i]);
      SetSize(length);
    }
  } catch (...) {
    CompactGone();
    Save();
    throw;
  }
  CompactGone();
  Save();
}

TRvStructuredFolderEntry TRvStructuredFolder::DetachEntry(const std::string& name) {
  int i = FindEntryByName(name);
  if (i < 0) throw ERvStructuredStorage(Format(kDetachFailed, Quoted(name)));
  TRvStructuredFolderEntry e = std::move(entries_[i]);
  entries_.erase(entries_.begin() + i);
  RebuildIndex();
  SaveFrom(static_cast<std::size_t>(i));
  return e;
}

void TRvStructuredFolder::AttachEntry(TRvStructuredFolderEntry entry) {
  entry.hash = HashOf(entry.name, NameCodePage());
  entries_.push_back(std::move(entry));
  std::uint32_t at = static_cast<std::uint32_t>(entries_.size() - 1);
  IndexEntry(at);
  SaveFrom(at);
}

void TRvStructuredFolder::RenameEntry(TRvStructuredFolder& source, const std::string& old_name, const std::string& new_name) {
  std::shared_ptr<StorageContext> context = Context();
  int count = 0;
  if (&source == this) {
    std::size_t first = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (SameName(entries_[i].name, old_name, NameCodePage())) {
        entries_[i].name = new_name;
        first = std::min(first, i);
        ++count;
      }
    }
    if (count > 0) {
      RebuildIndex();
      context->Cache().MoveFolder(this, old_name, this, new_name);
      SaveFrom(first);
    }
  } else {
    while (source.HasEntry(old_name)) {
      TRvStructuredFolderEntry e = source.DetachEntry(old_name);
      e.name = new_name;
      AttachEntry(std::move(e));
      ++count;
    }
    if (count > 0) {
      if (TRvStructuredFolder* moved = context->Cache().MoveFolder(&source, old_name, this, new_name)) moved->Relink(*this);
    }
  }
  if (count == 0) throw ERvStructuredStorage(Format(kRenameFailed, Quoted(old_name)));
}

void TRvStructuredFolder::Relink(TRvStructuredFolder& parent) {
  if (ParentFolder() == &parent) return;
  SetParentFolder(parent.Ref());  // lets the old parent go
  // Replaces a handler bound to the old parent and a position there. The reference stays usable
  // because the folder now holds `parent`.
  SetSizeChangedHandler([&parent](TRvStructuredFile& s) { parent.UpdateEntrySize(s); });
}

}  // namespace hv::storage
