#include "platform/registry.h"

namespace hv {

// Outside Windows, the settings a Windows program left are those of its Wine prefix.
std::unique_ptr<Registry> OpenUserRegistry() { return OpenWineRegistry(WinePrefixFromEnvironment()); }

}  // namespace hv
