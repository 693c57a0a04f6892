// The check of a data directory: what the conversions wrote reads back equal to their
// inputs, and each kind of change to an output that keeps it readable is found and
// named.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "convert/conversion.h"
#include "convert/run.h"
#include "favorites/favorites_model.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "storage/structured_storage.h"
#include "support/cds_writer.h"
#include "support/fav_writer.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "verify/verify.h"

namespace hv::verify {
namespace {

using test::CdsField;
using test::CdsTableSpec;
using test::CdsValue;

// Hands back a reference into v.checks, so the Verification has to outlive it. Tests that pass a
// temporary, as in Of(Verify(), ...), must copy the result into a value. An absent key throws,
// which ends the test with the key named.
const ConversionCheck& Of(const Verification& v, const std::string& key) {
  for (const ConversionCheck& c : v.checks)
    if (c.key == key) return c;
  throw std::runtime_error("no check of " + key);
}

// Joins the summary line and the difference lines with a bare line feed. Tests compare the result
// whole, or print it when an expectation fails.
std::string Listed(const ConversionCheck& c) {
  std::string text = CheckLine(c);
  for (const std::string& line : DifferenceLines(c)) text += "\n" + line;
  return text;
}

// The helpers are public because the change cases further down call them through a VerifyTest&. A
// test body is a class derived from this one and could not reach protected members through a
// reference to the base.
class VerifyTest : public ::testing::Test {
 public:
  // Copying with no options throws when a target file already exists, so this is called once for
  // each directory, before anything else writes the same names there.
  void CopySamples() { std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", Dir().Path()); }
  // The flags follow the order favorites, proofreader, codelib. Boxes, cursor and state are new on
  // each call, so a second run in a test learns of the first only through the files in the
  // directory. An outcome other than completed is recorded as a failure, but the result still goes
  // back to the caller.
  RunResult Convert(std::vector<bool> ticked = {true, true, true}) {
    test::RecordingBoxes boxes;
    test::RecordingCursor cursor;
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{RealFileSystem(), boxes, state};
    RunResult r = RunTickedConversions(Dir().Path(), StandardConversions(), ticked, services, cursor, false, true);
    EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
    return r;
  }
  // With no keys the three conversions are checked, in the order they run; naming a key narrows
  // the check to it. It works on the files alone and is given nothing from an earlier RunResult.
  Verification Verify(const std::vector<std::string>& keys = {}) {
    return VerifyDataDirectory(RealFileSystem(), Dir().WithSeparator(), CodePage::Get(1252), keys);
  }
  // The library opened for changes, in place.
  storage::IRvStructuredStorage OpenLibrary() {
    // The caller holds the only handle made here. Tests let it go before calling Verify, which has
    // to open the same file itself.
    storage::IRvStructuredStorage library = storage::CreateStructuredStorage(RealFileSystem());
    library->Initialize(Dir().File("CodeLibrarian.fs"), kOpenReadWrite);
    return library;
  }
  // Changes the first occurrence only, as plain bytes with no regard to XML. The assertion returns
  // from this helper and not from the calling test: when the text is absent the file stays as it
  // was, the failure is recorded and the test goes on.
  void Replace(const std::string& file, const std::string& from, const std::string& to) {
    std::string bytes = test::ReadFileBytes(Dir().File(file));
    std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    test::WriteFileBytes(Dir().File(file), bytes.replace(at, from.size(), to));
  }

  // The data directory of the test; Fresh() starts another.
  test::ScratchDir& Dir() { return *scratch_; }
  // The new directory is made before the old ScratchDir is destroyed. References and paths taken
  // from Dir() earlier belong to the old one and must not be used afterwards.
  void Fresh() { scratch_ = std::make_unique<test::ScratchDir>(); }

 private:
  std::unique_ptr<test::ScratchDir> scratch_ = std::make_unique<test::ScratchDir>();
};

TEST_F(VerifyTest, TheSamplesAndTheFavoritesFixturesReadBackEqual) {
  CopySamples();
  RunResult first = Convert();
  // The verification means something only when the run did check its outputs, so this is asserted
  // before its result is read.
  ASSERT_TRUE(first.verified);
  EXPECT_TRUE(first.verification.Passed()) << VerificationDetails(first.verification);
  EXPECT_NE(first.Summary().find(kOutputsChecked), std::string::npos);
  Verification v = Verify();
  // Asserted and not just expected, since the lines below index the three checks directly.
  ASSERT_EQ(v.checks.size(), 3u);
  EXPECT_EQ(CheckLine(v.checks[0]), "favorites: FavoriteFiles.xml holds all 5 folders and 6 files of Fave.fav");
  EXPECT_EQ(CheckLine(v.checks[1]),
            "proofreader: CodeProofreader.xml holds all 10 words and 6 auto-correct rules of Dictionary.cds and "
            "Replacement.cds");
  EXPECT_EQ(CheckLine(v.checks[2]), "codelib: CodeLibrarian.fs holds all 5 snippets of CodeDB.cds");

  // Converted again: the library got nothing new, every snippet is one it holds.
  RunResult second = Convert();
  EXPECT_TRUE(second.verification.Passed()) << VerificationDetails(second.verification);
  // The five skipped here are the five snippets the first run wrote. A skipped snippet must not
  // count as a difference, or converting twice would fail the check.
  EXPECT_EQ(Of(second.verification, "codelib").skipped.size(), 5u);
  EXPECT_TRUE(Verify().Passed());

  // Stands after the sample checks, so those have already run whatever this macro decides about
  // the fixtures.
  HV_REQUIRE_FIXTURES();
  for (const auto& entry : std::filesystem::directory_iterator(test::FixturesDir() + "/fav")) {
    if (!std::filesystem::is_regular_file(entry.path() / "Fave.fav")) continue;
    SCOPED_TRACE(entry.path().string());
    // Each fixture gets a directory of its own, because Dir() still holds the samples and their
    // outputs. For the same reason the run and the check are called directly here and not through
    // Convert and Verify, which work on Dir().
    test::ScratchDir fixture;
    std::filesystem::copy(entry.path() / "Fave.fav", fixture.File("Fave.fav"));
    test::RecordingBoxes boxes;
    test::RecordingCursor cursor;
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{RealFileSystem(), boxes, state};
    // Only the favorites are ticked: Fave.fav is the one input copied, and the other conversions
    // would find nothing to read.
    RunResult r = RunTickedConversions(fixture.Path(), StandardConversions(), {true, false, false}, services, cursor,
                                       false, true);
    EXPECT_EQ(r.outcome, RunOutcome::kCompleted) << r.error;
    Verification check =
        VerifyDataDirectory(RealFileSystem(), fixture.WithSeparator(), CodePage::Get(1252), {"favorites"});
    EXPECT_EQ(check.checks[0].status, CheckStatus::kEqual) << Listed(check.checks[0]);
    // Two empty trees would also compare equal, so at least one file entry must have been
    // compared.
    EXPECT_GT(check.checks[0].files, 0);
  }
}

// Text the XML form escapes or folds (a tab and a line break in an attribute come back
// as spaces, as any XML reader gives them), and snippets the conversion skips for every
// reason: the check reads the same back and works out the same skipped snippets, with
// the run report's reasons.
TEST_F(VerifyTest, AwkwardContentAndSkippedSnippetsAgreeWithTheRun) {
  CdsTableSpec words;
  words.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 60}};
  // Six words for language 3, with markup characters, both kinds of line break, a byte above 127
  // in code page 1252, an empty word and outer blanks. The empty one counts as a word like the
  // others.
  for (const char* w : {"<tag attr=\"x\">&amp;'", "line\r\nbreak", "lone\rcarriage", "caf\xE9", "", "  spaced  "})
    words.rows.push_back({CdsValue::Int(3), CdsValue::Str(w)});
  // A seventh row under another language number. The count expected for language 3 below therefore
  // stays 6 and does not become 7.
  words.rows.push_back({CdsValue::Int(9), CdsValue::Str("dropped")});
  CdsTableSpec rules;
  rules.fields = {{"Language", CdsField::kInteger}, {"WhereReplace", CdsField::kInteger},
                  {"Typed", CdsField::kString, 20}, {"Replace", CdsField::kString, 20}};
  // The first rule replaces its text with nothing, so an empty replacement has to survive the
  // round trip as a rule. The second has a tab in the typed text and a non-ASCII byte in the
  // replacement.
  rules.rows = {{CdsValue::Int(6), CdsValue::Int(3), CdsValue::Str("a<b"), CdsValue::Str("")},
                {CdsValue::Int(0), CdsValue::Int(1), CdsValue::Str("tab\there"), CdsValue::Str("\xE0 la")}};
  CdsTableSpec snippets;
  snippets.fields = {{"Key", CdsField::kInteger},      {"Parent", CdsField::kInteger},
                     {"Type", CdsField::kString, 2},   {"Topic", CdsField::kString, 100},
                     {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  // An empty code string is stored as a null memo and not as an empty one, so the rows without
  // code also cover null input. Rows keep the order of the calls, and several of the collisions
  // below depend on which record comes first.
  auto row = [&](int key, int parent, const char* type, const char* topic, const char* language, std::string code) {
    snippets.rows.push_back({CdsValue::Int(key), CdsValue::Int(parent), CdsValue::Str(type), CdsValue::Str(topic),
                             CdsValue::Str(language), code.empty() ? CdsValue::Null() : CdsValue::Str(code)});
  };
  row(1, 0, "T", "Strings", "", "");
  // The topic contains a slash, which is also the separator in the library's own paths, so it
  // cannot serve as a file name unchanged.
  row(2, 1, "C", "Pos/Len", "Pascal", "x := Pos(a, b);\r\n");
  row(3, 1, "c", "pos-len", "Pascal", "a second one, told apart only by case");
  row(4, 1, "C", "Empty", "", "");
  row(5, 0, "C", "Strings", "SQL", "a snippet where a topic folder stands");
  row(6, 1, "C", "", "Pascal", "no name");
  // The length is given because the text begins with a zero byte: \0, \x01, \xFF, a blank and
  // "binary" make 10. Without it the string would end at once, come out empty, and be stored as
  // null by the helper above.
  row(7, 0, "C", "Leaf", "C", std::string("\0\x01\xFF binary", 10));
  // This topic has the same top-level name as the snippet in the row before, so the snippet of row
  // 9, placed under topic 8, has a path that leads through a file.
  row(8, 0, "T", "Leaf", "", "");
  row(9, 8, "C", "Under a file", "C", "its folder is a file");
  // Going from parent to parent never arrives at 0 here, as 10 leads back to 10. Both the
  // conversion and the check have to come to an end on it.
  row(10, 10, "C", "Self", "C", "its own parent");
  row(11, 0, "T", "strings", "", "");  // another record leading to the same folder
  // Its parent is topic 11 and not topic 1, yet it meets the snippet of row 2 in the shared
  // folder. The clash shows only when paths are compared without regard to case, not when parent
  // keys are.
  row(12, 11, "C", "POS-LEN", "SQL", "taken there by another topic's snippet");
  row(13, 11, "C", "Another", "SQL", "a new file in the shared folder");
  test::WriteFileBytes(Dir().File("Dictionary.cds"), test::WriteBinaryDatapacket(words));
  test::WriteFileBytes(Dir().File("Replacement.cds"), test::WriteBinaryDatapacket(rules));
  test::WriteFileBytes(Dir().File("CodeDB.cds"), test::WriteBinaryDatapacket(snippets));
  {
    using favorites::TExecType;
    // Declared before the root, so it is destroyed after it; the entries built below are given a
    // reference to this one counter.
    favorites::NameCounter counter;
    favorites::THVFiles root(nullptr, counter);  // no caption
    auto* file = new favorites::THVFile(&root, counter);
    file->SetDName("tab\there <&> \"q\"");
    file->SetFileName("C:\\caf\xE9.pas");
    file->SetDescription("two\r\nlines");
    file->SetExecType(TExecType::etCustom);  // with an empty ExecProg
    auto* nested = new favorites::THVFiles(&root, counter);
    nested->SetFolder("");
    (new favorites::THVFile(nested, counter))->SetExecType(TExecType::etShell);
    test::WriteFileBytes(Dir().File("Fave.fav"), test::WriteFavoritesStream(root));
  }

  RunResult r = Convert({true, true, true});
  ASSERT_TRUE(r.verified);
  EXPECT_TRUE(r.verification.Passed()) << VerificationDetails(r.verification);
  Verification v = Verify();
  // The root counts as a folder: root and nested make 2 folders, and the custom and shell entries
  // make 2 files.
  EXPECT_EQ(CheckLine(Of(v, "favorites")), "favorites: FavoriteFiles.xml holds all 2 folders and 2 files of Fave.fav");
  const ConversionCheck& proofreader = Of(v, "proofreader");
  EXPECT_EQ(proofreader.status, CheckStatus::kEqual) << Listed(proofreader);
  EXPECT_EQ(proofreader.words[3], 6);
  EXPECT_EQ(proofreader.rules, 2);
  const ConversionCheck& codelib = Of(v, "codelib");
  EXPECT_EQ(codelib.status, CheckStatus::kEqual) << Listed(codelib);
  // The position follows the order of the ticks, and the assertion on the key guards against that
  // order changing unnoticed.
  const ConversionReport& run = r.conversions[2];
  ASSERT_EQ(run.key, "codelib");
  // The library did not exist before this run, so what the check finds in it can only be what the
  // run wrote.
  EXPECT_EQ(codelib.snippets, run.written);
  // Equal sizes are asserted first because the loop reads both lists with one index. Comparing by
  // position also demands the same order, not only the same set.
  ASSERT_EQ(codelib.skipped.size(), run.skipped_snippets.size());
  for (std::size_t i = 0; i < codelib.skipped.size(); ++i) {
    EXPECT_EQ(codelib.skipped[i].path, run.skipped_snippets[i].path);
    EXPECT_EQ(codelib.skipped[i].reason, run.skipped_snippets[i].reason) << codelib.skipped[i].path;
  }
  // Two empty lists would pass the loop above, so the run must really have skipped several of the
  // rows built for it.
  EXPECT_GE(run.skipped, 4);
}

// Each change keeps the file readable; the check names the item and what differs.
TEST_F(VerifyTest, EachChangeToAnOutputIsFoundAndNamed) {
  // The change is applied to an output after a good conversion, and each is small enough to count
  // as exactly one difference. The function takes the fixture as an argument, so the table needs
  // no captures.
  struct Case {
    const char* what;
    std::string key;
    std::function<void(VerifyTest&)> change;
    std::string named;  // a line of the listing
  } cases[] = {
      {"a word", "proofreader",
       [](VerifyTest& t) { t.Replace("CodeProofreader.xml", ">end<", ">ned<"); },
       "  the word \"end\" (Pascal): text expected \"end\", found \"ned\""},
      {"a rule's text", "proofreader",
       [](VerifyTest& t) { t.Replace("CodeProofreader.xml", "<ReplaceWith>the<", "<ReplaceWith>thy<"); },
       "  the Pascal rule \"teh\" (Anywhere): ReplaceWith expected \"the\", found \"thy\""},
      {"a missing word", "proofreader",
       [](VerifyTest& t) { t.Replace("CodeProofreader.xml", "<DictionaryEntry>end</DictionaryEntry>", ""); },
       "  the word \"end\" (Pascal): missing"},
      {"an extra rule", "proofreader",
       [](VerifyTest& t) {
         // The first such element in the file belongs to Pascal, hence the language in the
         // expected line. The new rule goes in front of the existing ones, so a comparison by
         // position alone would report those as changed too.
         t.Replace("CodeProofreader.xml", "<AutoCorrectRules>",
                   "<AutoCorrectRules><AutoCorrectRule Where=\"Anywhere\"><ReplaceWhat>hte</ReplaceWhat>"
                   "<ReplaceWith>the</ReplaceWith></AutoCorrectRule>");
       },
       "  the Pascal rule \"hte\" (Anywhere): extra"},
      {"a favorite's file name", "favorites",
       [](VerifyTest& t) { t.Replace("FavoriteFiles.xml", "Shop.dpr", "Shop2.dpr"); },
       "  the file entry \"Shop project\" (C:\\Projects\\Shop\\Shop.dpr) in \"Favorites\": FileName expected "
       "\"C:\\Projects\\Shop\\Shop.dpr\", found \"C:\\Projects\\Shop\\Shop2.dpr\""},
      {"a folder type", "favorites",
       [](VerifyTest& t) { t.Replace("FavoriteFiles.xml", "FolderType=\"Glyphs\"", "FolderType=\"Normal\""); },
       "  the folder \"Glyphs\" in \"Favorites\": FolderType expected \"Glyphs\", found \"Normal\""},
      {"a missing favorite", "favorites",
       [](VerifyTest& t) {
         // The text must match the written element to the character, including the blank before
         // the closing slash. If the writer's layout changes, Replace reports that the text was
         // not found.
         t.Replace("FavoriteFiles.xml",
                   "<File Name=\"Toolbar\" FileName=\"C:\\Projects\\Shop\\Toolbar.bmp\" ExecType=\"ShellExecute\" />",
                   "");
       },
       "  the file entry \"Toolbar\" (C:\\Projects\\Shop\\Toolbar.bmp) in \"Favorites/Glyphs\": missing"},
      {"an extra attribute", "favorites",
       [](VerifyTest& t) { t.Replace("FavoriteFiles.xml", "ExecType=\"Project\"", "ExecType=\"Project\" ExecProg=\"x\""); },
       "  the file entry \"Shop project\" (C:\\Projects\\Shop\\Shop.dpr) in \"Favorites\": ExecProg extra (found \"x\")"},
      {"a snippet's code byte", "codelib",
       [](VerifyTest& t) {
         // The stream is declared after the library and is therefore destroyed first; both are
         // gone when the change returns, before the check opens the file.
         storage::IRvStructuredStorage library = t.OpenLibrary();
         std::unique_ptr<Stream> code = library->OpenFile("/Strings/Pos-Len", kOpenReadWrite);
         // Positions count from 0, so this overwrites the fourth byte. The listing uses the same
         // counting and says "byte 3", and it writes the path with backslashes where the storage
         // calls take slashes.
         code->SetPosition(3);
         code->WriteString("#");
       },
       "  the snippet \\Strings\\Pos-Len: code at byte 3"},
      {"a missing snippet", "codelib", [](VerifyTest& t) { t.OpenLibrary()->Delete("/SQL/Top rows"); },
       "  the snippet \\SQL\\Top rows: missing"},
      {"a snippet's language", "codelib",
       [](VerifyTest& t) { t.OpenLibrary()->FileInfo("/SQL/Top rows")->SetAttribute("Language", "Basic"); },
       "  the snippet \\SQL\\Top rows: Language expected \"SQL\", found \"Basic\""},
      {"a folder's topic", "codelib",
       [](VerifyTest& t) { t.OpenLibrary()->FileInfo("/Strings/Search")->SetAttribute("Topic", "Find"); },
       "  the topic folder \\Strings\\Search: Topic expected \"Search\", found \"Find\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps an earlier change from adding to the count, and lets the
    // samples be copied again without meeting existing files.
    Fresh();
    CopySamples();
    Convert();
    c.change(*this);
    Verification v = Verify();
    const ConversionCheck& check = Of(v, c.key);
    EXPECT_EQ(check.status, CheckStatus::kDifferent);
    // Exactly one: a lost or added entry must not be told twice or make its neighbours look
    // different.
    EXPECT_EQ(check.difference_count, 1u) << Listed(check);
    std::string listing = Listed(check);
    // A search and not a comparison, since the listing opens with the summary line.
    EXPECT_NE(listing.find(c.named), std::string::npos) << listing;
    // Damage to one output must leave the checks of the other two equal.
    for (const ConversionCheck& other : v.checks) {
      if (other.key != c.key) {
        EXPECT_EQ(other.status, CheckStatus::kEqual) << Listed(other);
      }
    }
  }
}

// One lost and one added entry in a long list are named once each, not as a shift of
// every entry after them; past the first hundred only the total is counted.
TEST_F(VerifyTest, LongListsNameEachLostEntryOnceAndCountBeyondTheListed) {
  CdsTableSpec words;
  words.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 20}};
  // Even numbers go to language 0 and odd ones to language 1, 250 words each. So w200 is a Pascal
  // word and w301 a C++ word, as the expected lines below name them.
  for (int i = 0; i < 500; ++i) words.rows.push_back({CdsValue::Int(i % 2), CdsValue::Str("w" + std::to_string(i))});
  CdsTableSpec rules;
  rules.fields = {{"Language", CdsField::kInteger}, {"WhereReplace", CdsField::kInteger},
                  {"Typed", CdsField::kString, 20}, {"Replace", CdsField::kString, 20}};
  test::WriteFileBytes(Dir().File("Dictionary.cds"), test::WriteBinaryDatapacket(words));
  // A table with columns and no rows. The proofreader conversion reads both inputs, and a run
  // without this file fails on opening it.
  test::WriteFileBytes(Dir().File("Replacement.cds"), test::WriteBinaryDatapacket(rules));
  Convert({false, true, false});

  // One entry is taken out and one put in, so the file holds 500 words again. Comparing totals
  // would find nothing; the entries themselves have to be matched.
  Replace("CodeProofreader.xml", "<DictionaryEntry>w200</DictionaryEntry>", "");
  Replace("CodeProofreader.xml", "<DictionaryEntry>w301</DictionaryEntry>",
          "<DictionaryEntry>w301</DictionaryEntry><DictionaryEntry>new</DictionaryEntry>");
  // Copied into a value, because the Verification is a temporary that is gone at the end of this
  // statement.
  const ConversionCheck lost = Of(Verify(), "proofreader");
  EXPECT_EQ(Listed(lost),
            "proofreader: CodeProofreader.xml differs from Dictionary.cds and Replacement.cds in 2 places (500 words "
            "and 0 auto-correct rules compared)\n"
            "  the word \"w200\" (Pascal): missing\n"
            "  the word \"new\" (C++): extra");

  std::string bytes = test::ReadFileBytes(Dir().File("CodeProofreader.xml"));
  // Works on the file as already changed above and capitalises the first letter of each word that
  // starts with w; "new" does not match. The length stays the same, so the search can carry on
  // from the position after the last hit.
  for (std::size_t at = 0; (at = bytes.find(">w", at)) != std::string::npos; ++at) bytes[at + 1] = 'W';
  test::WriteFileBytes(Dir().File("CodeProofreader.xml"), bytes);
  const ConversionCheck changed = Of(Verify(), "proofreader");
  // The total covers differences that are not stored: 100 listed and 400 in the closing line make
  // 500.
  EXPECT_EQ(changed.difference_count, 500u);
  EXPECT_EQ(changed.differences.size(), kListedDifferences);
  EXPECT_EQ(DifferenceLines(changed).back(), "  ... and 400 more");
}

// A library that held entries before the run: those the run left (a snippet of the
// same name, the user's own files) are kept, not differences, both in the run's check
// and in a later one that learns them from the backup.
TEST_F(VerifyTest, AnExtendedLibraryCountsWhatItHeldBeforeAsKept) {
  CopySamples();
  {
    // The block ends the library handle's life before the run opens the same file.
    storage::IRvStructuredStorage library = storage::CreateStructuredStorage(RealFileSystem());
    library->Initialize(Dir().File("CodeLibrarian.fs"), kCreate);
    library->CreateFolder("/Strings");
    // The stream is a temporary that is destroyed at the end of this statement, before the next
    // one sets an attribute on the same file.
    library->OpenFile("/Strings/Pos-Len", kCreate)->WriteString("my own version");
    library->FileInfo("/Strings/Pos-Len")->SetAttribute("Topic", "Mine");
    library->CreateFolder("/Mine");
    library->OpenFile("/Mine/Notes", kCreate)->WriteString("notes");
  }
  RunResult r = Convert({false, false, true});
  const ConversionCheck& run = Of(r.verification, "codelib");
  EXPECT_EQ(run.status, CheckStatus::kEqual) << Listed(run);
  // The five snippets of the input split into 4 held and 1 skipped. The 2 files kept are
  // \Strings\Pos-Len, which caused the skip, and \Mine\Notes, which no snippet asks for.
  EXPECT_EQ(CheckLine(run),
            "codelib: CodeLibrarian.fs holds all 4 snippets of CodeDB.cds (1 snippet skipped, 2 other files kept)");
  ASSERT_EQ(run.skipped.size(), 1u);
  EXPECT_EQ(run.skipped[0].path, "\\Strings\\Pos-Len");
  EXPECT_EQ(run.skipped[0].reason, SkipReason::kSnippetExists);

  // This check has no RunResult to go by, yet it must arrive at the very same line, counts
  // included.
  const ConversionCheck later = Of(Verify({"codelib"}), "codelib");
  EXPECT_EQ(CheckLine(later), CheckLine(run));
}

TEST_F(VerifyTest, AnOutputThatCannotBeReadIsNamedWithTheReason) {
  CopySamples();
  Convert();
  std::string xml = test::ReadFileBytes(Dir().File("FavoriteFiles.xml"));
  // Half of the file begins as proper XML and then breaks off, so the fault shows only after part
  // of it has been parsed.
  test::WriteFileBytes(Dir().File("FavoriteFiles.xml"), xml.substr(0, xml.size() / 2));
  test::WriteFileBytes(Dir().File("CodeLibrarian.fs"), std::string(4096, 'x'));
  // An absent output has a status of its own, apart from the unreadable one that the two damaged
  // files get.
  std::filesystem::remove(Dir().File("CodeProofreader.xml"));
  Verification v = Verify();
  EXPECT_FALSE(v.Passed());
  const ConversionCheck& favorites = Of(v, "favorites");
  EXPECT_EQ(favorites.status, CheckStatus::kUnreadable);
  // Searching backwards from position 0 matches only at the start, which makes this a test of the
  // prefix. What follows it is the parser's own wording and is left open.
  EXPECT_EQ(favorites.reason.rfind(FullPath(Dir().File("FavoriteFiles.xml")) + " is no well-formed XML: ", 0), 0u)
      << favorites.reason;
  EXPECT_EQ(Of(v, "proofreader").status, CheckStatus::kNoOutput);
  const ConversionCheck& codelib = Of(v, "codelib");
  EXPECT_EQ(codelib.status, CheckStatus::kUnreadable);
  EXPECT_EQ(codelib.reason.rfind(FullPath(Dir().File("CodeLibrarian.fs")) + ": ", 0), 0u) << codelib.reason;
  // Nothing was written: the damaged files are as they were.
  EXPECT_EQ(test::ReadFileBytes(Dir().File("CodeLibrarian.fs")), std::string(4096, 'x'));
}

TEST_F(VerifyTest, ARunHoldingTheDirectoryKeepsTheCheckOutAndReadersShare) {
  CopySamples();
  Convert();
  {
    // The block bounds the exclusive hold. It has to be released before the shared one is asked
    // for below.
    std::unique_ptr<DirectoryLock> run = RealFileSystem().LockDirectory(Dir().WithSeparator());
    ASSERT_NE(run, nullptr);
    try {
      Verify();
      // Reached only when the check did not throw; without it, a check that ignored the lock would
      // pass unnoticed.
      ADD_FAILURE() << "the check ran beside a run";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), Format(kDirectoryInUse, FullPath(Dir().WithSeparator())));
    }
  }
  std::unique_ptr<DirectoryLock> reader = RealFileSystem().ShareDirectory(Dir().WithSeparator());
  ASSERT_NE(reader, nullptr);
  // While a reader shares the directory, the exclusive lock is refused with a null result and not
  // an exception. The check on the next line still gets through, so it does not need the directory
  // to itself.
  EXPECT_EQ(RealFileSystem().LockDirectory(Dir().WithSeparator()), nullptr);
  EXPECT_TRUE(Verify().Passed());
}

}  // namespace
}  // namespace hv::verify
