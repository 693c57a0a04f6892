// CodeDB.cds against CodeLibrarian.fs. The snippets come from the table as the
// conversion reads them; each one's place in the library is worked out as the
// conversion would find it, from the library as it is and as it was before the run, and
// what stands there is read through the storage's own read operations.
//
// Reading the library back costs more than writing it (every folder list, attribute
// file and content is read and decoded), so the snippets are handed out in runs of
// whole topics to a few readers, each with the library opened for itself; their
// findings are put together in the table's order.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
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

std::string FoldedPath(const std::vector<std::string>& names, std::size_t count, const CodePage& code_page) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) key += FoldName(names[i], code_page) + '/';
  return key;
}

std::string StoragePath(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + names[i];
  return path;
}

storage::IRvStructuredStorage OpenForReading(FileSystem& fs, const std::string& path, const CodePage& code_page) {
  storage::IRvStructuredStorage library = storage::CreateStructuredStorage(fs, storage::SaveMode::kInPlace, code_page);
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

// A snippet as the readers get it: its own copy, and whether an earlier snippet of the
// table took its place already.
struct OwnedSnippet {
  std::string name, language;
  SnippetCode code;  // the table's bytes while they last, else a copy
  bool taken = false;
};

// The snippets of one topic, in table order, and the folders on its way that no earlier
// topic had (their Topic is checked with it).
struct TopicRun {
  std::shared_ptr<const SnippetAncestors> ancestors;
  std::vector<std::size_t> new_folders;  // prefix lengths of the names
  std::vector<OwnedSnippet> snippets;
  // The first run of its folder tells apart its own names that differ in case only;
  // for a later run to the same folder the dispatcher has marked what is taken.
  bool claims_marked = false;
};

struct Findings {
  ConversionCheck check;              // skipped, differences, snippets found
  std::vector<std::string> written;   // folded paths, when extras are differences
  std::exception_ptr failure;
};

std::string Text(const CodePage& code_page, std::string_view ansi) { return Utf16ToUtf8(code_page.Decode(ansi)); }

// "\N1\...\S", as the run report names a snippet.
std::string Shown(const CodePage& code_page, const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "\\" + names[i];
  return Text(code_page, path);
}

// The pairs in stored order: the storage's own info reads its attribute file once.
storage::AttributeList AttributesOf(storage::RvStructuredFileInfo& info) {
  if (auto* own = dynamic_cast<storage::TRvStructuredFileInfo*>(&info)) return own->Attributes();
  storage::AttributeList list;
  std::vector<std::string> names;
  info.AttributeNames(names);
  for (const std::string& name : names) list.emplace_back(name, info.Attribute(name));
  return list;
}

void CompareAttributes(ConversionCheck& check, const CodePage& code_page, storage::RvStructuredFileInfo& info,
                       const std::string& item, const std::vector<std::pair<std::string, std::string>>& expected) {
  storage::AttributeList found = AttributesOf(info);
  auto value_of = [&found](const std::string& name) {
    for (const auto& [n, v] : found)
      if (n == name) return v;
    return std::string();
  };
  for (const auto& [name, value] : expected) {
    std::string got = value_of(name);
    if (got != value)
      check.Add({got.empty() ? DifferenceKind::kMissing : DifferenceKind::kChanged, item, name,
                 Text(code_page, value), Text(code_page, got)});
  }
  for (const auto& [name, value] : found) {
    bool known = false;
    for (const auto& e : expected) known = known || e.first == name;
    if (!known) check.Add({DifferenceKind::kExtra, item, "attribute " + Text(code_page, name), "", Text(code_page, value)});
  }
}

// One reader: the library (and the library as it was) opened for itself.
class LibraryReader {
 public:
  LibraryReader(FileSystem& fs, const CodePage& code_page, const std::string& output, const std::string& before,
                bool keep_written)
      : code_page_(code_page), keep_written_(keep_written) {
    library_ = OpenForReading(fs, output, code_page);
    if (!before.empty()) before_ = OpenForReading(fs, before, code_page);
  }

  void Read(TopicRun& run, Findings& out) {
    const std::vector<std::string>& names = run.ancestors->names;
    std::string topic_path = StoragePath(names, names.size());
    std::string topic_shown = Shown(code_page_, names, names.size());
    std::unique_ptr<storage::StorageFolder> folder;
    bool blocked = false;
    if (run.ancestors->named) {
      for (std::size_t i = 1; i <= names.size() && !blocked; ++i) blocked = library_->FileExists(StoragePath(names, i));
      if (!blocked) {
        for (std::size_t n : run.new_folders) CheckFolder(names, n, out.check);
        folder = library_->OpenFolder(topic_path.empty() ? "/" : topic_path);
      }
    }
    if (!run.claims_marked && run.ancestors->named) {
      std::unordered_set<std::string> claimed;
      for (OwnedSnippet& snippet : run.snippets)
        if (!snippet.name.empty()) snippet.taken = !claimed.insert(FoldName(snippet.name, code_page_)).second;
    }
    for (OwnedSnippet& snippet : run.snippets) {
      std::string shown = topic_shown + "\\" + Text(code_page_, snippet.name);
      std::string path = topic_path + "/" + snippet.name;
      std::optional<SkipReason> skip;
      if (!run.ancestors->named || snippet.name.empty())
        skip = SkipReason::kEmptyTopic;
      else if (blocked)
        skip = SkipReason::kFileInTheWay;
      else if (folder && folder->FolderExists(snippet.name))
        skip = SkipReason::kFolderExists;
      else if (snippet.taken || (before_ && before_->FileExists(path)))
        skip = SkipReason::kSnippetExists;
      if (skip) {
        out.check.skipped.push_back({shown, *skip});
        continue;
      }
      if (keep_written_) out.written.push_back(FoldedPath(names, names.size(), code_page_) + FoldName(snippet.name, code_page_) + '/');
      if (!folder || !folder->FileExists(snippet.name)) {
        out.check.Add({DifferenceKind::kMissing, "the snippet " + shown, "", "", ""});
        continue;
      }
      CheckFile(snippet, path, "the snippet " + shown, out.check);
    }
  }

 private:
  // A folder the conversion makes on the way carries its name as Topic.
  void CheckFolder(const std::vector<std::string>& names, std::size_t n, ConversionCheck& check) {
    std::string path = StoragePath(names, n);
    if (before_ && before_->FolderExists(path)) return;
    std::string item = "the topic folder " + Shown(code_page_, names, n);
    storage::IRvStructuredFileInfo info = library_->FolderExists(path) ? library_->FileInfo(path) : nullptr;
    if (!info) {
      check.Add({DifferenceKind::kMissing, item, "", "", ""});
      return;
    }
    CompareAttributes(check, code_page_, *info, item, {{"Topic", names[n - 1]}});
  }

  void CheckFile(const OwnedSnippet& snippet, const std::string& path, const std::string& item,
                 ConversionCheck& check) {
    storage::IRvStructuredFileInfo info = library_->FileInfo(path);
    if (!info) {
      check.Add({DifferenceKind::kMissing, item, "", "", ""});
      return;
    }
    ++check.snippets;
    std::vector<std::pair<std::string, std::string>> expected{{"Topic", snippet.name}};
    if (!snippet.language.empty()) expected.push_back({"Language", snippet.language});
    CompareAttributes(check, code_page_, *info, item, expected);
    std::unique_ptr<Stream> file = library_->OpenFile(path, kOpenRead);
    std::int64_t size = std::max<std::int64_t>(file->Size(), 0);
    content_.resize(static_cast<std::size_t>(size));
    std::int64_t got = size == 0 ? 0 : file->Read(content_.data(), size);
    content_.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    std::string_view code = snippet.code.Get();
    if (content_ == code) return;
    std::size_t at = 0;
    while (at < code.size() && at < content_.size() && code[at] == content_[at]) ++at;
    auto byte = [](std::string_view bytes, std::size_t i) {
      return i < bytes.size() ? Format("0x%.2x", static_cast<unsigned char>(bytes[i])) : std::string("the end");
    };
    check.Add({DifferenceKind::kChanged, item, "code at byte " + std::to_string(at),
               byte(code, at) + " (" + std::to_string(code.size()) + " bytes)",
               byte(content_, at) + " (" + std::to_string(content_.size()) + " bytes)"});
  }

  const CodePage& code_page_;
  bool keep_written_;
  storage::IRvStructuredStorage library_, before_;
  std::string content_;
};

// Hands runs of topics to the readers and keeps their findings in order. A bounded
// number of runs is on its way at any time, so memory does not grow with the table.
class ReaderPool {
 public:
  ReaderPool(FileSystem& fs, const CodePage& code_page, const std::string& output, const std::string& before,
             bool keep_written) {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([=, this, &fs, &code_page] {
        std::unique_ptr<LibraryReader> reader;
        try {
          reader = std::make_unique<LibraryReader>(fs, code_page, output, before, keep_written);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!open_failure_) open_failure_ = std::current_exception();
        }
        Work(reader.get());
      });
  }
  ~ReaderPool() { Stop(); }

  void Hand(std::vector<TopicRun> runs) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return pending_.size() < 2 * threads_.size() || stopping_; });
    findings_.emplace_back();
    pending_.push_back({findings_.size() - 1, std::move(runs)});
    work_.notify_one();
  }
  // Waits for every run handed; the findings in the order handed.
  std::vector<Findings>& Finish() {
    Stop();
    if (open_failure_) std::rethrow_exception(open_failure_);
    return findings_;
  }

 private:
  struct Batch {
    std::size_t index;
    std::vector<TopicRun> runs;
  };
  // Without a reader (its library could not be opened) the batches are only taken off.
  void Work(LibraryReader* reader) {
    while (true) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return !pending_.empty() || stopping_; });
        if (pending_.empty()) return;
        batch = std::move(pending_.front());
        pending_.pop_front();
        room_.notify_one();
      }
      Findings found;
      found.check.key = "codelib";
      try {
        if (reader != nullptr)
          for (TopicRun& run : batch.runs) reader->Read(run, found);
      } catch (...) {
        found.failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      findings_[batch.index] = std::move(found);
    }
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  std::vector<std::thread> threads_;
  std::exception_ptr open_failure_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<Batch> pending_;
  std::vector<Findings> findings_;
  bool stopping_ = false;
};

// Every file of the library, listed on a thread of its own while the snippets are
// compared: their number, and with `keep` their names.
class FileList {
 public:
  FileList(FileSystem& fs, const CodePage& code_page, const std::string& output, bool keep)
      : thread_([=, this, &fs, &code_page] {
          try {
            storage::IRvStructuredStorage library = OpenForReading(fs, output, code_page);
            std::vector<std::string> parts;
            List(*library, code_page, "/", parts, keep);
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  ~FileList() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the list.
  void Finish() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }
  int count = 0;
  std::vector<std::vector<std::string>> files;  // the names from the root

 private:
  void List(storage::RvStructuredStorage& library, const CodePage& code_page, const std::string& folder,
            std::vector<std::string>& parts, bool keep) {
    if (parts.size() > kDeepestFolder)
      throw Exception("the folder " + Text(code_page, folder) + " lies deeper than any library goes");
    std::vector<std::string> names;
    library.FileNames(folder, names);
    count += static_cast<int>(names.size());
    if (keep)
      for (const std::string& name : names) {
        files.push_back(parts);
        files.back().push_back(name);
      }
    library.FolderNames(folder, names);
    for (const std::string& name : names) {
      parts.push_back(name);
      List(library, code_page, folder + name + "/", parts, keep);
      parts.pop_back();
    }
  }

  std::exception_ptr failure_;
  std::thread thread_;
};

constexpr std::size_t kSnippetsPerBatch = 256;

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
    return Unreadable(check, FullPath(input) + ": " + e.what());
  }
  if (!fs.FileExists(output)) {
    check.status = CheckStatus::kNoOutput;
    return check;
  }
  // What the library held before the run: nothing when the run made it, the run's
  // backup, or the library itself when the run left it unchanged.
  std::string before_path;
  if (run != nullptr)
    before_path = run->created ? "" : run->before;
  else
    before_path = NewestBackup(fs, data_directory, check.output);
  const bool extras_are_differences = run != nullptr;
  std::string reading = output;
  try {
    FileList library_files(fs, code_page, output, extras_are_differences);
    ReaderPool pool(fs, code_page, output, before_path, extras_are_differences);
    {
      // The folders seen, and the names given to each (raw, folded only when a later
      // topic of another record leads to the same folder).
      std::unordered_set<std::string> folders_seen;
      struct Folder {
        std::vector<std::string> names;
        std::unordered_set<std::string> claimed;
        bool folded = false;
      };
      std::unordered_map<std::string, Folder> topics;
      std::vector<TopicRun> batch;
      std::size_t in_batch = 0;
      SnippetReader reader(table);
      reading = input;
      std::shared_ptr<const SnippetAncestors> topic;
      Folder* folder = nullptr;
      while (const SnippetRecord* snippet = reader.Next()) {
        if (snippet->ancestors != topic) {
          if (in_batch >= kSnippetsPerBatch) {
            pool.Hand(std::move(batch));
            batch.clear();
            in_batch = 0;
          }
          topic = snippet->ancestors;
          TopicRun next{topic, {}, {}, false};
          std::string key;
          for (std::size_t i = 0; i < topic->names.size(); ++i) {
            key += FoldName(topic->names[i], code_page) + '/';
            if (topic->named && folders_seen.insert(key).second) next.new_folders.push_back(i + 1);
          }
          folder = nullptr;
          if (topic->named) {
            auto [it, first] = topics.try_emplace(key);
            folder = &it->second;
            if (!first && !folder->folded) {
              for (const std::string& name : folder->names)
                if (!name.empty()) folder->claimed.insert(FoldName(name, code_page));
              folder->folded = true;
            }
            next.claims_marked = folder->folded;
          }
          batch.push_back(std::move(next));
        }
        snippet->code.Get();  // a code that cannot be read fails the check here, as it fails the run
        OwnedSnippet owned{snippet->name, snippet->language, snippet->code, false};
        if (folder != nullptr && !owned.name.empty()) {
          if (folder->folded)
            owned.taken = !folder->claimed.insert(FoldName(owned.name, code_page)).second;
          else
            folder->names.push_back(owned.name);
        }
        batch.back().snippets.push_back(std::move(owned));
        ++in_batch;
      }
      if (!batch.empty()) pool.Hand(std::move(batch));
    }
    reading = output;
    std::vector<Findings>& findings = pool.Finish();
    std::unordered_set<std::string> written;
    for (Findings& f : findings) {
      if (f.failure) std::rethrow_exception(f.failure);
      check.snippets += f.check.snippets;
      for (SkippedSnippet& s : f.check.skipped) check.skipped.push_back(std::move(s));
      for (Difference& d : f.check.differences) check.Add(std::move(d));
      check.difference_count += f.check.difference_count - f.check.differences.size();
      for (std::string& w : f.written) written.insert(std::move(w));
    }
    library_files.Finish();
    if (!extras_are_differences) {
      check.kept = library_files.count - check.snippets;
    } else {
      storage::IRvStructuredStorage before;
      if (!before_path.empty()) before = OpenForReading(fs, before_path, code_page);
      for (const std::vector<std::string>& names : library_files.files) {
        if (written.count(FoldedPath(names, names.size(), code_page)) != 0) continue;
        if (before && before->FileExists(StoragePath(names, names.size())))
          ++check.kept;
        else
          check.Add({DifferenceKind::kExtra, "the file " + Shown(code_page, names, names.size()), "", "", ""});
      }
    }
  } catch (const std::exception& e) {
    return Unreadable(check, FullPath(reading) + ": " + e.what());
  }
  check.Settle();
  return check;
}

}  // namespace hv::verify
