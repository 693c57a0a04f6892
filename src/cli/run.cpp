#include <ostream>

#include "cli/commands.h"

namespace hv::cli {

int RunConversions(const RunOptions& options, std::ostream&, std::ostream& err) {
  err << "error: the conversions are not in this build: " << options.data_dir << "\n";
  return 1;
}

}  // namespace hv::cli
