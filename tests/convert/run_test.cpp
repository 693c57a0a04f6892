#include <gtest/gtest.h>

#include <filesystem>

#include "convert/directory.h"
#include "convert/run.h"
#include "core/errors.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"

namespace hv {
namespace {

TEST(NormalizeDirectory, AppendsOneSeparatorAndKeepsBlanks) {
  const std::string sep(1, kPathSeparator);
  // Text made up wholly of blanks and control characters counts as empty and gets no separator,
  // since a separator alone would name the root. Blanks around a real name stay: " /data " keeps
  // both of its own.
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {std::string("\t\r\n \x01", 5), ""},
      {"/data", "/data" + sep},
      {"/data" + sep, "/data" + sep},
      {" /data ", " /data " + sep},
      {"C:\\Data", "C:\\Data" + sep},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDirectory(c.in), c.out) << c.in;
  EXPECT_EQ(DataFilePath("/d" + sep, "x.cds"), "/d" + sep + "x.cds");
  // A directory without a trailing separator gets one, so both forms give the same path.
  EXPECT_EQ(DataFilePath("/d", "x.cds"), "/d" + sep + "x.cds");
}

// The last character decides. '/' is 2F, one above '.' at 2E, and gets a full stop; ')' is 29 and
// gets none. A text already ending in '.' does not sort after it and stays as it is, as does an
// empty text.
TEST(DefaultErrorText, AppendsFullStopAfterCharactersSortingAfterIt) {
  EXPECT_EQ(DefaultErrorText("Range check error"), "Range check error.");
  EXPECT_EQ(DefaultErrorText("Invalid version (2, expected 1000200)."), "Invalid version (2, expected 1000200).");
  EXPECT_EQ(DefaultErrorText("a)"), "a)");  // ')' sorts before '.'
  EXPECT_EQ(DefaultErrorText("x/"), "x/.");
  EXPECT_EQ(DefaultErrorText(""), "");
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() { test::WriteFileBytes(dir.File("Fave.fav"), ""); }  // one of the old files: runs go ahead
  // Builds three entries, k0 to k2, that convert nothing. The lambdas capture the fixture itself,
  // so the entries must not outlive the test.
  std::vector<ConversionEntry> Entries(bool second_fails) {
    std::vector<ConversionEntry> entries;
    for (int i = 0; i < 3; ++i) {
      entries.push_back({"k" + std::to_string(i), "entry", [this, i, second_fails](const std::string& dir, ConversionServices&) {
                           // Logged before the possible throw, so an entry that fails still counts
                           // as called.
                           calls.push_back(std::to_string(i) + ":" + dir);
                           // The cursor must already be busy when a conversion starts.
                           EXPECT_TRUE(cursor.busy);
                           if (i == 1 && second_fails) throw EFOpenError("Cannot open file " + dir + "Dictionary.cds");
                         }});
    }
    return entries;
  }
  test::ScratchDir dir;
  test::RecordingBoxes boxes;
  test::RecordingCursor cursor;
  ProgramState state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, state};
  std::vector<std::string> calls;
};

TEST_F(RunTest, CompletesTickedEntriesInOrderWithNormalisedDirectory) {
  RunResult r = RunTickedConversions(dir.Path(), Entries(false), {true, false, true}, services, cursor);
  EXPECT_EQ(r.outcome, RunOutcome::kCompleted);
  // Ticks match entries by position. Entry 1 is skipped, and the others receive the directory with
  // its separator although it was passed without one.
  EXPECT_EQ(calls, (std::vector<std::string>{"0:" + dir.WithSeparator(), "2:" + dir.WithSeparator()}));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, MessageKind::kPlain);
  EXPECT_EQ(boxes.shown[0].text, "Conversion process complete.");
  EXPECT_EQ(boxes.shown[0].more, "k0: done\r\nk1: not ticked\r\nk2: done");
  // One change to busy and one back for the whole run, not a pair for each entry.
  EXPECT_EQ(cursor.changes, (std::vector<bool>{true, false}));
}

TEST_F(RunTest, FailureStopsTheRunAndRestoresTheCursor) {
  RunResult r = RunTickedConversions(dir.Path(), Entries(true), {true, true, true}, services, cursor);
  EXPECT_EQ(r.outcome, RunOutcome::kFailed);
  EXPECT_EQ(r.error, "Cannot open file " + dir.File("Dictionary.cds"));
  // Entries 0 and 1 were called; the failure of 1 keeps 2 from starting.
  EXPECT_EQ(calls.size(), 2u);
  // The run shows no box for this failure; the caller gets the text in the result.
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_FALSE(cursor.busy);
}

TEST_F(RunTest, MissingDirectoryWarnsWithTheTextAsTyped) {
  std::string typed = dir.File("nope");
  RunResult r = RunTickedConversions(typed, Entries(false), {true, true, true}, services, cursor);
  EXPECT_EQ(r.outcome, RunOutcome::kDirectoryMissing);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, MessageKind::kWarning);
  // The typed text appears without the separator that normalising would add.
  EXPECT_EQ(boxes.shown[0].text, "Directory \"" + typed + "\" does not exist!");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(cursor.changes.empty());
}


// Nothing to convert is said once, before any conversion or cursor: a file given as the
// directory, and a directory holding none of the old files (an empty one, that of
// version 1.2).
TEST_F(RunTest, AFileOrADirectoryWithoutOldFilesIsOneWarningAndNoRun) {
  test::ScratchDir empty, newer;
  test::WriteFileBytes(newer.File("FavoriteFiles.xml"), "<FavoriteFiles/>");
  test::WriteFileBytes(newer.File("CodeLibrarian.fs"), "");
  const std::string file = dir.File("Fave.fav");
  const struct {
    std::string typed;
    RunOutcome outcome;
    std::string warning;
  } cases[] = {
      {file, RunOutcome::kNotADirectory, file + " is a file, not a directory"},
      {empty.Path(), RunOutcome::kNoDataFiles,
       empty.Path() + " holds none of the files of Halvorne 1.1: Fave.fav, Dictionary.cds, Replacement.cds, "
                      "CodeDB.cds; nothing converted"},
      {newer.Path(), RunOutcome::kNoDataFiles,
       newer.Path() + " holds none of the files of Halvorne 1.1: Fave.fav, Dictionary.cds, Replacement.cds, "
                      "CodeDB.cds; nothing converted"},
  };
  for (const auto& c : cases) {
    // The boxes are shared by all cases, so without this the count of one would fail from the
    // second case on. The calls and cursor changes are not cleared, so the checks after the loop
    // cover all three cases.
    boxes.shown.clear();
    RunResult r = RunTickedConversions(c.typed, Entries(false), {true, true, true}, services, cursor);
    EXPECT_EQ(r.outcome, c.outcome) << c.typed;
    ASSERT_EQ(boxes.shown.size(), 1u) << c.typed;
    EXPECT_EQ(boxes.shown[0].kind, MessageKind::kWarning);
    EXPECT_EQ(boxes.shown[0].text, c.warning);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(cursor.changes.empty());
  // An iterator equal to the end iterator means an empty directory: the refused run left no file
  // in it.
  EXPECT_EQ(std::filesystem::directory_iterator(empty.Path()), std::filesystem::directory_iterator());
}
}  // namespace
}  // namespace hv
