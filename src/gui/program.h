// What the program entry takes from its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hv::gui {

// The data directory the command line gives: NormalizeDirectory of the argument when
// there is exactly one (the toolkit's own options already removed); nothing otherwise.
std::optional<std::string> CommandLineDirectory(const std::vector<std::string>& arguments);

}  // namespace hv::gui
