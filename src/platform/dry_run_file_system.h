// A file system for a dry run: everything happens as in a real run, the new files are
// written and made durable, but none is put in its place; each is removed instead, so
// the folder ends as it was.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/format.h"
#include "platform/file_system.h"

namespace hv {

class DryRunFileSystem : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  bool FileExists(const std::string& path) override { return real_.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return real_.DirectoryExists(path); }
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    return real_.OpenFile(path, mode);
  }
  std::unique_ptr<FileMapping> MapFile(const std::string& path, std::uint16_t mode) override {
    return real_.MapFile(path, mode);
  }
  std::string MakeTempFile(const std::string& prefix) override { return real_.MakeTempFile(prefix); }
  bool DeleteFile(const std::string& path) override { return real_.DeleteFile(path); }
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    return real_.CreateNewFile(path, shown_as);
  }
  void CheckReplaceable(const std::string& path) override { real_.CheckReplaceable(path); }
  // The new file goes; the target and its backups stay as they are. A backup name
  // that is taken fails as it would in a real run.
  void MoveIntoPlace(const std::string& replacement, const std::string& target, const std::string& backup) override {
    real_.DeleteFile(replacement);
    if (!backup.empty() && real_.FileExists(target) && real_.FileExists(backup))
      throw EFileStreamError(Format(kCannotReplaceFile, FullPath(target), "File exists"));
  }
  void SyncFolderOf(const std::string&) override {}
  std::vector<std::string> DirectoryEntries(const std::string& directory) override {
    return real_.DirectoryEntries(directory);
  }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& directory) override {
    return real_.LockDirectory(directory);
  }
  FileIdentity Identify(const std::string& path) override { return real_.Identify(path); }
  std::string ResolveLinks(const std::string& path) override { return real_.ResolveLinks(path); }

 private:
  FileSystem& real_;
};

}  // namespace hv
