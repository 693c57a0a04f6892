#include "platform/replacement_file.h"

#include <atomic>
#include <random>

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

std::size_t NameStart(const std::string& path) {
  std::size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1])) --at;
  return at;
}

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
  Stream* Current() { return file_ ? file_.get() : original_.get(); }

  void CreateNewVersion() {
    std::string path = NewReplacementName(place_);
    file_ = fs_.CreateNewFile(path, target_);
    temp_path_ = path;
  }

  Stream& Changing() {
    if (file_) return *file_;
    if (!original_ || !temp_path_.empty()) throw EWriteError(kStreamWriteError);  // closed
    std::int64_t position = original_->Position();
    CreateNewVersion();
    file_->CopyFrom(*original_, 0);
    original_.reset();
    file_->SetPosition(position);
    return *file_;
  }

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

CommitOutcome ReplacementFile::Commit() {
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
    content_->SyncAndClose();
    bool existed = fs_.FileExists(target_);
    CheckStillAsFound(fs_, place_, seen_, target_);
    fs_.MoveIntoPlace(content_->TempPath(), place_, target_ + kBackupSuffix);
    done_ = true;
    fs_.SyncFolderOf(target_);
    return existed ? CommitOutcome::kReplaced : CommitOutcome::kCreated;
  } catch (...) {
    if (!done_) Discard();
    throw;
  }
}

void ReplacementFile::Discard() {
  done_ = true;
  content_->Close();
  if (!content_->TempPath().empty()) fs_.DeleteFile(content_->TempPath());
}

std::string NewReplacementName(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::mt19937 generator(device());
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

bool IsLeftoverOf(const std::string& file_name, const std::vector<std::string>& own_files) {
  if (!IsReplacementName(file_name)) return false;
  std::string_view stem(file_name.data(), file_name.size() - (kNameMark.size() + kRandomLetters + kNameEnd.size()));
  for (const std::string& own : own_files) {
    if (stem.substr(0, own.size()) != own) continue;
    std::string_view rest = stem.substr(own.size());
    if (rest.empty() || rest == kBackupSuffix) return true;
    // ".~N~.bak"
    if (rest.size() >= 8 && rest.substr(0, 2) == ".~" && rest.substr(rest.size() - 5) == "~.bak" &&
        rest.substr(2, rest.size() - 7).find_first_not_of("0123456789") == std::string_view::npos)
      return true;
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
