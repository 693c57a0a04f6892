#include "convert/snippet_reader.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/ascii.h"

namespace hv {
namespace {

// Records handed over at a time, and batches waiting at most: few enough wakeups of
// the two threads, and a thousand records held at most (their codes are the table's
// bytes unless the field converts).
constexpr std::size_t kBatchRecords = 256;
constexpr std::size_t kWaitingBatches = 4;

// Puts the table back on the remembered record on every path out of the climb.
class RestoreBookmark {
 public:
  explicit RestoreBookmark(cds::TClientDataSet& table) : table_(table), bookmark_(table.GetBookmark()) {}
  ~RestoreBookmark() { table_.GotoBookmark(bookmark_); }

 private:
  cds::TClientDataSet& table_;
  cds::TClientDataSet::Bookmark bookmark_;
};

// The names of the record whose Key is `parent_key` and of its ancestors, from the top
// down. The climb ends at a Parent of 0, at a record that is its own parent, at a
// missing parent, or at a record it has already passed (a loop in the table).
std::shared_ptr<const SnippetAncestors> AncestorNames(cds::TClientDataSet& table, int32_t parent_key) {
  auto ancestors = std::make_shared<SnippetAncestors>();
  std::vector<std::string>& names = ancestors->names;
  {
    RestoreBookmark restore(table);
    std::unordered_set<int32_t> passed;
    int32_t key = parent_key;
    while (table.LocateInteger("Key", key)) {
      int32_t own_key = table.FieldAsInteger("Key");
      if (!passed.insert(own_key).second) break;
      names.push_back(ReplacePathSeparators(table.FieldAsString("Topic")));
      int32_t parent = table.FieldAsInteger("Parent");
      if (parent == 0 || parent == own_key) break;
      key = parent;
    }
  }
  std::reverse(names.begin(), names.end());
  ancestors->named = std::none_of(names.begin(), names.end(), [](const std::string& a) { return a.empty(); });
  return ancestors;
}

}  // namespace

std::string ReplacePathSeparators(std::string topic) {
  for (char& c : topic)
    if (c == '\\' || c == '/') c = '-';
  return topic;
}

std::string_view SnippetRecord::Code() const {
  if (code_failure) std::rethrow_exception(code_failure);
  return code_copied ? std::string_view(code_copy) : code;
}

SnippetReader::SnippetReader(cds::TClientDataSet& table) : table_(table) {
  thread_ = std::thread([this] { Walk(); });
}

SnippetReader::~SnippetReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

const SnippetRecord* SnippetReader::Next() {
  if (next_ < current_.size()) return &current_[next_++];
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return nullptr;
  }
  current_ = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();  // room for the next batch
  next_ = 0;
  return &current_[next_++];
}

void SnippetReader::Walk() {
  std::exception_ptr failure;
  try {
    ReadAll();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = failure;
    finished_ = true;
  }
  changed_.notify_all();
}

void SnippetReader::ReadAll() {
  // The records come in Parent order, so the snippets of one topic follow each other
  // and share the names above them: they are climbed once per topic.
  std::optional<int32_t> climbed_parent;
  std::shared_ptr<const SnippetAncestors> ancestors;
  std::optional<bool> code_lasts;  // known once the field was found
  Batch batch;
  batch.reserve(kBatchRecords);
  try {
    for (table_.First(); !table_.Eof(); table_.Next()) {
      if (!SameTextAscii(table_.FieldAsView("Type"), "C")) continue;
      SnippetRecord record;
      record.language = table_.FieldAsString("Language");
      record.name = ReplacePathSeparators(table_.FieldAsString("Topic"));
      int32_t parent = table_.FieldAsInteger("Parent");
      if (climbed_parent != parent) {
        ancestors = AncestorNames(table_, parent);
        climbed_parent = parent;
      }
      record.ancestors = ancestors;
      try {
        record.code = table_.FieldAsView("Code");
        if (!code_lasts) code_lasts = table_.FieldViewLasts("Code");
        if (!*code_lasts) {
          record.code_copy = std::string(record.code);
          record.code_copied = true;
        }
      } catch (...) {
        record.code_failure = std::current_exception();
      }
      batch.push_back(std::move(record));
      if (batch.size() == kBatchRecords && !Hand(batch)) return;
    }
  } catch (...) {
    // The records read before the failure are stored before it is raised.
    if (!batch.empty() && !Hand(batch)) return;
    throw;
  }
  if (!batch.empty()) Hand(batch);
}

bool SnippetReader::Hand(Batch& batch) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < kWaitingBatches || stopping_; });
    if (stopping_) return false;
    ready_.push_back(std::move(batch));
  }
  changed_.notify_all();
  batch = Batch();
  batch.reserve(kBatchRecords);
  return true;
}

}  // namespace hv
