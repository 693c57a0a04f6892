/*
 * Turns a failure into one escaped error line, putting the file's name in front only when the
 * message holds neither its given nor its full path.
 */
#include "cli/file_failure.h"

#include <ostream>

#include "cli/messages.h"
#include "core/format.h"
#include "platform/file_system.h"

namespace hv::cli {

int ReportFileFailure(std::ostream& err, const std::string& file, const std::string& message) {
  bool named = message.find(FullPath(file)) != std::string::npos || message.find(file) != std::string::npos;
  err << kErrorPrefix << EscapeMessage(named ? message : file + ": " + message) << "\n";
  return 1;
}

}  // namespace hv::cli
