// `hvconvert restore` over real files (on Windows those of the system's replacement,
// ReplaceFileW and its backup): the user's own outputs come back, a changed one is
// refused until forced, and the history names only files of the directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

using nlohmann::json;

// Keys each entry's bare name to its bytes, so comparing two of these maps shows created, removed
// and altered files in one go. The history and the backups are entries like the others.
std::map<std::string, std::string> Files(const test::ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    files[entry.path().filename().string()] = test::ReadFileBytes(entry.path().string());
  return files;
}

TEST(CommandLineRestore, UndoesRunsBackToTheUsersOwnFilesAndRefusesChangedOnes) {
  test::ScratchDir dir;
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  // These bytes must differ from what the run makes of the samples: an output that already holds
  // the run's bytes is left alone, and there would be no backup to restore.
  const std::string own = "<?xml version=\"1.0\"?>\r\n<FavoriteFiles>the user's own</FavoriteFiles>\r\n";
  test::WriteFileBytes(dir.File("FavoriteFiles.xml"), own);
  const auto start = Files(dir);

  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "favorites,proofreader", dir.Path()}).status, 0);
  const auto after_run = Files(dir);
  EXPECT_EQ(after_run.at("FavoriteFiles.xml.~1~.bak"), own);
  // The history names files of the directory, never paths.
  json history = json::parse(after_run.at("hvconvert-history.json"));
  ASSERT_EQ(history["runs"].size(), 1u);
  json outputs = history["runs"][0]["outputs"];
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0]["file"], "FavoriteFiles.xml");
  EXPECT_EQ(outputs[0]["replaced"], "FavoriteFiles.xml.~1~.bak");
  EXPECT_EQ(outputs[1]["file"], "CodeProofreader.xml");
  EXPECT_EQ(outputs[1]["replaced"], nullptr);
  EXPECT_EQ(outputs[0]["sha256"].get<std::string>().size(), 64u);

  // The history is part of the comparison, so a run that writes nothing must not add an entry to
  // it either.
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "favorites,proofreader", dir.Path()}).status, 0);
  EXPECT_EQ(Files(dir), after_run) << "a rerun changed the directory";

  test::ProcessResult dry = test::RunProcess(HVCONVERT_EXE, {"restore", "--dry-run", dir.Path()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("would restore " + dir.File("FavoriteFiles.xml") + " from " +
                         dir.File("FavoriteFiles.xml.~1~.bak")),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(Files(dir), after_run);

  // Version 1.2 has used the favorites since: refused, naming the file, until forced.
  const std::string changed = "<?xml version=\"1.0\"?>\r\n<FavoriteFiles>added in 1.2</FavoriteFiles>\r\n";
  test::WriteFileBytes(dir.File("FavoriteFiles.xml"), changed);
  // Taken after the edit, so the later comparison also shows that CodeProofreader.xml, which was
  // not touched, is not undone by itself: one changed file holds up the whole restore.
  const auto before_refusal = Files(dir);
  test::ProcessResult refused = test::RunProcess(HVCONVERT_EXE, {"restore", dir.Path()});
  EXPECT_EQ(refused.status, 1);
  // rfind with position 0 can match only at the start, so the message must begin with these words
  // while the rest of it is left open.
  EXPECT_EQ(refused.err.rfind("hvconvert: " + dir.File("FavoriteFiles.xml") + " has changed since the run", 0), 0u)
      << refused.err;
  EXPECT_EQ(Files(dir), before_refusal);

  test::ProcessResult forced = test::RunProcess(HVCONVERT_EXE, {"restore", "--force", "--json", dir.Path()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  json report = json::parse(forced.out);
  EXPECT_EQ(report["outcome"], "restored");
  // A forced restore keeps the changed file instead of overwriting it. The run gave ~1~ to the
  // user's own file, so the changed one becomes ~2~; CodeProofreader.xml had no backup and starts
  // at ~1~.
  EXPECT_EQ(report["outputs"][0]["kept_as"], dir.File("FavoriteFiles.xml.~2~.bak"));
  EXPECT_EQ(report["outputs"][1]["kept_as"], dir.File("CodeProofreader.xml.~1~.bak"));
  auto now = Files(dir);
  EXPECT_EQ(now.at("FavoriteFiles.xml"), own);
  EXPECT_EQ(now.count("CodeProofreader.xml"), 0u);  // the run created it: moved aside
  EXPECT_EQ(now.at("FavoriteFiles.xml.~2~.bak"), changed);
  EXPECT_EQ(now.at("CodeProofreader.xml.~1~.bak"), after_run.at("CodeProofreader.xml"));
  // Only the names from the start are compared, because the directory now holds more than it did
  // then, such as the two kept files.
  for (const auto& [name, bytes] : start) EXPECT_EQ(now.at(name), bytes) << name;

  test::ProcessResult nothing = test::RunProcess(HVCONVERT_EXE, {"restore", dir.Path()});
  EXPECT_EQ(nothing.status, 0) << nothing.err;
  EXPECT_EQ(nothing.out.rfind("Nothing to undo in ", 0), 0u) << nothing.out;
  EXPECT_EQ(Files(dir), now);

  // Status 2 marks wrong usage, here no directory, an unknown option and a directory that does not
  // exist; the refusal above gave 1.
  EXPECT_EQ(test::RunProcess(HVCONVERT_EXE, {"restore"}).status, 2);
  EXPECT_EQ(test::RunProcess(HVCONVERT_EXE, {"restore", "--bogus", dir.Path()}).status, 2);
  EXPECT_EQ(test::RunProcess(HVCONVERT_EXE, {"restore", dir.File("missing")}).status, 2);
}

}  // namespace
}  // namespace hv
