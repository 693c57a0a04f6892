// The check of each conversion: its input read with the conversion's own readers, its
// output read back along another path (the XML files with the system's parser, the
// library through the storage's read operations), compared item by item. Each check
// only reads.
#pragma once

#include <string>

#include "convert/run_report.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "verify/check_report.h"

namespace hv::verify {

// `data_directory` ends with the path separator.
ConversionCheck CheckFavorites(FileSystem& fs, const std::string& data_directory, const CodePage& code_page);
ConversionCheck CheckProofreader(FileSystem& fs, const std::string& data_directory, const CodePage& code_page);

// What a run knows of the library it wrote, which a later check must work out: whether
// the run made the library new, and what it held before.
struct LibraryRun {
  bool created = false;
  // The library as it was before the run: its backup, or the library itself when the
  // run left it unchanged.
  std::string before;
};

// A snippet whose place held something before is skipped, as the conversion skips it;
// every other one must be in the library as the table holds it. Without `run`, the
// library as it was before is its newest backup (none: the library was made new), and
// the files no snippet accounts for are kept; with `run`, such a file is a difference
// unless the library held it before.
ConversionCheck CheckCodeLibrary(FileSystem& fs, const std::string& data_directory, const CodePage& code_page,
                                 const LibraryRun* run = nullptr);

}  // namespace hv::verify
