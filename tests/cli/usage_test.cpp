/*
 * Runs the converter with informational options and with faulty command lines, and checks the exit
 * status and a telling part of the output. Whole texts are not compared, so help and messages may
 * gain words without breaking these tests.
 */
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

test::ProcessResult Hvconvert(const std::vector<std::string>& args) { return test::RunProcess(HVCONVERT_EXE, args); }

TEST(CommandLine, HelpAndVersion) {
  test::ProcessResult help = Hvconvert({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--only LIST"), std::string::npos);
  EXPECT_NE(help.out.find("dump"), std::string::npos);
  test::ProcessResult version = Hvconvert({"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // that leaves the version number open.
  EXPECT_EQ(version.out.rfind("hvconvert ", 0), 0u);
}

TEST(CommandLine, BadUsageAndMissingDirectoryExitWithTwo) {
  // Status 2 marks a command line that cannot be used, apart from status 1 for a failed
  // conversion. A number that is no known code page, 99999, gets the same message as the
  // non-number abc.
  struct {
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {{}, "no data directory"},
      {{"--only", "fonts", "/tmp"}, "--only takes favorites, proofreader and codelib, not 'fonts'"},
      {{"/tmp", "--only"}, "--only needs a list of favorites, proofreader and codelib"},
      {{"a", "b"}, "unexpected argument b"},
      {{"dump", "--codepage", "abc", "x.cds"}, "--codepage takes the number of a known code page, not 'abc'"},
      {{"dump", "--codepage", "99999", "x.cds"}, "--codepage takes the number of a known code page, not '99999'"},
      {{"dump", "x.cds", "--codepage"}, "--codepage needs a code page number"},
      {{"/nonexistent-hv-dir"}, "Directory \"/nonexistent-hv-dir\" does not exist!"},
  };
  for (const auto& c : cases) {
    test::ProcessResult r = Hvconvert(c.args);
    EXPECT_EQ(r.status, 2) << c.err_part;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace hv
