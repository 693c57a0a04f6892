// The large inputs of the benchmarks and of the whole-process measurements: one
// definition each, so that a benchmark and a measured run of hvconvert see the same
// data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "favorites/favorites_model.h"
#include "support/cds_writer.h"

namespace hv::bench {

// Words of 8 to 20 letters, drawn from a fixed sequence; about one in twenty holds a
// markup character and one in fifty an 8-bit letter of code page 1252 (é).
class WordSource {
 public:
  std::string Next();

 private:
  std::uint64_t Draw();
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Dictionary.cds of `words` records, languages 0 to 6 mixed through the table.
test::CdsTableSpec DictionaryTable(int words);
// Replacement.cds of `rules` records, every language and place.
test::CdsTableSpec ReplacementTable(int rules);

// 100 file entries in each of `folders` folders (every tenth folder nested in the one
// before it), every kind of folder and of file entry, descriptions with markup
// characters and an 8-bit letter.
std::unique_ptr<favorites::THVFiles> FavoritesTree(favorites::NameCounter& counter, int folders);

}  // namespace hv::bench
