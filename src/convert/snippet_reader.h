// The snippet records of CodeDB.cds, read from the table on a thread of their own a
// little ahead of the conversion that stores them: decoding rows spread all over the
// file then overlaps with writing the library. The records come in the table's current
// order, exactly as a walk over it on the caller's thread would give them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cds/client_dataset.h"

namespace hv {

// The names of a snippet's parent record and its ancestors, from the top down, each
// after ReplacePathSeparators; one object for the run of snippets under one parent.
struct SnippetAncestors {
  std::vector<std::string> names;
  bool named = false;  // no empty name among them
};

struct SnippetRecord {
  std::string name;  // its Topic, after ReplacePathSeparators
  std::string language;
  std::shared_ptr<const SnippetAncestors> ancestors;
  // The code, read ahead; a failure to read it is raised only where it is needed, as
  // a conversion that reads it there would meet it.
  std::string_view Code() const;

  std::string_view code;       // into the table, or into code_copy
  bool code_copied = false;    // the field converts, so its text is a copy
  std::string code_copy;
  std::exception_ptr code_failure;
};

// Topic names put no path separators in the library: each becomes "-".
std::string ReplacePathSeparators(std::string topic);

class SnippetReader {
 public:
  // Walks `table` from its first record in its current order; the table is the
  // reader's until it is destroyed.
  explicit SnippetReader(cds::TClientDataSet& table);
  ~SnippetReader();  // stops the walk and waits for it
  SnippetReader(const SnippetReader&) = delete;
  SnippetReader& operator=(const SnippetReader&) = delete;

  // The next snippet record (valid until the next call), or nullptr after the last.
  // A failure of the walk is raised in its place, after the records before it.
  const SnippetRecord* Next();

 private:
  using Batch = std::vector<SnippetRecord>;
  void Walk();
  void ReadAll();
  bool Hand(Batch& batch);  // false when the reader is stopping

  cds::TClientDataSet& table_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  bool finished_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  Batch current_;
  std::size_t next_ = 0;
  std::thread thread_;
};

}  // namespace hv
