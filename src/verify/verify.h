// Verification of a data directory: each conversion's output read back and compared
// with its input. Reads only; holds the directory as a reader, so that it never looks
// at a run's half-made outputs.
#pragma once

#include <string>
#include <vector>

#include "convert/run.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "verify/check_report.h"

namespace hv::verify {

inline constexpr const char* kVerifyKeys[] = {"favorites", "proofreader", "codelib"};

// Checks the conversions named in `keys` (all when empty), in their fixed order.
// `data_directory` ends with the path separator. Raises Exception(kDirectoryInUse)
// while a run holds the directory.
Verification VerifyDataDirectory(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                                 const std::vector<std::string>& keys = {});

// Checks what a completed run put in place: each conversion that wrote its output,
// knowing what the run knows of the library. The caller holds the directory.
Verification VerifyRun(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                       const RunResult& result);

// Behind a failed check's box: each conversion's line, then its differences.
std::string VerificationDetails(const Verification& verification);

}  // namespace hv::verify
