// The data directory that Halvorne 1.1 recorded for the IDE, offered as the window's
// default.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"

namespace hv {

// "Software\Borland\Delphi\%d.0\Halvorne-1.1\Misc", for the IDE versions 7, 6, 5.
inline constexpr const char* kHalvorneMiscKey = "Software\\Borland\\Delphi\\%d.0\\Halvorne-1.1\\Misc";
inline constexpr const char* kConfigPathValue = "ConfigPath";

// The first of the versions 7, 6, 5 whose key exists decides: its "ConfigPath" string,
// in the local form of `registry`, when it names an existing directory; "" otherwise
// (also when the value is not a string). Never throws.
std::string GetConfigPathFromRegistry(Registry& registry, FileSystem& fs);

// The same over the current user's registry and the real file system.
std::string GetConfigPathFromRegistry();

}  // namespace hv
