/*
 * Lists the conversions in the order in which a run calls them.
 */
#include "convert/conversion.h"
#include "convert/codelib_conversion.h"
#include "convert/favorites_conversion.h"
#include "convert/proofreader_conversion.h"

namespace hv {

// RunTickedConversions asserts exactly three entries, and the report wording compares the keys
// "codelib" and "favorites" literally.
std::vector<ConversionEntry> StandardConversions() {
  return {
      {"favorites", "Rodedira Dozir (Fave.fav to FavoriteFiles.xml)", ConvertFavorites},
      {"proofreader", "Zova Dudodeduvuv (Dictionary/Replacement.cds to CodeProofreader.xml)", ConvertProofreader},
      {"codelib", "Vavo Rirazivur (CodeDB.cds to CodeLibrarian.fs)", ConvertCodeLibrarian},
  };
}

}  // namespace hv
