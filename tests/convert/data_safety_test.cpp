// Whatever fails and wherever the process dies, each output is afterwards byte for byte
// what it was before the run or what a clean run writes, and a failure names the file.
// Every operation a conversion makes is failed in turn, and the process is stopped
// dead at every change it makes, through the in-memory file system.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "convert/conversion.h"
#include "convert/history.h"
#include "convert/run.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "storage/storage_check.h"
#include "support/cds_writer.h"
#include "support/memory_file_system.h"
#include "support/recording_boxes.h"
#include "support/samples.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

using test::FaultError;
using test::FaultKind;
using test::MemoryFileSystem;

const std::string kDir = "/data";
const std::string kFolder = kDir + kPathSeparator;  // as the run hands the directory on

std::string InData(const std::string& name) { return kFolder + name; }
// The backup a run keeps of an output the directory had no numbered backup of yet.
std::string FirstBackup(const std::string& output) { return output + ".~1~.bak"; }

// Whether `bytes` is a sound storage file.
bool Sound(const std::string& bytes) {
  MemoryStream stream(bytes);
  return storage::CheckStorageStream(stream).empty();
}

struct Conversion {
  const char* key;
  int position;
  const char* output;
};
const Conversion kConversions[] = {
    {"favorites", 0, "FavoriteFiles.xml"},
    {"proofreader", 1, "CodeProofreader.xml"},
    {"codelib", 2, "CodeLibrarian.fs"},
};

class DataSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = test::SampleFiles();
    samples_["CodeDB.cds"] = test::SnippetTable(120, "");
    // What the user had: a library of other snippets, and older XML files.
    MemoryFileSystem first;
    AddInputs(first, test::SnippetTable(60, "Old"));
    RunResult r = Run(first, 2);
    ASSERT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
    previous_["CodeLibrarian.fs"] = first.Bytes(InData("CodeLibrarian.fs"));
    previous_["FavoriteFiles.xml"] = "<?xml version=\"1.0\"?>\r\n<FavoriteFiles />";
    previous_["CodeProofreader.xml"] = "<?xml version=\"1.0\"?>\r\n<CodeProofreader />";
    previous_["CodeProofreader.xml.bak"] = "an older backup";
  }

  void AddInputs(MemoryFileSystem& fs, const std::string& code_db) {
    fs.AddDirectory(kDir);
    for (const auto& [name, bytes] : samples_) fs.AddFile(InData(name), name == "CodeDB.cds" ? code_db : bytes);
  }
  // The data directory before the run: the inputs and every previous output.
  std::unique_ptr<MemoryFileSystem> Before() {
    auto fs = std::make_unique<MemoryFileSystem>();
    AddInputs(*fs, samples_["CodeDB.cds"]);
    for (const auto& [name, bytes] : previous_) fs->AddFile(InData(name), bytes);
    return fs;
  }
  RunResult Run(MemoryFileSystem& fs, int position) {
    std::vector<bool> ticked(3, false);
    ticked[static_cast<size_t>(position)] = true;
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{fs, boxes_, state};
    return RunTickedConversions(kDir, StandardConversions(), ticked, services, cursor_);
  }
  // The files a clean run leaves.
  std::map<std::string, std::string> CleanRun(int position) {
    auto fs = Before();
    RunResult r = Run(*fs, position);
    EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
    EXPECT_EQ(r.HandledFailures(), 0);
    return fs->Files();
  }

  // Every output is as it was or as the clean run wrote it, with its backup to match,
  // the library is sound, and nothing else changed but new files of our own naming.
  void ExpectOldOrNew(MemoryFileSystem& fs, const std::map<std::string, std::string>& clean,
                      const std::string& what) {
    std::map<std::string, std::string> before = Before()->Files();
    for (const Conversion& c : kConversions) {
      std::string output = InData(c.output);
      std::string now = fs.Bytes(output);
      bool old = now == before[output];
      bool fresh = now == clean.at(output);
      EXPECT_TRUE(old || fresh) << what << ": " << c.output << " is neither its old nor its new bytes";
      if (std::string(c.output) == "CodeLibrarian.fs") {
        EXPECT_TRUE(Sound(now)) << what;
      }
      // Beside an output left as it was, its backup is the one before or a copy of the
      // output itself (when the run died between the two steps of the rename).
      std::string backup = FirstBackup(output);
      if (old && !fresh) {
        if (before.count(backup) != 0) {
          EXPECT_TRUE(fs.Has(backup)) << what << ": " << backup << " is gone";
        }
        if (fs.Has(backup)) {
          EXPECT_TRUE(fs.Bytes(backup) == before[backup] || fs.Bytes(backup) == before[output]) << what << ": " << backup;
        }
      }
    }
    for (const auto& [name, bytes] : fs.Files()) {
      if (before.count(name) != 0 || clean.count(name) != 0) continue;
      std::string file_name = name.substr(kFolder.size());
      EXPECT_TRUE(IsReplacementName(file_name)) << what << ": unexpected file " << name;
    }
  }

  std::map<std::string, std::string> samples_;
  std::map<std::string, std::string> previous_;
  test::RecordingBoxes boxes_;
  test::RecordingCursor cursor_;
};

TEST_F(DataSafety, ACleanRunReplacesEachOutputAndKeepsTheOldOneAsBackup) {
  // The backup of an earlier version of the converter is the user's: left alone.
  EXPECT_EQ(CleanRun(1)[InData("CodeProofreader.xml.bak")], "an older backup");
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE(c.key);
    std::map<std::string, std::string> files = CleanRun(c.position);
    std::string output = InData(c.output);
    EXPECT_NE(files[output], previous_[c.output]);
    EXPECT_EQ(files[FirstBackup(output)], previous_[c.output]);
    for (const auto& [name, bytes] : files) EXPECT_FALSE(IsReplacementName(name.substr(kFolder.size()))) << name;
  }
  // The library holds the old snippets and the new ones.
  std::map<std::string, std::string> files = CleanRun(2);
  EXPECT_TRUE(Sound(files[InData("CodeLibrarian.fs")]));
  EXPECT_GT(files[InData("CodeLibrarian.fs")].size(), previous_["CodeLibrarian.fs"].size());
}

TEST_F(DataSafety, EveryFailedOperationLeavesTheOldOutputAndNamesTheFile) {
  // A dead run's leftover, so that the run lists the folder and deletes a file.
  const std::string leftover = InData("CodeProofreader.xml.hvconvert-x1y2z3.tmp");
  auto before = [&] {
    auto fs = Before();
    fs->AddFile(leftover, "half a file");
    return fs;
  };
  for (const Conversion& c : kConversions) {
    std::map<std::string, std::string> clean = CleanRun(c.position);
    std::map<FaultKind, int> counts;
    {
      auto fs = before();
      Run(*fs, c.position);
      for (FaultKind kind : test::kAllFaultKinds) counts[kind] = fs->Count(kind);
    }
    // Each kind happens in each conversion, so that none of the loops below is empty.
    for (FaultKind kind : test::kAllFaultKinds) EXPECT_GT(counts[kind], 0) << c.key << ": " << test::FaultKindName(kind);
    std::string output = InData(c.output);
    for (FaultKind kind : test::kAllFaultKinds) {
      for (int n = 1; n <= counts[kind]; ++n) {
        for (FaultError error : {FaultError::kNoSpace, FaultError::kIoError}) {
          std::string what = std::string(c.key) + ": " + test::FaultKindName(kind) + " " + std::to_string(n) +
                             " failing with " + test::FaultReason(error);
          auto fs = before();
          fs->FailAt(kind, n, error);
          boxes_.shown.clear();
          RunResult r = Run(*fs, c.position);
          ASSERT_FALSE(fs->LastFaultPath().empty()) << what << ": the fault was not injected";
          // A listing or a delete that fails, or a leftover that cannot be opened (as
          // one a live run holds cannot), leaves the leftover for the next run; the run
          // itself goes on as if nothing had happened.
          bool harmless = kind == FaultKind::kList || kind == FaultKind::kDelete ||
                          (kind == FaultKind::kOpen && fs->LastFaultPath() == leftover);
          if (harmless) {
            EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << what << ": " << r.error;
            EXPECT_EQ(r.HandledFailures(), 0) << what;
            EXPECT_EQ(fs->Bytes(output), clean[output]) << what;
            for (const auto& [name, bytes] : fs->Files())
              EXPECT_TRUE(name == leftover || !IsReplacementName(name.substr(kFolder.size()))) << what << ": " << name;
            continue;
          }
          // The favorites conversion shows its failure and the run goes on (the old output
          // it is compared with included), unless its input cannot be opened; the others
          // stop the run.
          std::string message = r.error;
          if (r.error.find(kHistoryFileName) != std::string::npos) {
            // The history comes last: the output is in place, and the run says the
            // record could not be kept.
            EXPECT_EQ(r.outcome, RunOutcome::kFailed) << what;
            if (message.find(Format(kCannotOpenFile, "")) == std::string::npos) {
              EXPECT_NE(message.find(test::FaultReason(error)), std::string::npos) << what << ": " << message;
            }
            EXPECT_EQ(fs->Bytes(output), clean[output]) << what;
            ExpectOldOrNew(*fs, clean, what);
            continue;
          }
          if (c.position == 0 && !(kind == FaultKind::kOpen && fs->LastFaultPath() == InData("Fave.fav"))) {
            EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << what;
            EXPECT_EQ(r.HandledFailures(), 1) << what;
            ASSERT_GE(boxes_.shown.size(), 1u) << what;
            message = boxes_.shown[0].text;
          } else {
            EXPECT_EQ(r.outcome, RunOutcome::kFailed) << what;
          }
          // The message names the file the system failed on and its reason ("Cannot open
          // file", which a table that cannot be read gives too, has none).
          std::string failed = fs->LastFaultPath();
          EXPECT_NE(message.find(failed.substr(failed.find_last_of("/\\") + 1)), std::string::npos)
              << what << ": " << message << " does not name " << failed;
          if (message.find(Format(kCannotOpenFile, "")) == std::string::npos) {
            EXPECT_NE(message.find(test::FaultReason(error)), std::string::npos) << what << ": " << message;
          }
          ExpectOldOrNew(*fs, clean, what);
          // Only a failure after the new file took its place leaves the new bytes.
          bool after_rename = message.find("Cannot flush the folder of") != std::string::npos;
          EXPECT_EQ(fs->Bytes(output), after_rename ? clean[output] : Before()->Bytes(output)) << what;
          // The run cleans up after itself.
          for (const auto& [name, bytes] : fs->Files())
            EXPECT_FALSE(IsReplacementName(name.substr(kFolder.size()))) << what << ": " << name;
          if (error != FaultError::kIoError) continue;
          // The same, and the failed run's temporary file cannot be removed either: it
          // stays for the next run, which removes it and writes the clean result.
          auto twice = Before();
          // Without the leftover the clean-up opens nothing: the opens after it come one
          // earlier.
          twice->FailAt(kind, kind == FaultKind::kOpen ? n - 1 : n, error);
          twice->FailAt(FaultKind::kDelete, 1, error);
          Run(*twice, c.position);
          ExpectOldOrNew(*twice, clean, what + ", its temporary file not removed");
          EXPECT_EQ(twice->Bytes(output), after_rename ? clean[output] : Before()->Bytes(output)) << what;
          twice->ClearFaults();  // a failure after the rename left no file for the delete to fail on
          EXPECT_EQ(Run(*twice, c.position).outcome, RunOutcome::kCompleted) << what;
          EXPECT_TRUE(twice->Bytes(output) == clean[output]) << what << ": the next run";
          for (const auto& [name, bytes] : twice->Files())
            EXPECT_FALSE(IsReplacementName(name.substr(kFolder.size()))) << what << ": the next run left " << name;
        }
      }
    }
  }
}

TEST_F(DataSafety, AProcessKilledAtAnyChangeOrAPowerLossLeavesOldOrNewBytes) {
  for (const Conversion& c : kConversions) {
    std::map<std::string, std::string> clean = CleanRun(c.position);
    int changes;
    {
      auto fs = Before();
      Run(*fs, c.position);
      changes = fs->Changes();
    }
    ASSERT_GT(changes, 3) << c.key;
    // One more than the changes: the power fails right after a run that completed, and
    // what it wrote must be on the disk by then.
    for (int n = 1; n <= changes + 1; ++n) {
      auto fs = Before();
      fs->CrashAt(n);
      if (n <= changes)
        EXPECT_THROW(Run(*fs, c.position), test::SimulatedCrash) << c.key << " " << n;
      else
        EXPECT_EQ(Run(*fs, c.position).outcome, RunOutcome::kCompleted) << c.key;
      struct Image {
        const char* name;
        std::unique_ptr<MemoryFileSystem> fs;
      } images[] = {{"process killed", fs->AfterProcessDeath()}, {"power lost", fs->AfterPowerLoss()}};
      for (Image& image : images) {
        std::string what = std::string(c.key) + ", " + image.name + " at change " + std::to_string(n);
        ExpectOldOrNew(*image.fs, clean, what);
        std::string output = InData(c.output);
        if (n > changes) {
          EXPECT_EQ(image.fs->Bytes(output), clean[output]) << what;
        }
        // The next run removes what the dead one left and writes the clean result.
        RunResult r = Run(*image.fs, c.position);
        EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << what << ": " << r.error;
        EXPECT_EQ(image.fs->Bytes(output), clean[output]) << what;
        for (const auto& [name, bytes] : image.fs->Files())
          EXPECT_FALSE(IsReplacementName(name.substr(kFolder.size()))) << what << ": " << name;
      }
    }
  }
}

TEST_F(DataSafety, ARunThatChangesNothingLeavesTheLibraryAndMakesNoBackup) {
  auto fs = Before();
  ASSERT_EQ(Run(*fs, 2).outcome, RunOutcome::kCompleted);
  std::string library = fs->Bytes(InData("CodeLibrarian.fs"));
  std::string backup = fs->Bytes(FirstBackup(InData("CodeLibrarian.fs")));
  int changes = fs->Changes();
  ASSERT_EQ(Run(*fs, 2).outcome, RunOutcome::kCompleted);
  EXPECT_EQ(fs->Bytes(InData("CodeLibrarian.fs")), library);
  EXPECT_EQ(fs->Bytes(FirstBackup(InData("CodeLibrarian.fs"))), backup);
  EXPECT_EQ(fs->Changes(), changes);  // not a byte written, not a file made
}

TEST_F(DataSafety, AFailureThatIsNoWriteFailureKeepsTheSnippetsWrittenSoFar) {
  // A bad Parent in the middle of the table: the run fails, and the library holds the
  // snippets before it, soundly, in place of the old one.
  using test::CdsField;
  using test::CdsValue;
  test::CdsTableSpec table;
  table.fields = {{"Key", CdsField::kInteger}, {"Parent", CdsField::kString, 10}, {"Type", CdsField::kString, 2},
                  {"Topic", CdsField::kString, 100}, {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  table.rows = {{CdsValue::Int(1), CdsValue::Str("0"), CdsValue::Str("C"), CdsValue::Str("First"), CdsValue::Str("SQL"),
                 CdsValue::Str("first")},
                {CdsValue::Int(2), CdsValue::Str("bad"), CdsValue::Str("C"), CdsValue::Str("Second"),
                 CdsValue::Str("SQL"), CdsValue::Str("second")}};
  auto fs = Before();
  fs->AddFile(InData("CodeDB.cds"), test::WriteBinaryDatapacket(table));
  RunResult r = Run(*fs, 2);
  EXPECT_EQ(r.outcome, RunOutcome::kFailed);
  EXPECT_EQ(r.error, "'bad' is not a valid integer value");
  std::string library = fs->Bytes(InData("CodeLibrarian.fs"));
  EXPECT_TRUE(Sound(library));
  EXPECT_NE(library, previous_["CodeLibrarian.fs"]);
  EXPECT_EQ(fs->Bytes(FirstBackup(InData("CodeLibrarian.fs"))), previous_["CodeLibrarian.fs"]);
  // What the failed run put in place is in the history, to be undone.
  History history = ReadHistory(*fs, kFolder);
  ASSERT_EQ(history.runs.size(), 1u);
  ASSERT_EQ(history.runs[0].outputs.size(), 1u);
  EXPECT_EQ(history.runs[0].outputs[0].replaced, "CodeLibrarian.fs.~1~.bak");
}

TEST_F(DataSafety, ANewLibraryThatFailsLeavesNoFileAtAll) {
  previous_.erase("CodeLibrarian.fs");
  auto count = [&] {
    auto fs = Before();
    Run(*fs, 2);
    return fs->Count(FaultKind::kWrite);
  }();
  for (int n = 1; n < count; ++n) {  // the last write is the history's
    auto fs = Before();
    fs->FailAt(FaultKind::kWrite, n, FaultError::kNoSpace);
    EXPECT_EQ(Run(*fs, 2).outcome, RunOutcome::kFailed) << n;
    EXPECT_FALSE(fs->Has(InData("CodeLibrarian.fs"))) << n;
    EXPECT_FALSE(fs->Has(FirstBackup(InData("CodeLibrarian.fs")))) << n;
    EXPECT_FALSE(fs->Has(InData(kHistoryFileName))) << n;
  }
}

TEST_F(DataSafety, AReadOnlyOutputIsRefusedBeforeAnythingIsWritten) {
  auto fs = Before();
  fs->MakeReadOnly(InData("CodeProofreader.xml"));
  int changes = fs->Changes();
  RunResult r = Run(*fs, 1);
  EXPECT_EQ(r.outcome, RunOutcome::kFailed);
  EXPECT_EQ(r.error, "Cannot create file " + InData("CodeProofreader.xml") + ": Permission denied");
  EXPECT_EQ(fs->Changes(), changes);
}

TEST_F(DataSafety, ASecondRunInTheSameDirectoryIsRefused) {
  auto fs = Before();
  std::unique_ptr<DirectoryLock> other = fs->LockDirectory(kFolder);
  ASSERT_NE(other, nullptr);
  RunResult r = Run(*fs, 1);
  EXPECT_EQ(r.outcome, RunOutcome::kFailed);
  EXPECT_EQ(r.error, Format(kDirectoryInUse, FullPath(kDir)));
  EXPECT_EQ(fs->Files(), Before()->Files());
  other.reset();
  EXPECT_EQ(Run(*fs, 1).outcome, RunOutcome::kCompleted);
}

TEST_F(DataSafety, LeftoversOfAnInterruptedRunAreRemovedAndNothingElse) {
  auto fs = Before();
  fs->AddFile(InData("CodeLibrarian.fs.hvconvert-abc123.tmp"), "half a library");
  fs->AddFile(InData("FavoriteFiles.xml.bak.hvconvert-zz9zz9.tmp"), "half a backup");
  fs->AddFile(InData("notes.hvconvert-abc.tmp"), "not ours: too short a mark");
  fs->AddFile(InData("mine.tmp"), "the user's");
  fs->AddFile(InData("FavoriteFiles.xml.~4~.bak"), "a backup");
  ASSERT_EQ(Run(*fs, 1).outcome, RunOutcome::kCompleted);
  EXPECT_TRUE(fs->Has(InData("FavoriteFiles.xml.~4~.bak")));
  EXPECT_TRUE(fs->Has(InData(kHistoryFileName)));
  ASSERT_EQ(Run(*fs, 1).outcome, RunOutcome::kCompleted);
  EXPECT_TRUE(fs->Has(InData(kHistoryFileName)));
  EXPECT_FALSE(fs->Has(InData("CodeLibrarian.fs.hvconvert-abc123.tmp")));
  EXPECT_FALSE(fs->Has(InData("FavoriteFiles.xml.bak.hvconvert-zz9zz9.tmp")));
  EXPECT_TRUE(fs->Has(InData("notes.hvconvert-abc.tmp")));
  EXPECT_TRUE(fs->Has(InData("mine.tmp")));
}

}  // namespace
}  // namespace hv
