/*
 * Runs the hvconvert program as a child process on scratch directories and checks its exit status,
 * the text on both output streams and the files it leaves behind. Several tests start from a copy
 * of the sample data, then spoil one thing, such as an input that is gone or an output that cannot
 * be written, and look at what the run still does. The conversions go in a fixed order, favorites,
 * proofreader, codelib, so a failure in one decides what the later ones report. The tests that
 * rely on permissions or a file size limit are built only outside Windows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/replacement_file.h"
#include "support/fav_writer.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

// Copying without options throws when a file of the same name is already there, so call this
// before writing into the directory. Files a test wants to replace or spoil are changed
// afterwards.
std::string CopyOfSamples(const test::ScratchDir& dir) {
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  return dir.Path();
}

TEST(CommandLineRun, ConvertsTheSamplesInTheFixedOrderAndSaysWhatItWrote) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--verbose", data});
  EXPECT_EQ(r.status, 0) << r.err;
  // The word counts in brackets add up to the total: 3 + 2 + 1 + 2 + 1 + 1 = 10.
  EXPECT_EQ(r.out, "favorites: wrote " + dir.File("FavoriteFiles.xml") +
                       " (5 folders, 6 files)\n"
                       "proofreader: wrote " + dir.File("CodeProofreader.xml") +
                       " (10 dictionary words: Pascal 3, C++ 2, CPreProcessor 1, SQL 2, Strings 1, Comments 1; 6 "
                       "replacement rules)\n"
                       "codelib: created " + dir.File("CodeLibrarian.fs") +
                       ": 5 snippets written, 0 skipped\n"
                       "To undo this run: hvconvert restore \"" + dir.Path() + "\"\n"
                       "Conversion process complete.\n");
  EXPECT_EQ(r.err, "");
  // Again: the outputs hold what the run makes already and are left alone.
  test::ProcessResult again = test::RunProcess(HVCONVERT_EXE, {"--verbose", "--only", "favorites,codelib", data});
  EXPECT_EQ(again.status, 0) << again.err;
  // Nothing was written this time, so the line on how to undo the run is absent. The skipped names
  // are shown as the library holds them: the slash of a topic has become a dash in Pos-Len, and
  // the accented letter comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(again.out, "favorites: " + dir.File("FavoriteFiles.xml") +
                           " unchanged (5 folders, 6 files): it held these bytes already"
                           "\nproofreader: not ticked\n"
                           "codelib: " + dir.File("CodeLibrarian.fs") +
                           " left as it was: 0 snippets written, 5 skipped\n"
                           "skipped: \\Caf\xC3\xA9 helper (a snippet of that name exists)\n"
                           "skipped: \\Strings\\Pos-Len (a snippet of that name exists)\n"
                           "skipped: \\Strings\\Search\\Boyer-Moore (a snippet of that name exists)\n"
                           "skipped: \\SQL\\Top rows (a snippet of that name exists)\n"
                           "skipped: \\SQL\\Empty snippet (a snippet of that name exists)\n"
                           "Conversion process complete.\n");
  for (const char* output : {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File(output))) << output;
  // The library has been through two runs by now, one that created it and one that skipped all
  // five snippets, and must still pass the program's own check.
  test::ProcessResult check = test::RunProcess(HVCONVERT_EXE, {"check", dir.File("CodeLibrarian.fs")});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(CommandLineRun, OnlyRunsTheNamedConversionsAndReportsTheirProblems) {
  test::ScratchDir dir;
  // Without any of the four old files the run would stop with status 1 and convert nothing. This
  // one is enough to get past that, and being empty does no harm because the proofreader
  // conversion is not ticked.
  test::WriteFileBytes(dir.File("Dictionary.cds"), "");  // one of the old files: the run goes ahead
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--only", "codelib,favorites", dir.Path()});
  EXPECT_EQ(r.status, 0);
  // The favorites come first although --only names codelib first: the option chooses conversions,
  // not their order. One missing input is a warning and the other an error, yet neither changes
  // the status from 0.
  EXPECT_EQ(r.err, "hvconvert: warning: Couldn't find the file Fave.fav in the specified folder " + dir.WithSeparator() +
                       ".\nPlease check if the folder is correct.\n"
                       "hvconvert: error: The file " + dir.File("CodeDB.cds") + " could not be found to convert.\n");
  EXPECT_EQ(r.out,
            "favorites: its input is missing; nothing written\nproofreader: not ticked\n"
            "codelib: its input is missing; nothing written\nConversion process complete.\n");
}

TEST(CommandLineRun, AFailingConversionStopsTheRunWithStatusOne) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  // Dictionary.cds stays, so the proofreader conversion starts and fails on its second input. By
  // then the favorites are written and codelib has not begun, which gives one conversion in each
  // state.
  std::filesystem::remove(dir.File("Replacement.cds"));
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {data});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hvconvert: error: Cannot open file " + dir.File("Replacement.cds") + "\n");
  // The counts are stated once, in the first test.
  std::string wrote = "favorites: wrote " + dir.File("FavoriteFiles.xml") + " (";
  EXPECT_EQ(r.out.substr(0, wrote.size()), wrote);
  // Searching for the first closing bracket at a line's end skips the counts. What follows must
  // match to the end, so it also shows that a stopped run does not print the line saying the
  // process is complete.
  EXPECT_EQ(r.out.substr(r.out.find(")\n")), ")\nproofreader: failed; nothing written\n"
                                              "codelib: not run (the run stopped before it)\n"
                                              "To undo this run: hvconvert restore \"" + dir.Path() + "\"\n");
  // What was written before the failure stays in place; the undo line above is there for it.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("FavoriteFiles.xml")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("CodeLibrarian.fs")));
}

TEST(CommandLineRun, AFavoritesFileThatCannotBeSavedGivesStatusOne) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  // A directory under the output's name makes creating the file fail for root as well, which a
  // permission would not do.
  std::filesystem::create_directory(dir.File("FavoriteFiles.xml"));
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--only", "favorites", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hvconvert: error: Your favorite file settings could not be saved:\n\n  Cannot create file " +
                       dir.File("FavoriteFiles.xml") + ": " + SystemErrorText(test::kIsAFolderError) +
                       "\n\nPlease verify that the path exists and that the file can be written to; optionally "
                       "choose a different file name by selecting Options | Options...\n");
  // Unlike the proofreader's failure above, this one lets the run reach its last line; only the
  // status tells that something went wrong.
  EXPECT_EQ(r.out, "favorites: failed; nothing written\nproofreader: not ticked\ncodelib: not ticked\n"
                   "Conversion process complete.\n");
}

#ifndef _WIN32
// The disk fills up (every file the program writes is limited in size): the run fails
// naming the file and the system's reason, and the old outputs stay as they were.
TEST(CommandLineRun, AFullDiskLeavesEveryOldOutputAndNamesTheFile) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::ProcessResult first = test::RunProcess(HVCONVERT_EXE, {data});
  ASSERT_EQ(first.status, 0) << first.err;
  std::map<std::string, std::string> before;
  for (const char* name : {"FavoriteFiles.xml", "CodeProofreader.xml", "CodeLibrarian.fs"})
    before[name] = test::ReadFileBytes(dir.File(name));
  // The new table must need a library larger than the limit of 256 * 1024 = 262144 bytes, or the
  // limited run would simply succeed.
  test::WriteFileBytes(dir.File("CodeDB.cds"), test::SnippetTable(400, "New"));
  test::ProcessResult r = test::RunProcessWithFileLimit(HVCONVERT_EXE, {"--only", "codelib", data}, 256 * 1024);
  EXPECT_EQ(r.status, 1);
  // The page cache grows the file before it writes the pages.
  EXPECT_EQ(r.err, "hvconvert: error: Cannot change the size of " + dir.File("CodeLibrarian.fs") + ": File too large\n");
  for (const auto& [name, bytes] : before) EXPECT_EQ(test::ReadFileBytes(dir.File(name)), bytes) << name;
  // No backup may appear either: the old library keeps its own name until a complete new one can
  // take its place.
  EXPECT_FALSE(std::filesystem::exists(dir.File("CodeLibrarian.fs.~1~.bak")));
  // A half-written replacement must not stay behind under its temporary name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
  test::ProcessResult check = test::RunProcess(HVCONVERT_EXE, {"check", dir.File("CodeLibrarian.fs")});
  EXPECT_EQ(check.status, 0) << check.out;
  // With room again, the same run extends the library and keeps the old one as backup.
  test::ProcessResult again = test::RunProcess(HVCONVERT_EXE, {"--only", "codelib", data});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(test::ReadFileBytes(dir.File("CodeLibrarian.fs.~1~.bak")), before["CodeLibrarian.fs"]);
}

TEST(CommandLineRun, ReplacedOutputsKeepTheirPermissions) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::WriteFileBytes(dir.File("CodeProofreader.xml"), "old");
  // With the usual umask of 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the mode was carried over from the old file and is not just the default.
  std::filesystem::permissions(dir.File("CodeProofreader.xml"), std::filesystem::perms(0640));
  test::ProcessResult r = test::RunProcess(HVCONVERT_EXE, {"--only", "proofreader", data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::status(dir.File("CodeProofreader.xml")).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(test::ReadFileBytes(dir.File("CodeProofreader.xml.~1~.bak")), "old");
  // The backup is the old file itself, kept under another name.
  EXPECT_EQ(std::filesystem::status(dir.File("CodeProofreader.xml.~1~.bak")).permissions(),
            std::filesystem::perms(0640));
}

TEST(CommandLineRun, AReadOnlyOutputIsRefusedAndKept) {
  test::ScratchDir dir;
  std::string data = CopyOfSamples(dir);
  test::WriteFileBytes(dir.File("CodeProofreader.xml"), "keep");
  std::filesystem::permissions(dir.File("CodeProofreader.xml"), std::filesystem::perms(0444));
  std::string program = HVCONVERT_EXE;
  std::vector<std::string> args = {"--only", "proofreader", data};
  if (geteuid() == 0) {
    // Root writes read-only files: the run is made as nobody, in a directory of its own
    // whose file it may not write.
    constexpr const char* kNobody = "65534";
    // Nobody gets the directory but not the file, which still belongs to root with mode 0444. New
    // files could therefore be created and renamed here, so the refusal has to come from the
    // output's own mode and not from the directory's.
    ASSERT_EQ(chown(dir.Path().c_str(), 65534, 65534), 0);
    program = std::filesystem::exists("/usr/bin/setpriv") ? "/usr/bin/setpriv" : "/bin/setpriv";
    // setpriv takes its own options first, then the program, then that program's arguments, so
    // these go in front of --only. It replaces itself with the program, whose status and error
    // text come back directly.
    args.insert(args.begin(), {std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                               "--clear-groups", HVCONVERT_EXE});
  }
  test::ProcessResult r = test::RunProcess(program, args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hvconvert: error: Cannot create file " + dir.File("CodeProofreader.xml") + ": Permission denied\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("CodeProofreader.xml")), "keep");
}
#endif

// Bytes of a damaged file reach the terminal escaped: control bytes in a component's
// name neither cut the message short nor reach the terminal as commands.
TEST(CommandLineRun, ControlBytesFromAFileArePrintedEscaped) {
  test::ScratchDir dir;
  // The component's name has 8 bytes: Bad, a zero byte, the escape byte and [2J, which together
  // with the escape byte clears the screen on many terminals. The length has to be given, because
  // a string built from the literal alone would end at the zero byte and hold only Bad.
  test::WriteFileBytes(dir.File("Fave.fav"), test::FavStreamWriter()
                                                 .Signature()
                                                 .Header("THVFiles", "Favorites")
                                                 .PropertyName("List")
                                                 .Byte(0x01)
                                                 .Header("THVFile", std::string("Bad\0\x1B[2J", 8))
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .End()
                                                 .Bytes());
  // Each doubled backslash is a single one in the output: the zero byte is printed as the four
  // characters \x00 and the escape byte as \x1B, while the printable [2J stays as it is.
  const std::string message = "Error reading Favorites.List: ''Bad\\x00\\x1B[2J'' is not a valid component name";
  test::ProcessResult run = test::RunProcess(HVCONVERT_EXE, {"--only", "favorites", dir.Path()});
  EXPECT_EQ(run.status, 1);  // the favorites could not be converted
  EXPECT_EQ(run.err, "hvconvert: error: Unable to load the file:\n" + dir.File("Fave.fav") + "\nError: " + message +
                         "\nNo XML file created.\n");
  // The dump command words its error differently around the same message, so the escaping is
  // checked on a second way to the terminal.
  test::ProcessResult dump = test::RunProcess(HVCONVERT_EXE, {"dump", dir.File("Fave.fav")});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.err, "hvconvert: error: " + dir.File("Fave.fav") + ": " + message + "\n");
}

}  // namespace
}  // namespace hv
