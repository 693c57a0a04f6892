// Every real table in the shared fixtures loads, and its dump equals the .expected.json
// beside it byte for byte, on every system the converter builds for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/commands.h"
#include "support/fixtures.h"

namespace hv::cds {
namespace {

// A table counts only with its expected dump beside it. The list is sorted because a directory is
// walked in no fixed order, and it is empty when the fixtures are absent.
std::vector<std::string> FixtureTables() {
  std::vector<std::string> files;
  std::string dir = hv::test::FixturesDir();
  if (dir.empty() || !std::filesystem::is_directory(dir + "/cds")) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/cds")) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".expected.json") || name.ends_with(".md")) continue;
    if (std::filesystem::exists(entry.path().string() + ".expected.json")) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string la, lb;
  for (int line = 1;; ++line) {
    bool more_a = static_cast<bool>(std::getline(a, la)), more_b = static_cast<bool>(std::getline(b, lb));
    // getline drops the line end, so texts that differ only there arrive here.
    if (!more_a && !more_b) return "no line differs (line ends or the last line end differ)";
    if (!more_a || !more_b || la != lb)
      return "line " + std::to_string(line) + ":\n  got:  " + (more_a ? la : "(end)") + "\n  want: " + (more_b ? lb : "(end)");
  }
}

TEST(CdsFixtures, EveryTableDumpsAsExpected) {
  HV_REQUIRE_FIXTURES();
  std::vector<std::string> files = FixtureTables();
  // Without this, a fixtures directory with no tables would pass with nothing compared.
  ASSERT_FALSE(files.empty()) << "no cds fixtures in " << hv::test::FixturesDir() << "/cds";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    cli::DumpOptions options;
    options.file = file;
    std::ostringstream out, err;
    ASSERT_EQ(cli::DumpTable(options, out, err), 0) << err.str();
    std::string want = hv::test::ReadFileBytes(file + ".expected.json");
    // Compared as a bool so that a failure prints the first differing line and not two whole
    // dumps.
    EXPECT_TRUE(out.str() == want) << "dump differs from " << file << ".expected.json at "
                                   << FirstDifference(out.str(), want);
  }
}

// The one field or record per line layout of the fixtures, byte for byte, on a small one.
TEST(CdsFixtures, DumpKeepsTheFixturesLayout) {
  HV_REQUIRE_FIXTURES();
  std::string file = hv::test::FixturesDir() + "/cds/nextcust.cds";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  cli::DumpOptions options;
  options.file = file;
  std::ostringstream out, err;
  ASSERT_EQ(cli::DumpTable(options, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), hv::test::ReadFileBytes(file + ".expected.json"));
}

TEST(CdsDump, CodePageOptionDecodesEightBitStrings) {
  HV_REQUIRE_FIXTURES();
  std::string file = hv::test::FixturesDir() + "/cds/clientes-cp1252.cds";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  cli::DumpOptions options;
  options.file = file;
  std::ostringstream latin, cyrillic, err;
  ASSERT_EQ(cli::DumpTable(options, latin, err), 0) << err.str();
  // The first dump ran with the default code page, which must read this file as 1252; only this
  // option changes for the second.
  options.code_page = 1251;
  ASSERT_EQ(cli::DumpTable(options, cyrillic, err), 0) << err.str();
  // The literals are split because a hex escape takes in all hex digits that follow, and the "a"
  // of "aranduba" is one.
  EXPECT_NE(latin.str().find("Ma\xC3\xA7" "aranduba"), std::string::npos);     // E7 in 1252: c cedilla
  EXPECT_NE(cyrillic.str().find("Ma\xD0\xB7" "aranduba"), std::string::npos);  // E7 in 1251: ze
}

// Needs no fixtures: the scratch directory exists but the file in it was not made. The message
// goes to the error stream alone, and the output stays empty.
TEST(CdsDump, ReportsAFileThatCannotBeRead) {
  hv::test::ScratchDir dir;
  cli::DumpOptions options;
  options.file = dir.File("missing.cds");
  std::ostringstream out, err;
  EXPECT_EQ(cli::DumpTable(options, out, err), 1);
  EXPECT_EQ(err.str(), "hvconvert: error: Cannot open file " + options.file + "\n");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace hv::cds
