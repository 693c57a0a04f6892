// HVConverter started without a display: it answers --help and --version, and says why
// it cannot open its window rather than abort.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"

namespace hv {
namespace {

class WithoutDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
  }
};

TEST_F(WithoutDisplay, HelpAndVersionAnswerAndTheWindowSaysWhyItCannotOpen) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string out_start;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: HVConverter [DATA_DIR]\n", ""},
      {{"-h"}, 0, "Usage: HVConverter [DATA_DIR]\n", ""},
      {{"--version"}, 0, "HVConverter ", ""},
      {{}, 1, "", "HVConverter: cannot open a window: no display (DISPLAY is not set); hvconvert converts without one\n"},
      {{"/tmp"}, 1, "", "HVConverter: cannot open a window: no display (DISPLAY is not set); hvconvert converts without one\n"},
  };
  for (const auto& c : cases) {
    test::ProcessResult r = test::RunProcess(HVCONVERTER_EXE, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start);
    EXPECT_EQ(r.err, c.err);
  }
  // A display that is named but cannot be reached: said the same way, not Qt's abort.
  setenv("DISPLAY", ":9999", 1);
  test::ProcessResult unreachable = test::RunProcess(HVCONVERTER_EXE, {});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_EQ(unreachable.err,
            "HVConverter: cannot open a window: no display (DISPLAY :9999 cannot be reached); hvconvert converts "
            "without one\n");
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  EXPECT_EQ(test::RunProcess(HVCONVERTER_EXE, {}).err,
            "HVConverter: cannot open a window: no display (WAYLAND_DISPLAY is not set); hvconvert converts without "
            "one\n");
}

}  // namespace
}  // namespace hv
