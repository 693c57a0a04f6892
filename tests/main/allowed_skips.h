// The skips a test run may end with: tests that cannot run on this machine or in this
// build, each with the reason printed beside it. Any other skip fails the run.
#pragma once

#include <string>

namespace hv::test {

// Why a skip whose message begins as one of the list's is allowed, or "" for a skip
// that fails the run.
std::string WhyAllowed(const std::string& skip_message);

}  // namespace hv::test
