/*
 * Matches a skip message's opening words against a fixed table, first hit wins, and returns a
 * reason for the tests' main to print.
 */
#include "main/allowed_skips.h"

#include <string_view>

namespace hv::test {
namespace {

struct AllowedSkip {
  std::string_view message_start;
  // Must not be empty, since main counts an empty reason as a refused skip.
  std::string_view why;
};

// Keep it short: every entry is a test that a green run has not run.
constexpr AllowedSkip kAllowedSkips[] = {
    {"shared fixtures folder not found",
     "the shared fixtures are not on this machine; CI sets HV_REQUIRE_FIXTURES, which makes this a failure"},
    {"Wine is not installed",
     "the Wine registry needs Wine, which ./test-windows.sh installs before it runs this test again"},
    {"the pools step aside in this build",
     "the sanitizer build allocates without the pools, so that the sanitizer sees every allocation"},
    {"this system cannot send Ctrl-Break to a process",
     "Wine's GenerateConsoleCtrlEvent fails, so the console's Ctrl-Break is tested on real Windows only"},
};

}  // namespace

std::string WhyAllowed(const std::string& skip_message) {
  // substr stops at the message's end, so a message shorter than message_start compares unequal.
  for (const AllowedSkip& skip : kAllowedSkips)
    if (std::string_view(skip_message).substr(0, skip.message_start.size()) == skip.message_start)
      return std::string(skip.why);
  return "";
}

}  // namespace hv::test
