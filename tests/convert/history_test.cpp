// Runs and restores over a data directory in memory: no run or restore loses a version
// of an output, a rerun changes nothing, and restoring walks back run by run to the
// directory the user started with; a restore killed anywhere leaves each output old or
// new, and the next one finishes it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>
#include <string>

#include "convert/conversion.h"
#include "convert/history.h"
#include "convert/restore.h"
#include "convert/run.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "support/memory_file_system.h"
#include "support/recording_boxes.h"
#include "support/samples.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

using test::MemoryFileSystem;
using Files = std::map<std::string, std::string>;

const std::string kDir = "/data";
const std::string kFolder = kDir + kPathSeparator;
const char* const kOutputs[] = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"};

std::string InData(const std::string& name) { return kFolder + name; }

// The outputs' bytes, by name ("" for a missing one).
Files Outputs(MemoryFileSystem& fs) {
  Files outputs;
  for (const char* name : kOutputs) outputs[name] = fs.Has(InData(name)) ? fs.Bytes(InData(name)) : "";
  return outputs;
}

class History : public ::testing::Test {
 protected:
  RunResult Run(MemoryFileSystem& fs, std::vector<bool> ticked = {true, true, true}) {
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{fs, boxes_, state};
    return RunTickedConversions(kDir, StandardConversions(), ticked, services, cursor_);
  }
  // The samples, and, for `own`, the user's own outputs of 1.2 and a backup of an
  // earlier version of the converter.
  std::unique_ptr<MemoryFileSystem> Start(bool own) {
    auto fs = std::make_unique<MemoryFileSystem>();
    fs->AddDirectory(kDir);
    if (own) {
      fs->AddFile(InData("CodeDB.cds"), test::SnippetTable(8, "Own"));
      EXPECT_EQ(Run(*fs, {false, false, true}).outcome, RunOutcome::kCompleted);
      std::string library = fs->Bytes(InData("CodeLibrarian.fs"));
      fs = std::make_unique<MemoryFileSystem>();
      fs->AddFile(InData("CodeLibrarian.fs"), library);
      fs->AddFile(InData("FavoriteFiles.xml"), "<FavoriteFiles>the user's own</FavoriteFiles>");
      fs->AddFile(InData("FavoriteFiles.xml.bak"), "kept by an earlier version");
      fs->AddFile(InData("CodeProofreader.xml"), "<CodeProofreader>the user's own</CodeProofreader>");
    }
    for (const auto& [name, bytes] : test::SampleFiles()) fs->AddFile(InData(name), bytes);
    return fs;
  }
  // Every version of every output seen so far is still the content of a file.
  void Remember(MemoryFileSystem& fs) {
    for (const auto& [name, bytes] : Outputs(fs))
      if (!bytes.empty()) versions_.insert(bytes);
  }
  void ExpectEveryVersionKept(MemoryFileSystem& fs, const std::string& what) {
    std::set<std::string> present;
    for (const auto& [name, bytes] : fs.Files()) present.insert(bytes);
    for (const std::string& v : versions_) EXPECT_TRUE(present.count(v) != 0) << what << ": a version is lost";
    EXPECT_EQ(fs.Bytes(InData("FavoriteFiles.xml.bak")), own_ ? "kept by an earlier version" : "") << what;
  }

  test::RecordingBoxes boxes_;
  test::RecordingCursor cursor_;
  std::set<std::string> versions_;
  bool own_ = false;
};

TEST_F(History, RunsAndRestoresKeepEveryVersionAndWalkBackToTheStart) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "the user's own outputs" : "a fresh directory");
    own_ = own;
    versions_.clear();
    auto fs = Start(own);
    const Files start = Outputs(*fs);
    Remember(*fs);

    // The scenario, a step at a time: what is done, and what the outputs are after it.
    ASSERT_EQ(Run(*fs).outcome, RunOutcome::kCompleted);
    const Files first = Outputs(*fs);
    Remember(*fs);
    ExpectEveryVersionKept(*fs, "first run");
    for (const char* name : kOutputs) EXPECT_NE(first.at(name), start.at(name)) << name;

    const Files before_rerun = fs->Files();
    RunResult rerun = Run(*fs);
    ASSERT_EQ(rerun.outcome, RunOutcome::kCompleted);
    EXPECT_EQ(fs->Files(), before_rerun) << "a rerun changed the directory";
    for (const ConversionReport& r : rerun.conversions) EXPECT_FALSE(r.changed) << r.key;
    EXPECT_EQ(rerun.recorded_in, "");

    fs->AddFile(InData("CodeDB.cds"), test::SnippetTable(20, "New"));
    ASSERT_EQ(Run(*fs).outcome, RunOutcome::kCompleted);
    const Files third = Outputs(*fs);
    Remember(*fs);
    ExpectEveryVersionKept(*fs, "third run");
    EXPECT_NE(third.at("CodeLibrarian.fs"), first.at("CodeLibrarian.fs"));
    EXPECT_EQ(ReadHistory(*fs, kFolder).runs.size(), 2u);

    // A dry run of the restore says what it would do and changes nothing.
    const Files before_dry = fs->Files();
    RestoreResult dry = RestoreLastRun(*fs, kDir, {.dry_run = true});
    EXPECT_EQ(dry.outcome, RestoreOutcome::kRestored);
    ASSERT_EQ(dry.outputs.size(), 1u);  // the third run changed the library alone
    EXPECT_EQ(dry.outputs[0].put_back, InData(own ? "CodeLibrarian.fs.~2~.bak" : "CodeLibrarian.fs.~1~.bak"));
    EXPECT_EQ(fs->Files(), before_dry);

    for (const Files* expected : {&first, &start}) {
      RestoreResult r = RestoreLastRun(*fs, kDir, {});
      EXPECT_EQ(r.outcome, RestoreOutcome::kRestored);
      EXPECT_EQ(Outputs(*fs), *expected);
      ExpectEveryVersionKept(*fs, expected == &first ? "first restore" : "second restore");
    }
    const Files at_start = fs->Files();
    EXPECT_EQ(RestoreLastRun(*fs, kDir, {}).outcome, RestoreOutcome::kNothingToUndo);
    EXPECT_EQ(fs->Files(), at_start);

    // Version 1.2 changes an output after a run: the restore refuses, naming it, until
    // it is forced; the changed version is kept too.
    ASSERT_EQ(Run(*fs).outcome, RunOutcome::kCompleted);
    fs->AddFile(InData("FavoriteFiles.xml"), "<FavoriteFiles>changed in 1.2</FavoriteFiles>");
    Remember(*fs);
    const Files changed = fs->Files();
    RestoreResult refused = RestoreLastRun(*fs, kDir, {});
    EXPECT_EQ(refused.outcome, RestoreOutcome::kRefused);
    for (const RestoredOutput& o : refused.outputs)
      EXPECT_EQ(o.changed_since, o.file == InData("FavoriteFiles.xml")) << o.file;
    EXPECT_EQ(fs->Files(), changed);
    EXPECT_EQ(RestoreLastRun(*fs, kDir, {.force = true}).outcome, RestoreOutcome::kRestored);
    EXPECT_EQ(Outputs(*fs), start);
    ExpectEveryVersionKept(*fs, "forced restore");
  }
}

TEST_F(History, AHistoryThatIsNoneStopsTheRunAndTheRestoreBeforeAnything) {
  for (const char* bytes : {"not JSON", R"({"format": 1, "runs": [{"when": "x", "version": "1",
      "outputs": [{"file": "../elsewhere", "replaced": null, "sha256": "00"}]}]})"}) {
    auto fs = Start(true);
    fs->AddFile(InData(kHistoryFileName), bytes);
    const Files before = fs->Files();
    RunResult r = Run(*fs);
    EXPECT_EQ(r.outcome, RunOutcome::kFailed);
    EXPECT_NE(r.error.find(FullPath(InData(kHistoryFileName))), std::string::npos) << r.error;
    EXPECT_THROW(RestoreLastRun(*fs, kDir, {}), Exception);
    EXPECT_EQ(fs->Files(), before);
  }
}

TEST_F(History, ARestoreIsRefusedWhileARunHoldsTheDirectory) {
  auto fs = Start(true);
  ASSERT_EQ(Run(*fs).outcome, RunOutcome::kCompleted);
  const Files before = fs->Files();
  std::unique_ptr<DirectoryLock> other = fs->LockDirectory(kFolder);
  ASSERT_NE(other, nullptr);
  try {
    RestoreLastRun(*fs, kDir, {});
    ADD_FAILURE() << "restored in a directory another run holds";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), Format(kDirectoryInUse, FullPath(kDir)));
  }
  EXPECT_EQ(fs->Files(), before);
}

TEST_F(History, ARestoreKilledAnywhereLeavesEachOutputOldOrNewAndTheNextOneFinishes) {
  for (bool own : {false, true}) {
    auto ran = Start(own);
    ASSERT_EQ(Run(*ran).outcome, RunOutcome::kCompleted);
    const Files before = ran->Files();
    const Files after_run = Outputs(*ran);
    // A clean restore, for its changes and its result.
    MemoryFileSystem clean;
    for (const auto& [name, bytes] : before) clean.AddFile(name, bytes);
    const int changes_before = clean.Changes();
    ASSERT_EQ(RestoreLastRun(clean, kDir, {}).outcome, RestoreOutcome::kRestored);
    const Files restored = Outputs(clean);
    const int changes = clean.Changes() - changes_before;
    ASSERT_GT(changes, 3);
    for (int n = 1; n <= changes; ++n) {
      MemoryFileSystem fs;
      for (const auto& [name, bytes] : before) fs.AddFile(name, bytes);
      fs.CrashAt(n);
      EXPECT_THROW(RestoreLastRun(fs, kDir, {}), test::SimulatedCrash) << n;
      std::unique_ptr<MemoryFileSystem> images[] = {fs.AfterProcessDeath(), fs.AfterPowerLoss()};
      for (std::unique_ptr<MemoryFileSystem>& image : images) {
        std::string what = std::string(own ? "own" : "fresh") + ", killed at change " + std::to_string(n) +
                           (image == images[0] ? "" : ", power lost");
        for (const auto& [name, bytes] : Outputs(*image))
          EXPECT_TRUE(bytes == after_run.at(name) || bytes == restored.at(name)) << what << ": " << name;
        std::set<std::string> present;
        for (const auto& [name, bytes] : image->Files()) present.insert(bytes);
        for (const auto& [name, bytes] : before)
          EXPECT_TRUE(present.count(bytes) != 0 || name == InData(kHistoryFileName)) << what << ": " << name;
        // Outputs restored already no longer match the run's record: the next restore
        // takes --force (unless the first got as far as its record), and ends where
        // the clean one did.
        EXPECT_NE(RestoreLastRun(*image, kDir, {.force = true}).outcome, RestoreOutcome::kRefused) << what;
        EXPECT_EQ(Outputs(*image), restored) << what;
        EXPECT_EQ(RestoreLastRun(*image, kDir, {}).outcome, RestoreOutcome::kNothingToUndo) << what;
      }
    }
  }
}

}  // namespace
}  // namespace hv
