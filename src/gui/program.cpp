/*
 * Accepts a sole argument, even an empty one, as the directory; otherwise yields nothing.
 */
#include "gui/program.h"

#include "convert/directory.h"

namespace hv::gui {

std::optional<std::string> CommandLineDirectory(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  return NormalizeDirectory(arguments[0]);
}

}  // namespace hv::gui
