/*
 * Drives the favorites conversion from its input stream to its XML and compares whole files and
 * whole message texts. A test builds a component tree or raw stream bytes, writes them as Fave.fav
 * in a scratch directory, and runs ConvertFavorites with recording message boxes and its own
 * program state. It then checks the XML, the boxes shown and the state's root. Load and save
 * failures end in a box with the root released, a missing input leaves the root alone, and an
 * input that cannot be opened comes out as an exception with the fresh root kept.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/favorites_conversion.h"
#include "core/errors.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "support/fav_writer.h"
#include "support/fixtures.h"
#include "support/memory_file_system.h"
#include "support/recording_boxes.h"
#include "support/xml_check.h"

namespace hv {
namespace {

using favorites::TExecType;
using favorites::TFolderType;
using favorites::THVFile;
using favorites::THVFiles;

using test::RecordingBoxes;

// The real file system, except that opening one path fails as a locked file does.
class LockingFileSystem : public test::ForwardingFileSystem {
 public:
  // The path is compared as plain text, so it has to be spelled exactly as the conversion builds
  // it: the directory with its separator, then the file name.
  explicit LockingFileSystem(std::string locked) : ForwardingFileSystem(RealFileSystem()), locked_(std::move(locked)) {}
  std::unique_ptr<Stream> OpenFile(const std::string& path, std::uint16_t mode) override {
    if (path == locked_) throw EFOpenError("Cannot open file " + path);
    return ForwardingFileSystem::OpenFile(path, mode);
  }

 private:
  std::string locked_;
};

// Joins with CR LF between lines and none after the last, so "a" and "b" give four bytes. The
// expected XML therefore ends right at its closing tag.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) {
    if (!out.empty()) out += "\r\n";
    out += line;
  }
  return out;
}

// GoogleTest makes a new fixture for each test, so the state's name numbers start over. The exact
// checks for Folder2 and for a counter of 4 rely on that.
class FavoritesConversion : public ::testing::Test {
 protected:
  // The separator must be in data_ already, as file names are appended to it directly and the
  // expected messages quote it that way.
  void SetUp() override {
    data_ = dir_.WithSeparator();
    input_ = data_ + "Fave.fav";
    output_ = data_ + "FavoriteFiles.xml";
  }

  // Exceptions pass through to the test. The state is shared by repeated calls within one test, so
  // a second call goes on from the root and counter the first one left.
  void Convert(FileSystem& fs = RealFileSystem()) {
    ConversionServices services{fs, boxes_, state_};
    ConvertFavorites(data_, services);
  }

  // Writes the stream of `root` as Fave.fav.
  void WriteInput(const THVFiles& root) { test::WriteFileBytes(input_, test::WriteFavoritesStream(root)); }

  test::ScratchDir dir_;
  RecordingBoxes boxes_;
  // Code page 1252 decides how high bytes in the stream's strings become UTF-8 in the XML and in
  // the messages.
  ProgramState state_{CodePage::Get(1252)};
  favorites::NameCounter counter_;  // names the input trees, apart from the program's
  std::string data_, input_, output_;
};

TEST_F(FavoritesConversion, WorkedExampleGivesThe198Bytes) {
  THVFiles root(nullptr, counter_);
  root.SetName("Folder1");
  // Declared after root, so the entry is destroyed while its parent still exists.
  THVFile file(&root, counter_);
  file.SetName("File2");
  file.SetDName("Unit1");
  file.SetFileName("C:\\Unit1.pas");
  WriteInput(root);
  Convert();
  EXPECT_TRUE(boxes_.shown.empty());
  std::string xml = test::ReadFileBytes(output_);
  // The six lines take 38, 15, 38, 70, 11 and 16 bytes, 188 together, and the five CR LF pairs
  // between them add 10. A line end after the last tag would make it 200.
  EXPECT_EQ(xml.size(), 198u);
  EXPECT_EQ(xml, Lines({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<FavoriteFiles>",
                        "  <Folder Name=\"\" FolderType=\"Normal\">",
                        "    <File Name=\"Unit1\" FileName=\"C:\\Unit1.pas\" ExecType=\"LoadInIDE\" />",
                        "  </Folder>", "</FavoriteFiles>"}));
  test::ExpectWellFormedXml(xml);
  // The fresh root was Folder2 and the entry File3; the root is released afterwards.
  EXPECT_EQ(state_.Favorites().Counter().Value(), 4);
  // The tree does not outlive a finished conversion, so pointers into it must not be kept across
  // the call.
  EXPECT_EQ(state_.Favorites().Root(), nullptr);
}

TEST_F(FavoritesConversion, ExportEdgeCases) {
  THVFiles root(nullptr, counter_);
  // Has all five characters that XML escapes, the apostrophe included, though the attribute is
  // quoted with double quotes.
  root.SetFolder("Top <&> \"q\" 'a'");
  root.SetFolderType(TFolderType::ftDelphi);
  (new THVFiles(&root, counter_))->SetFolder("Empty");
  // The child added just above is the last one, so it is reached through back(); its kind is
  // exported as "Bitmaps".
  dynamic_cast<THVFiles&>(*root.Children().back()).SetFolderType(TFolderType::ftBitmap);
  auto* shell = new THVFile(&root, counter_);
  // In code page 1252 0xE9 is e acute and 0x80 the euro sign, so the XML has C3 A9 and E2 82 AC.
  shell->SetDName("Caf\xE9 \x80");
  shell->SetFileName("C:\\a&b.pas");
  shell->SetExecType(TExecType::etShell);
  // ExecProg is exported for etCustom only: set here, it must not appear, while the custom entry
  // below never sets it and still gets an empty attribute. Description works the other way, left
  // out when empty.
  shell->SetExecProg("ignored.exe");
  auto* nested = new THVFiles(&root, counter_);
  nested->SetFolder("Nested");
  nested->SetFolderType(TFolderType::ftHelp);
  auto* custom = new THVFile(nested, counter_);
  custom->SetDescription("Line");
  custom->SetExecType(TExecType::etCustom);
  auto* project = new THVFile(&root, counter_);
  project->SetDName("P");
  project->SetFileName("p.dpr");
  project->SetDescription("<d>");
  project->SetExecType(TExecType::etProject);
  (new THVFiles(&root, counter_))->SetFolderType(TFolderType::ftGlyph);
  WriteInput(root);
  Convert();
  EXPECT_TRUE(boxes_.shown.empty());
  std::string xml = test::ReadFileBytes(output_);
  EXPECT_EQ(xml, Lines({
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                     "<FavoriteFiles>",
                     "  <Folder Name=\"Top &lt;&amp;&gt; &quot;q&quot; &apos;a&apos;\" FolderType=\"Source\">",
                     "    <Folder Name=\"Empty\" FolderType=\"Bitmaps\" />",
                     "    <File Name=\"Caf\xC3\xA9 \xE2\x82\xAC\" FileName=\"C:\\a&amp;b.pas\" ExecType=\"ShellExecute\" />",
                     "    <Folder Name=\"Nested\" FolderType=\"Documentation\">",
                     "      <File Name=\"\" FileName=\"\" Description=\"Line\" ExecType=\"Custom\" ExecProg=\"\" />",
                     "    </Folder>",
                     "    <File Name=\"P\" FileName=\"p.dpr\" Description=\"&lt;d&gt;\" ExecType=\"Project\" />",
                     "    <Folder Name=\"\" FolderType=\"Glyphs\" />",
                     "  </Folder>",
                     "</FavoriteFiles>",
                 }));
  test::ExpectWellFormedXml(xml);
}

TEST_F(FavoritesConversion, RootWithoutChildrenIsOneSelfClosingFolder) {
  // The first End closes the empty property list and the second the empty list of children. With
  // no properties stored, the folder exports with its defaults, an empty name and "Normal".
  test::WriteFileBytes(input_, test::FavStreamWriter().Signature().Header("THVFiles", "").End().End().Bytes());
  Convert();
  EXPECT_EQ(test::ReadFileBytes(output_),
            Lines({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<FavoriteFiles>",
                   "  <Folder Name=\"\" FolderType=\"Normal\" />", "</FavoriteFiles>"}));
}

TEST_F(FavoritesConversion, MissingInputWarnsAndChangesNothing) {
  test::WriteFileBytes(output_, "old contents");
  // Kept to show that the input is looked for before the old root is replaced.
  THVFiles* root_before = state_.Favorites().Root();
  Convert();
  // A directory of that name counts as missing.
  ASSERT_EQ(std::filesystem::create_directory(input_), true);
  Convert();
  // One box from each call, as the list is not cleared between them.
  ASSERT_EQ(boxes_.shown.size(), 2u);
  for (const test::ShownBox& box : boxes_.shown) {
    EXPECT_EQ(box.kind, MessageKind::kWarning);
    EXPECT_EQ(box.buttons, MessageButtons::kOk);
    EXPECT_EQ(box.text, "Couldn't find the file Fave.fav in the specified folder " + data_ +
                            ".\r\nPlease check if the folder is correct.");
  }
  EXPECT_EQ(state_.Favorites().Root(), root_before);
  EXPECT_EQ(test::ReadFileBytes(output_), "old contents");
}

TEST_F(FavoritesConversion, UnreadableStreamShowsTheLoadFailureAndWritesNothing) {
  // The cases fail at different depths. The truncated one has 15 bytes: 4 of signature, 1 + 8 for
  // the class name and 1 + 1 for the object name, ending where the properties should start. The
  // last gives an integer to a text property and needs no End marks, since reading stops there.
  struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"wrong signature", "<?xml version=\"1.0\"?>", "Invalid stream format"},
      {"truncated", std::string("TPF0\x08THVFiles\x01R", 15), "Stream read error"},
      {"bad value", test::FavStreamWriter().Signature().Header("THVFiles", "R").IntegerProperty("Folder", 1).Bytes(),
       "Error reading R.Folder: Invalid property value"},
  };
  test::WriteFileBytes(output_, "old contents");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.shown.clear();
    test::WriteFileBytes(input_, c.bytes);
    Convert();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, MessageKind::kError);
    EXPECT_EQ(boxes_.shown[0].buttons, MessageButtons::kYesNo);
    EXPECT_EQ(boxes_.shown[0].text,
              "Unable to load the file:\r\n" + input_ + "\r\nError: " + c.error + "\r\nNo XML file created.");
    EXPECT_EQ(test::ReadFileBytes(output_), "old contents");
    // What was read before the failure is released too.
    EXPECT_EQ(state_.Favorites().Root(), nullptr);
  }
}

TEST_F(FavoritesConversion, InputThatCannotBeOpenedLeavesTheConversion) {
  // The contents do not matter, because opening fails before a byte is read; the file only has to
  // exist, or the missing-file warning would come instead.
  test::WriteFileBytes(input_, "TPF0");
  test::WriteFileBytes(output_, "old contents");
  LockingFileSystem fs(input_);
  try {
    Convert(fs);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + input_);
  }
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(test::ReadFileBytes(output_), "old contents");
  // The fresh root stays until the next conversion or module end.
  ASSERT_NE(state_.Favorites().Root(), nullptr);
  // The state's first root took number 1. Folder2 shows that the replacement is made before the
  // input is opened.
  EXPECT_EQ(state_.Favorites().Root()->Name(), "Folder2");
}

TEST_F(FavoritesConversion, OutputThatCannotBeCreatedShowsTheSaveFailure) {
  THVFiles root(nullptr, counter_);
  WriteInput(root);
  // A directory in the output's place makes creating the file fail, while the input still loads
  // normally.
  ASSERT_EQ(std::filesystem::create_directory(output_), true);
  Convert();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].kind, MessageKind::kError);
  EXPECT_EQ(boxes_.shown[0].buttons, MessageButtons::kOk);
  EXPECT_EQ(boxes_.shown[0].text,
            "Your favorite file settings could not be saved:\r\n\r\n  Cannot create file " + output_ + ": " +
                SystemErrorText(test::kIsAFolderError) + "\r\n\r\nPlease verify that the path exists and that the file can be written to; optionally choose "
                "a different file name by selecting Options | Options...");
  EXPECT_EQ(state_.Favorites().Root(), nullptr);
}

TEST_F(FavoritesConversion, EnumerationValueWithoutANameFailsTheExportClearly) {
  test::WriteFileBytes(output_, "old contents");
  // Both streams load without error, and the unknown value is held as 255 until the export refuses
  // it, so the save failure is shown and not the load failure. In the second, the five End calls
  // close, from the inside out, the entry's properties and children, the List, and the root's
  // properties and children.
  struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"folder kind", test::FavStreamWriter().Signature().Header("THVFiles", "Root")
                          .StringProperty("Folder", "Caf\xE9").IdentProperty("FolderType", "ftSecret").End().End().Bytes(),
       "The folder \"Caf\xC3\xA9\" (Root) cannot be exported: its FolderType holds 255, which is no known folder kind"},
      {"execution type",
       test::FavStreamWriter().Signature().Header("THVFiles", "Root").PropertyName("List").Byte(1)
           .Header("THVFile", "File7").StringProperty("DName", "Tool").PropertyName("ExecType").Byte(0x09).End().End()
           .End().End().End().Bytes(),
       "The file entry \"Tool\" (File7) cannot be exported: its ExecType holds 255, which is no known way of "
       "opening it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.shown.clear();
    test::WriteFileBytes(input_, c.bytes);
    Convert();
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].kind, MessageKind::kError);
    EXPECT_EQ(boxes_.shown[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(boxes_.shown[0].text, "Your favorite file settings could not be saved:\r\n\r\n  " + c.message +
                                        "\r\n\r\nPlease verify that the path exists and that the file can be "
                                        "written to; optionally choose a different file name by selecting "
                                        "Options | Options...");
    // A tree that fails partway through the export must not replace or cut short the earlier XML.
    EXPECT_EQ(test::ReadFileBytes(output_), "old contents");
  }
}

TEST_F(FavoritesConversion, IsTheFirstStandardConversion) {
  THVFiles root(nullptr, counter_);
  WriteInput(root);
  std::vector<ConversionEntry> entries = StandardConversions();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].key, "favorites");
  ConversionServices services{RealFileSystem(), boxes_, state_};
  // Called through the table and not through Convert(), so this also proves that the first entry's
  // routine is the one that writes the favorites XML.
  entries[0].routine(data_, services);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_TRUE(RealFileSystem().FileExists(output_));
}

}  // namespace
}  // namespace hv
