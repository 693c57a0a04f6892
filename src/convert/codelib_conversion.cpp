#include "convert/codelib_conversion.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "cds/client_dataset.h"
#include "convert/directory.h"
#include "core/ascii.h"
#include "core/assert.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "storage/structured_storage.h"

namespace hv {
namespace {

using storage::IRvStructuredStorage;

void DefineIndexes(cds::TClientDataSet& table) {
  table.ClearIndexDefs();
  table.AddIndexDef("Parent", "Parent");
  table.AddIndexDef("Key", "Key");
  table.SetIndexName("Parent");
}

std::string ReplacePathSeparators(std::string topic) {
  for (char& c : topic)
    if (c == '\\' || c == '/') c = '-';
  return topic;
}

// Puts the table back on the remembered record on every path out of the climb.
class RestoreBookmark {
 public:
  explicit RestoreBookmark(cds::TClientDataSet& table) : table_(table), bookmark_(table.GetBookmark()) {}
  ~RestoreBookmark() { table_.GotoBookmark(bookmark_); }

 private:
  cds::TClientDataSet& table_;
  cds::TClientDataSet::Bookmark bookmark_;
};

// Prefixes the relative path with the names of the record whose Key is `parent_key` and
// of its ancestors. The climb ends at a Parent of 0, at a record that is its own parent,
// at a missing parent, or at a record it has already passed (a loop in the table).
std::string BuildTopicPath(cds::TClientDataSet& table, int32_t parent_key, const std::string& relative_path) {
  RestoreBookmark restore(table);
  std::string result = relative_path;
  std::unordered_set<int32_t> passed;
  int32_t key = parent_key;
  while (table.LocateInteger("Key", key)) {
    int32_t own_key = table.FieldAsInteger("Key");
    if (!passed.insert(own_key).second) break;
    result = ReplacePathSeparators(table.FieldAsString("Topic")) + "\\" + result;
    int32_t parent = table.FieldAsInteger("Parent");
    if (parent == 0 || parent == own_key) break;
    key = parent;
  }
  return result;
}

enum class PathOutcome { kCreated, kExists, kFolderInTheWay, kFileInTheWay, kEmptyName };

const char* Reason(PathOutcome outcome) {
  switch (outcome) {
    case PathOutcome::kExists: return "a snippet of that name exists";
    case PathOutcome::kFolderInTheWay: return "a folder of that name exists";
    case PathOutcome::kFileInTheWay: return "a file stands where a topic folder is needed";
    case PathOutcome::kEmptyName: return "empty topic name";
    case PathOutcome::kCreated: break;
  }
  return "";
}

// Keeps every folder the conversion has reached held until it ends. Every FileExists
// and FolderExists walks its path from the top; a folder cache that lets a folder go
// when its last holder does (as the storage's cache is described) would have each
// snippet re-read every folder of its path several times, its whole topic folder
// included, so that a topic of many snippets cost its size squared. A file info holds
// the folder its entry lies in (and a folder its parent), so one info on any entry of
// a folder keeps it, whatever the cache does with idle folders; a held folder also
// skips the cache's bookkeeping at each release. Holding changes nothing in the file:
// a held folder writes what a re-read one would. The cost is the folders' entry lists
// in memory, a small part of what the table itself takes.
class FolderHolder {
 public:
  bool Holds(const std::string& folder_path) const { return held_.count(folder_path) != 0; }
  // Holds the folder `folder_path` through `info`, an info on an entry in it.
  void Hold(const std::string& folder_path, std::shared_ptr<storage::IRvStructuredFileInfo> info) {
    if (info != nullptr) held_.emplace(folder_path, std::move(info));
  }
  void Release() { held_.clear(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<storage::IRvStructuredFileInfo>> held_;
};

// Creates the folders of `path` (which ends in a backslash) that are missing, each with
// its Topic attribute, and the snippet's file with Topic and Language. Nothing that
// exists is replaced. A file standing where a folder is needed, or an empty name,
// skips the snippet instead of stopping the conversion. Every folder the walk reaches
// is left held by `holder`.
PathOutcome CreateSnippetPath(IRvStructuredStorage& storage, const std::string& path, const std::string& language,
                              FolderHolder& holder) {
  for (size_t start = 0, end; start < path.size(); start = end + 1) {
    end = path.find('\\', start);
    if (end == start) return PathOutcome::kEmptyName;
  }
  std::string remaining = path;
  std::string accumulated;
  while (!remaining.empty()) {
    size_t slash = remaining.find('\\');
    std::string name = remaining.substr(0, slash);
    remaining.erase(0, slash + 1);
    const std::string folder = accumulated + "\\";  // the folder the name lies in
    accumulated += "\\" + name;
    bool last = remaining.empty();
    // An info on the entry just found holds its folder; a file's info is cheap to get.
    auto hold_folder = [&] {
      if (!holder.Holds(folder)) holder.Hold(folder, storage.FileInfo(accumulated));
    };
    if (storage.FileExists(accumulated)) {
      if (!last) return PathOutcome::kFileInTheWay;
      hold_folder();
      return PathOutcome::kExists;
    }
    if (storage.FolderExists(accumulated)) {
      hold_folder();
      if (!last) continue;
      return PathOutcome::kFolderInTheWay;
    }
    if (!last) {
      storage.CreateFolder(accumulated);
      auto info = storage.FileInfo(accumulated);
      info->SetAttribute("Topic", name);
      if (!holder.Holds(folder)) holder.Hold(folder, std::move(info));
    } else {
      storage.OpenFile(accumulated, kCreate).reset();
      auto info = storage.FileInfo(accumulated);
      info->SetAttribute("Topic", name);
      info->SetAttribute("Language", language);
      if (!holder.Holds(folder)) holder.Hold(folder, std::move(info));
      return PathOutcome::kCreated;
    }
  }
  return PathOutcome::kExists;
}

// The code goes in with one write: the same bytes as copying it through an in-memory
// stream, without two more copies of every snippet.
void WriteSnippetCode(IRvStructuredStorage& storage, const std::string& path, const std::string& code) {
  std::unique_ptr<Stream> file = storage.OpenFile(path, kCreate);
  HV_ASSERT(file != nullptr, "Can not open file :" + path);
  file->SetSize(static_cast<std::int64_t>(code.size()));
  file->SetPosition(0);
  file->WriteBuffer(code.data(), static_cast<std::int64_t>(code.size()));
}

}  // namespace

void ConvertCodeLibrarian(const std::string& data_directory, ConversionServices& services) {
  cds::TClientDataSet table(services.fs, AnsiCodePage());
  std::string table_name = DataFilePath(data_directory, "CodeDB.cds");
  if (!services.fs.FileExists(table_name)) {
    services.boxes.Show(MessageKind::kError, MessageButtons::kOk,
                        Format("The file %s could not be found to convert.", table_name));
    return;
  }
  table.LoadFromFile(table_name);
  DefineIndexes(table);

  std::string output = DataFilePath(data_directory, "CodeLibrarian.fs");
  // The library is extended in a new file that takes its place when the run finishes
  // it, so that a failure or a crash on the way leaves the user's library as it was.
  services.state.FinishLibrary();
  IRvStructuredStorage& storage =
      services.state.HoldLibrary(storage::CreateStructuredStorage(services.fs, storage::SaveMode::kReplaceWhole));
  storage.Initialize(output, services.fs.FileExists(output) ? kOpenReadWrite : kCreate);

  size_t written = 0;
  size_t skipped = 0;
  // Released before the storage on every path out (it is a local, the storage is held).
  FolderHolder holder;
  // The records come in Parent order, so the snippets of one topic follow each other
  // and share the names above them: they are climbed once per topic.
  std::optional<int32_t> climbed_parent;
  std::string ancestors;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!SameTextAscii(table.FieldAsString("Type"), "C")) continue;
    std::string language = table.FieldAsString("Language");
    std::string code = table.FieldAsString("Code");
    std::string path = ReplacePathSeparators(table.FieldAsString("Topic")) + "\\";
    int32_t parent = table.FieldAsInteger("Parent");
    if (climbed_parent != parent) {
      ancestors = BuildTopicPath(table, parent, std::string());
      climbed_parent = parent;
    }
    path.insert(0, ancestors);
    PathOutcome outcome = CreateSnippetPath(storage, path, language, holder);
    std::string storage_path = "\\" + path.substr(0, path.size() - 1);
    if (outcome == PathOutcome::kCreated) {
      WriteSnippetCode(storage, storage_path, code);
      ++written;
    } else {
      ++skipped;
      if (services.verbose && services.note)
        services.note(Format("skipped: %s (%s)", AnsiForMessage(storage_path), Reason(outcome)));
    }
  }
  holder.Release();
  // Write errors show here, where they can be reported, rather than at the release.
  storage.Flush();
  if (services.note) services.note(Format("codelib: %d snippets written, %d skipped", written, skipped));
}

}  // namespace hv
