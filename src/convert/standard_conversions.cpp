#include "core/errors.h"
#include "convert/conversion.h"
#include "convert/favorites_conversion.h"
#include "convert/proofreader_conversion.h"

namespace hv {
namespace {

// An entry whose conversion is not part of this build fails rather than pretending.
ConversionRoutine NotInThisBuild(const std::string& name) {
  return [name](const std::string&, ConversionServices&) {
    throw Exception("The " + name + " conversion is not in this build");
  };
}

}  // namespace

std::vector<ConversionEntry> StandardConversions() {
  return {
      {"favorites", "Rodedira Dozir (Fave.fav to FavoriteFiles.xml)", ConvertFavorites},
      {"proofreader", "Zova Dudodeduvuv (Dictionary/Replacement.cds to CodeProofreader.xml)", ConvertProofreader},
      {"codelib", "Vavo Rirazivur (CodeDB.cds to CodeLibrarian.fs)", NotInThisBuild("Vavo Rirazivur")},
  };
}

}  // namespace hv
