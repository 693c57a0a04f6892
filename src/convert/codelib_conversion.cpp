#include "convert/codelib_conversion.h"

#include <memory>
#include <optional>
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
using storage::RvStructuredStorage;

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

SkipReason Reason(PathOutcome outcome) {
  switch (outcome) {
    case PathOutcome::kFolderInTheWay: return SkipReason::kFolderExists;
    case PathOutcome::kFileInTheWay: return SkipReason::kFileInTheWay;
    case PathOutcome::kEmptyName: return SkipReason::kEmptyTopic;
    case PathOutcome::kExists:
    case PathOutcome::kCreated: break;
  }
  return SkipReason::kSnippetExists;
}

// Creates the folders of `path` (which ends in a backslash) that are missing, each with
// its Topic attribute, and the snippet's file with Topic and Language. Nothing that
// exists is replaced. A file standing where a folder is needed, or an empty name,
// skips the snippet instead of stopping the conversion. Each test walks the path from
// the top; the storage keeps the folders it has read loaded, so that costs lookups.
PathOutcome CreateSnippetPath(RvStructuredStorage& storage, const std::string& path, const std::string& language) {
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
    accumulated += "\\" + name;
    bool last = remaining.empty();
    if (storage.FileExists(accumulated)) {
      if (!last) return PathOutcome::kFileInTheWay;
      return PathOutcome::kExists;
    }
    if (storage.FolderExists(accumulated)) {
      if (!last) continue;
      return PathOutcome::kFolderInTheWay;
    }
    if (!last) {
      storage.CreateFolder(accumulated);
      storage.FileInfo(accumulated)->SetAttribute("Topic", name);
    } else {
      storage.OpenFile(accumulated, kCreate).reset();
      auto info = storage.FileInfo(accumulated);
      info->SetAttribute("Topic", name);
      info->SetAttribute("Language", language);
      return PathOutcome::kCreated;
    }
  }
  return PathOutcome::kExists;
}

// The code goes in with one write: the same bytes as copying it through an in-memory
// stream, without two more copies of every snippet.
void WriteSnippetCode(RvStructuredStorage& storage, const std::string& path, const std::string& code) {
  std::unique_ptr<Stream> file = storage.OpenFile(path, kCreate);
  HV_ASSERT(file != nullptr, "Can not open file :" + path);
  file->SetSize(static_cast<std::int64_t>(code.size()));
  file->SetPosition(0);
  file->WriteBuffer(code.data(), static_cast<std::int64_t>(code.size()));
}

}  // namespace

void ConvertCodeLibrarian(const std::string& data_directory, ConversionServices& services) {
  const CodePage& code_page = services.state.AnsiCodePage();
  cds::TClientDataSet table(services.fs, code_page);
  std::string table_name = DataFilePath(data_directory, "CodeDB.cds");
  if (!services.fs.FileExists(table_name)) {
    services.Report().status = ConversionStatus::kInputMissing;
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
  ConversionReport& report = services.Report();
  RvStructuredStorage& storage = services.state.HoldLibrary(
      storage::CreateStructuredStorage(services.fs, storage::SaveMode::kReplaceWhole), &report);
  report.created = !services.fs.FileExists(output);
  storage.Initialize(output, report.created ? kCreate : kOpenReadWrite);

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
    PathOutcome outcome = CreateSnippetPath(storage, path, language);
    std::string storage_path = "\\" + path.substr(0, path.size() - 1);
    if (outcome == PathOutcome::kCreated) {
      WriteSnippetCode(storage, storage_path, code);
      ++report.written;
    } else {
      ++report.skipped;
      report.skipped_snippets.push_back({Utf16ToUtf8(code_page.Decode(storage_path)), Reason(outcome)});
    }
  }
  // Write errors show here, where they can be reported, rather than at the release.
  storage.Flush();
}

}  // namespace hv
