#include "platform/signals.h"

namespace hv {

void FailWritesPastTheFileSizeLimit() {}

}  // namespace hv
