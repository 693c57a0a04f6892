// SHA-256 for the storage dump: the platform's.
#pragma once

#include "platform/sha256.h"

namespace hv::cli {

using hv::Sha256;

}  // namespace hv::cli
