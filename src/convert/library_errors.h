// Damage the storage engine finds in an existing snippet library is reported as
// "<library>: <the engine's words>", so that every message names its file.
#pragma once

#include <string>

#include "core/errors.h"
#include "platform/file_system.h"

namespace hv {

// Runs `call`; a failure whose message does not name the library yet (by its full
// path or as given) gets its full path put before it (file failures already name it).
template <typename Call>
decltype(auto) InLibrary(const std::string& library, Call&& call) {
  try {
    return call();
  } catch (Exception& e) {
    const std::string full = FullPath(library);
    const std::string& said = e.Message();
    if (said.find(full) == std::string::npos && said.find(library) == std::string::npos)
      e.PrefixMessage(full + ": ");
    throw;
  }
}

}  // namespace hv
