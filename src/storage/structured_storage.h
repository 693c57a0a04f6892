// The structured storage: a tree of folders and files, each with named string
// attributes, inside one compound file (CodeLibrarian.fs). Paths are absolute, use "/"
// (or "\") as separator and compare without regard to letter case; names and contents
// are 8-bit byte strings.
//
// Storage errors are hv::ERvStructuredStorage; lower-level failures are hv::Exception,
// hv::ERangeError, hv::EListError, hv::EAssertionFailed and the platform's stream errors,
// each with the message its layer gives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/replacement_file.h"
#include "platform/stream.h"

namespace hv::storage {

class RvStructuredFileInfo;
class RvStructuredStorage;
class StorageFolder;
// What callers hold, as the document's reference-counted interfaces: a shared handle.
using IRvStructuredFileInfo = std::shared_ptr<RvStructuredFileInfo>;
using IRvStructuredStorage = std::shared_ptr<RvStructuredStorage>;

// The attributes (and, for a file, the size) of one entry. Held through
// IRvStructuredFileInfo; it may outlive its storage's close (the release, Finish or
// Compact), after which every call raises "Structured storage is already destroyed".
class RvStructuredFileInfo {
 public:
  virtual ~RvStructuredFileInfo() = default;
  // The value, or "" when absent.
  virtual std::string Attribute(const std::string& name) = 0;
  // The entry's file size; "File '%s' does not exist." for a folder or the root.
  virtual std::int32_t Size() = 0;
  // Sets the value; the empty value removes the attribute.
  virtual void SetAttribute(const std::string& name, const std::string& value) = 0;
  virtual void SetSize(std::int32_t size) = 0;
  // The names in stored order.
  virtual void AttributeNames(std::vector<std::string>& list) = 0;
};

// (name, value) pairs, in order.
using AttributeList = std::vector<std::pair<std::string, std::string>>;
// The same over bytes the caller holds.
using AttributeViews = std::span<const std::pair<std::string_view, std::string_view>>;

// What CreateNewFile found under the name.
enum class NewFileOutcome { kCreated, kFileExists, kFolderExists };

// One folder of an opened storage, reached once and kept: the path operations on the
// entries in it, without walking the folder's path from the root again. Each call does
// and writes exactly what the path operation on the folder's path and the name does.
// Names are single entry names (not empty, no separator). Once the storage has closed,
// every call raises "Structured storage is already destroyed"; a folder must not be used
// after it was deleted or moved.
class StorageFolder {
 public:
  virtual ~StorageFolder() = default;
  // The folder's path, ending in "/".
  virtual const std::string& Path() const = 0;
  // FileExists of the path of `name`.
  virtual bool FileExists(const std::string& name) = 0;
  // FolderExists of the path of `name`, without reaching the folder.
  virtual bool FolderExists(const std::string& name) = 0;
  // The subfolder `name` when FolderExists of its path holds; nullptr otherwise.
  virtual std::unique_ptr<StorageFolder> Subfolder(const std::string& name) = 0;
  // CreateFolder of the path of `name`, then each attribute set in order as through its
  // FileInfo; returns the new folder.
  virtual std::unique_ptr<StorageFolder> CreateFolder(const std::string& name, const AttributeList& attributes) = 0;
  // OpenFile of the path of `name` in the create mode (the stream released at once),
  // each attribute set in order as through its FileInfo, then the file opened again
  // in the create mode, its size set to that of `content`, and `content` written from
  // position 0.
  virtual void CreateFile(const std::string& name, const AttributeList& attributes, std::string_view content) = 0;
  // When neither FileExists nor FolderExists of the path of `name` holds, CreateFile
  // of it with the content `content` gives (asked for only then); otherwise what is in
  // the way, and nothing changes. One lookup of the name serves the checks and the
  // creation.
  virtual NewFileOutcome CreateNewFile(const std::string& name, AttributeViews attributes,
                                       const std::function<std::string_view()>& content) = 0;
};

class RvStructuredStorage {
 public:
  virtual ~RvStructuredStorage() = default;
  // The name given to Initialize; empty after InitializeFromStream.
  virtual std::string DataFile() const = 0;
  // The code page its names compare, and its messages quote them, under.
  virtual const CodePage& NameCodePage() const = 0;
  // The info of a file or folder; the empty path gives the root; nullptr when missing.
  virtual IRvStructuredFileInfo FileInfo(const std::string& path) = 0;
  // Opens (mode 0, 1 or 2, with sharing flags) or creates (kCreate) the storage file.
  // A file shorter than one block becomes a new storage.
  virtual void Initialize(const std::string& fileName, std::uint16_t mode) = 0;
  // Uses the caller's stream (not owned; must outlive the storage).
  virtual void InitializeFromStream(Stream* stream) = 0;
  // The file's stream; with kCreate a missing file is made (an existing one is not
  // cut). The caller owns it; it may outlive the storage's close, after which every
  // operation raises "Structured storage is already destroyed", but it must not be
  // used after its file is deleted.
  virtual std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) = 0;
  virtual void CreateFolder(const std::string& path) = 0;
  // Moves and renames a file or folder with its attributes; refuses a move of a folder
  // into itself or below itself.
  virtual void Move(const std::string& src, const std::string& dst) = 0;
  // Deletes a file or a folder with everything in it; "/a/" empties and deletes a.
  virtual void Delete(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // The folder at `path` when FolderExists of it holds ("/" is the root); nullptr
  // otherwise.
  virtual std::unique_ptr<StorageFolder> OpenFolder(const std::string& path) = 0;
  virtual void FileNames(const std::string& folder, std::vector<std::string>& list) = 0;
  virtual void FolderNames(const std::string& folder, std::vector<std::string>& list) = 0;
  // Rebuilds the storage without free space (through a temporary file). Streams and
  // infos obtained before stop working.
  virtual void Compact() = 0;
  // Writes every change still buffered to the data file, so that write errors show here
  // rather than at the release (which cannot report them).
  virtual void Flush() {}
  // Closes the storage and reports every failure, which the release cannot: the free
  // list is sorted, free space cut off the end of the file and everything written; in
  // SaveMode::kReplaceWhole the new file then takes the data file's place. After a
  // write failure (reported when it happened) the new file is dropped without another
  // report (kDropped). Streams and infos still alive stop working; afterwards the
  // storage can only be released.
  virtual CommitOutcome Finish() { return CommitOutcome::kUnchanged; }
  // After a Finish that replaced the data file: the backup the old one is kept as.
  virtual std::string KeptBackup() const { return std::string(); }
  // Closes the storage without putting anything in place: in SaveMode::kReplaceWhole
  // the new file is removed and the data file stays as it was (a stopped run); in place,
  // the same as Finish. Never raises.
  virtual void Discard() {}
};

enum class SaveMode {
  // Every change reaches the data file itself (buffered until Flush or the close).
  kInPlace,
  // Changes go to a new file beside the data file (a copy of it for the open modes),
  // which takes the data file's place when the storage is closed, unless a write
  // failed or nothing changed; the old file is kept as a numbered backup
  // (NAME.~N~.bak). A run that dies leaves the data file as it was. Read-only storages are opened in place.
  kReplaceWhole,
};

// True when `head` (the first bytes of a file) begins with a storage file's signature.
bool IsStructuredStorage(std::string_view head);

// A storage with nothing opened. Releasing the last reference closes it as Finish does,
// without reporting. Its names compare, and its messages quote them, under
// `code_page` (the conversion's; a tool without one gives the system's).
IRvStructuredStorage CreateStructuredStorage(FileSystem& fs, SaveMode save_mode = SaveMode::kInPlace,
                                             const CodePage& code_page = AnsiCodePage());

}  // namespace hv::storage
