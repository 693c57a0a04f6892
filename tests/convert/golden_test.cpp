// The three outputs of converting the bundled samples, byte for byte as committed in
// tests/golden/halvorne-1.2. When an output is meant to change, regenerate them with
// scripts/regenerate-golden.sh and review the difference.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/conversion.h"
#include "convert/run.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"

namespace hv {
namespace {

TEST(Golden, TheSamplesConvertToTheCommittedOutputs) {
  const std::string source = HV_SOURCE_DIR;
  test::ScratchDir dir;
  std::filesystem::copy(source + "/samples/halvorne-1.1", dir.Path());
  {
    test::RecordingBoxes boxes;
    test::RecordingCursor cursor;
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{RealFileSystem(), boxes, state};
    RunResult r = RunTickedConversions(dir.Path(), StandardConversions(), {true, true, true}, services, cursor);
    EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
  }
  for (const char* output : {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"}) {
    std::string expected = test::ReadFileBytes(source + "/tests/golden/halvorne-1.2/" + output);
    ASSERT_FALSE(expected.empty()) << output;
    EXPECT_TRUE(test::ReadFileBytes(dir.File(output)) == expected)
        << output << " differs from tests/golden/halvorne-1.2/" << output;
  }
}

}  // namespace
}  // namespace hv
