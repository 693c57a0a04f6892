// Writes CodeDB.cds with COUNT snippets under three topics (the tests' snippet table),
// large enough for the library to be written behind in many batches.
//   make_snippet_table DIRECTORY COUNT
#include <fstream>
#include <iostream>
#include <string>

#include "support/snippet_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_snippet_table DIRECTORY COUNT\n";
    return 2;
  }
  std::string path = std::string(argv[1]) + "/CodeDB.cds";
  std::string bytes = hv::test::SnippetTable(std::stoi(argv[2]), "");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
