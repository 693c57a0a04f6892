// The library written behind the conversion, on a file system whose new files take
// positional transfers from two threads as files on disk do: a clean run writes the
// bytes of a run that writes as it goes, and a write that fails behind the work stops
// the run with the file's name and the system's reason, leaving the old library as it
// was and no new file behind.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "convert/conversion.h"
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

const std::string kDir = "/data";
std::string InData(const std::string& name) { return kDir + kPathSeparator + name; }

// New files of this file system take ReadAt and WriteBuffersAt from any thread (one
// lock for the whole file system), and its positional write numbered `fail_at` (from
// 1) fails as a full disk does.
class SharingFileSystem : public MemoryFileSystem {
 public:
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    return std::make_unique<SharedFile>(*this, MemoryFileSystem::CreateNewFile(path, shown_as), shown_as);
  }
  int fail_at = 0;
  int positional_writes = 0;

 private:
  class SharedFile : public Stream {
   public:
    SharedFile(SharingFileSystem& fs, std::unique_ptr<Stream> file, std::string shown)
        : fs_(fs), file_(std::move(file)), shown_(std::move(shown)) {}
    std::int64_t Read(void* buffer, std::int64_t count) override { return Locked([&] { return file_->Read(buffer, count); }); }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      return Locked([&] { return file_->Write(buffer, count); });
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      return Locked([&] { return file_->Seek(offset, origin); });
    }
    void SetSize(std::int64_t size) override {
      Locked([&] {
        file_->SetSize(size);
        return 0;
      });
    }
    std::int64_t Size() override { return Locked([&] { return file_->Size(); }); }
    void Sync() override {
      Locked([&] {
        file_->Sync();
        return 0;
      });
    }
    void WriteBuffers(const WritePiece* pieces, std::size_t count) override {
      Locked([&] {
        file_->WriteBuffers(pieces, count);
        return 0;
      });
    }
    bool ConcurrentAtOffset() const override { return true; }
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
      return Locked([&] { return Keeping([&] { return file_->Stream::ReadAt(offset, buffer, count); }); });
    }
    void WriteBuffersAt(std::int64_t offset, const WritePiece* pieces, std::size_t count) override {
      Locked([&] {
        if (++fs_.positional_writes == fs_.fail_at)
          throw EWriteError(Format(kCannotWriteFile, shown_, "No space left on device"));
        return Keeping([&] {
          file_->Stream::WriteBuffersAt(offset, pieces, count);
          return 0;
        });
      });
    }

   private:
    template <typename Call>
    std::int64_t Locked(Call call) {
      std::lock_guard<std::mutex> lock(fs_.lock_);
      return call();
    }
    // A transfer at an offset leaves the position where it was.
    template <typename Call>
    std::int64_t Keeping(Call call) {
      std::int64_t position = file_->Position();
      std::int64_t result = call();
      file_->SetPosition(position);
      return result;
    }
    SharingFileSystem& fs_;
    std::unique_ptr<Stream> file_;
    std::string shown_;
  };
  std::mutex lock_;
};

class WriteBehindRun : public ::testing::Test {
 protected:
  void SetUp() override { SetAnsiCodePageForTesting(1252); }
  void TearDown() override { SetAnsiCodePageForTesting(0); }

  // The samples with a table of 4,000 snippets: a library of about 10 MB, written in
  // several batches; `old_library` is there before the run when not empty.
  void AddInputs(MemoryFileSystem& fs, const std::string& old_library) {
    fs.AddDirectory(kDir);
    for (const auto& [name, bytes] : test::SampleFiles())
      fs.AddFile(InData(name), name == "CodeDB.cds" ? test::SnippetTable(4000, "") : bytes);
    if (!old_library.empty()) fs.AddFile(InData("CodeLibrarian.fs"), old_library);
  }
  RunResult RunCodeLib(MemoryFileSystem& fs) {
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{fs, boxes_, state};
    return RunTickedConversions(kDir, StandardConversions(), {false, false, true}, services, cursor_);
  }

  test::RecordingBoxes boxes_;
  test::RecordingCursor cursor_;
};

TEST_F(WriteBehindRun, WritesTheBytesOfARunThatWritesAsItGoes) {
  MemoryFileSystem plain;
  AddInputs(plain, "");
  ASSERT_EQ(RunCodeLib(plain).outcome, RunOutcome::kCompleted);
  SharingFileSystem sharing;
  AddInputs(sharing, "");
  RunResult r = RunCodeLib(sharing);
  ASSERT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
  EXPECT_GT(sharing.positional_writes, 100);  // written behind, in many writes
  EXPECT_EQ(sharing.Bytes(InData("CodeLibrarian.fs")), plain.Bytes(InData("CodeLibrarian.fs")));
}

TEST_F(WriteBehindRun, AWriteThatFailsBehindKeepsTheOldLibrary) {
  MemoryFileSystem first;
  first.AddDirectory(kDir);
  for (const auto& [name, bytes] : test::SampleFiles()) first.AddFile(InData(name), bytes);
  ASSERT_EQ(RunCodeLib(first).outcome, RunOutcome::kCompleted);
  const std::string old_library = first.Bytes(InData("CodeLibrarian.fs"));
  SharingFileSystem counting;
  AddInputs(counting, old_library);
  ASSERT_EQ(RunCodeLib(counting).outcome, RunOutcome::kCompleted);
  const int writes = counting.positional_writes;
  for (int fail_at : {1, writes / 2, writes}) {
    SCOPED_TRACE(fail_at);
    SharingFileSystem fs;
    AddInputs(fs, old_library);
    fs.fail_at = fail_at;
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
