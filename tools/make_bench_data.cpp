// Writes a large data directory of version 1.1 for measuring whole runs of hvconvert:
// Dictionary.cds with WORDS words (default 1,000,000), Replacement.cds with 1,000
// rules, Fave.fav with 100 entries in each of FOLDERS folders (default 1,000).
//   make_bench_data DIRECTORY [WORDS [FOLDERS]]
#include <fstream>
#include <iostream>
#include <string>

#include "inputs.h"
#include "support/fav_writer.h"

namespace {

bool Save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: make_bench_data DIRECTORY [WORDS [FOLDERS]]\n";
    return 2;
  }
  std::string dir = std::string(argv[1]) + "/";
  int words = argc > 2 ? std::stoi(argv[2]) : 1000000;
  int folders = argc > 3 ? std::stoi(argv[3]) : 1000;
  hv::favorites::FavoritesState state;
  bool ok = Save(dir + "Dictionary.cds", hv::test::WriteBinaryDatapacket(hv::bench::DictionaryTable(words))) &&
            Save(dir + "Replacement.cds", hv::test::WriteBinaryDatapacket(hv::bench::ReplacementTable(1000))) &&
            Save(dir + "Fave.fav",
                 hv::test::WriteFavoritesStream(*hv::bench::FavoritesTree(state.Counter(), folders)));
  return ok ? 0 : 1;
}
