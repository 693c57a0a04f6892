#include "convert/snippet_reader.h"

#include <utility>

namespace hv {
namespace {

// A thousand records held at most (their codes are the table's bytes unless the field
// converts), handed over 256 at a time.
constexpr PrefetchQueue<SnippetRecord>::Limits kReadAhead{256, 4};

}  // namespace

SnippetReader::SnippetReader(cds::TClientDataSet& table)
    : source_(table),
      queue_(
          [this, started = false](SnippetRecord& next) mutable {
            if (started) {
              source_.Next();
            } else {
              source_.SeekToFirst();
              started = true;
            }
            if (!source_.Valid()) return false;
            next = std::move(source_.record());
            return true;
          },
          kReadAhead) {}

}  // namespace hv
