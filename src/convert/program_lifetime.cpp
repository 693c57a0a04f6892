#include "convert/program_lifetime.h"

#include "convert/codelib_conversion.h"
#include "favorites/favorites_model.h"

namespace hv {

void ProgramStart() { favorites::FavoritesModuleStart(); }

void ProgramEnd() {
  ReleaseCodeLibrarianStorage();
  favorites::FavoritesModuleEnd();
}

}  // namespace hv
