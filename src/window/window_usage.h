// What both windows' programs say to --help, on standard output or in a box.
#pragma once

#include <string_view>

namespace hv::window {

inline constexpr const char* kWindowUsage =
    "Usage: HVConverter [DATA_DIR]\n"
    "       HVConverter --help | --version\n"
    "\n"
    "Opens the window of the Halvorne 1.1 to 1.2 Converter. A DATA_DIR given as the only\n"
    "argument replaces the directory Halvorne 1.1 recorded in the registry. hvconvert\n"
    "runs the same conversions without a window (hvconvert --help).\n";

// The words that ask for the usage text and for the version, as the first argument.
inline bool AsksForHelp(const char* word) {
  return word != nullptr && (std::string_view(word) == "--help" || std::string_view(word) == "-h");
}
inline bool AsksForVersion(const char* word) { return word != nullptr && std::string_view(word) == "--version"; }

}  // namespace hv::window
