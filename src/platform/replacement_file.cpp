#include "platform/replacement_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"

namespace hv {
namespace {

constexpr std::string_view kNameMark = ".hvconvert-";
constexpr std::string_view kNameEnd = ".tmp";
constexpr std::size_t kRandomLetters = 6;

bool IsSeparator(char c) { return c == kPathSeparator || c == '/'; }

std::string InFolder(const std::string& directory, const std::string& name) {
  if (!directory.empty() && IsSeparator(directory.back())) return directory + name;
  return directory + kPathSeparator + name;
}

// Where the file name of a path begins (0 for a bare name).
std::size_t NameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i;
  return 0;
}

// Names as the system compares them: Windows ignores the case of letters, so that a
// backup of "favoritefiles.xml" there is one of FavoriteFiles.xml too.
bool SameName(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return SameTextAscii(a, b);
#else
  return a == b;
#endif
}

constexpr std::string_view kNumberStart = ".~";
constexpr std::string_view kNumberEnd = "~.bak";
constexpr std::size_t kMaxBackupDigits = 9;  // far beyond any real count, and no overflow

// N of "NAME.~N~.bak" for `file_name`, or 0 when it is no numbered backup of NAME.
long BackupNumber(std::string_view file_name, std::string_view name) {
  if (file_name.size() <= name.size() + kNumberStart.size() + kNumberEnd.size()) return 0;
  std::string_view rest = file_name.substr(name.size());
  if (!SameName(file_name.substr(0, name.size()), name) || rest.substr(0, kNumberStart.size()) != kNumberStart ||
      !SameName(rest.substr(rest.size() - kNumberEnd.size()), kNumberEnd))
    return 0;
  std::string_view digits = rest.substr(kNumberStart.size(), rest.size() - kNumberStart.size() - kNumberEnd.size());
  if (digits.empty() || digits.size() > kMaxBackupDigits || digits[0] == '0') return 0;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Compares in pieces of this size, so that memory does not grow with the file.
constexpr std::int64_t kComparePiece = 1 << 20;

// The names a file has beyond its own and its backups' (a crash between keeping the
// backup and putting the new version in place leaves the backup a second name of it).
std::uint32_t OtherLinks(FileSystem& fs, const std::string& target, const FileIdentity& seen) {
  std::uint32_t own = 1;
  std::size_t start = NameStart(target);
  std::string folder = start == 0 ? std::string(".") : target.substr(0, start);
  std::string name = target.substr(start);
  for (const std::string& entry : fs.DirectoryEntries(folder)) {
    if (entry.size() < name.size() + 4 || entry.compare(0, name.size() + 1, name + ".") != 0 ||
        entry.compare(entry.size() - 4, 4, ".bak") != 0)
      continue;
    FileIdentity backup = fs.Identify(InFolder(folder, entry));
    if (backup.known && backup.volume == seen.volume && backup.file == seen.file) ++own;
  }
  return seen.links > own ? seen.links - own : 0;
}

// Just before the new version goes in: the target must still be the version the run
// found, else another program wrote it meanwhile, and its bytes would go to the backup
// unseen.
void CheckStillAsFound(FileSystem& fs, const std::string& place, const FileIdentity& found,
                       const std::string& target) {
  if (!SameVersion(fs.Identify(place), found))
    throw EFileStreamError(Format(kChangedByAnotherProgram, FullPath(target)));
}

}  // namespace

// The new version's bytes. Until the first change it reads the old file itself, so a
// run that changes nothing copies nothing; the first change copies the old file into
// the new one and goes on there. Every failure of the new file marks it broken.
class ReplacementFile::NewVersion : public Stream {
 public:
  NewVersion(FileSystem& fs, const std::string& target, const std::string& place, ReplacementStart start)
      : fs_(fs), target_(target), place_(place) {
    if (start == ReplacementStart::kFromExisting)
      original_ = fs_.OpenFile(target_, kOpenRead | kShareDenyWrite);
    else
      CreateNewVersion();
  }

  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (Stream* s = Current()) return Guard([&] { return s->Read(buffer, count); });
    return 0;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    return Guard([&] { return Changing().Write(buffer, count); });
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    Stream* s = Current();
    return s ? s->Seek(offset, origin) : 0;
  }
  void WriteBuffers(const WritePiece* pieces, std::size_t count) override {
    Guard([&] {
      Changing().WriteBuffers(pieces, count);
      return 0;
    });
  }
  // Only once the new file exists: the first change swaps the file read from.
  bool ConcurrentAtOffset() const override { return file_ != nullptr && file_->ConcurrentAtOffset(); }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    if (!ConcurrentAtOffset()) return Stream::ReadAt(offset, buffer, count);
    return Guard([&] { return file_->ReadAt(offset, buffer, count); });
  }
  void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
    if (!ConcurrentAtOffset()) return Stream::WriteBuffersAt(offset, pieces, count);
    Guard([&] {
      file_->WriteBuffersAt(offset, pieces, count);
      return 0;
    });
  }
  void StartWriteback() override {
    if (ConcurrentAtOffset()) file_->StartWriteback();
  }
  void SetSize(std::int64_t size) override {
    Guard([&] {
      Changing().SetSize(size);
      return 0;
    });
  }
  std::int64_t Size() override {
    Stream* s = Current();
    return s ? s->Size() : 0;
  }
  void Sync() override {
    if (file_)
      Guard([&] {
        file_->Sync();
        return 0;
      });
  }

  bool Broken() const { return broken_; }
  // True when the new version holds exactly the bytes of `old`.
  bool SameBytesAs(Stream& old) {
    if (!file_ || file_->Size() != old.Size()) return false;
    std::vector<char> mine(kComparePiece), theirs(kComparePiece);
    for (std::int64_t at = 0;;) {
      std::int64_t a = file_->ReadAt(at, mine.data(), kComparePiece);
      std::int64_t b = old.ReadAt(at, theirs.data(), kComparePiece);
      if (a != b) return false;
      if (a == 0) return true;
      if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(a)) != 0) return false;
      at += a;
    }
  }
  bool Changed() const { return file_ != nullptr || !temp_path_.empty(); }
  const std::string& TempPath() const { return temp_path_; }
  // Makes the new version durable and lets go of both files, as the system's rename
  // wants on Windows.
  void SyncAndClose() {
    Sync();
    Close();
  }
  void Close() {
    file_.reset();
    original_.reset();
  }

 private:
  // Null once both files are closed; Read, Seek and Size then return 0.
  Stream* Current() { return file_ ? file_.get() : original_.get(); }

  void CreateNewVersion() {
    std::string path = NewReplacementName(place_);
    file_ = fs_.CreateNewFile(path, target_);
    temp_path_ = path;
  }

  // Gives the stream to change, switching from the old file to the new one on first use. If the
  // copy fails, file_ is already set, but the Guard around each caller marks the version broken,
  // so a partial copy is not committed.
  Stream& Changing() {
    if (file_) return *file_;
    if (!original_ || !temp_path_.empty()) throw EWriteError(kStreamWriteError);  // closed
    std::int64_t position = original_->Position();
    CreateNewVersion();
    file_->CopyFrom(*original_, 0);
    original_.reset();
    // The caller's position carries over: after a seek to 100 in the old file, the first write
    // lands at 100 in the new one.
    file_->SetPosition(position);
    return *file_;
  }

  // Runs a call and notes any exception before passing it on, so Commit refuses even when the
  // caller swallowed the error. Calls without a result return 0 to fit the signature.
  template <typename Call>
  std::int64_t Guard(Call call) {
    try {
      return call();
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  FileSystem& fs_;
  const std::string& target_;
  const std::string& place_;
  std::unique_ptr<Stream> original_;
  std::unique_ptr<Stream> file_;
  std::string temp_path_;
  std::atomic<bool> broken_ = false;  // set by a writing thread too
};

ReplacementFile::ReplacementFile(FileSystem& fs, std::string target, ReplacementStart start)
    : fs_(fs), target_(std::move(target)) {
  place_ = fs_.ResolveLinks(target_);
  fs_.CheckReplaceable(place_);
  seen_ = fs_.Identify(place_);
  if (seen_.known && OtherLinks(fs_, target_, seen_) > 0)
    throw EFCreateError(Format(kCannotCreateFileBecause, FullPath(target_), kHasOtherLinks));
  content_ = std::make_unique<NewVersion>(fs_, target_, place_, start);
}

ReplacementFile::~ReplacementFile() {
  try {
    if (!done_) Discard();
  } catch (...) {
    // A destructor cannot report; the next run removes what is left.
  }
}

Stream& ReplacementFile::Content() { return *content_; }

bool ReplacementFile::Broken() const { return content_->Broken(); }

CommitOutcome ReplacementFile::Commit(OldVersion old_version) {
  if (done_) throw EWriteError(kStreamWriteError);
  if (content_->Broken()) {
    Discard();
    throw EWriteError(Format(kNotWrittenWhole, FullPath(target_)));
  }
  if (!content_->Changed()) {
    content_->Close();
    done_ = true;
    return CommitOutcome::kUnchanged;
  }
  try {
    bool existed = fs_.FileExists(target_);
    // A new version that only repeats the old one's bytes (the same inputs converted
    // again) is dropped: the file, and every backup, stay as they are.
    if (existed && SameAsTarget()) {
      Discard();
      return CommitOutcome::kUnchanged;
    }
    content_->SyncAndClose();
    CheckStillAsFound(fs_, place_, seen_, target_);
    backup_ = existed && old_version == OldVersion::kKeepAsBackup ? NextBackupName(fs_, target_) : std::string();
    fs_.MoveIntoPlace(content_->TempPath(), place_, backup_);
    done_ = true;
    fs_.SyncFolderOf(place_);
    // A link's target lies elsewhere; the backup was made beside the link.
    if (place_ != target_ && !backup_.empty()) fs_.SyncFolderOf(target_);
    return existed ? CommitOutcome::kReplaced : CommitOutcome::kCreated;
  } catch (...) {
    backup_.clear();
    if (!done_) Discard();
    throw;
  }
}

bool ReplacementFile::SameAsTarget() {
  std::unique_ptr<Stream> old = fs_.OpenFile(target_, kOpenRead | kShareDenyWrite);
  return content_->SameBytesAs(*old);
}

void ReplacementFile::Discard() {
  // Set first, so a failure below is not tried again by the destructor. Closing comes before
  // deleting because Windows refuses to delete a file held open without delete sharing.
  done_ = true;
  content_->Close();
  if (!content_->TempPath().empty()) fs_.DeleteFile(content_->TempPath());
}

std::string NewReplacementName(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::mt19937 generator(device());
  // The array holds 36 characters and a NUL, so sizeof is 37 and the last index picked is 35.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string name = target;
  name += kNameMark;
  for (std::size_t i = 0; i < kRandomLetters; ++i) name += kLetters[pick(generator)];
  name += kNameEnd;
  return name;
}

bool IsReplacementName(const std::string& file_name) {
  std::size_t tail = kNameMark.size() + kRandomLetters + kNameEnd.size();
  if (file_name.size() <= tail) return false;
  std::string_view end(file_name.data() + file_name.size() - tail, tail);
  if (end.substr(0, kNameMark.size()) != kNameMark || end.substr(end.size() - kNameEnd.size()) != kNameEnd)
    return false;
  for (char c : end.substr(kNameMark.size(), kRandomLetters))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string NextBackupName(FileSystem& fs, const std::string& target) {
  std::size_t start = NameStart(target);
  std::string folder = start == 0 ? std::string(".") : target.substr(0, start);
  std::string_view name(target.data() + start, target.size() - start);
  long highest = 0;
  for (const std::string& entry : fs.DirectoryEntries(folder)) highest = std::max(highest, BackupNumber(entry, name));
  return target + std::string(kNumberStart) + std::to_string(highest + 1) + std::string(kNumberEnd);
}

bool IsBackupName(const std::string& file_name, const std::string& name) { return BackupNumber(file_name, name) != 0; }

bool IsLeftoverOf(const std::string& file_name, const std::vector<std::string>& own_files) {
  if (!IsReplacementName(file_name)) return false;
  std::string_view stem(file_name.data(), file_name.size() - (kNameMark.size() + kRandomLetters + kNameEnd.size()));
  for (const std::string& own : own_files) {
    if (!SameName(stem.substr(0, own.size()), own)) continue;
    std::string_view rest = stem.substr(own.size());
    // "NAME.bak": the staged backup of an earlier version of the converter.
    if (rest.empty() || SameName(rest, ".bak")) return true;
    // ".~N~.bak"
    if (BackupNumber(stem, stem.substr(0, own.size())) != 0) return true;
  }
  return false;
}

void RemoveReplacementLeftovers(FileSystem& fs, const std::string& directory,
                                const std::vector<std::string>& own_files) {
  for (const std::string& name : fs.DirectoryEntries(directory)) {
    if (!IsLeftoverOf(name, own_files)) continue;
    std::string path = InFolder(directory, name);
    // A run writing it holds it: then it is not a leftover.
    try {
      fs.OpenFile(path, kOpenRead | kShareExclusive);
    } catch (const EStreamError&) {
      continue;
    }
    fs.DeleteFile(path);
  }
}

}  // namespace hv
