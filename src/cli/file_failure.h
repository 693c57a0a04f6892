// How the tools report a file they could not do their work on.
#pragma once

#include <iosfwd>
#include <string>

namespace hv::cli {

// Writes "hvconvert: error: FILE: MESSAGE" as one line on `err`, every byte of it shown safely;
// a message that already names the file (by its full path) is not prefixed again.
// Returns 1, the tools' exit status for it.
int ReportFileFailure(std::ostream& err, const std::string& file, const std::string& message);

}  // namespace hv::cli
