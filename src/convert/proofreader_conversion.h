// Dictionary.cds and Replacement.cds to CodeProofreader.xml.
#pragma once

#include <string>

#include "convert/conversion.h"

namespace hv {

// Reads both tables from the data directory (which ends in the separator) and writes
// CodeProofreader.xml beside them. Catches nothing: a missing table raises "Cannot open
// file %s", a WhereReplace outside 0 to 3 ERangeError "Range check error"; nothing is
// written before the whole document is built.
void ConvertProofreader(const std::string& data_directory, ConversionServices& services);

}  // namespace hv
