/*
 * Checks how ReadFavoritesStream turns a binary favorites stream into a tree of folders and file
 * entries. Most tests build their bytes with FavStreamWriter, read them into the root held by a
 * FavoritesState, and compare the tree, the name counter or the failure's message. The state owns
 * the root and the counter that numbers new components, so a test that replaces the root or sets
 * the counter must do so before it reads. The last tests cover the nesting bound and a property
 * setter that throws an error of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/errors.h"
#include "favorites/favorites_errors.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/stream.h"
#include "support/fav_writer.h"

namespace hv::favorites {
namespace {

using test::FavStreamWriter;

// Characters that are not 0-9 or A-F are passed over, so spaces may separate the pairs; lower-case
// digits are passed over too, and a last digit without a partner is dropped.
std::string FromHex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      // The first digit of a pair waits in high until the second arrives: "54" gives 5 * 16 + 4 =
      // 84, the letter T.
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// The 122 bytes of a root folder holding the file entry Unit1 (C:\Unit1.pas).
const std::string kWorkedExample = FromHex(
    "54 50 46 30 08 54 48 56 46 69 6C 65 73 07 46 6F 6C 64 65 72 31"
    "0A 46 6F 6C 64 65 72 54 79 70 65 07 08 66 74 4E 6F 72 6D 61 6C"
    "04 4C 69 73 74 01 07 54 48 56 46 69 6C 65 05 46 69 6C 65 32"
    "08 46 69 6C 65 4E 61 6D 65 06 0C 43 3A 5C 55 6E 69 74 31 2E 70 61 73"
    "05 44 4E 61 6D 65 06 05 55 6E 69 74 31"
    "08 45 78 65 63 54 79 70 65 07 08 65 74 44 65 6C 70 68 69 00 00 00 00 00");

class FavoritesReader : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = &state_.ReplaceRoot();  // the state made Folder1; this is Folder2, counter 3
  }

  FavoritesState state_;
  // A reference into state_, so it must be declared after it; setting it changes the number the
  // reader gives to the next component it constructs.
  NameCounter& counter_ = state_.Counter();

  // Reads `bytes` into the root; returns "" or the failure's message.
  std::string Read(const std::string& bytes) {
    MemoryStream stream(bytes);
    try {
      // The code page is fixed at 1252 so that the expected bytes do not depend on the system's
      // setting. After a failure the root keeps what was read before it.
      ReadFavoritesStream(stream, *root_, state_, CodePage::Get(1252));
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  // A stream whose root (Folder1, FolderType given) lists what `list` writes.
  template <typename F>
  static std::string RootWithList(F&& list) {
    FavStreamWriter w;
    w.Signature().Header("THVFiles", "Folder1").IdentProperty("FolderType", "ftNormal").PropertyName("List").Byte(1);
    list(w);
    // The three Ends close the List, the root's properties and the root's child section, in that
    // order.
    w.End().End().End();
    return w.Bytes();
  }

  // Writes a complete entry: the two Ends close its properties and its child section. The writer
  // is returned, so a caller can go on to close the list around it.
  static FavStreamWriter& File(FavStreamWriter& w, std::string_view name) {
    return w.Header("THVFile", name).IdentProperty("ExecType", "etDelphi").End().End();
  }

  // at() and the cast to a reference both throw, so a missing child or one of the wrong class
  // fails the test instead of being read as something else.
  THVFile& FileAt(size_t i) { return dynamic_cast<THVFile&>(*root_->Children().at(i)); }
  THVFiles& FolderAt(size_t i) { return dynamic_cast<THVFiles&>(*root_->Children().at(i)); }

  // Not owned: state_.ReplaceRoot() makes a new root, and this pointer has to be taken again from
  // its result each time.
  THVFiles* root_ = nullptr;
};

TEST_F(FavoritesReader, WriterProducesTheWorkedExample) {
  THVFiles root(nullptr, counter_);
  root.SetName("Folder1");
  // A child on the stack must be declared after its owner: it is then destroyed first and leaves
  // the owner's children before the owner goes.
  THVFile file(&root, counter_);
  file.SetName("File2");
  file.SetDName("Unit1");
  file.SetFileName("C:\\Unit1.pas");
  std::string bytes = test::WriteFavoritesStream(root);
  EXPECT_EQ(bytes.size(), 122u);
  EXPECT_EQ(bytes, kWorkedExample);
}

// The stored name File2 asks for a counter of at least 2 + 1 = 3, and constructing the entry has
// already brought it to 4, which is why the counter stays there.
TEST_F(FavoritesReader, WorkedExampleReadsIntoTheRoot) {
  EXPECT_EQ(Read(kWorkedExample), "");
  EXPECT_EQ(root_->Name(), "Folder1");
  EXPECT_EQ(root_->Folder(), "");
  EXPECT_EQ(root_->FolderType(), TFolderType::ftNormal);
  ASSERT_EQ(root_->Children().size(), 1u);
  THVFile& file = FileAt(0);
  EXPECT_EQ(file.Name(), "File2");
  EXPECT_EQ(file.DName(), "Unit1");
  EXPECT_EQ(file.FileName(), "C:\\Unit1.pas");
  EXPECT_EQ(file.ExecType(), TExecType::etDelphi);
  EXPECT_EQ(std::string(file.Description()) + std::string(file.ExecProg()), "");
  // Constructed as File3 (counter 4), renamed File2; the update leaves the counter.
  EXPECT_EQ(counter_.Value(), 4);
}

// The values are picked to need different encodings: -70000 does not fit in 16 bits, 300 does not
// fit in 8, one text has bytes outside ASCII and another is longer than a one-byte length can
// tell.
TEST_F(FavoritesReader, NestedTreeRoundTripsThroughTheWriter) {
  THVFiles source(nullptr, counter_);
  source.SetFolder("Top & <more>");
  source.SetFolderType(TFolderType::ftHelp);
  source.SetTag(-70000);
  // Made with new and handed to the owner, which destroys its children when source goes out of
  // scope; deleting them here as well would release them twice.
  auto* sub = new THVFiles(&source, counter_);
  sub->SetFolder("Sub");
  sub->SetFolderType(TFolderType::ftGlyph);
  auto* inner = new THVFile(sub, counter_);
  inner->SetDName("D\xE9j\xE0 vu \x80");  // 1252: é à €, written as tag 14
  inner->SetExecType(TExecType::etCustom);
  inner->SetExecProg(std::string(300, 'p'));  // tag 0C
  inner->SetTag(300);
  auto* last = new THVFile(&source, counter_);
  last->SetDescription("Desc");
  last->SetExecType(TExecType::etProject);
  // An ASSERT, since the checks below index children that a failed read may not have made.
  ASSERT_EQ(Read(test::WriteFavoritesStream(source)), "");
  EXPECT_EQ(root_->Folder(), "Top & <more>");
  EXPECT_EQ(root_->FolderType(), TFolderType::ftHelp);
  EXPECT_EQ(root_->Tag(), -70000);
  ASSERT_EQ(root_->Children().size(), 2u);
  THVFiles& got_sub = FolderAt(0);
  EXPECT_EQ(got_sub.Folder(), "Sub");
  EXPECT_EQ(got_sub.FolderType(), TFolderType::ftGlyph);
  ASSERT_EQ(got_sub.Children().size(), 1u);
  auto& got_inner = dynamic_cast<THVFile&>(*got_sub.Children()[0]);
  EXPECT_EQ(got_inner.DName(), "D\xE9j\xE0 vu \x80");
  EXPECT_EQ(got_inner.ExecProg(), std::string(300, 'p'));
  EXPECT_EQ(got_inner.ExecType(), TExecType::etCustom);
  EXPECT_EQ(got_inner.Tag(), 300);
  EXPECT_EQ(FileAt(1).Description(), "Desc");
  EXPECT_EQ(FileAt(1).ExecType(), TExecType::etProject);
}

// A failure inside a property's value gains the prefix "Error reading Component.Property: ", and
// one more for each List around it, outermost first. Failures that concern the component itself,
// such as its class or its name, carry only the prefixes of the Lists that hold it.
TEST_F(FavoritesReader, FailureMessages) {
  struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "Stream read error"},
      {"three bytes", "TPF", "Stream read error"},
      {"text file", "Hello, world", "Invalid stream format"},
      {"root with Left",
       FavStreamWriter().Signature().Header("THVFiles", "Folder1").IntegerProperty("Left", 3).End().End().Bytes(),
       "Error reading Folder1.Left: Property Left does not exist"},
      {"unnamed root: class name in the prefix",
       FavStreamWriter().Signature().Header("THVFiles", "").IntegerProperty("Bogus", 3).End().End().Bytes(),
       "Error reading THVFiles.Bogus: Property Bogus does not exist"},
      {"wrong value tag inside a List",
       RootWithList([](FavStreamWriter& w) {
         // The text names a real member, but it is stored as a string and not as an identifier,
         // and the tag alone decides the refusal.
         w.Header("THVFile", "File2").PropertyName("ExecType").String("etShell").End().End();
       }),
       "Error reading Folder1.List: Error reading File2.ExecType: Invalid property value"},
      {"duplicate sibling names",
       RootWithList([](FavStreamWriter& w) {
         File(w, "Entry");
         // Sibling names are compared without regard to letter case, and the message quotes the
         // newcomer's spelling.
         File(w, "ENTRY");
       }),
       "Error reading Folder1.List: A component named ENTRY already exists"},
      {"invalid component name", RootWithList([](FavStreamWriter& w) { File(w, "9lives"); }),
       "Error reading Folder1.List: ''9lives'' is not a valid component name"},
      {"control bytes in names",
       FavStreamWriter().Signature().Header("THVFiles", "R").IntegerProperty("Bo\x1B[1mgus\n", 3).End().End().Bytes(),
       "Error reading R.Bo\\x1B[1mgus\\x0A: Property Bo\\x1B[1mgus\\x0A does not exist"},
      {"invalid root name", FavStreamWriter().Signature().Header("THVFiles", "a b").End().End().Bytes(),
       "''a b'' is not a valid component name"},
      {"unknown class", RootWithList([](FavStreamWriter& w) { w.Header("TButton", "Button1").End().End(); }),
       "Error reading Folder1.List: Class TButton not found"},
      {"inherited without ancestor",
       RootWithList([](FavStreamWriter& w) {
         // The prefix marks the next header as an inherited component, which has to exist already;
         // the root has no child named Missing, so nothing is constructed.
         w.Prefix(0x01);
         File(w, "Missing");
       }),
       "Error reading Folder1.List: Ancestor for 'Missing' not found"},
      {"unknown property of a file",
       RootWithList([](FavStreamWriter& w) {
         // Folder is a property of THVFiles only, so the lookup goes by the class of the component
         // being read.
         w.Header("THVFile", "File2").StringProperty("Folder", "x").End().End();
       }),
       "Error reading Folder1.List: Error reading File2.Folder: Property Folder does not exist"},
      {"List on a file",
       RootWithList([](FavStreamWriter& w) { w.Header("THVFile", "F").PropertyName("List").Byte(1).End().End().End(); }),
       "Error reading Folder1.List: Error reading F.List: Property List does not exist"},
      {"path after a known property",
       FavStreamWriter().Signature().Header("THVFiles", "R").StringProperty("Folder.Caption", "x").End().End().Bytes(),
       "Error reading R.Folder.Caption: Invalid property path"},
      {"path after an unknown property",
       FavStreamWriter().Signature().Header("THVFiles", "R").StringProperty("Font.Name", "x").End().End().Bytes(),
       "Error reading R.Font.Name: Property Font does not exist"},
      {"path after an extra property",
       FavStreamWriter().Signature().Header("THVFiles", "R").IntegerProperty("List.Count", 1).End().End().Bytes(),
       "Error reading R.List.Count: Property List does not exist"},
      {"List without list begin",
       FavStreamWriter().Signature().Header("THVFiles", "R").StringProperty("List", "x").End().End().Bytes(),
       "Error reading R.List: Invalid property value"},
      {"identifier for Tag",
       FavStreamWriter().Signature().Header("THVFiles", "R").IdentProperty("Tag", "One").End().End().Bytes(),
       "Error reading R.Tag: Invalid property value"},
      {"integer for a string",
       FavStreamWriter().Signature().Header("THVFiles", "R").IntegerProperty("Folder", 1).End().End().Bytes(),
       "Error reading R.Folder: Invalid property value"},
      {"name counter: File with no number",
       RootWithList([](FavStreamWriter& w) { File(w, "Files2"); }),
       "Error reading Folder1.List: 's2' is not a valid integer value"},
      {"name counter overflow",
       RootWithList([](FavStreamWriter& w) { File(w, "Folder2147483647"); }),
       "Error reading Folder1.List: Integer overflow"},
      {"nested folders: one prefix per level",
       RootWithList([](FavStreamWriter& w) {
         w.Header("THVFiles", "Sub").PropertyName("List").Byte(1);
         // ExecType and Left are read without trouble, Left being known to a file entry though not
         // to a folder. DName then carries the identifier tag 07 where a string is needed, so
         // Leaf.DName is the innermost prefix.
         w.Header("THVFile", "Leaf").IdentProperty("ExecType", "etShell").IntegerProperty("Left", 1)
             .PropertyName("DName").Byte(0x07).ShortString("x").End().End();
         w.End().End().End();
       }),
       "Error reading Folder1.List: Error reading Sub.List: Error reading Leaf.DName: Invalid property value"},
      {"string length beyond the data",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("Folder").Byte(0x0C).Int32(0x7FFFFFFF)
           .Raw("abc").End().End().Bytes(),
       "Error reading R.Folder: Stream read error"},
      {"negative string length",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("Folder").Byte(0x0C).Int32(-1)
           .Raw("abcdefgh").End().End().Bytes(),
       "Error reading R.Folder: Stream read error"},
      {"wide string count beyond the data",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("Folder").Byte(0x12).Int32(5)
           .Raw(std::string("a\0b\0c\0d\0", 8)).End().Bytes(),
       "Error reading R.Folder: Stream read error"},
      {"skipped binary length beyond the data",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("Picture").Byte(0x0A).Int32(1 << 30)
           .End().End().Bytes(),
       "Error reading R.Picture: Stream read error"},
      {"data ends while an unknown property is skipped",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("Items").Byte(0x01).Integer(4).Bytes(),
       "Error reading R.Items: Stream read error"},
      {"data ends while a bad component is skipped",
       FavStreamWriter().Signature().Header("THVFiles", "R").PropertyName("List").Byte(1)
           .Header("TNothing", "X").StringProperty("Caption", "y").Bytes(),
       "Error reading R.List: Stream read error"},
      {"child position with a non-integer",
       RootWithList([](FavStreamWriter& w) {
         // The prefix byte announces a position, which must be an integer; the identifier in its
         // place fails before the header of F is reached.
         w.Byte(0xF2).Ident("one");
         File(w, "F");
       }),
       "Error reading Folder1.List: Invalid property value"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the root is replaced, so the new root takes the number 3 and reading starts at 4.
    // A fresh root also keeps children left by a failed case from clashing with the next one.
    counter_.Set(3);
    root_ = &state_.ReplaceRoot();
    EXPECT_EQ(Read(c.bytes), c.message);
  }
}

// The cuts run from no bytes at all to a stream lacking just its last end marker.
TEST_F(FavoritesReader, EveryTruncationOfTheWorkedExampleFailsWithReadError) {
  for (size_t n = 0; n < kWorkedExample.size(); ++n) {
    SCOPED_TRACE(n);
    root_ = &state_.ReplaceRoot();
    std::string message = Read(kWorkedExample.substr(0, n));
    // Only the end of the message is compared, because the prefixes depend on where the cut falls:
    // none in the root's header, one or two inside its properties and the List.
    EXPECT_TRUE(message.ends_with("Stream read error")) << message;
  }
}

// A constructed component's automatic name is checked and counted before the stored
// name replaces it (the counter stands at 3 when each read begins).
TEST_F(FavoritesReader, StoredNamesReplaceTheAutomaticOnes) {
  // In a List the counter is updated from the stored name once the entry is read. Constructing
  // File3 moves it from 3 to 4. The stored name File3 asks for 3 + 1 = 4 and changes nothing,
  // while FILE3 and the empty name do not have the exact "File" form and add 2, giving 6.
  struct {
    const char* what;
    std::string bytes;
    std::string message;
    std::string names;  // the root's children
    std::int32_t counter;
  } cases[] = {
      {"stored name equal to the automatic one", RootWithList([](FavStreamWriter& w) { File(w, "File3"); }), "",
       "File3", 4},
      {"the automatic name in other letters", RootWithList([](FavStreamWriter& w) { File(w, "FILE3"); }), "",
       "FILE3", 6},
      {"empty stored name", RootWithList([](FavStreamWriter& w) { File(w, ""); }), "", "", 6},
      {"automatic name a sibling bears (child section: no counter update)",
       [] {
         FavStreamWriter w;
         // This End closes the root's properties without a List, so the entries that follow stand
         // in its child section.
         w.Signature().Header("THVFiles", "Folder1").End();
         File(w, "File4");
         // The first entry was constructed as File3, moving the counter to 4, and renamed File4
         // with no update. The second is therefore constructed as File4 too and clashes before its
         // stored name x can replace that. No List is being read, so the message has no prefix.
         File(w, "x");
         w.End();
         return w.Bytes();
       }(),
       "A component named File4 already exists", "File4", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    root_ = &state_.ReplaceRoot();
    // Set after the root is replaced, unlike in FailureMessages, so that the first component read
    // is the one that takes number 3.
    counter_.Set(3);
    EXPECT_EQ(Read(c.bytes), c.message);
    std::string names;
    for (const Component* child : root_->Children()) names += (names.empty() ? "" : ",") + child->Name();
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(counter_.Value(), c.counter);
    for (const Component* child : root_->Children()) {
      // An empty name identifies no child, so it is not looked up. For the others the lookup shows
      // that the folder's name index followed the change from automatic to stored name.
      if (!child->Name().empty()) {
        EXPECT_EQ(root_->FindChild(child->Name()), child);
      }
    }
  }
}

// A failed read is not undone as a whole: only the component being read goes, and the root keeps
// its stored name and the entries completed before it.
TEST_F(FavoritesReader, FailedComponentIsRemovedAndEarlierOnesStay) {
  std::string bytes = RootWithList([](FavStreamWriter& w) {
    File(w, "Kept");
    w.Header("THVFile", "Broken").PropertyName("ExecType").Integer(1).End().End();
  });
  EXPECT_EQ(Read(bytes), "Error reading Folder1.List: Error reading Broken.ExecType: Invalid property value");
  ASSERT_EQ(root_->Children().size(), 1u);
  EXPECT_EQ(root_->Children()[0]->Name(), "Kept");
}

TEST_F(FavoritesReader, LettersCaseOfPropertiesMembersAndClassesIsIgnored) {
  FavStreamWriter w;
  // The root's class in the stream is thvfile although the object read into is a THVFiles; the
  // stored class neither has to match nor replaces the object.
  w.Signature().Header("thvfile", "Root").IdentProperty("folderTYPE", "FTBITMAP").PropertyName("LIST").Byte(1);
  w.Header("thvfile", "F").IdentProperty("exectype", "ETSHELL").StringProperty("dname", "d").End().End();
  w.Header("THVFILES", "G").End().End();
  w.End().End().End();
  // Bytes after the root are not read.
  w.Raw("trailing garbage");
  MemoryStream stream(w.Bytes());
  ReadFavoritesStream(stream, *root_, state_, CodePage::Get(1252));
  // 16 is the length of the trailing text: the stream must stand just past the root's last end
  // marker, even if the reader took in more bytes at once.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(w.Bytes().size() - 16));
  EXPECT_EQ(root_->Name(), "Root");
  EXPECT_EQ(root_->FolderType(), TFolderType::ftBitmap);
  ASSERT_EQ(root_->Children().size(), 2u);
  EXPECT_EQ(FileAt(0).ExecType(), TExecType::etShell);
  EXPECT_EQ(FileAt(0).DName(), "d");
  EXPECT_EQ(FolderAt(1).ClassName(), "THVFiles");
}

TEST_F(FavoritesReader, EmptyRoot) {
  // No class X is registered, yet the read succeeds, because the root exists already and nothing
  // is made from its class name. The empty stored name replaces the automatic one.
  EXPECT_EQ(Read(FavStreamWriter().Signature().Header("X", "").End().End().Bytes()), "");
  EXPECT_EQ(root_->Name(), "");
  EXPECT_TRUE(root_->Children().empty());
}

TEST_F(FavoritesReader, FileEntriesTakeLeftAndTopCutTo16Bits) {
  EXPECT_EQ(Read(RootWithList([](FavStreamWriter& w) {
              w.Header("THVFile", "F").IntegerProperty("Left", 0x12345).IntegerProperty("top", -2).End().End();
            })),
            "");
  // Left fills the low half and Top the high half: 0x12345 is cut to 0x2345, and -2 becomes
  // 0xFFFE.
  EXPECT_EQ(FileAt(0).DesignInfo(), 0xFFFE2345u);
}

// Identifier-like values that match no member are accepted and leave kNoMember, whereas a string
// or an integer in the same place is a failure.
TEST_F(FavoritesReader, IdentifiersOutsideTheEnumerationLeaveNoMember) {
  EXPECT_EQ(Read(RootWithList([](FavStreamWriter& w) {
              w.Header("THVFile", "A").IdentProperty("ExecType", "etNowhere").End().End();
              w.Header("THVFile", "B").PropertyName("ExecType").Byte(0x09).End().End();   // True
              w.Header("THVFile", "C").PropertyName("ExecType").Byte(0x87).ShortString("etShell").End().End();
              // Right after a property name the byte 00 is a value tag, not an end marker, so two
              // more Ends are still needed to close the folder.
              w.Header("THVFiles", "D").PropertyName("FolderType").Byte(0x00).End().End();  // Null
            })),
            "");
  EXPECT_EQ(static_cast<int>(FileAt(0).ExecType()), kNoMember);
  EXPECT_EQ(static_cast<int>(FileAt(1).ExecType()), kNoMember);
  EXPECT_EQ(FileAt(2).ExecType(), TExecType::etShell);  // top bit of the tag ignored
  EXPECT_EQ(static_cast<int>(FolderAt(3).FolderType()), kNoMember);
}

TEST_F(FavoritesReader, StringTagsConvertToTheAnsiCodePage) {
  // Takes just a tag with its payload and wraps it as the root's Folder. A new root per call
  // matters for the cases that expect an empty text, which an earlier value could otherwise spoil.
  auto one = [&](FavStreamWriter& value) {
    FavStreamWriter w;
    w.Signature().Header("THVFiles", "R").PropertyName("Folder").Raw(value.Bytes()).End().End();
    root_ = &state_.ReplaceRoot();
    std::string message = Read(w.Bytes());
    return message.empty() ? root_->Folder() : "failed: " + message;
  };
  FavStreamWriter wide;  // "é€Ω": Ω is not in 1252
  // The count 3 is in 16-bit units, low byte first, so six bytes follow. The explicit length is
  // needed because the second byte is zero and would end a plain literal.
  wide.Byte(0x12).Int32(3).Raw(std::string("\xE9\x00\xAC\x20\xA9\x03", 6));
  EXPECT_EQ(one(wide), "\xE9\x80?");
  FavStreamWriter utf8;
  // Here the length counts bytes: 2 + 3 + 2 = 7 for the same three characters. The last has no
  // place in 1252 and becomes a question mark.
  utf8.Byte(0x14).Int32(7).Raw("\xC3\xA9\xE2\x82\xAC\xCE\xA9");
  EXPECT_EQ(one(utf8), "\xE9\x80?");
  struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } broken[] = {
      {"ends inside a sequence", "ab\xC3", ""},
      {"missing continuation", "a\xE2\x82Z", ""},
      {"lead without continuation", "\xC3(", ""},
      {"four-byte sequence: lead read as three-byte", "\xF0\x9F\x98\x80", ""},
      {"plain ASCII", "plain", "plain"},
  };
  // One malformed sequence empties the whole text, including good characters before it: "ab"
  // followed by a lone lead byte gives nothing.
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    FavStreamWriter v;
    v.Byte(0x14).Int32(static_cast<std::int32_t>(b.bytes.size())).Raw(b.bytes);
    EXPECT_EQ(one(v), b.expected);
  }
  FavStreamWriter long_string;  // crosses the 4096-byte buffer several times
  std::string text(10000, 'x');
  // Marks near a buffer's edge and at the very end make a lost, repeated or shifted byte visible
  // in a text that is otherwise uniform.
  text[4095] = 'A';
  text[9999] = 'Z';
  long_string.Byte(0x0C).Int32(10000).Raw(text);
  EXPECT_EQ(one(long_string), text);
}

// Hands out at most three bytes per read, as a pipe or a slow device may.
class TricklingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  // Returning fewer bytes than asked is not the end of the data, so the reader has to go on asking
  // until it has what it needs.
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return MemoryStream::Read(buffer, std::min<std::int64_t>(count, 3));
  }
};

TEST_F(FavoritesReader, StreamsThatDeliverInPartsReadTheSame) {
  FavStreamWriter w;
  std::string long_text(9000, 'q');
  w.Signature().Header("THVFiles", "R").StringProperty("Folder", long_text).PropertyName("List").Byte(1);
  File(w, "A");
  w.End().End().End().Raw("after");
  TricklingStream stream(w.Bytes());
  ReadFavoritesStream(stream, *root_, state_, CodePage::Get(1252));
  EXPECT_EQ(root_->Folder(), long_text);
  ASSERT_EQ(root_->Children().size(), 1u);
  // 5 is the length of "after", which must be left unread here as well.
  EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(w.Bytes().size() - 5));
}

TEST_F(FavoritesReader, ChildSectionComponentsGoToTheRoot) {
  FavStreamWriter w;
  w.Signature().Header("THVFiles", "R").PropertyName("List").Byte(1);
  w.Header("THVFiles", "Sub").PropertyName("List").Byte(1);
  w.Header("THVFile", "Leaf").End();  // properties end; child section follows
  // Leaf's child section holds Stray, but components in such a section are given to the root and
  // not to the component whose section it is.
  w.Header("THVFile", "Stray").End().End();
  w.End();  // Leaf's child section
  w.End().End().End();  // Sub's List, properties, child section
  w.End().End().End();
  ASSERT_EQ(Read(w.Bytes()), "");
  // Sub joined the root when it was constructed, before its contents were read, so it comes ahead
  // of Stray.
  ASSERT_EQ(root_->Children().size(), 2u);
  EXPECT_EQ(root_->Children()[0]->Name(), "Sub");
  EXPECT_EQ(root_->Children()[1]->Name(), "Stray");
  EXPECT_EQ(FolderAt(0).Children().size(), 1u);
}

TEST_F(FavoritesReader, ListsAppendAfterExistingChildren) {
  FavStreamWriter w;
  w.Signature().Header("THVFiles", "R").PropertyName("List").Byte(1);
  File(w, "A").End();
  w.PropertyName("List").Byte(1);
  File(w, "B").End();
  w.End().End();
  // Belongs to the root and stays its first child, which is why A and B are expected at 1 and 2.
  // The second List adds to the first instead of replacing it.
  new THVFile(root_, counter_);
  ASSERT_EQ(Read(w.Bytes()), "");
  ASSERT_EQ(root_->Children().size(), 3u);
  EXPECT_EQ(root_->Children()[1]->Name(), "A");
  EXPECT_EQ(root_->Children()[2]->Name(), "B");
}

TEST_F(FavoritesReader, InheritedAndInlineComponents) {
  FavStreamWriter w;
  w.Signature().Header("THVFiles", "R").PropertyName("List").Byte(1);
  w.Prefix(0x04);  // inline: its inherited components are found among its children
  w.Header("THVFiles", "Frame").PropertyName("List").Byte(1);
  File(w, "Inner");
  // INNER is matched to Inner without regard to letter case and changed in place, so Frame still
  // ends up with one child.
  w.Prefix(0x01).Header("THVFile", "INNER").StringProperty("DName", "changed").End().End();
  w.End().End().End();
  // Inherited at the top: looked up in the root, keeps its stored name; with position.
  w.Prefix(0x03, 7).Header("THVFiles", "frame").StringProperty("Folder", "seen").End().End();
  w.End().End().End();
  ASSERT_EQ(Read(w.Bytes()), "");
  // Still one child: the inherited header "frame" found the existing Frame and set its Folder
  // instead of adding a second folder.
  ASSERT_EQ(root_->Children().size(), 1u);
  THVFiles& frame = FolderAt(0);
  EXPECT_EQ(frame.Name(), "Frame");
  EXPECT_EQ(frame.Folder(), "seen");
  ASSERT_EQ(frame.Children().size(), 1u);
  EXPECT_EQ(dynamic_cast<THVFile&>(*frame.Children()[0]).DName(), "changed");
}

TEST_F(FavoritesReader, UnknownPropertiesAreSkippedWholeBeforeFailing) {
  // Every kind of value is passed over; the failure names the property, not the bytes.
  FavStreamWriter value;
  // The value is one list, opened by 01 and closed by the last End, holding the other kinds. The
  // set ends at an empty string, the collection holds one item with a property and one without,
  // and the wide string's count of 1 stands for two bytes.
  value.Byte(0x01)
      .Byte(0x05).Raw(std::string(10, '\x01'))
      .Byte(0x0B).ShortString("a").ShortString("bc").Byte(0)
      .Byte(0x0E).Integer(1).Byte(0x01).StringProperty("P", "v").End().Byte(0x01).End().End()
      .Byte(0x13).Raw(std::string(8, '\0'))
      .Byte(0x12).Int32(1).Raw(std::string("x\0", 2))
      .Byte(0x8F).Raw("1234")  // top bit ignored: single float
      .Byte(0x7E)              // unknown tag: no payload
      .End();
  FavStreamWriter w;
  w.Signature().Header("THVFiles", "R").PropertyName("Strange").Raw(value.Bytes()).End().End();
  // The skip has to get through the whole value before the unknown property is reported; data that
  // ran out on the way would give a read error instead.
  EXPECT_EQ(Read(w.Bytes()), "Error reading R.Strange: Property Strange does not exist");
}

TEST_F(FavoritesReader, NestingIsBounded) {
  // Folders nested past the bound fail cleanly instead of exhausting the stack.
  FavStreamWriter w;
  w.Signature().Header("THVFiles", "R");
  const int levels = kMaxNestingDepth + 5;
  // Each turn opens a List and an unnamed folder in it, and nothing is closed. Without the bound
  // the read would end in a read error, so the message also shows that the bound is checked first.
  for (int i = 0; i < levels; ++i) w.PropertyName("List").Byte(1).Header("THVFiles", "");
  std::string message = Read(w.Bytes());
  // The message gathers a prefix for each level it passes through, so only its end is compared and
  // only its start is printed.
  EXPECT_TRUE(message.ends_with("Favorites data nested deeper than 256 levels")) << message.substr(0, 200);
  // Lists nested in a skipped value too.
  FavStreamWriter v;
  // Each of these bytes opens another list inside the skipped value. Skipping adds no prefixes, so
  // the whole message can be compared.
  v.Signature().Header("THVFiles", "R").PropertyName("Junk").Raw(std::string(100000, '\x01'));
  root_ = &state_.ReplaceRoot();
  EXPECT_EQ(Read(v.Bytes()), "Error reading R.Junk: Favorites data nested deeper than 256 levels");
  // At the bound itself the tree reads.
  FavStreamWriter ok;
  ok.Signature().Header("THVFiles", "R");
  for (int i = 0; i < kMaxNestingDepth; ++i) ok.PropertyName("List").Byte(1).Header("THVFiles", "");
  // From the innermost folder outwards, three Ends close a folder's properties, its child section
  // and the List that holds it; the root's own two follow after the loop.
  for (int i = 0; i < kMaxNestingDepth; ++i) ok.End().End().End();
  ok.End().End();
  root_ = &state_.ReplaceRoot();
  EXPECT_EQ(Read(ok.Bytes()), "");
}

// A class whose property fails with an error of a class the reader never raises itself:
// the "Error reading" prefixes go in front of its message and it stays that class.
class TBoom : public Component {
 public:
  TBoom(Component* owner, NameCounter& counter, const std::string_view* stored) : Component(owner) {
    NameNewComponent("Boom1", counter, stored);
  }
  std::string_view ClassName() const override { return "TBoom"; }
  std::span<const PropertyInfo> PublishedProperties() const override {
    // Static because the span returned only points at the array, which has to outlive the call.
    static const PropertyInfo kProperties[] = {
        {"Fuse", PropertyKind::kString, {}, [](Component&, std::string_view) { throw ERangeError("lit"); }, nullptr}};
    return kProperties;
  }
};

TEST_F(FavoritesReader, APrefixedFailureKeepsItsClass) {
  // Without this registration the List would fail with a class that is not found, and the setter
  // would not be reached.
  state_.Classes().Register("TBoom", [](Component* owner, NameCounter& counter, const std::string_view* stored)
                                         -> Component* { return new TBoom(owner, counter, stored); });
  std::string bytes = test::FavStreamWriter()
                          .Signature()
                          .Header("THVFiles", "Favorites")
                          .PropertyName("List")
                          .Byte(0x01)
                          .Header("TBoom", "Bomb")
                          .StringProperty("Fuse", "x")
                          .End()
                          .End()
                          .End()
                          .End()
                          .End()
                          .Bytes();
  MemoryStream stream(bytes);
  // The fixture's Read() is not used because it catches the base Exception and returns the text
  // alone, which would hide the class that this test is about.
  try {
    ReadFavoritesStream(stream, *root_, state_, CodePage::Get(1252));
    // A read that throws nothing would otherwise pass the test unnoticed, since the only
    // comparison is in the handler.
    ADD_FAILURE() << "no failure";
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Error reading Favorites.List: Error reading Bomb.Fuse: lit");
  }
}

}  // namespace
}  // namespace hv::favorites
