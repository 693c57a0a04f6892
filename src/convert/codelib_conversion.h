// CodeDB.cds to CodeLibrarian.fs: one storage folder per topic, one file per snippet.
#pragma once

#include <string>

#include "convert/conversion.h"

namespace hv {

// Converts the snippet table of the data directory into CodeLibrarian.fs beside it,
// opening and extending an existing library. A missing CodeDB.cds is reported in an
// error box; every other failure raises. The storage stays open until the next call or
// ReleaseCodeLibrarianStorage, so its close-time tidying runs then.
void ConvertCodeLibrarian(const std::string& data_directory, ConversionServices& services);

// Releases the storage kept by the last conversion (at program end).
void ReleaseCodeLibrarianStorage();

}  // namespace hv
