/*
 * Feeds small snippet tables to ConvertCodeLibrarian and checks the library file it makes, as a
 * listing of folders and files or byte by byte. A test describes its rows as Record values, CodeDb
 * turns them into the table file, and the fixture's Convert runs the conversion and finishes the
 * library, which must happen before the file is read back. The layout of the file is pinned down
 * in two ways: against a plain step-by-step version of the conversion, and against bytes worked
 * out by hand. The rest covers snippets that are skipped, repeated runs, and failures before and
 * during the writing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "storage/storage_errors.h"
#include "convert/codelib_conversion.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "storage/storage_check.h"
#include "storage/structured_storage.h"
#include "support/cds_writer.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "support/storage_listing.h"

namespace hv {
namespace {

using test::CdsField;
using test::CdsTableSpec;
using test::CdsValue;

// One row of the table. Rows form a tree through parent, which holds another row's key; a parent
// that no row has as its key puts the row at the top, and the tests use 0 for that.
struct Record {
  int key;
  int parent;
  std::string type;  // "C" for a snippet
  std::string topic;
  std::string language;
  std::string code;
};

// Empty code is stored as a null memo and not as an empty string, so that is the form the
// conversion meets. The Type column is two characters wide to have room for the "C " of one case.
std::string CodeDb(const std::vector<Record>& records) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger},         {"Parent", CdsField::kInteger},
                 {"Type", CdsField::kString, 2},        {"Topic", CdsField::kString, 100},
                 {"Language", CdsField::kString, 30},   {"Code", CdsField::kMemo}};
  for (const Record& r : records)
    table_spec.rows.push_back({CdsValue::Int(r.key), CdsValue::Int(r.parent), CdsValue::Str(r.type), CdsValue::Str(r.topic),
                         CdsValue::Str(r.language), r.code.empty() ? CdsValue::Null() : CdsValue::Str(r.code)});
  return test::WriteBinaryDatapacket(table_spec);
}

class CodeLibTest : public ::testing::Test {
 protected:
  // Also finishes the library when a test left early. After Convert it is a second call, so
  // FinishLibrary has to cope with having nothing left to do.
  void TearDown() override {
    state.FinishLibrary();
  }
  // Converts and releases the storage, as the program's end does.
  void Convert(const std::vector<Record>& records) {
    test::WriteFileBytes(dir.File("CodeDB.cds"), CodeDb(records));
    // Assigned and not replaced, because services holds the address of this report. Without the
    // reset the counts of an earlier Convert could stay in it.
    report = ConversionReport{};
    ConvertCodeLibrarian(dir.WithSeparator(), services);
    state.FinishLibrary();
  }
  std::string Library() const { return dir.File("CodeLibrarian.fs"); }
  std::vector<std::string> Listing() {
    // Every listing checks the file's structure first, so a test that compares only folders and
    // files still notices a damaged library. Call it once the library is finished.
    EXPECT_EQ(storage::CheckStorageFile(Library(), RealFileSystem()), std::vector<std::string>{});
    return test::ListStorage(Library(), true);
  }

  // Declared first and so destroyed last, after the state that works on the library inside it.
  test::ScratchDir dir;
  test::RecordingBoxes boxes;
  ProgramState state{CodePage::Get(1252)};
  ConversionReport report;
  // Takes the address of report, and so has to be declared after it.
  ConversionServices services{RealFileSystem(), boxes, state, &report};
};

using Lines = std::vector<std::string>;

// In a listing, D is a folder and F a file, followed by path, size, attributes and content: "F
// /Pos-Len 7 Topic=Pos-Len Language=Pascal =x := 1;" has 7 bytes of code, and its slash has become
// a dash. A topic gets a folder only once a snippet needs it, which is why a table with just a
// topic lists nothing but the root.
TEST_F(CodeLibTest, SnippetTreesAsTheTableDescribesThem) {
  // The rows are visited by Parent, which decides who comes first. In the loop of two records,
  // snippet 3 climbs to A (key 1), then to B (key 2), whose parent 1 was seen already, so the path
  // is /B/A/S. In the last case file B is written while the rows under parent 1 are visited;
  // snippet 4 under parent 3 then finds it where its folder should be and is skipped, and y is
  // still placed.
  struct Case {
    const char* name;
    std::vector<Record> records;
    Lines listing;
  } cases[] = {
      {"top-level snippet with a slash", {{1, 0, "C", "Pos/Len", "Pascal", "x := 1;"}},
       {"D /", "F /Pos-Len 7 Topic=Pos-Len Language=Pascal =x := 1;"}},
      {"two levels down, separators in the name",
       {{3, 2, "C", "Boyer\\Moore", "C++", "bm"}, {1, 0, "T", "Strings", "", ""}, {2, 1, "T", "Search", "", ""}},
       {"D /", "D /Strings/ Topic=Strings", "D /Strings/Search/ Topic=Search",
        "F /Strings/Search/Boyer-Moore 2 Topic=Boyer-Moore Language=C++ =bm"}},
      {"duplicates and names differing in case: the first one visited wins",
       {{1, 0, "T", "T", "", ""}, {2, 1, "C", "Same", "SQL", "one"}, {3, 1, "C", "same", "SQL", "two"},
        {4, 1, "C", "Same", "SQL", "three"}},
       {"D /", "D /T/ Topic=T", "F /T/Same 3 Topic=Same Language=SQL =one"}},
      {"a snippet beside a folder of the same name that came first",
       {{1, 0, "T", "X", "", ""}, {2, 1, "C", "Y", "SQL", "y"}, {3, 99, "C", "X", "SQL", "x"}},
       {"D /", "D /X/ Topic=X", "F /X/Y 1 Topic=Y Language=SQL =y"}},
      {"lower-case c is a snippet, \"C \" is not",
       {{1, 0, "c", "lower", "SQL", "l"}, {2, 0, "C ", "blank", "SQL", "b"}},
       {"D /", "F /lower 1 Topic=lower Language=SQL =l"}},
      {"a missing parent puts the snippet at the top",
       {{5, 42, "C", "Orphan", "SQL", "o"}},
       {"D /", "F /Orphan 1 Topic=Orphan Language=SQL =o"}},
      {"an ancestor that is its own parent ends the climb",
       {{1, 1, "T", "A", "", ""}, {2, 1, "C", "S", "SQL", "s"}},
       {"D /", "D /A/ Topic=A", "F /A/S 1 Topic=S Language=SQL =s"}},
      {"a snippet that is its own parent comes twice",
       {{7, 7, "C", "S", "SQL", "s"}},
       {"D /", "D /S/ Topic=S", "F /S/S 1 Topic=S Language=SQL =s"}},
      {"a loop of two records: each ancestor once",
       {{1, 2, "T", "A", "", ""}, {2, 1, "T", "B", "", ""}, {3, 1, "C", "S", "SQL", "s"}},
       {"D /", "D /B/ Topic=B", "D /B/A/ Topic=A", "F /B/A/S 1 Topic=S Language=SQL =s"}},
      {"empty code and empty language",
       {{1, 0, "C", "Empty", "SQL", ""}, {2, 0, "C", "NoLanguage", "", "n"}},
       {"D /", "F /Empty 0 Topic=Empty Language=SQL =", "F /NoLanguage 1 Topic=NoLanguage =n"}},
      {"no snippets at all", {{1, 0, "T", "Lonely", "", ""}}, {"D /"}},
      {"a snippet's file in the way of a later topic's folder, then a topic beside it",
       {{1, 0, "T", "A", "", ""}, {2, 1, "C", "B", "SQL", "b"}, {3, 1, "T", "B", "", ""}, {4, 3, "C", "x", "SQL", "x"},
        {5, 1, "T", "C", "", ""}, {6, 5, "C", "y", "SQL", "y"}},
       {"D /", "D /A/ Topic=A", "F /A/B 1 Topic=B Language=SQL =b", "D /A/C/ Topic=C",
        "F /A/C/y 1 Topic=y Language=SQL =y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An existing library would be extended, so each case needs a directory of its own. The state
    // is shared by all of them, which is why the library is finished inside the loop.
    test::ScratchDir fresh;
    test::WriteFileBytes(fresh.File("CodeDB.cds"), CodeDb(c.records));
    ConvertCodeLibrarian(fresh.WithSeparator(), services);
    state.FinishLibrary();
    EXPECT_EQ(storage::CheckStorageFile(fresh.File("CodeLibrarian.fs"), RealFileSystem()), Lines{});
    EXPECT_EQ(test::ListStorage(fresh.File("CodeLibrarian.fs"), true), c.listing);
  }
  // Snippets that are skipped do not raise a message box.
  EXPECT_TRUE(boxes.shown.empty());
}

// A file where a topic folder is needed, or an empty topic name, skips the snippet and
// the conversion goes on.
TEST_F(CodeLibTest, SnippetsThatCannotBePlacedAreSkippedAndCounted) {
  // By Parent the visit goes 1, 2, 4, 5, 7, then 3 and 6. So the nameless snippet 4 is reported
  // before Under, although it stands after it in the table, and X is already a file when Under
  // needs a folder of that name.
  Convert({{1, 0, "C", "X", "SQL", "file first"},
           {2, 0, "T", "X", "", ""},
           {3, 2, "C", "Under", "SQL", "u"},
           {4, 0, "C", "", "SQL", "no name"},
           {5, 0, "T", "", "", ""},
           {6, 5, "C", "Child", "SQL", "c"},
           {7, 0, "C", "Last", "SQL", "l"}});
  EXPECT_EQ(Listing(), (Lines{"D /", "F /X 10 Topic=X Language=SQL =file first", "F /Last 1 Topic=Last Language=SQL =l"}));
  EXPECT_EQ(SkippedLines(report), (Lines{"skipped: \\ (empty topic name)",
                                          "skipped: \\X\\Under (a file stands where a topic folder is needed)",
                                          "skipped: \\\\Child (empty topic name)"}));
  // Seven rows, two of them topics, leave five snippets: 2 written and 3 skipped.
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(report.skipped, 3);
  std::vector<std::string> keys;
  for (const SkippedSnippet& s : report.skipped_snippets) keys.push_back(SkipReasonKey(s.reason));
  EXPECT_EQ(keys, (Lines{"empty-topic", "file-in-the-way", "empty-topic"}));
}

TEST_F(CodeLibTest, ConvertingTwiceAddsAndRewritesNothing) {
  std::vector<Record> records = {{1, 0, "T", "A", "", ""}, {2, 1, "C", "S", "SQL", std::string(3000, 'q')}};
  Convert(records);
  std::string first = test::ReadFileBytes(Library());
  Convert(records);
  // The same bytes, no backup and changed still false together show that the file was left alone,
  // not rewritten with equal content.
  EXPECT_EQ(test::ReadFileBytes(Library()), first);
  EXPECT_EQ(report.written, 0);
  EXPECT_EQ(report.skipped, 1);
  EXPECT_FALSE(report.changed);
  EXPECT_EQ(report.backup, "");
  // A library that exists is extended, keeping what it held.
  records.push_back({3, 1, "C", "T", "SQL", "t"});
  Convert(records);
  EXPECT_EQ(Listing(), (Lines{"D /", "D /A/ Topic=A", "F /A/S 3000 Topic=S Language=SQL =" + std::string(3000, 'q'),
                              "F /A/T 1 Topic=T Language=SQL =t"}));
}

// The steps of the conversion done one by one through the storage, each folder, file
// and info released at once: the file the conversion must write byte for byte, however
// it keeps the storage's folders at hand in between. Takes the table's records in
// Parent order, as the conversion visits them.
void ConvertStepByStep(const std::vector<Record>& table, const std::string& library) {
  // Works on a copy, since the sort below would otherwise reorder the caller's table.
  std::vector<Record> records = table;
  // The sort has to be stable: rows with the same parent keep their table order, which decides
  // which of two equal names wins and the order in which entries reach the file.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.parent < b.parent; });
  // Points into records, which must not change from here on. emplace keeps the first row when a
  // key occurs twice.
  std::map<int, const Record*> by_key;
  for (const Record& r : records) by_key.emplace(r.key, &r);
  auto storage = storage::CreateStructuredStorage(RealFileSystem());
  storage->Initialize(library, RealFileSystem().FileExists(library) ? kOpenReadWrite : kCreate);
  for (const Record& r : records) {
    if (r.type != "C") continue;
    std::vector<std::string> names = {r.topic};
    // Climbs from parent to parent, putting each topic in front. A snippet under key 5 of the big
    // table below gives Tree, Left, Deep and its own name. The climb ends at a key that no row has
    // or at a row that is its own parent, so a table passed in must not hold a longer loop.
    for (auto it = by_key.find(r.parent); it != by_key.end(); it = by_key.find(it->second->parent)) {
      names.insert(names.begin(), it->second->topic);
      if (it->second->parent == it->second->key) break;
    }
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
      path += "\\" + names[i];
      if (storage->FileExists(path) || storage->FolderExists(path)) {
        // A last name that exists already means a duplicate, or a snippet beside a folder of that
        // name. The empty path marks it as skipped for the code after the loop.
        if (i + 1 == names.size()) path.clear();
        continue;
      }
      if (i + 1 < names.size()) {
        storage->CreateFolder(path);
        storage->FileInfo(path)->SetAttribute("Topic", names[i]);
      } else {
        // The file is created empty and released before its attributes are set, and the code
        // follows only after that. This order decides which blocks each part gets, and with it the
        // bytes of the library.
        storage->OpenFile(path, kCreate).reset();
        storage->FileInfo(path)->SetAttribute("Topic", names[i]);
        storage->FileInfo(path)->SetAttribute("Language", r.language);
      }
    }
    if (path.empty()) continue;
    std::unique_ptr<Stream> file = storage->OpenFile(path, kCreate);
    MemoryStream source(r.code);
    // The full size is set before any code is copied, so the blocks are claimed in one step.
    file->SetSize(static_cast<std::int64_t>(r.code.size()));
    file->SetPosition(0);
    file->CopyFrom(source, 0);
  }
}

// Many snippets in one topic (its folder list spans many blocks), topics three deep
// whose groups share ancestors, top-level snippets, duplicates, a snippet beside a
// folder of its name, codes across block boundaries; then the library extended.
TEST_F(CodeLibTest, WritesWhatTheStepsDoneOneByOneWrite) {
  std::vector<Record> records = {{1, 0, "T", "Big", "", ""},     {2, 0, "T", "Tree", "", ""},
                                 {3, 2, "T", "Left", "", ""},    {4, 2, "T", "Right", "", ""},
                                 {5, 3, "T", "Deep", "", ""},    {6, 4, "T", "Deep", "", ""},
                                 {7, 999, "C", "Tree", "SQL", "beside the folder"}};
  int key = 100;
  for (int i = 0; i < 400; ++i) {
    const int parents[] = {1, 1, 1, 5, 6, 3, 4, 0, 99};
    // Of every nine snippets three go to Big, one to each of the two Deep topics, one each to Left
    // and Right, and two to the top: one through parent 0 and one through 99, which no row has as
    // its key.
    int parent = parents[i % 9];
    // Lengths run from 0 to below 3000, so codes take up to three blocks of 1024 bytes. i = 0
    // gives an empty code, and i = 28 gives 28 * 37 = 1036, just over one block.
    std::string code(static_cast<std::size_t>(i * 37 % 3000), static_cast<char>('a' + i % 26));
    records.push_back({key++, parent, "C", "Snippet " + std::to_string(i % 150), i % 4 ? "Pascal" : "", code});
  }
  // The first 200 rows are the seven above and 193 snippets. The second round passes the whole
  // table, so these are met again in the existing library and the rest is added to it.
  std::vector<Record> half(records.begin(), records.begin() + 200);
  test::ScratchDir expected;
  const std::string want = expected.File("CodeLibrarian.fs");
  ConvertStepByStep(half, want);
  Convert(half);
  EXPECT_EQ(test::ReadFileBytes(Library()), test::ReadFileBytes(want));
  ConvertStepByStep(records, want);
  Convert(records);
  EXPECT_EQ(test::ReadFileBytes(Library()), test::ReadFileBytes(want));
  EXPECT_EQ(storage::CheckStorageFile(Library(), RealFileSystem()), Lines{});
}

TEST_F(CodeLibTest, OneTopicOneSnippetGivesTheKnownFileByteForByte) {
  // 1500 bytes need two blocks, which brings a chain of blocks into the file.
  std::string code;
  for (int i = 0; i < 1500; ++i) code += static_cast<char>('a' + i % 26);
  Convert({{1, 0, "T", "A", "", ""}, {2, 1, "C", "S", "SQL", code}});
  test::DefinedBytes want;
  // Block n starts at n * 1024. The last one, block 8, ends with the code: 8192 + (1500 - 1024) =
  // 8668.
  want.length = 8668;
  // The text, a zero byte and the spaces fill 27 + 1 + 968 = 996 bytes. The seven numbers after
  // them take 28 and end at 1024, where the block table begins.
  want.Put(0, std::string("RvStructuredStorage file\r\n\x1A", 27) + std::string(1, '\0') + std::string(968, ' '));
  unsigned header[] = {3, 0, 1, 9, 2, 32, 0x01000200};
  for (int i = 0; i < 7; ++i) want.PutU32(996 + 4 * i, header[i]);
  // Block 6 points to block 8, since the code continues there; block 7 went to the snippet's
  // attributes, which were written before the code was. The other blocks in use end with 0.
  unsigned fat_start[] = {0, 0, 0, 0, 8, 0, 0};  // blocks 2 to 8
  // Blocks 2 to 257 have 4 bytes each, so the table ends at 2048. The unused ones form a chain,
  // each naming the next, up to the 0 of block 257.
  for (int b = 2; b <= 257; ++b) want.PutU32(1024 + 4 * (b - 2), b <= 8 ? fat_start[b - 2] : b == 257 ? 0 : b + 1);
  // Each entry has the name's length in 2 bytes, the name, and three 4-byte numbers, the last two
  // being first block and size. A's own list is in block 4 with 32 bytes, its attributes in block
  // 5 with 18. Two entries of 15 bytes and the closing zero length give 32.
  want.Put(2048, std::string("\x01\x00" "A" "\x01\x00\x00\x00" "\x04\x00\x00\x00" "\x20\x00\x00\x00"
                             "\x01\x00" "A" "\x02\x00\x00\x00" "\x05\x00\x00\x00" "\x12\x00\x00\x00" "\x00\x00", 32));
  // 0x05DC is 1500, the code that starts in block 6, and 0x25 is 37, the length of the attributes
  // in block 7.
  want.Put(4096, std::string("\x01\x00" "S" "\x00\x00\x00\x00" "\x06\x00\x00\x00" "\xDC\x05\x00\x00"
                             "\x01\x00" "S" "\x02\x00\x00\x00" "\x07\x00\x00\x00" "\x25\x00\x00\x00" "\x00\x00", 32));
  want.Put(5120, std::string("\x05\x00\x00\x00" "Topic" "\x01\x00\x00\x00" "A" "\x00\x00\x00\x00", 18));
  want.Put(6144, code.substr(0, 1024));
  // Attributes are a name and a value, each behind a 4-byte length, ended by a zero length: 14
  // bytes for Topic, 19 for Language and 4 for the end make 37.
  want.Put(7168, std::string("\x05\x00\x00\x00" "Topic" "\x01\x00\x00\x00" "S"
                             "\x08\x00\x00\x00" "Language" "\x03\x00\x00\x00" "SQL" "\x00\x00\x00\x00", 37));
  want.Put(8192, code.substr(1024));
  test::ExpectDefinedBytes(test::ReadFileBytes(Library()), want);
}

TEST_F(CodeLibTest, TopLevelSnippetGivesTheFileBuiltByHand) {
  Convert({{1, 0, "C", "Pos/Len", "Pascal", "x := 1;"}});
  test::DefinedBytes want;
  // Block 5 comes last and holds 46 bytes of attributes: 20 for Topic, 22 for Language, 4 for the
  // end.
  want.length = 5120 + 46;
  unsigned header[] = {3, 0, 1, 6, 2, 44, 0x01000200};
  for (int i = 0; i < 7; ++i) want.PutU32(996 + 4 * i, header[i]);
  // The 7 bytes of code fit into one block, so none of the blocks 2 to 5 points to another.
  for (int b = 2; b <= 257; ++b) want.PutU32(1024 + 4 * (b - 2), b <= 5 || b == 257 ? 0 : b + 1);
  want.Put(2048, std::string("\x07\x00" "Pos-Len" "\x00\x00\x00\x00" "\x04\x00\x00\x00" "\x07\x00\x00\x00"
                             "\x07\x00" "Pos-Len" "\x02\x00\x00\x00" "\x05\x00\x00\x00" "\x2E\x00\x00\x00" "\x00\x00", 44));
  want.Put(4096, "x := 1;");
  want.Put(5120, std::string("\x05\x00\x00\x00" "Topic" "\x07\x00\x00\x00" "Pos-Len"
                             "\x08\x00\x00\x00" "Language" "\x06\x00\x00\x00" "Pascal" "\x00\x00\x00\x00", 46));
  test::ExpectDefinedBytes(test::ReadFileBytes(Library()), want);
}

// A failure part way (here a Parent that is no number) leaves the snippets written
// before it readable in a sound file.
TEST_F(CodeLibTest, AFailurePartWayKeepsWhatWasWritten) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger},       {"Parent", CdsField::kString, 10},
                 {"Type", CdsField::kString, 2},      {"Topic", CdsField::kString, 100},
                 {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  // The code repeats the topic's first letter 2000 times, so the listing shows whether each
  // snippet got its own content.
  auto row = [](int key, const char* parent, const char* topic) {
    return std::vector<CdsValue>{CdsValue::Int(key), CdsValue::Str(parent), CdsValue::Str("C"), CdsValue::Str(topic),
                                 CdsValue::Str("SQL"), CdsValue::Str(std::string(2000, topic[0]))};
  };
  // Parent is a text column here, and both rows with "0" come before "bad". That is why Second is
  // written too, although it stands after the broken row in the table.
  table_spec.rows = {row(1, "0", "First"), row(2, "bad", "Broken"), row(3, "0", "Second")};
  test::WriteFileBytes(dir.File("CodeDB.cds"), test::WriteBinaryDatapacket(table_spec));
  try {
    ConvertCodeLibrarian(dir.WithSeparator(), services);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'bad' is not a valid integer value");
  }
  // The exception left the library open. It has to be finished before Listing reads the file.
  state.FinishLibrary();
  EXPECT_EQ(Listing(), (Lines{"D /", "F /First 2000 Topic=First Language=SQL =" + std::string(2000, 'F'),
                              "F /Second 2000 Topic=Second Language=SQL =" + std::string(2000, 'S')}));
}

TEST_F(CodeLibTest, MissingTableIsReportedAndNothingIsCreated) {
  ConvertCodeLibrarian(dir.WithSeparator(), services);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, MessageKind::kError);
  EXPECT_EQ(boxes.shown[0].buttons, MessageButtons::kOk);
  EXPECT_EQ(boxes.shown[0].text, "The file " + dir.File("CodeDB.cds") + " could not be found to convert.");
  // The input is looked for before the library is created, so a missing table leaves no empty
  // library behind.
  EXPECT_FALSE(RealFileSystem().FileExists(Library()));
}

TEST_F(CodeLibTest, AnExistingFileThatIsNoStorageStopsTheRunUntouched) {
  // Longer than the 1024 bytes that a library has before its first block, so the file is refused
  // for its content and not for being too short.
  std::string text(2000, 'z');
  test::WriteFileBytes(Library(), text);
  try {
    Convert({{1, 0, "C", "S", "SQL", "s"}});
    FAIL();
  } catch (const ERvStructuredStorage& e) {
    EXPECT_EQ(e.Message(), FullPath(Library()) + ": Failed to load header.");
  }
  // Convert threw before its own call of FinishLibrary. Finishing now must not write into the
  // foreign file, which the next line checks.
  state.FinishLibrary();
  EXPECT_EQ(test::ReadFileBytes(Library()), text);
}

}  // namespace
}  // namespace hv
