// The snippet records of CodeDB.cds read from the table on a thread of their own a
// little ahead of the conversion that stores them: decoding rows spread all over the
// file then overlaps with writing the library. The records come exactly as the
// SnippetSource walk on the caller's thread would give them.
#pragma once

#include "cds/client_dataset.h"
#include "convert/snippet_source.h"
#include "core/prefetch_queue.h"

namespace hv {

class SnippetReader {
 public:
  // Walks `table` from its first record in its current order; the table is the
  // reader's until it is destroyed (which stops the walk and waits for it).
  explicit SnippetReader(cds::TClientDataSet& table);

  // The next snippet record (valid until the next call), or nullptr after the last.
  // A failure of the walk is raised in its place, after the records before it.
  const SnippetRecord* Next() { return queue_.Next(); }

 private:
  SnippetSource source_;
  PrefetchQueue<SnippetRecord> queue_;  // after source_: its thread walks the source
};

}  // namespace hv
