// A run stopped at its safe points, spread over all of it: before and inside each
// conversion and just before the snippet library is put in place. Each time no new file
// is left, every output is its old bytes or those of a clean run, and the run's line
// names as written exactly the outputs that are new.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "convert/run.h"
#include "platform/replacement_file.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

const char* const kOutputs[] = {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"};
const char* const kKeys[] = {"favorites", "proofreader", "codelib"};

// Asked once at each safe point; says stop from the `stop_at`-th question on.
class StopAt : public StopRequest {
 public:
  explicit StopAt(int stop_at) : stop_at_(stop_at) {}
  bool Requested() const override { return ++asked > stop_at_; }
  mutable int asked = 0;

 private:
  int stop_at_;
};

RunResult RunAll(const std::string& dir, const StopRequest& stop) {
  test::RecordingBoxes boxes;
  test::RecordingCursor cursor;
  ProgramState state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, state};
  services.control.stop = &stop;
  return RunTickedConversions(dir, StandardConversions(), {true, true, true}, services, cursor);
}

// What the line names as written: "interrupted: favorites written; ..." gives
// "favorites".
std::string WrittenPart(const std::string& line) {
  std::size_t end = line.find(" written");
  return end == std::string::npos ? "" : line.substr(0, end);
}

std::map<std::string, std::string> Outputs(const std::string& dir) {
  std::map<std::string, std::string> bytes;
  for (const char* name : kOutputs) bytes[name] = test::ReadFileBytes(dir + kPathSeparator + name);
  return bytes;
}

TEST(InterruptedRun, EveryStopLeavesWholeOutputsAndSaysWhichAreNew) {
  test::ScratchDir work;
  const std::string before = work.File("before");
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", before);
  ASSERT_EQ(RunAll(before, StopAt(1 << 30)).outcome, RunOutcome::kCompleted);
  // Old outputs to replace, and a library to extend by enough snippets for several
  // safe points inside its loop.
  test::WriteFileBytes(before + kPathSeparator + "FavoriteFiles.xml", "old favorites");
  test::WriteFileBytes(before + kPathSeparator + "CodeProofreader.xml", "old proofreader");
  test::WriteFileBytes(before + kPathSeparator + "CodeDB.cds", test::SnippetTable(1500, "New"));
  const std::map<std::string, std::string> old_bytes = Outputs(before);

  const std::string clean = work.File("clean");
  std::filesystem::copy(before, clean);
  StopAt never(1 << 30);
  ASSERT_EQ(RunAll(clean, never).outcome, RunOutcome::kCompleted);
  const std::map<std::string, std::string> new_bytes = Outputs(clean);
  const int points = never.asked;  // the run's last question comes after everything is in place
  ASSERT_GE(points, 10);

  for (int stop_at = 0; stop_at < points; ++stop_at) {
    SCOPED_TRACE("stopped at safe point " + std::to_string(stop_at) + " of " + std::to_string(points));
    const std::string dir = work.File("stop" + std::to_string(stop_at));
    std::filesystem::copy(before, dir);
    RunResult r = RunAll(dir, StopAt(stop_at));
    EXPECT_EQ(r.outcome, RunOutcome::kInterrupted);
    const std::string line = r.InterruptedLine();
    const std::map<std::string, std::string> now = Outputs(dir);
    for (int i = 0; i < 3; ++i) {
      const std::string& bytes = now.at(kOutputs[i]);
      bool is_new = bytes == new_bytes.at(kOutputs[i]);
      EXPECT_TRUE(is_new || bytes == old_bytes.at(kOutputs[i])) << kOutputs[i] << " is neither old nor new";
      EXPECT_EQ(WrittenPart(line).find(kKeys[i]) != std::string::npos, is_new) << line;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
    // The next run finishes the job.
    ASSERT_EQ(RunAll(dir, StopAt(1 << 30)).outcome, RunOutcome::kCompleted);
    EXPECT_EQ(Outputs(dir), new_bytes);
    std::filesystem::remove_all(dir);
  }
}

TEST(InterruptedRun, TheLineNamesTheTickedConversionsInTheirOrder) {
  RunResult r;
  r.outcome = RunOutcome::kInterrupted;
  for (const char* key : kKeys) {
    ConversionReport conversion;
    conversion.key = key;
    conversion.ticked = true;
    r.conversions.push_back(conversion);
  }
  r.conversions[0].status = ConversionStatus::kWritten;
  r.conversions[1].status = ConversionStatus::kInterrupted;
  EXPECT_EQ(r.InterruptedLine(), "interrupted: favorites written; proofreader and codelib not converted");
  r.conversions[1].ticked = false;
  EXPECT_EQ(r.InterruptedLine(), "interrupted: favorites written; codelib not converted");
  r.conversions[0].status = ConversionStatus::kInterrupted;
  EXPECT_EQ(r.InterruptedLine(), "interrupted: favorites and codelib not converted");
  for (ConversionReport& c : r.conversions) c.status = ConversionStatus::kWritten, c.ticked = true;
  EXPECT_EQ(r.InterruptedLine(), "interrupted: favorites, proofreader and codelib written");
}

}  // namespace
}  // namespace hv
