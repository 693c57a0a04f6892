// What the tests' main tells its caller about skips (ctest and the test scripts read it).
#pragma once

namespace hv::test {

// The exit status of a run that passed but skipped tests on the allowed list: ctest's
// SKIP_RETURN_CODE of every test binary.
inline constexpr int kSkippedStatus = 77;
// The lines the main prints for each skip; the test scripts gather the first kind.
inline constexpr const char* kAllowedSkipMark = "hvtest: allowed skip:";
inline constexpr const char* kRefusedSkipMark = "hvtest: skip not allowed:";

}  // namespace hv::test
