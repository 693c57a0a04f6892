// Another program that writes an output while a run works on it (without asking for a
// lock) must not lose its bytes to the backup: the run replaces nothing and says so.
// The in-memory file system lets the other program write at the exact moment.
#include <gtest/gtest.h>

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
const std::string kFolder = kDir + kPathSeparator;  // as the run names the files in it

// Appends to `victim` as soon as the run has made its new version of it.
class OtherWriter : public test::ForwardingFileSystem {
 public:
  OtherWriter(MemoryFileSystem& fs, std::string victim) : ForwardingFileSystem(fs), fs_(fs), victim_(victim) {}
  std::unique_ptr<Stream> CreateNewFile(const std::string& path, const std::string& shown_as) override {
    std::unique_ptr<Stream> made = ForwardingFileSystem::CreateNewFile(path, shown_as);
    if (shown_as == victim_ && !written_) {
      written_ = true;
      std::unique_ptr<Stream> other = fs_.OpenFile(victim_, kOpenReadWrite | kShareDenyNone);
      other->Seek(0, SeekOrigin::kEnd);
      other->WriteString(" and more");
    }
    return made;
  }

 private:
  MemoryFileSystem& fs_;
  std::string victim_;
  bool written_ = false;
};

TEST(OtherWriter, AnOutputChangedDuringTheRunIsLeftAsTheOtherProgramMadeIt) {
  const struct {
    int position;
    const char* output;
  } cases[] = {{0, "FavoriteFiles.xml"}, {1, "CodeProofreader.xml"}, {2, "CodeLibrarian.fs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    MemoryFileSystem memory;
    memory.AddDirectory(kDir);
    for (const auto& [name, bytes] : test::SampleFiles()) memory.AddFile(kFolder + name, bytes);
    memory.AddFile(kFolder + "CodeDB.cds", test::SnippetTable(40, "New"));
    test::RecordingBoxes boxes;
    test::RecordingCursor cursor;
    auto run = [&](FileSystem& fs) {
      std::vector<bool> ticked(3, false);
      ticked[static_cast<size_t>(c.position)] = true;
      ProgramState state{CodePage::Get(1252)};
      ConversionServices services{fs, boxes, state};
      return RunTickedConversions(kDir, StandardConversions(), ticked, services, cursor);
    };
    // The user's output, as an earlier run (of other snippets) left it.
    if (c.position == 2) {
      memory.AddFile(kFolder + "CodeDB.cds", test::SnippetTable(20, "Old"));
      ASSERT_EQ(run(memory).outcome, RunOutcome::kCompleted);
      memory.AddFile(kFolder + "CodeDB.cds", test::SnippetTable(40, "New"));
    } else {
      memory.AddFile(kFolder + c.output, "the user's own");
    }
    const std::string output = kFolder + c.output;
    const std::string old_bytes = memory.Bytes(output);
    const auto before = memory.Files();

    OtherWriter fs(memory, output);
    RunResult r = run(fs);
    // The favorites' failure is shown in a box and the run goes on; the others end it.
    EXPECT_EQ(r.conversions[static_cast<size_t>(c.position)].status, ConversionStatus::kFailed);
    std::string said = r.error;
    for (const std::string& m : r.conversions[static_cast<size_t>(c.position)].messages) said += m;
    EXPECT_NE(said.find("Another program changed " + FullPath(output) + " during the run; it is left as that program made it"),
              std::string::npos)
        << said;
    EXPECT_EQ(memory.Bytes(output), old_bytes + " and more");
    auto after = memory.Files();
    after.erase(output);
    auto expected = before;
    expected.erase(output);
    EXPECT_EQ(after.size(), expected.size());  // no backup, no leftover
    for (const auto& [name, bytes] : expected) EXPECT_EQ(after[name], bytes) << name;
  }
}

}  // namespace
}  // namespace hv
