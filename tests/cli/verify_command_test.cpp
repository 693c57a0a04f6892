// hvconvert verify and the run's --verify as their users meet them: the lines, the JSON
// document and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

using nlohmann::json;

// Converts the samples with --verify and hands back the directory, its outputs complete and
// already checked once. It uses EXPECT because the fatal ASSERT macros work only in functions that
// return void, so a failed run is reported here and the calling test still goes on.
std::string ConvertedSamples(const test::ScratchDir& dir) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  test::ProcessResult run = test::RunProcess(HVCONVERT_EXE, {"--verify", dir.Path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("The new files were checked: they hold everything of the old ones.\n"), std::string::npos)
      << run.out;
  return dir.Path();
}

TEST(CommandLineVerify, SaysEachConversionHoldsEverythingAndExitsZero) {
  test::ScratchDir dir;
  std::string data = ConvertedSamples(dir);
  // The command runs as a process of its own, so it can only go by the files on disk, not by what
  // the run remembered.
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"verify", data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "favorites: FavoriteFiles.xml holds all 5 folders and 6 files of Fave.fav\n"
            "proofreader: CodeProofreader.xml holds all 10 words and 6 auto-correct rules of Dictionary.cds and "
            "Replacement.cds\n"
            "codelib: CodeLibrarian.fs holds all 5 snippets of CodeDB.cds\n");
  EXPECT_EQ(r.err, "");

  // The keys are given in reverse, yet the report lists favorites first: --only selects and does
  // not order.
  test::ProcessResult only = test::RunProcess(HVCONVERT_EXE, {"verify", "--only", "codelib,favorites", "--json", data});
  EXPECT_EQ(only.status, 0) << only.err;
  json doc = json::parse(only.out);
  EXPECT_EQ(doc["outcome"], "equal");
  ASSERT_EQ(doc["conversions"].size(), 2u);
  EXPECT_EQ(doc["conversions"][0]["key"], "favorites");
  EXPECT_EQ(doc["conversions"][1]["status"], "equal");
  EXPECT_EQ(doc["conversions"][1]["counts"]["snippets"], 5);

  // The outputs exist already, and verification takes place all the same. A run nests the result
  // under "verification", where the verify command has it at the top of its document.
  test::ProcessResult run = test::RunProcess(HVCONVERT_EXE, {"--verify", "--json", "--only", "favorites", data});
  EXPECT_EQ(run.status, 0) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report["verification"]["outcome"], "equal");
  EXPECT_EQ(report["verification"]["conversions"].size(), 1u);
}

TEST(CommandLineVerify, NamesDifferencesAndUnreadableOutputsAndExitsOne) {
  test::ScratchDir dir;
  std::string data = ConvertedSamples(dir);
  std::string xml = test::ReadFileBytes(dir.File("CodeProofreader.xml"));
  // Both words have three letters, so the file stays well-formed and exactly one text differs. If
  // the samples lost this word, find would give npos and replace would throw instead of letting
  // the test pass unnoticed.
  test::WriteFileBytes(dir.File("CodeProofreader.xml"), xml.replace(xml.find(">end<"), 5, ">ned<"));
  // The root element is never closed, which makes this output unreadable instead of different.
  test::WriteFileBytes(dir.File("FavoriteFiles.xml"), "<FavoriteFiles>");
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"verify", data});
  EXPECT_EQ(r.status, 1);
  // The unreadable favorites come earlier in the order but do not keep the proofreader's files
  // from being compared.
  EXPECT_NE(r.out.find("proofreader: CodeProofreader.xml differs from Dictionary.cds and Replacement.cds in 1 place "
                       "(10 words and 6 auto-correct rules compared)\n"
                       "  the word \"end\" (Pascal): text expected \"end\", found \"ned\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.rfind("hvconvert: favorites: " + FullPath(dir.File("FavoriteFiles.xml")) + " is no well-formed XML", 0),
            0u)
      << r.err;

  test::ProcessResult j = test::RunProcess(HVCONVERT_EXE, {"verify", "--json", data});
  EXPECT_EQ(j.status, 1);
  json doc = json::parse(j.out);
  // One conversion is unreadable and another different; the overall outcome follows the worse of
  // the two.
  EXPECT_EQ(doc["outcome"], "failed");
  EXPECT_EQ(doc["conversions"][0]["status"], "unreadable");
  const json& proofreader = doc["conversions"][1];
  EXPECT_EQ(proofreader["status"], "different");
  EXPECT_EQ(proofreader["difference_count"], 1);
  // The whole object is compared, so a field added to the report needs a change here too.
  EXPECT_EQ(proofreader["differences"][0],
            json({{"kind", "changed"}, {"item", "the word \"end\" (Pascal)"}, {"field", "text"}, {"expected", "end"},
                  {"found", "ned"}}));
}

TEST(CommandLineVerify, BadUsageExitsTwo) {
  test::ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"verify"}, "hvconvert: verify needs a data directory\n"},
      {{"verify", "--only", "words", dir.Path()}, "hvconvert: --only takes favorites, proofreader and codelib, not 'words'\n"},
      {{"verify", "--dry-run", dir.Path()}, "hvconvert: unknown option '--dry-run'\n"},
      {{"verify", dir.File("none")}, "hvconvert: Directory \"" + dir.File("none") + "\" does not exist!\n"},
  };
  // Each message has to start standard error, with whatever follows it left open, and nothing may
  // reach standard output. The unknown option is one that the plain run accepts.
  for (const Case& c : cases) {
    test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace hv
