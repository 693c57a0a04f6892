// hvconvert dump and check on storage files.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.h"
#include "storage_test_util.h"

namespace hv::storage::test {
namespace {

// Builds a finished storage file with folder /A, file /A/S holding "abc", and attributes on both.
// The storage object is local to the constructor, so it is gone before a test opens the file by
// its path.
struct TempStorageFile {
  TempStorageFile() : path(RealFileSystem().MakeTempFile("hvt")) {
    auto s = CreateStructuredStorage(RealFileSystem());
    s->Initialize(path, kCreate);
    s->CreateFolder("/A");
    s->FileInfo("/A")->SetAttribute("Topic", "A");
    WriteWhole(*s, "/A/S", "abc");
    auto info = s->FileInfo("/A/S");
    info->SetAttribute("Topic", "S");
    info->SetAttribute("Language", "SQL");
  }
  ~TempStorageFile() { RealFileSystem().DeleteFile(path); }
  std::string Bytes() {
    auto f = RealFileSystem().OpenFile(path, kOpenRead);
    std::string b(static_cast<size_t>(f->Size()), '\0');
    f->ReadBuffer(b.data(), f->Size());
    return b;
  }
  std::string path;
};

TEST(StorageCli, DumpPrintsTheTreeAndReadsOnly) {
  TempStorageFile file;
  std::string before = file.Bytes();
  cli::DumpOptions options;
  options.file = file.path;
  std::ostringstream out, err;
  ASSERT_EQ(cli::DumpStorage(options, out, err), 0) << err.str();
  std::string json = out.str();
  EXPECT_NE(json.find("\"path\": \"/A/S\""), std::string::npos) << json;
  // SHA-256 of "abc".
  EXPECT_NE(json.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), std::string::npos);
  // Position in the text stands for order: Topic was set before Language on /A/S, so sorted
  // output, with Language first, would fail here.
  EXPECT_LT(json.find("\"Topic\""), json.find("\"Language\""));  // stored order
  options.contents = true;
  std::ostringstream out2;
  ASSERT_EQ(cli::DumpStorage(options, out2, err), 0);
  EXPECT_NE(out2.str().find("\"contents\": \"abc\""), std::string::npos);
  EXPECT_EQ(file.Bytes(), before);
}

TEST(StorageCli, CheckExitCodes) {
  TempStorageFile file;
  std::ostringstream out, err;
  EXPECT_EQ(cli::CheckStorage(file.path, out, err), 0);
  // Neither the root nor the two attribute files are counted.
  EXPECT_EQ(out.str(), file.path + ": sound (1 folder, 1 file)\n");
  out.str("");
  std::string bytes = file.Bytes();
  // The table starts at byte 1024 with the entry of block 2, four bytes each, so block 6's entry
  // lies at 1024 + 16 = 1040.
  WriteLE<std::uint32_t>(&bytes[1024 + 4 * (6 - 2)], 6);  // /A/S's chain (block 6) points at itself
  {
    // The inner scope destroys the stream before CheckStorage opens the same path.
    auto f = RealFileSystem().OpenFile(file.path, kCreate);
    f->WriteString(bytes);
  }
  EXPECT_EQ(cli::CheckStorage(file.path, out, err), 1);
  EXPECT_NE(out.str().find("The chain of file /A/S runs in a cycle at block 6."), std::string::npos) << out.str();
  // A file that cannot be opened gives the same exit code as a damaged one.
  std::ostringstream out3;
  EXPECT_EQ(cli::CheckStorage(file.path + ".missing", out3, err), 1);
}

}  // namespace
}  // namespace hv::storage::test
