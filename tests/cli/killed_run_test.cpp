// A real hvconvert ended without warning while it works: stopped dead at every step
// that changes the disk in turn (a test build of it, on each system), and on POSIX
// killed at random moments while it extends a large snippet library. Each time every
// output must afterwards be its old bytes or the clean run's, the library sound, and
// the next run must finish the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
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
constexpr int kStoppedStatus = 86;  // the test build's status when it stopped at the step
const char* const kOutputs[] = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"};

// Sets an environment variable for the programs the test starts; "" removes it.
void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

std::string In(const std::string& dir, const std::string& name) { return dir + kPathSeparator + name; }

// A backup the converter makes of an output: "NAME.bak" or "NAME.~N~.bak".
bool IsBackupOf(const std::string& file, const std::string& output) {
  if (file == output + ".bak") return true;
  return file.rfind(output + ".~", 0) == 0 && file.size() > output.size() + 6 &&
         file.substr(file.size() - 5) == "~.bak";
}

TEST(StoppedRun, AtEveryFileStepEachOutputIsItsOldOrItsNewBytes) {
  test::ScratchDir work;
  const std::string original = work.File("original");
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", original);
  // The user's outputs of an earlier version of the data, and more snippets to add.
  test::WriteFileBytes(In(original, "CodeDB.cds"), test::SnippetTable(30, "Old"));
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", original}).status, 0);
  test::WriteFileBytes(In(original, "CodeDB.cds"), test::SnippetTable(60, "New"));
  test::WriteFileBytes(In(original, "FavoriteFiles.xml"), "old favorites");
  test::WriteFileBytes(In(original, "CodeProofreader.xml"), "old proofreader");
  std::map<std::string, std::string> old_bytes, new_bytes;
  for (const char* name : kOutputs) old_bytes[name] = test::ReadFileBytes(In(original, name));
  const std::string clean = work.File("clean");
  std::filesystem::copy(original, clean);
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {clean}).status, 0);
  for (const char* name : kOutputs) new_bytes[name] = test::ReadFileBytes(In(clean, name));

  // Where the stops landed: before anything was put in place (a new file left beside
  // the old one), between two outputs, after the last.
  int all_old_with_leftover = 0, some_old_some_new = 0, all_new = 0;
  bool finished = false;
  int step = 1;
  for (; step < 5000 && !finished; ++step) {
    const std::string what = "stopped at step " + std::to_string(step);
    const std::string dir = work.File("step" + std::to_string(step));
    std::filesystem::copy(original, dir);
    SetEnvironment("HV_STOP_AT_FILE_STEP", std::to_string(step));
    test::ProcessResult r = test::RunProcess(HVCONVERT_STOPPING_EXE, {dir});
    SetEnvironment("HV_STOP_AT_FILE_STEP", "");
    if (r.status == 0) {
      finished = true;  // the run has fewer steps than that
    } else {
      ASSERT_EQ(r.status, kStoppedStatus) << what << ": " << r.err;
    }
    int olds = 0, news = 0;
    for (const char* name : kOutputs) {
      std::string bytes = test::ReadFileBytes(In(dir, name));
      EXPECT_TRUE(bytes == old_bytes[name] || bytes == new_bytes[name]) << what << ": " << name << " is neither";
      olds += bytes == old_bytes[name];
      news += bytes == new_bytes[name];
    }
    EXPECT_EQ(storage::CheckStorageFile(In(dir, "CodeLibrarian.fs"), RealFileSystem()), std::vector<std::string>{})
        << what;
    bool leftover = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (IsReplacementName(name)) {
        leftover = true;
        continue;
      }
      bool known = name == "Fave.fav" || name == "Dictionary.cds" || name == "Replacement.cds" ||
                   name == "CodeDB.cds" || name == "hvconvert.lock" || name == "hvconvert-history.json" ||
                   old_bytes.count(name) != 0;
      for (const char* output : kOutputs)
        if (IsBackupOf(name, output)) {
          known = true;
          EXPECT_EQ(test::ReadFileBytes(entry.path().string()), old_bytes[output]) << what << ": " << name;
        }
      EXPECT_TRUE(known) << what << ": " << name;
    }
    if (finished) {
      EXPECT_EQ(news, 3) << what;
      EXPECT_FALSE(leftover) << what;
      break;
    }
    all_old_with_leftover += news == 0 && leftover;
    some_old_some_new += news > 0 && olds > 0;
    all_new += news == 3;
    // The next run removes what the stopped one left and finishes.
    ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {dir}).status, 0) << what;
    for (const char* name : kOutputs) EXPECT_EQ(test::ReadFileBytes(In(dir, name)), new_bytes[name]) << what;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << what << ": " << entry.path().filename().string();
    std::filesystem::remove_all(dir);
  }
  EXPECT_TRUE(finished);
  std::cout << "  stopped at each of " << step - 1 << " steps: " << all_old_with_leftover
            << " before any output was replaced (a new file left), " << some_old_some_new << " between outputs, "
            << all_new << " after the last\n";
  EXPECT_GT(all_old_with_leftover, 0);
  EXPECT_GT(some_old_some_new, 0);
#ifndef _WIN32
  // After the last replacement the folder is flushed; Windows has no such step.
  EXPECT_GT(all_new, 0);
#endif
}

#ifndef _WIN32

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
      EXPECT_TRUE(name == "CodeDB.cds" || name == "CodeLibrarian.fs" || IsBackupName(name, "CodeLibrarian.fs") ||
                  name == "hvconvert-history.json" || name == "hvconvert.lock" || IsReplacementName(name))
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
#endif

}  // namespace
}  // namespace hv
