// Writes the sample data directory of version 1.1 (samples/halvorne-1.1) with the
// project's own test-data writers.
//   make_samples DIRECTORY
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "favorites/favorites_model.h"
#include "support/samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_samples DIRECTORY\n";
    return 2;
  }
  for (const auto& [name, bytes] : hv::test::SampleFiles()) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << name << "\n";
      return 1;
    }
  }
  return 0;
}
