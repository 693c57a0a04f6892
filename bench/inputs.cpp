/*
 * Builds the benchmark inputs in memory, the same data for the same size on every call. The two
 * table builders each start a word source of their own, so neither depends on whether the other
 * ran first. The favorites tree uses no drawn words: its names, kinds and nesting follow from the
 * folder and file indexes alone.
 */
#include "inputs.h"

namespace hv::bench {

using favorites::TExecType;
using favorites::TFolderType;
using favorites::THVFile;
using favorites::THVFiles;
using test::CdsField;
using test::CdsValue;

std::uint64_t WordSource::Draw() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return state_;
}

std::string WordSource::Next() {
  std::string word(8 + Draw() % 13, 'a');
  for (char& c : word) c = static_cast<char>('a' + Draw() % 26);
  if (Draw() % 20 == 0) word[Draw() % word.size()] = "&<>\"'"[Draw() % 5];
  // Tested after the markup character and free to land on the same position, in which case it
  // replaces it.
  if (Draw() % 50 == 0) word[Draw() % word.size()] = '\xE9';
  return word;
}

test::CdsTableSpec DictionaryTable(int words) {
  test::CdsTableSpec table;
  table.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 50}};
  table.rows.reserve(static_cast<std::size_t>(words));
  WordSource source;
  std::uint32_t language = 1;
  for (int i = 0; i < words; ++i) {
    // A separate generator, so the languages do not disturb the word sequence. The 32-bit product
    // wraps by design, and the upper half is used because the low bits repeat quickly. The first
    // step gives 1103527590, whose upper half 16838 leaves 3 modulo 7.
    language = language * 1103515245u + 12345u;
    table.rows.push_back({CdsValue::Int(static_cast<std::int32_t>((language >> 16) % 7)), CdsValue::Str(source.Next())});
  }
  return table;
}

test::CdsTableSpec ReplacementTable(int rules) {
  test::CdsTableSpec table;
  table.fields = {{"Language", CdsField::kInteger},
                  {"WhereReplace", CdsField::kInteger},
                  {"Typed", CdsField::kString, 30},
                  {"Replace", CdsField::kString, 300}};
  WordSource source;
  for (int i = 0; i < rules; ++i) {
    std::string typed = source.Next();
    // As 7 and 4 share no factor, any 28 records in a row cover each pairing of language and
    // place. The longest replacement is 20 + 1 + 20 = 41 characters, well within its field.
    table.rows.push_back({CdsValue::Int(i % 7), CdsValue::Int(i % 4), CdsValue::Str(typed),
                          CdsValue::Str(typed + " " + source.Next())});
  }
  return table;
}

std::unique_ptr<THVFiles> FavoritesTree(favorites::NameCounter& counter, int folders) {
  constexpr int kFilesPerFolder = 100;
  auto root = std::make_unique<THVFiles>(nullptr, counter);
  root->SetFolder("Favorites");
  THVFiles* previous = nullptr;
  for (int f = 0; f < folders; ++f) {
    // Folder 5 goes into folder 4, folder 15 into 14, and so on. The one before is always directly
    // under the root, so nesting stops at two levels.
    THVFiles* owner = previous != nullptr && f % 10 == 5 ? previous : root.get();
    auto* folder = new THVFiles(owner, counter);
    folder->SetFolder("Project " + std::to_string(f) + " sources");
    folder->SetFolderType(static_cast<TFolderType>(f % 5));
    for (int i = 0; i < kFilesPerFolder; ++i) {
      auto* file = new THVFile(folder, counter);
      std::string unit = "Unit" + std::to_string(i);
      file->SetDName(unit);
      file->SetFileName("C:\\Projects\\Project" + std::to_string(f) + "\\Source\\" + unit + ".pas");
      if (i % 4 == 0) file->SetDescription("Helpers for <" + unit + "> & friends, r\xE9vision " + std::to_string(i));
      file->SetExecType(static_cast<TExecType>(i % 4));
      // Only entries of exec type 2 name a program, 25 in each folder.
      if (i % 4 == 2) file->SetExecProg("C:\\Tools\\Editor.exe");
    }
    previous = folder;
  }
  return root;
}

}  // namespace hv::bench
