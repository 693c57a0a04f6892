// CodeDB.cds to CodeLibrarian.fs: one storage folder per topic, one file per snippet.
#pragma once

#include <string>

#include "convert/conversion.h"

namespace hv {

// Converts the snippet table of the data directory into CodeLibrarian.fs beside it,
// opening and extending an existing library. A missing CodeDB.cds is reported in an
// error box; every other failure raises. The storage stays open, held by
// services.state, until it is finished (at the end of the run, or by the next call),
// so its close-time tidying runs then and the new file takes the library's place.
void ConvertCodeLibrarian(const std::string& data_directory, ConversionServices& services);

}  // namespace hv
