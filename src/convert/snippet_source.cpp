#include "convert/snippet_source.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/ascii.h"

namespace hv {
namespace {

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

void SnippetSource::SeekToFirst() {
  valid_ = false;
  table_.First();
  SkipToSnippet();
}

void SnippetSource::Next() {
  valid_ = false;
  table_.Next();
  SkipToSnippet();
}

void SnippetSource::SkipToSnippet() {
  // Rows of any other Type are the topics themselves, met again only by the climb.
  while (!table_.Eof() && !SameTextAscii(table_.FieldAsView("Type"), "C")) table_.Next();
  if (table_.Eof()) return;
  ReadRecord();
  valid_ = true;
}

void SnippetSource::ReadRecord() {
  // Field by field into the record in place: every field is replaced.
  SnippetRecord& record = record_;
  record.language = table_.FieldAsString("Language");
  record.name = ReplacePathSeparators(table_.FieldAsString("Topic"));
  int32_t parent = table_.FieldAsInteger("Parent");
  if (climbed_parent_ != parent) {
    ancestors_ = AncestorNames(table_, parent);
    climbed_parent_ = parent;
  }
  record.ancestors = ancestors_;
  try {
    std::string_view code = table_.FieldAsView("Code");
    if (!code_lasts_) code_lasts_ = table_.FieldViewLasts("Code");
    record.code = *code_lasts_ ? SnippetCode::Lasting(code) : SnippetCode::Copy(std::string(code));
  } catch (...) {
    record.code = SnippetCode::Failure(std::current_exception());
  }
}

}  // namespace hv
