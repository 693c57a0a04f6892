#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#undef DeleteFile
#endif

#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/replacement_file.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"

namespace hv {
namespace {

TEST(FileSystem, ModesOpenCreateAndFailWithFullPath) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  std::string path = dir.File("a.bin");
  try {
    fs.OpenFile(path, kOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
  {
    auto s = fs.OpenFile(path, kCreate);
    s->WriteString("hello world");
  }
  EXPECT_TRUE(fs.FileExists(path));
  EXPECT_FALSE(fs.FileExists(dir.Path()));
  EXPECT_TRUE(fs.DirectoryExists(dir.Path()));
  {
    auto s = fs.OpenFile(path, kOpenReadWrite);
    EXPECT_EQ(s->Size(), 11);
    // kOpenReadWrite keeps the 11 bytes; after this seek the write lands at offset 11 and the file
    // grows to 12.
    s->Seek(0, SeekOrigin::kEnd);
    s->WriteString("!");
  }
  EXPECT_EQ(test::ReadFileBytes(path), "hello world!");
  { auto s = fs.OpenFile(path, kCreate); }
  EXPECT_EQ(test::ReadFileBytes(path), "");
  try {
    // The parent folder does not exist and is not made on the way. Unlike the open error above,
    // the create error also carries the system's reason after the path.
    fs.OpenFile(dir.File(std::string("missing") + kPathSeparator + "x.xml"), kCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + dir.File(std::string("missing") + kPathSeparator + "x.xml") + ": " +
                               SystemErrorText(test::kMissingFolderError));
  }
}

// The position moves with every transfer, seek and cut as a file's does, and a
// gathered write puts its pieces one after the other, past the end too (however many
// pieces the system takes in one call).
TEST(FileSystem, StreamPositionAndGatheredWrites) {
  test::ScratchDir dir;
  std::string path = dir.File("g.bin");
  auto s = RealFileSystem().OpenFile(path, kCreate);
  s->WriteString("0123456789");
  EXPECT_EQ(s->Position(), 10);
  EXPECT_EQ(s->Seek(-4, SeekOrigin::kCurrent), 6);
  EXPECT_EQ(s->Seek(-1, SeekOrigin::kBeginning), 6);  // refused: stays
  std::vector<std::string> texts;
  std::vector<WritePiece> pieces;
  // Lengths run through 1 to 7 and letters through a to z, so the pattern repeats only after 182
  // pieces and a lost or swapped neighbour shows. The 3000 pieces hold 11994 bytes.
  for (int i = 0; i < 3000; ++i) texts.push_back(std::string(1 + i % 7, static_cast<char>('a' + i % 26)));
  // The write starts at position 6, so "6789" is overwritten and the file ends up 6 + 11994 =
  // 12000 bytes long.
  std::string want = "012345";
  for (const std::string& t : texts) {
    // A piece only points into its string. All of texts must be in place first, because a growing
    // vector can move its strings and leave the pointers dangling.
    pieces.push_back({t.data(), static_cast<std::int64_t>(t.size())});
    want += t;
  }
  // An empty piece in the middle must add nothing and must not end the transfer early.
  pieces.insert(pieces.begin() + 5, WritePiece{"", 0});
  s->WriteBuffers(pieces.data(), pieces.size());
  EXPECT_EQ(s->Position(), static_cast<std::int64_t>(want.size()));
  EXPECT_EQ(s->Size(), static_cast<std::int64_t>(want.size()));
  // Cutting the file below the position pulls the position back with it, here from 12000 to 3.
  s->SetSize(3);
  EXPECT_EQ(s->Position(), 3);
  s->Seek(0, SeekOrigin::kBeginning);
  char back[8] = {};
  EXPECT_EQ(s->Read(back, 8), 3);
  EXPECT_EQ(std::string(back), "012");
  s->SetSize(static_cast<std::int64_t>(want.size()));
  s->Seek(3, SeekOrigin::kBeginning);
  s->WriteString(want.substr(3));
  s.reset();
  EXPECT_EQ(test::ReadFileBytes(path), want);
}

// Transfers at an offset leave the position alone, read short at the end, leave zeros
// in a gap, and go on at once from two threads on ranges of their own.
TEST(FileSystem, TransfersAtAnOffsetFromTwoThreads) {
  test::ScratchDir dir;
  std::string path = dir.File("p.bin");
  auto s = RealFileSystem().OpenFile(path, kCreate);
  ASSERT_TRUE(s->ConcurrentAtOffset());
  s->WriteString("0123456789");
  WritePiece pieces[] = {{"ab", 2}, {"", 0}, {"cd", 2}};
  // The file ends at 10, so this leaves a gap from 10 to 19 and a new end at 24.
  s->WriteBuffersAt(20, pieces, 3);
  EXPECT_EQ(s->Position(), 10);
  char back[8] = {};
  // Offsets 8 and 9 hold "89" and the other six bytes come from the gap. The read at 22 then meets
  // the end after two bytes, and the one at 30 starts past it and gets none.
  EXPECT_EQ(s->ReadAt(8, back, 8), 8);
  EXPECT_EQ(std::string(back, 8), std::string("89") + std::string(6, '\0'));
  EXPECT_EQ(s->ReadAt(22, back, 8), 2);
  EXPECT_EQ(std::string(back, 2), "cd");
  EXPECT_EQ(s->ReadAt(30, back, 8), 0);

  constexpr int kPages = 200, kPage = 4096;
  auto page = [](int i) { return std::string(kPage, static_cast<char>('A' + i % 26)); };
  s->SetSize(0);
  // The odd pages are complete before the thread starts. Page 199 is among them, so the file
  // already has its full length and the writer only fills the even holes.
  for (int i = 1; i < kPages; i += 2) {
    std::string odd = page(i);
    WritePiece piece{odd.data(), kPage};
    s->WriteBuffersAt(std::int64_t{i} * kPage, &piece, 1);
  }
  std::thread writer([&] {
    for (int i = 0; i < kPages; i += 2) {
      std::string even = page(i);
      WritePiece piece{even.data(), kPage};
      s->WriteBuffersAt(std::int64_t{i} * kPage, &piece, 1);
    }
  });
  std::string got(kPage, '\0');
  // Mismatches are counted, not asserted: an ASSERT would return with the thread still joinable,
  // and destroying such a std::thread ends the program.
  int wrong = 0;
  for (int round = 0; round < 5; ++round)
    for (int i = 1; i < kPages; i += 2)
      if (s->ReadAt(std::int64_t{i} * kPage, got.data(), kPage) != kPage || got != page(i)) ++wrong;
  // The thread uses s by reference, so it has to finish before the stream is reset below.
  writer.join();
  EXPECT_EQ(wrong, 0);
  s.reset();
  std::string want;
  for (int i = 0; i < kPages; ++i) want += page(i);
  EXPECT_EQ(test::ReadFileBytes(path), want);
}

// Pieces of every size around the largest a stream gathers into one transfer land where
// they belong; a transfer the handle does not allow fails naming the file.
TEST(FileSystem, LargeGatheredWritesAndRefusedTransfers) {
  test::ScratchDir dir;
  std::string path = dir.File("l.bin");
  constexpr std::int64_t kMiB = 1 << 20;
  std::vector<std::string> texts;
  for (std::int64_t size : {std::int64_t{5}, kMiB + kMiB / 2, std::int64_t{4096}, kMiB - 4096, std::int64_t{4096},
                            std::int64_t{1}, kMiB, std::int64_t{0}, std::int64_t{3}, 2 * kMiB, std::int64_t{7}})
    texts.push_back(std::string(static_cast<std::size_t>(size), static_cast<char>('a' + texts.size())));
  std::vector<WritePiece> pieces;
  std::string want(100, '\0');
  for (const std::string& t : texts) {
    pieces.push_back({t.data(), static_cast<std::int64_t>(t.size())});
    want += t;
  }
  {
    auto s = RealFileSystem().OpenFile(path, kCreate);
    s->WriteBuffersAt(100, pieces.data(), pieces.size());
    EXPECT_EQ(s->Position(), 0);
  }
  EXPECT_EQ(test::ReadFileBytes(path), want);

  auto read_only = RealFileSystem().OpenFile(path, kOpenRead | kShareDenyNone);
  WritePiece piece{"x", 1};
  try {
    read_only->WriteBuffersAt(0, &piece, 1);
    ADD_FAILURE() << "a write through a read-only handle went through";
  } catch (const EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("l.bin"), std::string::npos) << e.what();
  }
  auto write_only = RealFileSystem().OpenFile(path, kOpenWrite | kShareDenyNone);
  char back[4];
  EXPECT_THROW(write_only->ReadAt(0, back, 4), EReadError);
}

// A mapping shows the whole file for as long as it lives, whatever happens to the file:
// on POSIX it is a copy read at once (a mapping would fault on a file cut short), on
// Windows a mapping whose sharing mode keeps writers out. A file system without
// mappings of its own reads the file instead.
TEST(FileSystem, MapFileShowsTheWholeFileWhateverHappensToIt) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  std::string path = dir.File("m.bin");
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  fs.OpenFile(path, kCreate)->WriteString(bytes);
  {
    std::unique_ptr<FileMapping> mapping = fs.MapFile(path, kOpenRead | kShareDenyWrite);
    EXPECT_EQ(mapping->Bytes(), bytes);
#ifdef _WIN32
    EXPECT_THROW(fs.OpenFile(path, kCreate), EFCreateError);
#else
    fs.OpenFile(path, kCreate)->WriteString("cut");
#endif
    EXPECT_EQ(mapping->Bytes(), bytes);
  }
  fs.OpenFile(path, kCreate);
  EXPECT_EQ(fs.MapFile(path, kOpenRead)->Bytes(), "");
  try {
    fs.MapFile(dir.File("missing.bin"), kOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("missing.bin"));
  }
  test::MemoryFileSystem memory;
  memory.AddFile("/d/t.cds", "table");
  EXPECT_EQ(memory.MapFile("/d/t.cds", kOpenRead)->Bytes(), "table");
}

TEST(FileSystem, ExclusiveCreateRefusesAFileHeldForWriting) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  std::string path = dir.File("held.xml");
  test::WriteFileBytes(path, "keep");
  {
    auto holder = fs.OpenFile(path, kOpenReadWrite | kShareExclusive);
    // Creating normally empties an existing file, so the holder's exclusive share must stop it
    // first; "keep" is still there afterwards.
    EXPECT_THROW(fs.OpenFile(path, kCreate), EFCreateError);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "keep");
}

TEST(FileSystem, TempFilesAreUniqueAndEmpty) {
  FileSystem& fs = RealFileSystem();
  std::string a = fs.MakeTempFile("rvs");
  std::string b = fs.MakeTempFile("rvs");
  EXPECT_NE(a, b);
  // The prefix must come directly after a separator, that is, at the start of the file name.
  EXPECT_NE(a.find(kPathSeparator + std::string("rvs")), std::string::npos);
  EXPECT_TRUE(fs.FileExists(a));
  EXPECT_TRUE(fs.DeleteFile(a));
  EXPECT_TRUE(fs.DeleteFile(b));
  EXPECT_FALSE(fs.FileExists(a));
}

// What a run leaves in a folder besides the target: nothing of its own.
std::vector<std::string> Leftovers(const test::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : RealFileSystem().DirectoryEntries(dir.Path()))
    if (IsReplacementName(name)) names.push_back(name);
  return names;
}

TEST(ReplacementFile, CreatesReplacesKeepsEveryVersionAndCleansUp) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::string path = dir.File("out.xml");
  auto write = [&](const std::string& bytes) {
    ReplacementFile file(fs, path, ReplacementStart::kEmpty);
    file.Content().WriteString(bytes);
    CommitOutcome outcome = file.Commit();
    return std::make_pair(outcome, file.Backup());
  };
  using Commit = std::pair<CommitOutcome, std::string>;
  EXPECT_EQ(write("first"), Commit(CommitOutcome::kCreated, ""));
  EXPECT_EQ(write("second"), Commit(CommitOutcome::kReplaced, path + ".~1~.bak"));
  // The same bytes again change nothing at all.
  EXPECT_EQ(write("second"), Commit(CommitOutcome::kUnchanged, ""));
  // Numbers go on from the highest present, past a gap and the user's own files.
  test::WriteFileBytes(path + ".~7~.bak", "an old one");
  test::WriteFileBytes(path + ".~x~.bak", "not a number");
  test::WriteFileBytes(dir.File("other.xml.~9~.bak"), "another file's");
  EXPECT_EQ(write("third"), Commit(CommitOutcome::kReplaced, path + ".~8~.bak"));
  EXPECT_EQ(test::ReadFileBytes(path), "third");
  EXPECT_EQ(test::ReadFileBytes(path + ".~1~.bak"), "first");
  EXPECT_EQ(test::ReadFileBytes(path + ".~7~.bak"), "an old one");
  EXPECT_EQ(test::ReadFileBytes(path + ".~8~.bak"), "second");
  {
    ReplacementFile dropped(fs, path, ReplacementStart::kEmpty);
    dropped.Content().WriteString("never");
    EXPECT_EQ(Leftovers(dir).size(), 1u);  // the new file, beside the target
  }
  EXPECT_EQ(test::ReadFileBytes(path), "third");
  EXPECT_TRUE(Leftovers(dir).empty());
  EXPECT_EQ(fs.DirectoryEntries(dir.Path()).size(), 6u);
  // The converter's own files can do without a backup.
  {
    ReplacementFile file(fs, path, ReplacementStart::kEmpty);
    file.Content().WriteString("fourth");
    EXPECT_EQ(file.Commit(OldVersion::kDrop), CommitOutcome::kReplaced);
    EXPECT_EQ(file.Backup(), "");
  }
  EXPECT_EQ(fs.DirectoryEntries(dir.Path()).size(), 6u);
}

TEST(FileSystem, MoveIntoPlaceNeverReplacesABackup) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::string path = dir.File("out.xml");
  test::WriteFileBytes(path, "current");
  test::WriteFileBytes(path + ".~1~.bak", "the user's version");
  test::WriteFileBytes(dir.File("new"), "new");
  EXPECT_THROW(fs.MoveIntoPlace(dir.File("new"), path, path + ".~1~.bak"), EFileStreamError);
  EXPECT_EQ(test::ReadFileBytes(path), "current");
  EXPECT_EQ(test::ReadFileBytes(path + ".~1~.bak"), "the user's version");
  fs.MoveIntoPlace(dir.File("new"), path, path + ".~2~.bak");
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  EXPECT_EQ(test::ReadFileBytes(path + ".~2~.bak"), "current");
}

// A commit puts a new file in the target's place in one step: the name then leads to
// another file (a new inode; on Windows another file ID), the old file itself lives on
// as the backup, and on POSIX a handle opened on the old file still reads its bytes.
// Copying the new bytes into the old file would keep its identity.
TEST(ReplacementFile, TheTargetBecomesANewFileAndTheOldOneTheBackup) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::string path = dir.File("out.xml");
  test::WriteFileBytes(path, "old bytes");
  const FileIdentity old_file = fs.Identify(path);
  ASSERT_TRUE(old_file.known);
#ifndef _WIN32
  std::unique_ptr<Stream> held = fs.OpenFile(path, kOpenRead | kShareDenyNone);
#endif
  {
    ReplacementFile file(fs, path, ReplacementStart::kEmpty);
    file.Content().WriteString("new bytes, longer");
    EXPECT_EQ(fs.Identify(path).file, old_file.file);
    EXPECT_EQ(file.Commit(), CommitOutcome::kReplaced);
  }
  const FileIdentity new_file = fs.Identify(path);
  EXPECT_EQ(new_file.volume, old_file.volume);
  EXPECT_NE(new_file.file, old_file.file);
  EXPECT_EQ(test::ReadFileBytes(path), "new bytes, longer");
  std::string backup;
  for (const std::string& name : fs.DirectoryEntries(dir.Path()))
    if (name != "out.xml") backup = name;
  ASSERT_FALSE(backup.empty());
  EXPECT_EQ(fs.Identify(dir.File(backup)).file, old_file.file) << backup;
#ifndef _WIN32
  char bytes[32] = {};
  held->SetPosition(0);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(held->Read(bytes, sizeof bytes))), "old bytes");
#endif
}

#ifdef _WIN32
// The system's replacement keeps the old file's attributes on the new one; a file with
// a second hard link is refused, as on POSIX.
TEST(ReplacementFile, OnWindowsTheAttributesStayAndASecondLinkIsRefused) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::string path = dir.File("out.xml");
  const std::wstring wide = Utf8ToWide(path);
  test::WriteFileBytes(path, "old");
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  {
    ReplacementFile file(fs, path, ReplacementStart::kEmpty);
    file.Content().WriteString("new");
    EXPECT_EQ(file.Commit(), CommitOutcome::kReplaced);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(dir.File("second name.xml")).c_str(), wide.c_str(), nullptr));
  try {
    ReplacementFile file(fs, path, ReplacementStart::kEmpty);
    ADD_FAILURE() << "a file with two names was taken";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + FullPath(path) + ": " + kHasOtherLinks);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "new");
}
#endif

TEST(ReplacementFile, ACopyIsMadeOnlyWhenItChanges) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::string path = dir.File("lib.fs");
  test::WriteFileBytes(path, "0123456789");
  {
    ReplacementFile file(fs, path, ReplacementStart::kFromExisting);
    char head[4];
    file.Content().SetPosition(2);
    file.Content().ReadBuffer(head, 4);
    EXPECT_EQ(std::string(head, 4), "2345");
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_EQ(file.Commit(), CommitOutcome::kUnchanged);
  }
  EXPECT_FALSE(fs.FileExists(path + ".~1~.bak"));
  {
    ReplacementFile file(fs, path, ReplacementStart::kFromExisting);
    file.Content().SetPosition(8);
    file.Content().WriteString("AB");  // the copy is made here, at the same position
    file.Content().WriteString("C");
    EXPECT_EQ(test::ReadFileBytes(path), "0123456789");
    EXPECT_EQ(file.Commit(), CommitOutcome::kReplaced);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "01234567ABC");
  EXPECT_EQ(test::ReadFileBytes(path + ".~1~.bak"), "0123456789");
  try {
    ReplacementFile file(fs, dir.File("missing.fs"), ReplacementStart::kFromExisting);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("missing.fs"));
  }
}

// Only the converter's own leftovers go: the new versions and staged backups of its
// outputs, not a user's file that looks like one, nor one a live run still writes.
TEST(ReplacementFile, OnlyTheConvertersOwnLeftoversGo) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  const std::vector<std::string> own = {"CodeLibrarian.fs", "FavoriteFiles.xml", "hvconvert-history.json"};
  const struct {
    std::string name;
    bool goes;
  } cases[] = {
      {NewReplacementName("CodeLibrarian.fs"), true},
      {NewReplacementName("FavoriteFiles.xml.bak"), true},
      {NewReplacementName("FavoriteFiles.xml.~12~.bak"), true},
      {NewReplacementName("hvconvert-history.json"), true},
      {"My Notes.txt.hvconvert-notes1.tmp", false},
      {NewReplacementName("CodeLibrarian.fsx"), false},
      {NewReplacementName("FavoriteFiles.xml.~x~.bak"), false},
      {"CodeLibrarian.fs.hvconvert-ABC123.tmp", false},
      {"CodeLibrarian.fs", false},
  };
  for (const auto& c : cases) test::WriteFileBytes(dir.File(c.name), "bytes");
  // A live run's new version is held while it is written.
  const std::string live = NewReplacementName(dir.File("FavoriteFiles.xml"));
  std::unique_ptr<Stream> writing = fs.CreateNewFile(live, dir.File("FavoriteFiles.xml"));
  RemoveReplacementLeftovers(fs, dir.WithSeparator(), own);
  for (const auto& c : cases) EXPECT_EQ(fs.FileExists(dir.File(c.name)), !c.goes) << c.name;
  EXPECT_TRUE(fs.FileExists(live));
  writing.reset();
  RemoveReplacementLeftovers(fs, dir.WithSeparator(), own);
  EXPECT_FALSE(fs.FileExists(live));
}

TEST(FileSystem, OneRunAtATimeInAFolder) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  {
    std::unique_ptr<DirectoryLock> first = fs.LockDirectory(dir.Path());
    ASSERT_NE(first, nullptr);
    // The trailing separator names the same folder, so the lock is already taken. That is reported
    // as null, not as an exception.
    EXPECT_EQ(fs.LockDirectory(dir.WithSeparator()), nullptr);
  }
  EXPECT_NE(fs.LockDirectory(dir.Path()), nullptr);
}

TEST(MemoryStream, ReadBufferFailsShortAndCopyFromCopiesAll) {
  MemoryStream src("abcdef");
  char buf[8];
  src.ReadBuffer(buf, 6);
  EXPECT_THROW(src.ReadBuffer(buf, 1), EReadError);
  MemoryStream dst;
  // The source stands at its end here, yet all 6 bytes arrive: a count of 0 means the whole stream
  // from its start.
  EXPECT_EQ(dst.CopyFrom(src, 0), 6);
  EXPECT_EQ(dst.Bytes(), "abcdef");
  src.SetPosition(4);
  // From position 4 only two bytes remain, so asking for exactly three fails.
  EXPECT_THROW(dst.CopyFrom(src, 3), EReadError);
}

}  // namespace
}  // namespace hv
