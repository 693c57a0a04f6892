// A real hvconvert killed at random moments while it extends a large snippet library:
// each time the library must afterwards be its old bytes or the clean run's, and sound,
// and the next run must finish the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/replacement_file.h"
#include "storage/storage_check.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

constexpr int kKills = 36;

TEST(KilledRun, TheLibraryIsAlwaysItsOldOrItsNewBytes) {
  test::ScratchDir work;
  std::string original = work.File("original");
  std::filesystem::create_directory(original);
  std::string library = std::string(1, kPathSeparator) + "CodeLibrarian.fs";
  // The user's library of 6,000 snippets, then a table of 12,000 more to add.
  test::WriteFileBytes(original + kPathSeparator + "CodeDB.cds", test::SnippetTable(6000, "Old"));
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", original}).status, 0);
  test::WriteFileBytes(original + kPathSeparator + "CodeDB.cds", test::SnippetTable(12000, "New"));
  const std::string old_bytes = test::ReadFileBytes(original + library);

  std::string clean = work.File("clean");
  std::filesystem::copy(original, clean);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", clean}).status, 0);
  auto clean_time = std::chrono::steady_clock::now() - start;
  const std::string new_bytes = test::ReadFileBytes(clean + library);
  ASSERT_NE(new_bytes, old_bytes);

  std::mt19937 random(20261225);
  // The kill comes at a random moment of a run's length; a run that ended before it
  // shows the machine is faster now, and the moments that follow come sooner.
  long long longest = std::chrono::duration_cast<std::chrono::microseconds>(clean_time).count();
  int killed = 0;
  for (int trial = 0; trial < kKills; ++trial) {
    std::string dir = work.File("trial" + std::to_string(trial));
    std::filesystem::copy(original, dir);
    {
      auto started = std::chrono::steady_clock::now();
      test::BackgroundProcess run(HVCONVERT_EXE, {"--only", "codelib", dir});
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long long>(0, longest)(random)));
      if (run.Kill()) {
        ++killed;
      } else {
        auto took = std::chrono::steady_clock::now() - started;
        longest = std::min<long long>(longest, std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 3 / 4);
      }
      run.Wait();
    }
    std::string bytes = test::ReadFileBytes(dir + library);
    EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes) << "trial " << trial << ": neither old nor new bytes";
    EXPECT_EQ(storage::CheckStorageFile(dir + library, RealFileSystem()), std::vector<std::string>{}) << "trial " << trial;
    // At most new files of the converter's own naming are left, and the next run
    // removes them and finishes.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      // The lock file of a killed run stays, held by nobody.
      EXPECT_TRUE(name == "CodeDB.cds" || name == "CodeLibrarian.fs" || name == "CodeLibrarian.fs.bak" || name == "hvconvert.lock" ||
                  IsReplacementName(name))
          << "trial " << trial << ": " << name;
    }
    ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", dir}).status, 0) << "trial " << trial;
    EXPECT_EQ(test::ReadFileBytes(dir + library), new_bytes) << "trial " << trial;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << "trial " << trial;
    std::filesystem::remove_all(dir);
  }
  // Kills must land inside the run for the test to mean anything.
  EXPECT_GE(killed, kKills / 3);
}

}  // namespace
}  // namespace hv
