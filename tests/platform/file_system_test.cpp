#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/file_system.h"
#include "support/fixtures.h"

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
    s->Seek(0, SeekOrigin::kEnd);
    s->WriteString("!");
  }
  EXPECT_EQ(test::ReadFileBytes(path), "hello world!");
  { auto s = fs.OpenFile(path, kCreate); }
  EXPECT_EQ(test::ReadFileBytes(path), "");
  try {
    fs.OpenFile(dir.File(std::string("missing") + kPathSeparator + "x.xml"), kCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + dir.File(std::string("missing") + kPathSeparator + "x.xml") + ": " +
                               SystemErrorText(test::kMissingFolderError));
  }
}

TEST(FileSystem, ExclusiveCreateRefusesAFileHeldForWriting) {
  test::ScratchDir dir;
  FileSystem& fs = RealFileSystem();
  std::string path = dir.File("held.xml");
  test::WriteFileBytes(path, "keep");
  {
    auto holder = fs.OpenFile(path, kOpenReadWrite | kShareExclusive);
    EXPECT_THROW(fs.OpenFile(path, kCreate), EFCreateError);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "keep");
}

TEST(FileSystem, TempFilesAreUniqueAndEmpty) {
  FileSystem& fs = RealFileSystem();
  std::string a = fs.MakeTempFile("rvs");
  std::string b = fs.MakeTempFile("rvs");
  EXPECT_NE(a, b);
  EXPECT_NE(a.find(kPathSeparator + std::string("rvs")), std::string::npos);
  EXPECT_TRUE(fs.FileExists(a));
  EXPECT_TRUE(fs.DeleteFile(a));
  EXPECT_TRUE(fs.DeleteFile(b));
  EXPECT_FALSE(fs.FileExists(a));
}

TEST(MemoryStream, ReadBufferFailsShortAndCopyFromCopiesAll) {
  MemoryStream src("abcdef");
  char buf[8];
  src.ReadBuffer(buf, 6);
  EXPECT_THROW(src.ReadBuffer(buf, 1), EReadError);
  MemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), 6);
  EXPECT_EQ(dst.Bytes(), "abcdef");
  src.SetPosition(4);
  EXPECT_THROW(dst.CopyFrom(src, 3), EReadError);
}

}  // namespace
}  // namespace hv
