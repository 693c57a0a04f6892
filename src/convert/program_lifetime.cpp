/*
 * Passes program start and end on to the favorites module.
 */
#include "convert/program_lifetime.h"

#include "favorites/favorites_model.h"

namespace hv {

void ProgramStart() { favorites::FavoritesModuleStart(); }

void ProgramEnd() { favorites::FavoritesModuleEnd(); }

}  // namespace hv
