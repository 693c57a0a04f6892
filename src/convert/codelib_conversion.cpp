#include "convert/codelib_conversion.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cds/client_dataset.h"
#include "convert/directory.h"
#include "convert/library_errors.h"
#include "convert/snippet_reader.h"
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

// The folder of one topic, reached once for all of its snippets: on the way down each
// missing folder is made with its Topic attribute; nothing that exists is replaced. A
// file standing where a folder is needed skips the topic's snippets. The snippets of a
// topic only add files to its folder, so the outcome holds for all of them.
//
// The folders on the way stay held from one topic to the next: topics come in key
// order and share their upper folders, which would otherwise be let go and read again
// from the library for every topic. A held folder needs no second look for a file in
// its way: snippets never make a file where a folder stands.
class TopicFolder {
 public:
  void Reset() { resolved_ = false; }
  // The folder, or nullptr when a file is in the way.
  storage::StorageFolder* Reach(RvStructuredStorage& storage, const std::vector<std::string>& names) {
    if (resolved_) return found_;
    resolved_ = true;
    found_ = nullptr;
    if (path_.empty()) path_.push_back({std::string(), storage.OpenFolder("/")});
    std::size_t held = 0;  // names already held, below the root
    while (held < names.size() && held + 1 < path_.size() && path_[held + 1].name == names[held]) ++held;
    path_.resize(held + 1);
    for (std::size_t i = held; i < names.size(); ++i) {
      storage::StorageFolder& folder = *path_.back().folder;
      const std::string& name = names[i];
      if (folder.FileExists(name)) return nullptr;
      std::unique_ptr<storage::StorageFolder> sub = folder.Subfolder(name);
      path_.push_back({name, sub ? std::move(sub) : folder.CreateFolder(name, {{"Topic", name}})});
    }
    found_ = path_.back().folder.get();
    return found_;
  }

 private:
  struct Held {
    std::string name;
    std::unique_ptr<storage::StorageFolder> folder;
  };
  bool resolved_ = false;
  storage::StorageFolder* found_ = nullptr;
  std::vector<Held> path_;  // from the root down to the last topic reached
};

// Creates the snippet's file with Topic and Language and writes its code, unless an
// entry of its name exists in the topic's folder (that is then left as it is).
PathOutcome CreateSnippet(storage::StorageFolder& folder, const SnippetRecord& snippet) {
  const std::pair<std::string_view, std::string_view> attributes[] = {{"Topic", snippet.name},
                                                                      {"Language", snippet.language}};
  // The code goes in straight from the table's bytes.
  switch (folder.CreateNewFile(snippet.name, attributes, [&snippet] { return snippet.code.Get(); })) {
    case storage::NewFileOutcome::kCreated: return PathOutcome::kCreated;
    case storage::NewFileOutcome::kFileExists: return PathOutcome::kExists;
    case storage::NewFileOutcome::kFolderExists: return PathOutcome::kFolderInTheWay;
  }
  return PathOutcome::kExists;
}

// "\N1\...\Nk\S", as the report names a snippet.
std::string SnippetPath(const std::vector<std::string>& ancestors, const std::string& name) {
  std::string path;
  for (const std::string& a : ancestors) path += "\\" + a;
  return path + "\\" + name;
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
      storage::CreateStructuredStorage(services.fs, storage::SaveMode::kReplaceWhole, code_page), &report);
  report.created = !services.fs.FileExists(output);
  InLibrary(output, [&] { storage.Initialize(output, report.created ? kCreate : kOpenReadWrite); });

  // The table is read ahead on a thread of its own. The snippets of one topic follow
  // each other and share one SnippetAncestors: the topic's folder is reached once.
  SnippetReader reader(table);
  std::shared_ptr<const SnippetAncestors> climbed;  // held: its address names the topic
  TopicFolder topic_folder;
  RecordWalk walk(services.control, report.key, 0);  // the snippets are not counted beforehand
  while (const SnippetRecord* snippet = reader.Next()) {
    const SnippetAncestors& ancestors = *snippet->ancestors;
    if (climbed != snippet->ancestors) {
      topic_folder.Reset();
      climbed = snippet->ancestors;
    }
    // An empty name anywhere on the path skips the snippet before anything is made.
    PathOutcome outcome = PathOutcome::kEmptyName;
    if (ancestors.named && !snippet->name.empty()) {
      outcome = InLibrary(output, [&] {
        storage::StorageFolder* folder = topic_folder.Reach(storage, ancestors.names);
        return folder != nullptr ? CreateSnippet(*folder, *snippet) : PathOutcome::kFileInTheWay;
      });
    }
    if (outcome == PathOutcome::kCreated) {
      ++report.written;
    } else {
      ++report.skipped;
      report.skipped_snippets.push_back(
          {Utf16ToUtf8(code_page.Decode(SnippetPath(ancestors.names, snippet->name))), Reason(outcome)});
    }
    walk.Step();
  }
  // Write errors show here, where they can be reported, rather than at the release.
  InLibrary(output, [&] { storage.Flush(); });
}

}  // namespace hv
