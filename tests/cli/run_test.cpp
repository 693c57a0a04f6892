#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

std::string CopyOfSamples(const test::ScratchDir& dir) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  return dir.Path();
}

TEST(CommandLineRun, ConvertsTheSamplesInTheFixedOrder) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--verbose", data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Conversion process complete.\n");
  EXPECT_EQ(r.err, "codelib: 5 snippets written, 0 skipped\n");
  for (const char* output : {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(output))) << output;
  test::ProcessResult check = test::RunProcess(HVCONVERT_EXE, {"check", dir.File("CodeLibrarian.fs")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(CommandLineRun, OnlyRunsTheNamedConversionsAndReportsTheirProblems) {
  test::ScratchDir dir;
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--only", "codelib,favorites", dir.Path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: Couldn't find the file Fave.fav in the specified folder " + dir.WithSeparator() +
                       ".\nPlease check if the folder is correct.\n"
                       "error: The file " + dir.File("CodeDB.cds") + " could not be found to convert.\n");
  EXPECT_EQ(r.out, "Conversion process complete.\n");
}

TEST(CommandLineRun, AFailingConversionStopsTheRunWithStatusOne) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  std::filesystem::remove(dir.File("Replacement.cds"));
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {data});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: Cannot open file " + dir.File("Replacement.cds") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("FavoriteFiles.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("CodeLibrarian.fs")));
}

}  // namespace
}  // namespace hv
