// CodeDB.cds against CodeLibrarian.fs. The snippets come from the table as the
// conversion reads them; each one's place in the library is worked out as the
// conversion would find it, from the library as it is and as it was before the run, and
// what stands there is read through the storage's own read operations.
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cds/client_dataset.h"
#include "convert/directory.h"
#include "convert/snippet_reader.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/names.h"
#include "storage/file_info.h"
#include "storage/structured_storage.h"
#include "verify/checks.h"

namespace hv::verify {
namespace {

constexpr std::size_t kDeepestFolder = 1000;  // deeper only through a damaged folder list

std::string FoldedPath(const std::vector<std::string>& names, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += FoldName(names[i]) + '/';
  return key;
}

std::string StoragePath(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
  return path;
}

storage::IRvStructuredStorage OpenForReading(FileSystem& fs, const std::string& path) {
  storage::IRvStructuredStorage library = storage::CreateStructuredStorage(fs, storage::SaveMode::kInPlace);
  library->Initialize(path, kOpenRead | kShareDenyWrite);
  return library;
}

// The newest backup of the library, "" when none is there.
std::string NewestBackup(FileSystem& fs, const std::string& data_directory, const std::string& name) {
  long best = -1;
  std::string found;
  for (const std::string& entry : fs.DirectoryEntries(data_directory)) {
    std::string head = name + ".~";
    if (entry.size() <= head.size() + 5 || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - 5, 5, "~.bak") != 0)
      continue;
    std::string digits = entry.substr(head.size(), entry.size() - head.size() - 5);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    long n = std::stol(digits);
    if (n > best) {
      best = n;
      found = data_directory + entry;
    }
  }
  if (found.empty() && fs.FileExists(data_directory + name + ".bak")) found = data_directory + name + ".bak";
  return found;
}

class LibraryCheck {
 public:
  LibraryCheck(ConversionCheck& check, const CodePage& code_page, storage::RvStructuredStorage& library,
               storage::RvStructuredStorage* before, bool extras_are_differences)
      : check_(check),
        code_page_(code_page),
        library_(library),
        before_(before),
        extras_are_differences_(extras_are_differences) {}

  void Snippet(const SnippetRecord& snippet) {
    if (snippet.ancestors != topic_) ReachTopic(snippet.ancestors);
    const std::string& name = snippet.name;
    std::string shown = topic_shown_ + "\\" + Text(name);
    std::optional<SkipReason> skip = SkipOf(name);
    if (skip) {
      check_.skipped.push_back({shown, *skip});
      return;
    }
    std::string path = topic_path_ + "/" + name;
    if (extras_are_differences_) written_.insert(topic_key_ + FoldName(name) + "/");
    if (!topic_folder_ || !topic_folder_->FileExists(name)) {
      check_.Add({DifferenceKind::kMissing, "the snippet " + shown, "", "", ""});
      return;
    }
    CheckFile(snippet, path, "the snippet " + shown);
  }

  // The library's files that no snippet of the table accounts for.
  void CountOthers() {
    std::vector<std::string> parts;
    int files = Walk("/", parts);
    if (!extras_are_differences_) check_.kept = files - check_.snippets;
  }

 private:
  // The snippets of one topic follow each other: its folder is reached once for all of
  // them, as the conversion reaches it.
  void ReachTopic(const std::shared_ptr<const SnippetAncestors>& ancestors) {
    topic_ = ancestors;
    const std::vector<std::string>& names = ancestors->names;
    topic_path_ = StoragePath(names, names.size());
    topic_key_ = FoldedPath(names, names.size());
    topic_shown_ = Shown(names);
    topic_folder_.reset();
    topic_blocked_ = false;
    if (!ancestors->named) return;
    for (std::size_t i = 1; i <= names.size() && !topic_blocked_; ++i)
      topic_blocked_ = library_.FileExists(StoragePath(names, i));
    if (topic_blocked_) return;
    CheckFolders(names);
    topic_folder_ = library_.OpenFolder(topic_path_.empty() ? "/" : topic_path_);
  }

  std::optional<SkipReason> SkipOf(const std::string& name) {
    if (!topic_->named || name.empty()) return SkipReason::kEmptyTopic;
    if (topic_blocked_) return SkipReason::kFileInTheWay;
    if (topic_folder_ && topic_folder_->FolderExists(name)) return SkipReason::kFolderExists;
    if (!claimed_.insert(topic_key_ + FoldName(name)).second) return SkipReason::kSnippetExists;
    if (before_ != nullptr && before_->FileExists(topic_path_ + "/" + name)) return SkipReason::kSnippetExists;
    return std::nullopt;
  }

  // Each folder the conversion makes on the way carries its name as Topic.
  void CheckFolders(const std::vector<std::string>& names) {
    for (std::size_t i = 1; i <= names.size(); ++i) {
      if (!folders_checked_.insert(FoldedPath(names, i)).second) continue;
      std::string path = StoragePath(names, i);
      if (before_ != nullptr && before_->FolderExists(path)) continue;
      std::string item = "the topic folder " + Shown(std::vector<std::string>(names.begin(), names.begin() + i));
      storage::IRvStructuredFileInfo info = library_.FolderExists(path) ? library_.FileInfo(path) : nullptr;
      if (!info) {
        check_.Add({DifferenceKind::kMissing, item, "", "", ""});
        continue;
      }
      CompareAttributes(*info, item, {{"Topic", names[i - 1]}});
    }
  }

  void CheckFile(const SnippetRecord& snippet, const std::string& path, const std::string& item) {
    storage::IRvStructuredFileInfo info = library_.FileInfo(path);
    if (!info) {
      check_.Add({DifferenceKind::kMissing, item, "", "", ""});
      return;
    }
    ++check_.snippets;
    std::vector<std::pair<std::string, std::string>> expected{{"Topic", snippet.name}};
    if (!snippet.language.empty()) expected.push_back({"Language", snippet.language});
    CompareAttributes(*info, item, expected);
    std::string_view code = snippet.Code();
    std::unique_ptr<Stream> file = library_.OpenFile(path, kOpenRead);
    std::int64_t size = file->Size();
    content_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    std::int64_t got = content_.empty() ? 0 : file->Read(content_.data(), size);
    content_.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (content_ == code) return;
    std::size_t at = 0;
    while (at < code.size() && at < content_.size() && code[at] == content_[at]) ++at;
    auto byte = [](std::string_view bytes, std::size_t i) {
      return i < bytes.size() ? Format("0x%.2x", static_cast<unsigned char>(bytes[i])) : std::string("the end");
    };
    check_.Add({DifferenceKind::kChanged, item, "code at byte " + std::to_string(at),
                byte(code, at) + " (" + std::to_string(code.size()) + " bytes)",
                byte(content_, at) + " (" + std::to_string(content_.size()) + " bytes)"});
  }

  void CompareAttributes(storage::RvStructuredFileInfo& info, const std::string& item,
                         const std::vector<std::pair<std::string, std::string>>& expected) {
    storage::AttributeList found = AttributesOf(info);
    auto value_of = [&found](const std::string& name) {
      for (const auto& [n, v] : found)
        if (n == name) return v;
      return std::string();
    };
    for (const auto& [name, value] : expected) {
      std::string got = value_of(name);
      if (got != value)
        check_.Add({got.empty() ? DifferenceKind::kMissing : DifferenceKind::kChanged, item, name, Text(value),
                    Text(got)});
    }
    for (const auto& [name, value] : found) {
      bool known = false;
      for (const auto& e : expected) known = known || e.first == name;
      if (!known) check_.Add({DifferenceKind::kExtra, item, "attribute " + Text(name), "", Text(value)});
    }
  }

  // The pairs in stored order: the storage's own info reads its attribute file once.
  static storage::AttributeList AttributesOf(storage::RvStructuredFileInfo& info) {
    if (auto* own = dynamic_cast<storage::TRvStructuredFileInfo*>(&info)) return own->Attributes();
    storage::AttributeList list;
    std::vector<std::string> names;
    info.AttributeNames(names);
    for (const std::string& name : names) list.emplace_back(name, info.Attribute(name));
    return list;
  }

  // Counts the files below `folder` (whose names from the root are `parts`); with
  // extras as differences, names each one no snippet wrote and the library did not hold.
  int Walk(const std::string& folder, std::vector<std::string>& parts) {
    if (parts.size() > kDeepestFolder)
      throw Exception("the folder " + Text(folder) + " lies deeper than any library goes");
    std::vector<std::string> names;
    library_.FileNames(folder, names);
    int files = static_cast<int>(names.size());
    if (extras_are_differences_)
      for (const std::string& name : names) {
        parts.push_back(name);
        if (written_.find(FoldedPath(parts, parts.size())) == written_.end()) {
          if (before_ != nullptr && before_->FileExists(folder + name))
            ++check_.kept;
          else
            check_.Add({DifferenceKind::kExtra, "the file " + Shown(parts), "", "", ""});
        }
        parts.pop_back();
      }
    library_.FolderNames(folder, names);
    for (const std::string& name : names) {
      parts.push_back(name);
      files += Walk(folder + name + "/", parts);
      parts.pop_back();
    }
    return files;
  }

  std::string Text(std::string_view ansi) const { return Utf16ToUtf8(code_page_.Decode(ansi)); }
  // "\N1\...\S", as the run report names a snippet.
  std::string Shown(const std::vector<std::string>& names) const {
    std::string path;
    for (const std::string& n : names) path += "\\" + n;
    return Text(path);
  }

  ConversionCheck& check_;
  const CodePage& code_page_;
  storage::RvStructuredStorage& library_;
  storage::RvStructuredStorage* before_;
  bool extras_are_differences_;
  std::unordered_set<std::string> claimed_, written_, folders_checked_;
  std::string content_;
  // The topic of the snippets being read: its names, its folder (none when it is
  // missing, or a file or an empty name is on its way).
  std::shared_ptr<const SnippetAncestors> topic_;
  std::string topic_path_, topic_key_, topic_shown_;
  std::unique_ptr<storage::StorageFolder> topic_folder_;
  bool topic_blocked_ = false;
};

}  // namespace

ConversionCheck CheckCodeLibrary(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                                 const LibraryRun* run) {
  ConversionCheck check;
  check.key = "codelib";
  check.input = "CodeDB.cds";
  check.output = "CodeLibrarian.fs";
  std::string input = DataFilePath(data_directory, check.input);
  std::string output = DataFilePath(data_directory, check.output);
  if (!fs.FileExists(input)) {
    check.status = CheckStatus::kNoInput;
    return check;
  }
  cds::TClientDataSet table(fs, code_page);
  try {
    table.LoadFromFile(input);
    table.ClearIndexDefs();
    table.AddIndexDef("Parent", "Parent");
    table.AddIndexDef("Key", "Key");
    table.SetIndexName("Parent");
  } catch (const std::exception& e) {
    check.status = CheckStatus::kUnreadable;
    check.reason = FullPath(input) + ": " + e.what();
    return check;
  }
  if (!fs.FileExists(output)) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  std::string reading = output;
  try {
    storage::IRvStructuredStorage library = OpenForReading(fs, output);
    // What the library held before the run: nothing when the run made it, the run's
    // backup, or the library itself when the run left it unchanged.
    std::string before_path;
    if (run != nullptr)
      before_path = run->created ? "" : run->before;
    else
      before_path = NewestBackup(fs, data_directory, check.output);
    storage::IRvStructuredStorage before;
    if (!before_path.empty()) {
      reading = before_path;
      before = OpenForReading(fs, before_path);
    }
    LibraryCheck compare(check, code_page, *library, before.get(), run != nullptr);
    {
      SnippetReader reader(table);
      reading = input;
      while (const SnippetRecord* snippet = reader.Next()) {
        reading = output;
        compare.Snippet(*snippet);
        reading = input;
      }
    }
    reading = output;
    compare.CountOthers();
  } catch (const std::exception& e) {
    check = ConversionCheck{check.key, check.input, check.output};
    check.status = CheckStatus::kUnreadable;
    check.reason = FullPath(reading) + ": " + e.what();
    return check;
  }
  check.Settle();
  return check;
}

}  // namespace hv::verify
