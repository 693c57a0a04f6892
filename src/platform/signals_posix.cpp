/*
 * With SIGXFSZ ignored, a write past the limit returns EFBIG.
 */
#include <csignal>

#include "platform/signals.h"

namespace hv {

void FailWritesPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace hv
