#include <gtest/gtest.h>

#include <filesystem>

#include "support/fav_writer.h"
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

// Bytes of a damaged file reach the terminal escaped: control bytes in a component's
// name neither cut the message short nor reach the terminal as commands.
TEST(CommandLineRun, ControlBytesFromAFileArePrintedEscaped) {
  test::ScratchDir dir;
  test::WriteFileBytes(dir.File("Fave.fav"), test::FavStreamWriter()
                                                 .Signature()
                                                 .Header("THVFiles", "Favorites")
                                                 .PropertyName("List")
                                                 .Byte(0x01)
                                                 .Header("THVFile", std::string("Bad\0\x1B[2J", 8))
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .Bytes());
  const std::string message = "Error reading Favorites.List: ''Bad\\x00\\x1B[2J'' is not a valid component name";
  test::ProcessResult run = test::RunProcess(HVCONVERT_EXE, {"--only", "favorites", dir.Path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "error: Unable to load the file:\n" + dir.File("Fave.fav") + "\nError: " + message +
                         "\nNo XML file created.\n");
  test::ProcessResult dump = test::RunProcess(HVCONVERT_EXE, {"dump", dir.File("Fave.fav")});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.err, "error: " + message + "\n");
}

}  // namespace
}  // namespace hv
