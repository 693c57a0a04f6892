#include <ostream>

#include "cli/commands.h"

namespace hv::cli {

int DumpFavorites(const DumpOptions& options, std::ostream&, std::ostream& err) {
  err << "error: reading favorites is not in this build: " << options.file << "\n";
  return 1;
}

}  // namespace hv::cli
