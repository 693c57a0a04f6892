#include <ostream>

#include "cli/commands.h"

namespace hv::cli {

int DumpStorage(const DumpOptions& options, std::ostream&, std::ostream& err) {
  err << "error: reading storage files is not in this build: " << options.file << "\n";
  return 1;
}

int CheckStorage(const std::string& file, std::ostream&, std::ostream& err) {
  err << "error: checking storage files is not in this build: " << file << "\n";
  return 1;
}

}  // namespace hv::cli
