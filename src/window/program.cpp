/*
 * Joins program start to the window. CommandLineDirectory returning nothing is what leaves the
 * window's default directory in place.
 */
#include "window/program.h"

#include "convert/config_path.h"
#include "convert/directory.h"

namespace hv::window {

ConvMainServices ProgramServices(MessageBoxes& boxes, FolderBrowser& browser, WaitCursor& cursor,
                                 ProgramState& state) {
  return {RealFileSystem(), boxes,   browser, cursor, state, StandardConversions(),
          [] { return GetConfigPathFromRegistry(); }};
}

std::optional<std::string> CommandLineDirectory(const std::vector<std::string>& arguments) {
  // Two or more arguments count as none, so an unquoted path split at a space is ignored, not cut
  // short.
  if (arguments.size() != 1) return std::nullopt;
  return NormalizeDirectory(arguments[0]);
}

void ApplyCommandLine(ConvMain& window, const std::vector<std::string>& arguments) {
  if (std::optional<std::string> directory = CommandLineDirectory(arguments)) window.SetDataDirectory(*directory);
}

}  // namespace hv::window
