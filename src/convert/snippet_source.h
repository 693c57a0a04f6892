// The snippet records of CodeDB.cds, as the conversion reads them: the table's rows in
// its current order, only those that are snippets, each with the names of the topics
// above it. Single-threaded; SnippetReader reads it ahead on a thread of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cds/client_dataset.h"

namespace hv {

// The names of a snippet's parent record and its ancestors, from the top down, each
// after ReplacePathSeparators; one object for the run of snippets under one parent.
struct SnippetAncestors {
  std::vector<std::string> names;
  bool named = false;  // no empty name among them
};

// A snippet's code, or the failure to read it: raised only where the code is asked
// for, as a conversion that reads the field there would meet it.
class SnippetCode {
 public:
  SnippetCode() = default;
  // Bytes that stay valid as long as the table (a field that needs no conversion).
  static SnippetCode Lasting(std::string_view bytes) { return SnippetCode(bytes); }
  static SnippetCode Copy(std::string bytes) { return SnippetCode(std::move(bytes)); }
  static SnippetCode Failure(std::exception_ptr failure) { return SnippetCode(std::move(failure)); }

  std::string_view Get() const {
    if (const auto* lasting = std::get_if<std::string_view>(&code_)) return *lasting;
    if (const auto* copy = std::get_if<std::string>(&code_)) return *copy;
    std::rethrow_exception(std::get<std::exception_ptr>(code_));
  }

 private:
  template <typename T>
  explicit SnippetCode(T code) : code_(std::move(code)) {}
  std::variant<std::string_view, std::string, std::exception_ptr> code_;
};

struct SnippetRecord {
  std::string name;  // its Topic, after ReplacePathSeparators
  std::string language;
  std::shared_ptr<const SnippetAncestors> ancestors;
  SnippetCode code;
};

// Topic names put no path separators in the library: each becomes "-".
std::string ReplacePathSeparators(std::string topic);

// A walk over the snippets in the style of an iterator:
//   for (source.SeekToFirst(); source.Valid(); source.Next()) use(source.record());
// A failure to read the table is thrown by SeekToFirst or Next; a Code field that
// cannot be read is kept in its record instead. The table is the source's (its cursor
// moves) until the walk ends.
class SnippetSource {
 public:
  explicit SnippetSource(cds::TClientDataSet& table) : table_(table) {}

  void SeekToFirst();
  bool Valid() const { return valid_; }
  void Next();
  // The current record; the caller may move from it, Next replaces it whole.
  SnippetRecord& record() { return record_; }

 private:
  void SkipToSnippet();  // from the table's current row to the first snippet row on
  void ReadRecord();

  cds::TClientDataSet& table_;
  bool valid_ = false;
  SnippetRecord record_;
  // The records come in Parent order, so the snippets of one topic follow each other
  // and share the names above them: they are climbed once per topic.
  std::optional<int32_t> climbed_parent_;
  std::shared_ptr<const SnippetAncestors> ancestors_;
  std::optional<bool> code_lasts_;  // known once the field was found
};

}  // namespace hv
