// The main of every GoogleTest binary: a skip is no pass. A run whose every test passed
// or was skipped for a reason on the allowed list exits with kSkippedStatus (which ctest
// shows as "Skipped") and prints each such skip with its reason; any other skip fails
// the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "main/allowed_skips.h"
#include "main/test_main.h"

namespace {

std::string SkipMessage(const ::testing::TestResult& result) {
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.skipped()) return part.message();
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  int allowed = 0, refused = 0;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      if (!test.should_run() || !test.result()->Skipped()) continue;
      std::string message = SkipMessage(*test.result());
      std::string why = hv::test::WhyAllowed(message);
      std::string name = std::string(suite.name()) + "." + test.name();
      if (why.empty()) {
        std::fprintf(stderr, "%s %s: %s\n", hv::test::kRefusedSkipMark, name.c_str(), message.c_str());
        ++refused;
      } else {
        std::fprintf(stderr, "%s %s: %s\n", hv::test::kAllowedSkipMark, name.c_str(), why.c_str());
        ++allowed;
      }
    }
  }
  if (status != 0 || refused != 0) return 1;
  return allowed != 0 ? hv::test::kSkippedStatus : 0;
}
