// Every message of the command line begins with the program's name, as the system's own
// tools do: "hvconvert: warning: TEXT", "hvconvert: error: TEXT".
#pragma once

namespace hv::cli {

inline constexpr const char* kProgramPrefix = "hvconvert: ";
inline constexpr const char* kErrorPrefix = "hvconvert: error: ";
inline constexpr const char* kWarningPrefix = "hvconvert: warning: ";

}  // namespace hv::cli
