/*
 * Keeps files in memory and simulates failed operations, process death and power loss. Paths map
 * to shared nodes, each with its current bytes and the bytes last synced; a second map holds the
 * names that would survive a power loss. An operation that alters files first passes the fault
 * counter, then Change, which may simulate a crash, and only then touches the state, so a stopped
 * step has no effect. Tests then take AfterProcessDeath or AfterPowerLoss to get a new file system
 * holding what remained.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/format.h"

namespace hv::test {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path of one character is kept, so "/" stays the root while "/tmp//" becomes "/tmp".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

// The result has the same trimmed form as the entries of directories_: "/a/b" gives "/a", "/b"
// gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return WithoutTrailingSeparators(path.substr(0, i));
  return ".";
}

std::string NameOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return path.substr(i);
  return path;
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOpen: return "open";
    case FaultKind::kRead: return "read";
    case FaultKind::kCreate: return "create";
    case FaultKind::kWrite: return "write";
    case FaultKind::kResize: return "resize";
    case FaultKind::kSync: return "flush";
    case FaultKind::kReplace: return "rename";
    case FaultKind::kList: return "list";
    case FaultKind::kDelete: return "delete";
  }
  return "?";
}

// The text must not be empty, since Fault returns an empty reason to mean success.
const char* FaultReason(FaultError error) {
  return error == FaultError::kNoSpace ? "No space left on device" : "Input/output error";
}

// An open handle on a node. It shares ownership of the node, so it goes on reading and writing the
// same content after its name is deleted or replaced. It also refers to the file system, which
// must outlive it. Data is accessed under files_lock_, and the fault counter's lock is taken
// inside that one, so code holding counts_lock_ must not take files_lock_.
class MemoryFileSystem::File : public Stream {
 public:
  File(MemoryFileSystem& fs, std::shared_ptr<Node> node, bool writable, std::string shown)
      : fs_(fs), node_(std::move(node)), writable_(writable), shown_(std::move(shown)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (!writable_ || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    WriteLocked(position_, buffer, count);
    // Reached only when the write succeeded; a fault leaves the position where it was.
    position_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t base = origin == SeekOrigin::kBeginning ? 0 : origin == SeekOrigin::kCurrent ? position_ : Size();
    // A target before the start becomes 0, but one past the end is kept. In a 10-byte file,
    // seeking to 15 and writing 5 bytes gives 20 bytes, with zeros in the gap.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
  }
  void SetSize(std::int64_t size) override {
    if (!writable_) throw EWriteError(kStreamWriteError);
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    fs_.Operation(FaultKind::kResize, kCannotResizeFile, shown_);
    fs_.Change();
    node_->data.resize(static_cast<size_t>(std::max<std::int64_t>(size, 0)));
    ++node_->version;
  }
  std::int64_t Size() override {
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    return static_cast<std::int64_t>(node_->data.size());
  }
  void Sync() override {
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    fs_.Operation(FaultKind::kSync, kCannotSyncFile, shown_);
    fs_.Change();
    // Secures the content only. The file's name survives a power loss only once SyncFolderOf has
    // recorded it.
    node_->synced = node_->data;
  }
  // As files on disk: transfers at an offset from two threads at once.
  bool ConcurrentAtOffset() const override { return true; }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    // A read at the end of the file still counts as an operation; a read of zero bytes does not.
    if (count > 0) fs_.Operation(FaultKind::kRead, kCannotReadFile, shown_);
    std::int64_t size = static_cast<std::int64_t>(node_->data.size());
    // With 10 bytes stored, asking for 5 at offset 8 gives 2, and at offset 12 the negative
    // remainder becomes 0.
    std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, size - offset));
    if (n > 0) std::memcpy(buffer, node_->data.data() + offset, static_cast<size_t>(n));
    return n;
  }
  // Leaves the handle's position alone. Each non-empty piece is a separate fault and crash point,
  // so a failure at the second leaves the first written.
  void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
    if (!writable_) throw EWriteError(kStreamWriteError);
    std::lock_guard<std::mutex> lock(fs_.files_lock_);
    for (std::size_t i = 0; i < count; ++i) {
      if (pieces[i].size <= 0) continue;
      WriteLocked(offset, pieces[i].data, pieces[i].size);  // one write each, as WriteBuffers makes
      offset += pieces[i].size;
    }
  }

 private:
  // The caller holds files_lock_ and passes a positive count. The fault and crash checks come
  // before the copy, so a write happens whole or not at all.
  void WriteLocked(std::int64_t at, const void* buffer, std::int64_t count) {
    fs_.Operation(FaultKind::kWrite, kCannotWriteFile, shown_);
    fs_.Change();
    if (at + count > static_cast<std::int64_t>(node_->data.size())) node_->data.resize(static_cast<size_t>(at + count));
    std::memcpy(node_->data.data() + at, buffer, static_cast<size_t>(count));
    ++node_->version;
  }

  MemoryFileSystem& fs_;
  std::shared_ptr<Node> node_;
  bool writable_;
  std::string shown_;
  std::int64_t position_ = 0;
};

// Holds the directory's entry in the file system's set and erases it on destruction, so it must be
// released before the file system goes.
class MemoryFileSystem::Lock : public DirectoryLock {
 public:
  Lock(std::set<std::string>& locked, std::string directory) : locked_(locked), directory_(std::move(directory)) {}
  ~Lock() override { locked_.erase(directory_); }

 private:
  std::set<std::string>& locked_;
  std::string directory_;
};

void MemoryFileSystem::AddFile(const std::string& path, const std::string& bytes) {
  // The content counts as synced and the name as durable from the start, and no operation or
  // change is counted. An existing path gets a new node, so handles already open keep the old
  // content.
  auto node = std::make_shared<Node>(Node{bytes, bytes});
  names_[path] = node;
  durable_names_[path] = node;
  directories_.insert(FolderOf(path));
}

void MemoryFileSystem::AddDirectory(const std::string& path) { directories_.insert(WithoutTrailingSeparators(path)); }

std::string MemoryFileSystem::Bytes(const std::string& path) const {
  auto it = names_.find(path);
  return it == names_.end() ? std::string() : it->second->data;
}

std::map<std::string, std::string> MemoryFileSystem::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& [name, node] : names_) files[name] = node->data;
  return files;
}

void MemoryFileSystem::FailAt(FaultKind kind, int n, FaultError error) {
  std::lock_guard<std::mutex> lock(counts_lock_);
  auto it = counts_.find(kind);
  // The count is relative to now: after 3 writes, n = 2 makes the fifth fail. A second call for
  // the same kind replaces the first.
  faults_[kind] = {(it == counts_.end() ? 0 : it->second) + n, error};
}

int MemoryFileSystem::Count(FaultKind kind) const {
  std::lock_guard<std::mutex> lock(counts_lock_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

std::string MemoryFileSystem::LastFaultPath() const {
  std::lock_guard<std::mutex> lock(counts_lock_);
  return last_fault_path_;
}

// Counts the operation and returns the reason it must fail, or "" when it may go on. After a
// simulated crash it throws on every call.
std::string MemoryFileSystem::Fault(FaultKind kind, const std::string& shown) {
  if (crashed_) throw SimulatedCrash{};
  std::lock_guard<std::mutex> lock(counts_lock_);
  int n = ++counts_[kind];
  std::string reason;
  if (fail_writes_ && (kind == FaultKind::kWrite || kind == FaultKind::kResize))
    reason = FaultReason(FaultError::kNoSpace);
  auto fault = faults_.find(kind);
  // Equality makes a planned fault strike once, as the counter then moves past it. Its reason
  // replaces the one from fail_writes_ when both apply.
  if (fault != faults_.end() && fault->second.first == n) reason = FaultReason(fault->second.second);
  if (!reason.empty()) last_fault_path_ = shown;
  return reason;
}

// Turns a fault into the exception type that fits the operation. Listing and deleting call Fault
// directly instead, because they report failure through their results.
void MemoryFileSystem::Operation(FaultKind kind, const std::string& format, const std::string& shown) {
  std::string reason = Fault(kind, shown);
  if (reason.empty()) return;
  switch (kind) {
    case FaultKind::kOpen: throw EFOpenError(Format(format, shown));  // the system's reason is not shown
    case FaultKind::kRead: throw EReadError(Format(format, shown, reason));
    case FaultKind::kCreate: throw EFCreateError(Format(format, shown, reason));
    case FaultKind::kReplace: throw EFileStreamError(Format(format, shown, reason));
    default: throw EWriteError(Format(format, shown, reason));
  }
}

// Must run just before the state is altered. With crash_at_ 3, two changes take effect and the
// third throws before its own; 0 means no crash.
void MemoryFileSystem::Change() {
  if (crashed_) throw SimulatedCrash{};
  ++changes_;
  if (crash_at_ != 0 && changes_ >= crash_at_) {
    crashed_ = true;
    throw SimulatedCrash{};
  }
}

// What was written survives without a sync, so the live names and bytes are copied and count as
// durable in the result. Planned faults, counters and locks are not carried over.
std::unique_ptr<MemoryFileSystem> MemoryFileSystem::AfterProcessDeath() const {
  auto after = std::make_unique<MemoryFileSystem>();
  std::map<const Node*, std::shared_ptr<Node>> copies;
  for (const auto& [name, node] : names_) {
    // One copy per node keeps two names of the same file linked in the result.
    std::shared_ptr<Node>& copy = copies[node.get()];
    if (!copy) copy = std::make_shared<Node>(Node{node->data, node->data});
    after->names_[name] = copy;
    after->durable_names_[name] = copy;
  }
  after->directories_ = directories_;
  return after;
}

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::AfterPowerLoss() const {
  auto after = std::make_unique<MemoryFileSystem>();
  std::map<const Node*, std::shared_ptr<Node>> copies;
  for (const auto& [name, node] : durable_names_) {
    std::shared_ptr<Node>& copy = copies[node.get()];
    // Only synced bytes return: a new file whose folder was synced but whose content was not comes
    // back empty.
    if (!copy) copy = std::make_shared<Node>(Node{node->synced, node->synced});
    after->names_[name] = copy;
    after->durable_names_[name] = copy;
  }
  after->directories_ = directories_;
  return after;
}

bool MemoryFileSystem::DirectoryExists(const std::string& path) {
  return directories_.count(WithoutTrailingSeparators(path)) != 0;
}

std::unique_ptr<Stream> MemoryFileSystem::OpenFile(const std::string& path, std::uint16_t mode) {
  auto it = names_.find(path);
  if (mode == kCreate) {
    if (!DirectoryExists(FolderOf(path)))
      throw EFCreateError(Format(kCannotCreateFileBecause, path, "No such file or directory"));
    Operation(FaultKind::kCreate, kCannotCreateFileBecause, path);
    Change();
    if (it == names_.end())
      it = names_.emplace(path, std::make_shared<Node>()).first;
    else
      it->second->data.clear();
    ++it->second->version;
    return std::make_unique<File>(*this, it->second, true, path);
  }
  if (it == names_.end()) throw EFOpenError(Format(kCannotOpenFile, path));
  Operation(FaultKind::kOpen, kCannotOpenFile, path);
  // The low two bits of the mode hold the access; the other bits are ignored here.
  return std::make_unique<File>(*this, it->second, (mode & 3) != kOpenRead, path);
}

std::string MemoryFileSystem::MakeTempFile(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + std::to_string(++temp_counter_);
  directories_.insert("/tmp");
  Operation(FaultKind::kCreate, kCannotCreateFileBecause, name);
  Change();
  names_[name] = std::make_shared<Node>();
  return name;
}

// Failure is reported as false, though a simulated crash in Change still throws. The durable name
// remains, so the file returns after a power loss unless its folder is synced.
bool MemoryFileSystem::DeleteFile(const std::string& path) {
  if (crashed_ || names_.count(path) == 0) return false;
  if (!Fault(FaultKind::kDelete, path).empty()) return false;
  Change();
  names_.erase(path);
  return true;
}

// Unlike OpenFile with kCreate, refuses an existing name. Errors, including later ones from the
// handle, show shown_as instead of the real path.
std::unique_ptr<Stream> MemoryFileSystem::CreateNewFile(const std::string& path, const std::string& shown_as) {
  if (!DirectoryExists(FolderOf(path)))
    throw EFCreateError(Format(kCannotCreateFileBecause, shown_as, "No such file or directory"));
  if (names_.count(path) != 0) throw EFCreateError(Format(kCannotCreateFileBecause, shown_as, "File exists"));
  Operation(FaultKind::kCreate, kCannotCreateFileBecause, shown_as);
  Change();
  auto node = std::make_shared<Node>();
  names_[path] = node;
  return std::make_unique<File>(*this, node, true, shown_as);
}

void MemoryFileSystem::CheckReplaceable(const std::string& path) {
  if (names_.count(path) != 0 && read_only_.count(path) != 0)
    throw EFCreateError(Format(kCannotCreateFileBecause, path, "Permission denied"));
}

void MemoryFileSystem::MoveIntoPlace(const std::string& replacement, const std::string& target,
                                     const std::string& backup) {
  Operation(FaultKind::kReplace, kCannotReplaceFile, target);
  auto from = names_.find(replacement);
  if (from == names_.end()) throw EFileStreamError(Format(kCannotReplaceFile, target, "No such file or directory"));
  std::shared_ptr<Node> node = from->second;
  auto old = names_.find(target);
  if (old != names_.end() && !backup.empty()) {
    // As link() does, the backup's name is never taken from another file.
    if (names_.count(backup) != 0) throw EFileStreamError(Format(kCannotReplaceFile, target, "File exists"));
    // The backup is a second name for the old node, made before the target changes. A crash
    // between the two changes therefore leaves the target with its old content.
    Change();
    names_[backup] = old->second;
  }
  // One change covers both lines below, so a crash cannot fall between them, as with a rename. The
  // new names become durable only through SyncFolderOf.
  Change();
  names_[target] = node;
  names_.erase(replacement);
}

void MemoryFileSystem::SyncFolderOf(const std::string& path) {
  std::string folder = FolderOf(path);
  // Shares the kSync counter with File::Sync: after one file sync, the folder sync is number 2.
  Operation(FaultKind::kSync, kCannotSyncFolder, path);
  Change();
  // Dropping the folder's old durable names first makes deletions and renames last as well.
  // Subfolders are untouched, and file contents still need their own Sync.
  for (auto it = durable_names_.begin(); it != durable_names_.end();)
    it = FolderOf(it->first) == folder ? durable_names_.erase(it) : std::next(it);
  for (const auto& [name, node] : names_)
    if (FolderOf(name) == folder) durable_names_[name] = node;
}

std::vector<std::string> MemoryFileSystem::DirectoryEntries(const std::string& directory) {
  std::string folder = WithoutTrailingSeparators(directory);
  std::vector<std::string> entries;
  // A failed listing looks like an empty folder to the caller.
  if (!Fault(FaultKind::kList, directory).empty()) return entries;
  for (const auto& [name, node] : names_)
    if (FolderOf(name) == folder) entries.push_back(NameOf(name));
  return entries;
}

std::unique_ptr<DirectoryLock> MemoryFileSystem::LockDirectory(const std::string& directory) {
  std::string folder = WithoutTrailingSeparators(directory);
  // A directory already locked gives null. Trimming makes "/data" and "/data/" the same lock.
  if (!locked_.insert(folder).second) return nullptr;
  return std::make_unique<Lock>(locked_, folder);
}

FileIdentity MemoryFileSystem::Identify(const std::string& path) {
  auto it = names_.find(path);
  if (it == names_.end()) return {};
  std::lock_guard<std::mutex> lock(files_lock_);
  FileIdentity id;
  id.known = true;
  // The node's address is the identity, so it stays the same across a rename and is shared by
  // linked names. The version stands in for a modification time.
  id.file = reinterpret_cast<std::uintptr_t>(it->second.get());
  id.size = static_cast<std::int64_t>(it->second->data.size());
  id.modified = it->second->version;
  id.links = 0;
  for (const auto& [name, node] : names_) id.links += node == it->second;
  return id;
}

}  // namespace hv::test
