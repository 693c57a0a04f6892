// What the program entry of every window gives it: the real services, the registry's
// default directory and the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window/conv_main.h"

namespace hv::window {

// The real file system, the standard conversions and the registry's default, with the
// toolkit's boxes, browser and cursor and the program's state (which must outlive the
// window).
ConvMainServices ProgramServices(MessageBoxes& boxes, FolderBrowser& browser, WaitCursor& cursor,
                                 ProgramState& state);

// The data directory the command line gives: NormalizeDirectory of the argument when
// there is exactly one (the toolkit's own options already removed); nothing otherwise.
// It is not tested for existence.
std::optional<std::string> CommandLineDirectory(const std::vector<std::string>& arguments);

// After the window is built: a directory on the command line replaces the default.
void ApplyCommandLine(ConvMain& window, const std::vector<std::string>& arguments);

}  // namespace hv::window
