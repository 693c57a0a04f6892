// The library written behind the conversion in many batches (the in-memory file
// system's files take transfers at an offset from two threads, as files on disk do):
// it has the bytes of a library written as the conversion goes, and a write that fails
// behind the work, first, midway or last, stops the run with the file's name and the
// system's reason, leaving the old library as it was and no new file behind.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "convert/conversion.h"
#include "convert/run.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "support/memory_file_system.h"
#include "support/recording_boxes.h"
#include "support/samples.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

using test::MemoryFileSystem;

const std::string kDir = "/data";
std::string InData(const std::string& name) { return kDir + kPathSeparator + name; }

// The files of another file system, passed on, but as streams that do not take
// transfers at an offset from two threads: the library is then written as the
// conversion goes.
class SerialFileSystem : public test::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    return std::make_unique<Serial>(ForwardingFileSystem::CreateNewFile(path, shown_as));
  }

 private:
  class Serial : public Stream {
   public:
    explicit Serial(std::unique_ptr<Stream> file) : file_(std::move(file)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override { return file_->Read(buffer, count); }
    std::int64_t Write(const void* buffer, std::int64_t count) override { return file_->Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return file_->Seek(offset, origin); }
    void SetSize(std::int64_t size) override { file_->SetSize(size); }
    std::int64_t Size() override { return file_->Size(); }
    void Sync() override { file_->Sync(); }
    void WriteBuffers(const WritePiece* pieces, std::size_t count) override { file_->WriteBuffers(pieces, count); }

   private:
    std::unique_ptr<Stream> file_;
  };
};

class WriteBehindRun : public ::testing::Test {
 protected:

  // The samples with a table of 4,000 snippets: a library of about 10 MB, written in
  // several batches; `old_library` is there before the run when not empty.
  void AddInputs(MemoryFileSystem& fs, const std::string& old_library) {
    fs.AddDirectory(kDir);
    for (const auto& [name, bytes] : test::SampleFiles())
      fs.AddFile(InData(name), name == "CodeDB.cds" ? test::SnippetTable(4000, "") : bytes);
    if (!old_library.empty()) fs.AddFile(InData("CodeLibrarian.fs"), old_library);
  }
  RunResult RunCodeLib(FileSystem& fs) {
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{fs, boxes_, state};
    return RunTickedConversions(kDir, StandardConversions(), {false, false, true}, services, cursor_);
  }

  test::RecordingBoxes boxes_;
  test::RecordingCursor cursor_;
};

TEST_F(WriteBehindRun, WritesTheBytesOfARunThatWritesAsItGoes) {
  MemoryFileSystem as_it_goes;
  AddInputs(as_it_goes, "");
  SerialFileSystem serial(as_it_goes);
  ASSERT_EQ(RunCodeLib(serial).outcome, RunOutcome::kCompleted);
  MemoryFileSystem behind;
  AddInputs(behind, "");
  RunResult r = RunCodeLib(behind);
  ASSERT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
  EXPECT_EQ(behind.Bytes(InData("CodeLibrarian.fs")), as_it_goes.Bytes(InData("CodeLibrarian.fs")));
}

TEST_F(WriteBehindRun, AWriteThatFailsBehindKeepsTheOldLibrary) {
  MemoryFileSystem first;
  first.AddDirectory(kDir);
  for (const auto& [name, bytes] : test::SampleFiles()) first.AddFile(InData(name), bytes);
  ASSERT_EQ(RunCodeLib(first).outcome, RunOutcome::kCompleted);
  const std::string old_library = first.Bytes(InData("CodeLibrarian.fs"));
  MemoryFileSystem counting;
  AddInputs(counting, old_library);
  ASSERT_EQ(RunCodeLib(counting).outcome, RunOutcome::kCompleted);
  const int writes = counting.Count(test::FaultKind::kWrite);
  ASSERT_GT(writes, 1000);  // many batches
  // The run's last write is its history's.
  for (int fail_at : {1, writes / 2, writes - 1}) {
    SCOPED_TRACE(fail_at);
    MemoryFileSystem fs;
    AddInputs(fs, old_library);
    fs.FailAt(test::FaultKind::kWrite, fail_at, test::FaultError::kNoSpace);
    RunResult r = RunCodeLib(fs);
    EXPECT_EQ(r.outcome, RunOutcome::kFailed);
    EXPECT_EQ(r.error, "Cannot write " + InData("CodeLibrarian.fs") + ": No space left on device");
    EXPECT_EQ(fs.Bytes(InData("CodeLibrarian.fs")), old_library);
    for (const auto& [name, bytes] : fs.Files())
      EXPECT_FALSE(IsReplacementName(name.substr(kDir.size() + 1))) << name;
  }
}

}  // namespace
}  // namespace hv
