#include "storage/storage.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/names.h"
#include "storage/file_info.h"
#include "storage/storage_errors.h"

namespace hv::storage {
namespace {

// What a path names: an entry, or a folder (the empty path then is the root, and a
// "/" is put at its end).
enum class PathOf { kEntry, kFolder };

std::string NormalizePath(const std::string& path, PathOf of, const CodePage& code_page) {
  const bool as_folder = of == PathOf::kFolder;
  if (path.empty() && as_folder) return "/";
  if (path.empty() || (path[0] != '/' && path[0] != '\\'))
    throw ERvStructuredStorage(Format(kRelativePath, AnsiForMessage(path, code_page)));
  std::string p;
  p.reserve(path.size() + 1);
  p = path;
  for (std::size_t at = p.find('\\'); at != std::string::npos; at = p.find('\\', at + 1)) p[at] = '/';
  if (as_folder && p.back() != '/') p.push_back('/');
  return p;
}

struct SplitResult {
  std::string folder;
  std::string name;
};

SplitResult SplitPath(const std::string& path, const CodePage& code_page) {
  std::string p = NormalizePath(path, PathOf::kEntry, code_page);
  std::size_t slash = p.rfind('/');
  return {p.substr(0, slash + 1), p.substr(slash + 1)};
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Either separator counts, so that "\a\" and "/a/" behave alike.
std::string StripTrailingSlash(const std::string& path, bool keep_root) {
  // With keep_root a lone separator stays, so the root path survives; without it the result is
  // empty, which SplitPath refuses. One separator goes at most: "/a//" gives "/a/".
  bool long_enough = keep_root ? path.size() > 1 : !path.empty();
  if (long_enough && IsSeparator(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

// Looks for a forward slash only, so callers normalize the path first.
std::string AppendSlash(const std::string& path) {
  if (path.empty()) return "/";
  return path.back() == '/' ? path : path + "/";
}

// Starts after the leading slash. "/a/b/" gives a and b, the final slash adding nothing; "/" gives
// no parts; a doubled slash gives an empty part.
std::vector<std::string> Components(const std::string& normalized) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= normalized.size()) {
    std::size_t slash = normalized.find('/', start);
    if (slash == std::string::npos) {
      if (start < normalized.size()) parts.push_back(normalized.substr(start));
      break;
    }
    parts.push_back(normalized.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// A folder reached once, held for as long as the handle lives.
class FolderHandle : public StorageFolder {
 public:
  FolderHandle(FolderRef folder, std::string path) : folder_(std::move(folder)), path_(std::move(path)) {}

  const std::string& Path() const override { return path_; }

  bool FileExists(const std::string& name) override { return Checked().FileExists(name); }
  bool FolderExists(const std::string& name) override { return Checked().FolderExists(name); }

  std::unique_ptr<StorageFolder> Subfolder(const std::string& name) override {
    StorageContext& context = Context();
    context.TrimFolders();
    TRvStructuredFolder* sub = context.AccessFolder(Checked(), name, FolderAccess::kExisting);
    return sub != nullptr ? std::make_unique<FolderHandle>(sub->Ref(), path_ + name + "/") : nullptr;
  }

  std::unique_ptr<StorageFolder> CreateFolder(const std::string& name, const AttributeList& attributes) override {
    StorageContext& context = Context();
    context.TrimFolders();
    TRvStructuredFolder& folder = Checked();
    std::string path = path_ + name;
    if (context.AccessFolder(folder, name, FolderAccess::kExisting) != nullptr)
      throw ERvStructuredStorage(Format(kFolderAlreadyExists, folder.Quoted(path)));
    TRvStructuredFolder* sub = context.AccessFolder(folder, name, FolderAccess::kCreate);
    if (sub == nullptr) throw ERvStructuredStorage(Format(kFailedToCreateFolder, folder.Quoted(path)));
    auto result = std::make_unique<FolderHandle>(sub->Ref(), path + "/");
    if (!attributes.empty()) SetAttributes(folder_, name, attributes);
    return result;
  }

  void CreateFile(const std::string& name, const AttributeList& attributes, std::string_view content) override {
    TRvStructuredFolder& folder = Checked();
    // One stream serves both opens: opening an entry that exists changes nothing, and
    // the attributes live in an entry of their own.
    std::unique_ptr<TRvStructuredFile> file = folder.OpenFile(name, kCreate);
    if (!file) throw ERvStructuredStorage(Format(kFileDoesNotExist, folder.Quoted(path_ + name)));
    if (!attributes.empty()) SetAttributes(folder_, name, attributes);
    file->SetSize(static_cast<std::int64_t>(content.size()));
    file->Seek(0, SeekOrigin::kBeginning);
    file->WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
  }

  // Tries to add the entries and bytes in one pass through AddFile and turns to the general way
  // where that does not apply. A name in use is an outcome here, not an exception.
  NewFileOutcome CreateNewFile(const std::string& name, AttributeViews attributes,
                               const std::function<std::string_view()>& content) override {
    TRvStructuredFolder& folder = Checked();
    // The general way for what the one pass does not cover: the empty name (refused as
    // OpenFile refuses it), names given twice, an attribute file left without its file.
    auto general = [&] {
      if (folder.FileExists(name)) return NewFileOutcome::kFileExists;
      if (folder.FolderExists(name)) return NewFileOutcome::kFolderExists;
      // The content is asked for only once the name is known to be free. The view must stay valid
      // until CreateFile has written it.
      std::string_view bytes = content();
      AttributeList list;
      for (const auto& [key, value] : attributes) list.emplace_back(key, value);
      CreateFile(name, list, bytes);
      return NewFileOutcome::kCreated;
    };
    if (name.empty()) return general();
    // Without attributes the list must reach AddFile empty, not with the bytes of the file before.
    list_bytes_.clear();
    if (!attributes.empty() && !NewAttributeList(attributes, list_bytes_)) return general();
    switch (folder.AddFile(name, list_bytes_, content)) {
      case TRvStructuredFolder::NameInUse::kNo: return NewFileOutcome::kCreated;
      case TRvStructuredFolder::NameInUse::kByFile: return NewFileOutcome::kFileExists;
      case TRvStructuredFolder::NameInUse::kByFolder: return NewFileOutcome::kFolderExists;
      case TRvStructuredFolder::NameInUse::kByAttributeFile: break;
    }
    return general();
  }

 private:
  // Must run before each use of the folder: after the storage has closed, the pointer in folder_
  // leads to a destroyed object, and only the expiry of the hold tells so.
  TRvStructuredFolder& Checked() const {
    if (folder_.Expired()) throw ERvStructuredStorage(kStorageDestroyed);
    return *folder_;
  }
  StorageContext& Context() const {
    std::shared_ptr<StorageContext> context = folder_.Storage();
    if (!context) throw ERvStructuredStorage(kStorageDestroyed);
    return *context;  // kept alive by the storage while the call runs
  }

  FolderRef folder_;
  // Ends with a slash, so a child's name can be appended directly.
  std::string path_;
  std::string list_bytes_;  // CreateNewFile's attribute list, kept for the next file
};

}  // namespace

TRvStructuredStorage::TRvStructuredStorage(FileSystem& fs, SaveMode save_mode, const CodePage& code_page)
    : fs_(fs), code_page_(code_page), save_mode_(save_mode) {}

TRvStructuredStorage::~TRvStructuredStorage() {
  try {
    Finish();
  } catch (...) {
    // A release cannot report; callers who care call Finish first. A new file that
    // could not be finished is dropped with the replacement.
  }
  // The cache refers to the content of the replacement or to the owned stream, so it has to go
  // before them.
  cache_.reset();
  replacement_.reset();
  owned_stream_.reset();
}

// Works once: finished_ is set before anything can throw, so the destructor does not try again
// after a failure, and a second call returns kUnchanged. Without a replacement the result is
// kUnchanged too, even when bytes were written in place.
CommitOutcome TRvStructuredStorage::Finish() {
  if (finished_) return CommitOutcome::kUnchanged;
  finished_ = true;
  // A storage that never finished loading or creating, or whose new file lost a write
  // (reported when it happened), holds nothing to put in place: it is dropped untidied.
  if (replacement_ && (!ready_ || replacement_->Broken())) {
    // Makes Close skip shrinking and table writing, which would be wasted on a file about to be
    // discarded.
    ready_ = false;
    try {
      Close();
    } catch (...) {
    }
    if (cache_) cache_->Settle();  // nothing may write the new file while it goes
    replacement_->Discard();
    return CommitOutcome::kDropped;
  }
  std::exception_ptr failure;
  try {
    Close();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // Tried even when Close failed, so that a storage written in place still gets what the cache
    // holds. The first failure is the one kept and rethrown.
    if (cache_) cache_->Flush();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) {
    if (cache_) cache_->Settle();
    if (replacement_) replacement_->Discard();
    std::rethrow_exception(failure);
  }
  // Reached only when the tables and all cached bytes were written without an exception, so a
  // failed write cannot put a partial file in place.
  return replacement_ ? replacement_->Commit() : CommitOutcome::kUnchanged;
}

void TRvStructuredStorage::Discard() {
  if (!replacement_) {
    try {
      Finish();
    } catch (...) {
    }
    return;
  }
  if (finished_) return;
  finished_ = true;
  ready_ = false;  // untidied, as a storage whose new file lost a write
  try {
    Close();
  } catch (...) {
  }
  if (cache_) cache_->Settle();  // nothing may write the new file while it goes
  replacement_->Discard();
}

// The gate for path calls: it throws before an Initialize call, after Close, and after a load or
// creation that failed, when context_ exists but ready_ is still false.
StorageContext* TRvStructuredStorage::Context() {
  if (!context_ || !ready_) throw ERvStructuredStorage(kNotInitialized);
  return context_.get();
}

void TRvStructuredStorage::Initialize(const std::string& file_name, std::uint16_t mode) {
  if (underlying_ != nullptr) throw ERvStructuredStorage(kAlreadyInitialized);
  data_file_ = file_name;
  if (mode == kOpenWrite) mode = kOpenReadWrite;  // the storage reads what it writes
  // kCreate is ruled out first, so that its low bits are not taken for an access mode.
  read_only_ = mode != kCreate && (mode & 0x3) == kOpenRead;
  // A reader needs no replacement, so a read-only storage opens the data file itself in either
  // save mode.
  if (save_mode_ == SaveMode::kReplaceWhole && !read_only_) {
    replacement_ = std::make_unique<ReplacementFile>(
        fs_, file_name, mode == kCreate ? ReplacementStart::kEmpty : ReplacementStart::kFromExisting);
    underlying_ = &replacement_->Content();
  } else {
    owned_stream_ = fs_.OpenFile(file_name, mode);
    underlying_ = owned_stream_.get();
  }
  // A new file that replaces the data file is dropped on a failure, so its pages may be
  // written behind the work.
  CacheMode cache_mode = read_only_ ? CacheMode::kReadOnly
                         : replacement_ ? CacheMode::kWriteBehind
                                        : CacheMode::kWriteBack;
  cache_ = std::make_unique<CachedStream>(*underlying_, cache_mode);
  PrepareStorage();
}

// The stream stays the caller's: only a pointer is kept, so it must outlive this object. There is
// no replacement either, so changes go straight into it.
void TRvStructuredStorage::InitializeFromStream(Stream* stream) {
  if (underlying_ != nullptr) throw ERvStructuredStorage(kAlreadyInitialized);
  data_file_.clear();
  underlying_ = stream;
  read_only_ = false;
  // The caller may look at its stream at any time, so nothing waits in the cache.
  cache_ = std::make_unique<CachedStream>(*underlying_, CacheMode::kWriteThrough);
  PrepareStorage();
}

void TRvStructuredStorage::PrepareStorage() {
  ready_ = false;
  context_ = std::make_shared<StorageContext>(*cache_, data_file_, code_page_);
  // Nobody sees the new file before the commit, which writes the tables with the rest.
  if (replacement_ != nullptr) context_->DeferTableWrites();
  if (context_->Blocks().BlockCount() > 0)
    LoadStorage();
  else
    CreateStorage();
  ready_ = true;
}

void TRvStructuredStorage::LoadStorage() {
  StorageContext* c = context_.get();
  TRvStructuredHeader& header = c->GetHeader();
  if (!header.LoadHeader()) throw ERvStructuredStorage(kFailedToLoadHeader);
  std::uint32_t version = header.Field(HeaderField::kStorageVersion);
  if (version != kStorageVersion) throw ERvStructuredStorage(Format(kInvalidVersion, version, kStorageVersion));
  c->GetFat().Load();
  std::uint32_t root_size = header.Field(HeaderField::kRootSize);
  // The header keeps the size unsigned, but folders take a signed 32-bit one: 0x80000000 would
  // turn into -2147483648. It is refused before the cast reaches the folder.
  if (root_size > 0x7FFFFFFFu)
    throw ERvStructuredStorage(Format(kBadEntrySize, "/", static_cast<std::int32_t>(root_size)));
  auto root = std::make_unique<TRvStructuredFolder>(context_, static_cast<std::int32_t>(root_size),
                                       header.Field(HeaderField::kRootFirstBlock), "", FolderRef());
  // No entry describes the root, so its size is kept in the header. The handler must be set before
  // LoadOrInit, which writes an empty list when the size is 0 and so changes it.
  root->SetSizeChangedHandler(
      [&header](TRvStructuredFile& s) { header.SetField(HeaderField::kRootSize, static_cast<std::uint32_t>(s.Size())); });
  TRvStructuredFolder* r = root.get();
  // The context owns the root from here on; r still points to the same object.
  c->SetRoot(std::move(root));
  r->LoadOrInit(static_cast<std::int32_t>(root_size));
}

void TRvStructuredStorage::CreateStorage() {
  StorageContext* c = context_.get();
  TRvStructuredHeader& header = c->GetHeader();
  if (!header.CreateHeader()) throw ERvStructuredStorage(kFailedToCreateHeader);
  header.SetField(HeaderField::kStorageVersion, kStorageVersion);
  TRvStructuredFAT& fat = c->GetFat();
  // The FAT must exist before the first AllocateBlock, which gives the root its chain.
  fat.CreateEmpty();
  auto root = std::make_unique<TRvStructuredFolder>(context_, 0, fat.AllocateBlock(), "", FolderRef());
  root->SetSizeChangedHandler(
      [&header](TRvStructuredFile& s) { header.SetField(HeaderField::kRootSize, static_cast<std::uint32_t>(s.Size())); });
  TRvStructuredFolder* r = root.get();
  c->SetRoot(std::move(root));
  // Writes the empty list, which is just the two-byte terminator, so the size goes from 0 to 2 and
  // the handler puts it in the header.
  r->LoadOrInit(0);
  header.SetField(HeaderField::kRootFirstBlock, r->FirstBlock());
  // The root's attribute file has no entry either. It gets a block at once, so the header can name
  // its chain while its size is still 0.
  std::uint32_t attributes = fat.AllocateBlock();
  header.SetField(HeaderField::kRootAttrFirstBlock, attributes);
  header.SetField(HeaderField::kRootAttrSize, 0);
}

// Ends the context but leaves the cache and the streams open; what it writes stays in the cache
// until a flush. Calling it again does nothing.
void TRvStructuredStorage::Close() {
  if (!context_) return;
  std::exception_ptr failure;
  // A storage that never loaded is not ours to change, and a read-only one is never
  // written; neither is tidied.
  if (ready_ && !read_only_) {
    try {
      // Shrinking comes first, so that the tables written describe the shrunken storage.
      context_->GetFat().Shrink();
      context_->WriteTables();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Done even after a failure, which is why the exception is kept and rethrown only below.
  context_.reset();  // streams and infos still alive find it gone
  ready_ = false;
  if (failure) std::rethrow_exception(failure);
}

// The tables go into the cache first; flushing before that would leave them waiting there.
void TRvStructuredStorage::Flush() {
  if (context_ && ready_ && !read_only_) context_->WriteTables();
  if (cache_) cache_->Flush();
}

// Path calls start with this, before they look up a folder. The pointers OpenFolderPath returns
// hold nothing, so trimming while one is in use could destroy its folder.
void TRvStructuredStorage::TrimFolders() {
  if (context_ && ready_) context_->TrimFolders();
}

TRvStructuredFolder* TRvStructuredStorage::OpenFolderPath(const std::string& path, FolderAccess access) {
  StorageContext* c = Context();
  if (path.empty() || path[0] != '/') throw Exception(Format(kInvalidFolderName, Quoted(path)));
  TRvStructuredFolder* f = c->Root();
  for (std::size_t start = 1; f != nullptr;) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;
    f = c->AccessFolder(*f, path.substr(start, slash - start), access);
    start = slash + 1;
  }
  if (access == FolderAccess::kCreate && f == nullptr) throw Exception(kResultNotAssigned);
  return f;
}

bool TRvStructuredStorage::FileExists(const std::string& path) {
  TrimFolders();
  SplitResult split = SplitPath(path, code_page_);
  TRvStructuredFolder* f = OpenFolderPath(split.folder, FolderAccess::kExisting);
  return f != nullptr && f->FileExists(split.name);
}

bool TRvStructuredStorage::FolderExists(const std::string& path) {
  TrimFolders();
  std::string p = AppendSlash(NormalizePath(path, PathOf::kEntry, code_page_));
  return OpenFolderPath(p, FolderAccess::kExisting) != nullptr;
}

std::unique_ptr<StorageFolder> TRvStructuredStorage::OpenFolder(const std::string& path) {
  TrimFolders();
  std::string p = AppendSlash(NormalizePath(path, PathOf::kEntry, code_page_));
  TRvStructuredFolder* f = OpenFolderPath(p, FolderAccess::kExisting);
  return f != nullptr ? std::make_unique<FolderHandle>(f->Ref(), p) : nullptr;
}

void TRvStructuredStorage::CreateFolder(const std::string& path) {
  TrimFolders();
  if (FolderExists(path)) throw ERvStructuredStorage(Format(kFolderAlreadyExists, Quoted(path)));
  std::string p = AppendSlash(NormalizePath(path, PathOf::kEntry, code_page_));
  if (OpenFolderPath(p, FolderAccess::kCreate) == nullptr)
    throw ERvStructuredStorage(Format(kFailedToCreateFolder, Quoted(path)));
}

std::unique_ptr<Stream> TRvStructuredStorage::OpenFile(const std::string& path, std::uint16_t mode) {
  TrimFolders();
  SplitResult split = SplitPath(path, code_page_);
  std::unique_ptr<Stream> stream = OpenFolderPath(split.folder, FolderAccess::kCreate)->OpenFile(split.name, mode);
  if (!stream) throw ERvStructuredStorage(Format(kFileDoesNotExist, Quoted(path)));
  return stream;
}

IRvStructuredFileInfo TRvStructuredStorage::FileInfo(const std::string& path) {
  TrimFolders();
  StorageContext* c = Context();
  if (path.empty()) return std::make_shared<class TRvStructuredFileInfo>(c->Root()->Ref(), "");
  SplitResult split =
      FolderExists(path) ? SplitPath(StripTrailingSlash(path, false), code_page_) : SplitPath(path, code_page_);
  TRvStructuredFolder* f = OpenFolderPath(split.folder, FolderAccess::kCreate);
  if (!f->HasEntry(split.name)) return nullptr;
  return std::make_shared<class TRvStructuredFileInfo>(f->Ref(), split.name);
}

std::unique_ptr<Stream> TRvStructuredStorage::OpenAttributeFile(const std::string& path, std::uint16_t mode) {
  TrimFolders();
  SplitResult split = SplitPath(StripTrailingSlash(path, true), code_page_);
  return OpenFolderPath(split.folder, FolderAccess::kCreate)->OpenAttributeFile(split.name, mode);
}

std::uint32_t TRvStructuredStorage::FolderChain(const std::string& path) {
  TrimFolders();
  std::string p = AppendSlash(NormalizePath(path, PathOf::kEntry, code_page_));
  TRvStructuredFolder* f = OpenFolderPath(p, FolderAccess::kExisting);
  return f != nullptr ? f->FirstBlock() : 0;
}

void TRvStructuredStorage::FileNames(const std::string& folder, std::vector<std::string>& list) {
  TrimFolders();
  OpenFolderPath(NormalizePath(folder, PathOf::kFolder, code_page_), FolderAccess::kCreate)->GetFileNames(list);
}

void TRvStructuredStorage::FolderNames(const std::string& folder, std::vector<std::string>& list) {
  TrimFolders();
  OpenFolderPath(NormalizePath(folder, PathOf::kFolder, code_page_), FolderAccess::kCreate)->GetFolderNames(list);
}

void TRvStructuredStorage::Delete(const std::string& path) {
  TrimFolders();
  SplitResult split = SplitPath(path, code_page_);
  TRvStructuredFolder* f = OpenFolderPath(split.folder, FolderAccess::kCreate);
  f->DeleteEntry(split.name);  // drops only folders below f
  bool emptied = f->IsEmpty();
  if (split.name.empty() && emptied && split.folder != "/") Delete(StripTrailingSlash(split.folder, false));
}

void TRvStructuredStorage::Move(const std::string& src, const std::string& dst) {
  TrimFolders();
  Context();  // an uninitialized storage fails before any path does
  bool is_folder = FolderExists(src);
  SplitResult from = is_folder ? SplitPath(StripTrailingSlash(src, false), code_page_) : SplitPath(src, code_page_);
  SplitResult to = is_folder ? SplitPath(StripTrailingSlash(dst, false), code_page_) : SplitPath(dst, code_page_);
  TRvStructuredFolder* sf = OpenFolderPath(from.folder, FolderAccess::kExisting);
  if (sf == nullptr) throw ERvStructuredStorage(Format(kSourceFolderMissing, Quoted(from.folder)));
  if (!sf->HasEntry(from.name)) throw ERvStructuredStorage(Format(kSourceObjectMissing, Quoted(src)));
  if (is_folder) {
    // A folder moved into itself would be cut off from the root with all it holds.
    std::vector<std::string> source = Components(from.folder + from.name);
    std::vector<std::string> target = Components(to.folder);
    bool inside = target.size() >= source.size();
    for (std::size_t i = 0; inside && i < source.size(); ++i) inside = SameName(source[i], target[i], code_page_);
    if (inside) throw ERvStructuredStorage(Format(kMoveIntoItself, Quoted(src), Quoted(dst)));
  }
  TRvStructuredFolder* df = OpenFolderPath(to.folder, FolderAccess::kCreate);
  if (df->HasEntry(to.name)) throw ERvStructuredStorage(Format(kDestinationExists, Quoted(dst)));
  df->RenameEntry(*sf, from.name, to.name);
}

void TRvStructuredStorage::CopyAttributes(const std::string& path, TRvStructuredStorage& target) {
  std::unique_ptr<Stream> s = OpenAttributeFile(path, kOpenRead);
  // A missing attribute file is normal; the target then gets none.
  if (!s) return;
  std::unique_ptr<Stream> d = target.OpenAttributeFile(path, kCreate);
  d->CopyFrom(*s, 0);
}

void TRvStructuredStorage::CopyTree(const std::string& path, TRvStructuredStorage& target,
                                 std::unordered_set<std::uint32_t>& open) {
  std::uint32_t chain = FolderChain(path);
  if (!open.insert(chain).second) throw ERvStructuredStorage(Format(kFolderLoop, Quoted(path)));
  CopyAttributes(path, target);
  std::vector<std::string> folders;
  FolderNames(path, folders);
  for (const std::string& name : folders) target.CreateFolder(path + name);
  std::vector<std::string> files;
  FileNames(path, files);
  for (const std::string& name : files) {
    {
      std::unique_ptr<Stream> s = OpenFile(path + name, kOpenRead);
      std::unique_ptr<Stream> d = target.OpenFile(path + name, kCreate);
      d->CopyFrom(*s, 0);
    }
    CopyAttributes(path + name, target);
  }
  for (const std::string& name : folders) CopyTree(path + name + "/", target, open);
  open.erase(chain);
}

void TRvStructuredStorage::Compact() {
  Context();
  std::string temp_name = fs_.MakeTempFile("rvs");
  std::unique_ptr<Stream> temp_stream;
  try {
    temp_stream = fs_.OpenFile(temp_name, kCreate);
    {
      CachedStream temp_cache(*temp_stream, CacheMode::kWriteBack);
      {
        TRvStructuredStorage temp(fs_, SaveMode::kInPlace, code_page_);
        temp.InitializeFromStream(&temp_cache);
        std::unordered_set<std::uint32_t> open;
        CopyTree("/", temp, open);
        temp.Close();  // its tidying reports here, not in a destructor
      }
      temp_cache.Flush();
    }
    Close();
    try {
      cache_->Seek(0, SeekOrigin::kBeginning);
      temp_stream->Seek(0, SeekOrigin::kBeginning);
      std::int64_t size = temp_stream->Size();
      if (size > 0) cache_->CopyFrom(*temp_stream, size);
      cache_->SetSize(cache_->Position());
    } catch (...) {
      PrepareStorage();
      throw;
    }
    PrepareStorage();
    cache_->Flush();
  } catch (...) {
    temp_stream.reset();
    if (fs_.FileExists(temp_name)) fs_.DeleteFile(temp_name);
    throw;
  }
  temp_stream.reset();
  if (fs_.FileExists(temp_name)) fs_.DeleteFile(temp_name);
}

IRvStructuredStorage CreateStructuredStorage(FileSystem& fs, SaveMode save_mode, const CodePage& code_page) {
  return std::make_shared<TRvStructuredStorage>(fs, save_mode, code_page);
}

bool IsStructuredStorage(std::string_view head) {
  // The name and its line end; the bytes after them vary among the files' writers.
  constexpr std::string_view kName = kSignature.substr(0, 24);
  // A head shorter than the name gives a shorter substring and so compares unequal, without a
  // length check.
  return head.substr(0, kName.size()) == kName;
}

}  // namespace hv::storage
