// The layers under the interface: allocation order, close-time tidying, chain streams,
// folders and the folder cache, attribute files.
#include <gtest/gtest.h>

#include "storage/storage_errors.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "storage/fat.h"
#include "storage/folder.h"
#include "storage/storage.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage_test_util.h"

namespace hv::storage::test {
namespace {

// A bare table over a memory stream, as a new storage has it.
struct BareFat {
  BareFat() : blocks(stream), header(blocks), fat(blocks, header) {
    header.CreateHeader();
    fat.CreateEmpty();
  }
  std::uint32_t FirstFree() const { return header.Field(HeaderField::kFirstFreeBlock); }
  // Each of these is constructed from the ones above it, and members are initialised in
  // declaration order, so this order must stay.
  MemoryStream stream;
  TRvStructuredStream blocks;
  TRvStructuredHeader header;
  TRvStructuredFAT fat;
};

// One FAT block holds 1024 / 4 = 256 entries, so the first one covers blocks 2 to 257. Block 258
// then becomes the next FAT block itself, which is why the allocation after 257 returns 259.
TEST(TRvStructuredFAT, AllocatesInOrderAndAddsFatBlock1At258) {
  BareFat f;
  for (std::uint32_t b = 2; b <= 257; ++b) ASSERT_EQ(f.fat.AllocateBlock(), b);
  // A head of 0 means that the free list is empty.
  EXPECT_EQ(f.FirstFree(), 0u);
  EXPECT_EQ(f.fat.AllocateBlock(), 259u);
  EXPECT_EQ(f.fat.FatBlockCount(), 2u);
  // The size covers blocks 0 to 258. Block 259 is already handed out, but nothing has been written
  // to it, so the file does not reach it yet.
  EXPECT_EQ(f.stream.Size(), 259 * 1024);  // cut to 258 blocks, then FAT block 1 written
  EXPECT_EQ(f.FirstFree(), 260u);
  EXPECT_EQ(U32At(f.stream.Bytes(), 258 * 1024 + 4), 261u);  // entry of block 260
}

// The chain 10, 11, 12 is freed in front of block 13. The first block becomes the head, and the
// order of the rest is as if each were put directly behind it: 10, 13, then 10, 11, 13, then 10,
// 12, 11, 13. Where later data lands depends on this order.
TEST(TRvStructuredFAT, FreedChainIsReusedFirstBlockFirstThenReversed) {
  BareFat f;
  for (int i = 0; i < 8; ++i) f.fat.AllocateBlock();  // 2..9
  std::uint32_t first = f.fat.AllocateBlock();
  ASSERT_EQ(first, 10u);
  ASSERT_EQ(f.fat.AppendBlock(10), 11u);
  ASSERT_EQ(f.fat.AppendBlock(11), 12u);
  f.fat.FreeChain(10);
  EXPECT_EQ(f.fat.AllocateBlock(), 10u);
  EXPECT_EQ(f.fat.AllocateBlock(), 12u);
  EXPECT_EQ(f.fat.AllocateBlock(), 11u);
}

// Everything is read from the stream's bytes with no close in between. Here a is 2 and the old
// head is 4, so the list on disk must read 2, 3, 4, with header field 3 naming block 2 as its
// head.
TEST(TRvStructuredFAT, FreeChainReachesTheFileAtOnce) {
  BareFat f;
  std::uint32_t a = f.fat.AllocateBlock();
  f.fat.AppendBlock(a);
  std::uint32_t head = f.FirstFree();
  f.fat.FreeChain(a);
  // The freed first block already points on into the free list on disk.
  EXPECT_EQ(FatEntry(f.stream.Bytes(), a), a + 1);
  EXPECT_EQ(FatEntry(f.stream.Bytes(), a + 1), head);
  EXPECT_EQ(HeaderAt(f.stream.Bytes(), 3), a);
}

TEST(TRvStructuredFAT, ChainErrors) {
  BareFat f;
  std::uint32_t a = f.fat.AllocateBlock();
  std::uint32_t b = f.fat.AppendBlock(a);
  EXPECT_EQ(f.fat.LocateOffset(a, 0), std::make_pair(a, 0));
  // An offset on a block boundary resolves to the end of the earlier block, not to the start of
  // the next. The end of a full chain, here 2048, can therefore be located without another block
  // existing.
  EXPECT_EQ(f.fat.LocateOffset(a, 1024), std::make_pair(a, 1024));
  EXPECT_EQ(f.fat.LocateOffset(a, 2048), std::make_pair(b, 1024));
  try {
    f.fat.LocateOffset(a, 2049);
    FAIL();
  } catch (const ERvStructuredStorage&) {
    FAIL() << "a general error is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TRvStructuredStorage: Failed to resolve offset 2049 inside chain 2.");
  }
  try {
    // Block a already leads to b. Appending behind it would replace that link and lose the rest of
    // the chain, so the call is refused.
    f.fat.AppendBlock(a);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TRvStructuredStorage: Block 2 is not last in a FAT chain.");
  }
  EXPECT_THROW(f.fat.NextBlock(1), ERangeError);
  EXPECT_THROW(f.fat.NextBlock(0), EListError);
  // With one FAT block the last entry is that of block 257, so 258 is just past the end of the
  // table.
  EXPECT_THROW(f.fat.NextBlock(258), EListError);
  EXPECT_THROW(f.fat.LocateOffset(a, -1), ERangeError);
}

// All 256 blocks of the table are taken but none has been written, so the stream is much shorter
// than the table suggests. Shrink has to leave that size alone.
TEST(TRvStructuredFAT, ShrinkWithoutFreeBlocksCutsNothing) {
  BareFat f;
  for (int i = 0; i < 256; ++i) f.fat.AllocateBlock();
  std::int64_t size = f.stream.Size();
  f.fat.Shrink();
  EXPECT_EQ(f.FirstFree(), 0u);
  EXPECT_EQ(f.stream.Size(), size);
}

TEST(TRvStructuredFAT, ShrinkDropsEmptyTrailingFatBlocksOnly) {
  {
    BareFat f;
    for (int i = 0; i < 257; ++i) f.fat.AllocateBlock();  // the last is 259
    f.fat.FreeChain(259);
    f.fat.Shrink();
    // Block 259 was the only one in use in the second FAT block, so that FAT block goes and the
    // file ends after block 257. The free list is empty because blocks 2 to 257 are all still
    // allocated.
    EXPECT_EQ(f.fat.FatBlockCount(), 1u);
    EXPECT_EQ(f.stream.Size(), 258 * 1024);
    EXPECT_EQ(f.FirstFree(), 0u);
  }
  {
    BareFat f;
    for (int i = 0; i < 513; ++i) f.fat.AllocateBlock();  // 2..257, 259..514, 516
    // Each freed block goes to the head of the list, so this loop leaves it descending from 514.
    // The ascending order checked below is the work of Shrink.
    for (std::uint32_t b = 259; b <= 514; ++b) f.fat.FreeChain(b);
    f.fat.Shrink();
    EXPECT_EQ(f.fat.FatBlockCount(), 3u);  // FAT block 1 is empty but lies below one in use
    EXPECT_EQ(f.FirstFree(), 259u);
    EXPECT_EQ(f.fat.NextBlock(259), 260u);
    // Block 515 is the third FAT block and 516 is in use, so the free list steps over both.
    EXPECT_EQ(f.fat.NextBlock(514), 517u);  // the free list runs on, ascending
  }
}

TEST(TRvStructuredFAT, CloseCutsFreeBlocksAtTheEndUntilOneInUse) {
  for (bool delete_last : {true, false}) {
    MemStorage m;
    WriteWhole(*m.storage, "/a", std::string(3000, 'a'));  // blocks 4, 5, 6
    WriteWhole(*m.storage, "/b", std::string(10, 'b'));    // block 7, partly written
    m.storage->Delete(delete_last ? "/b" : "/a");
    const std::string& bytes = m.Close();
    // With /b gone block 7 is cut, and the cut stops at block 6 (in use); with /a gone
    // the partly written block 7 is in use and nothing is cut.
    EXPECT_EQ(bytes.size(), delete_last ? 7u * 1024 : 7u * 1024 + 10);
    // The cut shortens only the file. Block 7 stays in the free list although its bytes are gone,
    // and is the next to be handed out.
    EXPECT_EQ(HeaderAt(bytes, 3), delete_last ? 7u : 4u);
    MemoryStream copy(bytes);
    EXPECT_TRUE(CheckStorageStream(copy).empty());
  }
}

// A chain stream on a new file of the root, with a counting size handler.
struct StreamFixture : ::testing::Test {
  // The handler does the folder's part: whenever the file's size changes, it is copied into the
  // root's entry. It also counts its calls, so that tests can tell a real change from a call that
  // changes nothing.
  StreamFixture() {
    storage = std::make_shared<TRvStructuredStorage>(RealFileSystem(), SaveMode::kInPlace, CodePage::Get(1252));
    storage->InitializeFromStream(&memory);
    root = storage->Context()->Root();
    file = root->OpenFile("f", 0xFFFF);
    file->SetSizeChangedHandler([this](TRvStructuredFile& s) {
      ++changes;
      root->UpdateEntrySize(s);
    });
  }
  // The file goes before the storage it was opened from. The memory stream is a member declared
  // ahead of both and outlives them.
  ~StreamFixture() override {
    file.reset();
    storage.reset();
  }
  std::uint32_t FirstFree() { return storage->Context()->GetHeader().Field(HeaderField::kFirstFreeBlock); }

  MemoryStream memory;
  std::shared_ptr<TRvStructuredStorage> storage;
  TRvStructuredFolder* root;
  std::unique_ptr<TRvStructuredFile> file;
  int changes = 0;
};

// A new file owns one block even at size 0, so growing to 1024 bytes takes none from the free list
// and byte 1025 takes the first. Cutting to 0 gives back the second block and keeps the first.
TEST_F(StreamFixture, BlocksFollowTheSize) {
  std::uint32_t free_before = FirstFree();
  file->SetSize(1024);
  EXPECT_EQ(FirstFree(), free_before);
  file->SetSize(1025);
  EXPECT_EQ(FirstFree(), free_before + 1);
  file->SetSize(0);
  EXPECT_EQ(FirstFree(), free_before);
  EXPECT_EQ(changes, 3);
  // Setting the size it already has does not call the handler.
  file->SetSize(0);
  EXPECT_EQ(changes, 3);
  EXPECT_THROW(file->SetSize(-1), ERangeError);
}

TEST_F(StreamFixture, WritesAndReadsAcrossBlockBoundaries) {
  std::string block(1024, 'x');
  // The head of the free list is the block the file will get next, so its number is known before
  // the write that needs it.
  std::uint32_t second = FirstFree();
  file->WriteBuffer(block.data(), 1024);
  EXPECT_EQ(FirstFree(), second);  // 1024 bytes still fit the first block
  file->WriteBuffer("y", 1);
  EXPECT_EQ(file->Size(), 1025);
  EXPECT_EQ(memory.Bytes()[second * 1024], 'y');

  file->SetSize(1024);
  file->SetPosition(0);
  std::string buffer(4096, '\0');
  EXPECT_EQ(file->Read(buffer.data(), 4096), 1024);
  EXPECT_EQ(file->Position(), 1024);
  // The position is 1024, which resolves to the end of the first block. The write has to move on
  // to a newly taken second block, as the old one was freed by the cut, and must leave the first
  // block's bytes as they were.
  file->WriteBuffer("0123456789", 10);
  EXPECT_EQ(file->Size(), 1034);
  EXPECT_EQ(root->Entry(root->FindEntry("f", kKindFile)).size, 1034);
  EXPECT_EQ(memory.Bytes().substr(static_cast<std::size_t>(file->FirstBlock()) * 1024, 1024), block);
}

TEST_F(StreamFixture, SeekRules) {
  file->WriteBuffer("abcdef", 6);
  EXPECT_EQ(file->Seek(0, SeekOrigin::kEnd), 6);
  try {
    file->Seek(1, SeekOrigin::kEnd);
    FAIL();
  } catch (const Exception& e) {
    // The numbers in the message are the target, 6 + 1 = 7, and the file's size, 6.
    EXPECT_EQ(e.Message(), "TRvStructuredStorage: Trying to seek past the end of file (7; 6) in file f.");
  }
  try {
    file->Seek(-1, SeekOrigin::kBeginning);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TRvStructuredStorage: Trying to seek before the first byte (-1) in file f.");
  }
  // An origin of 3 raises nothing and gives 0, whatever the offset.
  EXPECT_EQ(file->Seek(3, static_cast<SeekOrigin>(3)), 0);
  file->SetPosition(5);
  // Shrinking below the position pulls it back to the new end, here from 5 to 2.
  file->SetSize(2);
  EXPECT_EQ(file->Position(), 2);
}

TEST(TRvStructuredFolder, FileAndFolderNamesClash) {
  MemStorage m;
  m.storage->CreateFolder("/X");
  try {
    m.storage->OpenFile("/x", 0xFFFF);
    FAIL();
  } catch (const ERvStructuredStorage& e) {
    EXPECT_EQ(e.Message(), "Entry x already exists with different attributes.");
  }
  // The refused open must leave no half-made file entry behind.
  EXPECT_FALSE(m.storage->FileExists("/x"));
  EXPECT_TRUE(m.storage->FolderExists("/x"));
  // A new folder is written at once as the empty list.
  EXPECT_EQ(U32At(m.stream.Bytes(), 2048 + 2 + 1 + 8), 2u);
}

TEST(TRvStructuredFolder, EmptyNameIsAnAssertion) {
  MemStorage m;
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  try {
    s->Context()->Root()->AccessEntry("", 0, OnOtherKind::kMissing, kKindFile);
    FAIL();
  } catch (const EAssertionFailed& e) {
    // Only the start of the message is compared, since what follows the bracket is not fixed here.
    EXPECT_EQ(e.Message().rfind("Trying to access entry with empty name (", 0), 0u) << e.Message();
  }
  EXPECT_THROW(m.storage->OpenFile("/", 0xFFFF), ERvStructuredStorage);  // "Trying to open file with empty name"
}

TEST(TRvStructuredFolder, NameListsShowEachKindOnly) {
  MemStorage m;
  WriteWhole(*m.storage, "/f", "1");
  m.storage->FileInfo("/f")->SetAttribute("T", "v");
  m.storage->CreateFolder("/d");
  m.storage->FileInfo("/d")->SetAttribute("T", "v");
  std::vector<std::string> names;
  m.storage->FileNames("/", names);
  EXPECT_EQ(names, std::vector<std::string>{"f"});
  // The same vector is passed again and must hold only "d" afterwards, so the call replaces the
  // old contents instead of adding to them.
  m.storage->FolderNames("/", names);
  EXPECT_EQ(names, std::vector<std::string>{"d"});
}

TEST(TRvStructuredFolder, DeletingAFolderFreesItsWholeSubtree) {
  MemStorage m;
  // Going round the four subfolders mixes their chains in the file, so the freed blocks of one
  // folder do not lie side by side. At 1500 bytes each file takes two blocks.
  for (int i = 0; i < 40; ++i) {
    std::string dir = "/top/sub" + std::to_string(i % 4);
    WriteWhole(*m.storage, dir + "/file" + std::to_string(i), std::string(1500, 'x'));
    m.storage->FileInfo(dir + "/file" + std::to_string(i))->SetAttribute("Topic", "t");
    m.storage->FileInfo(dir)->SetAttribute("Topic", "s");
  }
  m.storage->FileInfo("/top")->SetAttribute("Topic", "top");
  m.storage->Delete("/top");
  EXPECT_FALSE(m.storage->FolderExists("/top"));
  const std::string& bytes = m.Close();
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
  EXPECT_EQ(HeaderAt(bytes, 5), 2u);  // empty root
  EXPECT_EQ(HeaderAt(bytes, 3), 4u);  // every block from 4 on is free, in order
  // Blocks 0 to 3 remain, 4 * 1024 bytes.
  EXPECT_EQ(bytes.size(), 4096u);     // and cut off the end
}

TEST(TRvStructuredFolder, DeleteRemovesAnAttributeFileStandingBeforeItsOwner) {
  MemStorage m;
  WriteWhole(*m.storage, "/a", "a");
  WriteWhole(*m.storage, "/y", "y");
  // The object works by name and outlives the file. Setting an attribute after the delete makes a
  // new attribute entry for y, which then stands in the list before the y written later.
  auto info = m.storage->FileInfo("/y");
  m.storage->Delete("/y");
  info->SetAttribute("T", "orphan");  // an attribute file without owner
  info.reset();
  WriteWhole(*m.storage, "/y", "again");
  WriteWhole(*m.storage, "/z", "z");
  m.storage->Delete("/y");
  std::vector<std::string> names;
  m.storage->FileNames("/", names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z"}));
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  // FileNames leaves attribute entries out, so only the count shows that both y entries went and
  // just a and z are left.
  EXPECT_EQ(s->Context()->Root()->Count(), 2u);
}

TEST(TRvStructuredFolder, DeleteAllStopsAtAnOrphanAttributeFile) {
  MemStorage m;
  WriteWhole(*m.storage, "/y", "y");
  auto info = m.storage->FileInfo("/y");
  m.storage->Delete("/y");
  info->SetAttribute("T", "orphan");
  info.reset();
  WriteWhole(*m.storage, "/z", "z");
  try {
    // Deletion takes the first entry first. That is the attribute entry of y, which has no file or
    // folder to be deleted through, so the call stops with an error before it reaches z.
    m.storage->Delete("/");
    FAIL();
  } catch (const ERvStructuredStorage& e) {
    EXPECT_EQ(e.Message(), "TRvStructuredFolder.DeleteAll: Failed to delete y");
  }
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  EXPECT_EQ(s->Context()->Root()->Count(), 2u);  // the orphan and z stay
}

TEST(TRvStructuredFolder, RenameKeepsBlocksAndRenamesTheCachedFolder) {
  MemStorage m;
  m.storage->CreateFolder("/A");
  m.storage->FileInfo("/A")->SetAttribute("Topic", "A");
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  TRvStructuredFolder* root = s->Context()->Root();
  // Holding a reference keeps the loaded folder alive over the move, so that its name and address
  // can be compared afterwards.
  FolderRef a = s->Context()->AccessFolder(*root, "A", FolderAccess::kExisting)->Ref();
  std::uint32_t block = root->Entry(0).first_block, attr_block = root->Entry(1).first_block;
  m.storage->Move("/A", "/B");
  EXPECT_EQ(root->Entry(0).name, "B");
  EXPECT_EQ(root->Entry(1).name, "B");
  EXPECT_EQ(root->Entry(0).first_block, block);
  EXPECT_EQ(root->Entry(1).first_block, attr_block);
  EXPECT_EQ(a->Name(), "B");
  EXPECT_EQ(s->Context()->AccessFolder(*root, "a", FolderAccess::kExisting), nullptr);
  // The same object must come back under the new name. A second copy loaded from the file would
  // let two lists of one folder drift apart.
  EXPECT_EQ(s->Context()->AccessFolder(*root, "b", FolderAccess::kExisting), a.get());
  EXPECT_EQ(m.storage->FileInfo("/B")->Attribute("Topic"), "A");
}

// Folders stay loaded when nothing holds them; a deleted one goes at once, or, while it
// is held, is kept apart and no longer found under its name.
TEST(TRvStructuredFolder, CacheKeepsIdleFoldersAndDropsDeletedOnes) {
  MemStorage m;
  WriteWhole(*m.storage, "/idle/f", "1");
  WriteWhole(*m.storage, "/held/f", "2");
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  StorageContext* c = s->Context();
  TRvStructuredFolder* idle = c->AccessFolder(*c->Root(), "idle", FolderAccess::kExisting);
  // AccessFolder takes no hold, so the folder is idle from here on and the lookups below find it
  // only because the cache keeps it.
  EXPECT_EQ(idle->HoldCount(), 0);
  EXPECT_EQ(c->AccessFolder(*c->Root(), "IDLE", FolderAccess::kExisting), idle);
  EXPECT_EQ(c->Cache().FindFolder(c->Root(), "idle"), idle);

  m.storage->Delete("/idle");
  EXPECT_EQ(c->Cache().FindFolder(c->Root(), "idle"), nullptr);
  auto info = m.storage->FileInfo("/held/f");  // holds /held
  m.storage->Delete("/held");
  EXPECT_EQ(c->Cache().FindFolder(c->Root(), "held"), nullptr);
  EXPECT_FALSE(m.storage->FolderExists("/held"));
  // The old /held is still in memory through info, yet a new folder can take its name. The empty
  // name list at the end shows that the new one did not inherit the old entry f.
  m.storage->CreateFolder("/held");
  EXPECT_EQ(info->Attribute("Topic"), "");  // the old object still answers
  info.reset();
  std::vector<std::string> names;
  m.storage->FileNames("/held", names);
  EXPECT_TRUE(names.empty());
}

// Past the bound, idle folders go and are read again when needed: the file is the same
// as with every folder held (so none can go), and a folder held by an open stream stays.
TEST(TRvStructuredFolder, IdleFoldersGoPastTheBoundAndComeBackAsTheyWere) {
  // Three times the bound makes sure that folders have to be dropped when nothing holds them.
  const int folders = static_cast<int>(3 * StorageContext::kLoadedFolders);
  auto build = [&](MemStorage& m, bool hold_all) {
    std::vector<std::unique_ptr<StorageFolder>> held;
    // This stream stays open through both rounds and holds /f0, whose entry must still take the
    // new size when the stream is written at the very end.
    std::unique_ptr<Stream> open = m.storage->OpenFile("/f0/open", kCreate);
    auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
    // The second round comes back to folders that were dropped in the meantime, so they are loaded
    // from the file, changed and written again.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < folders; ++i) {
        std::string dir = "/f" + std::to_string(i);
        WriteWhole(*m.storage, dir + "/file" + std::to_string(round), std::string(static_cast<std::size_t>(i), 'x'));
        m.storage->FileInfo(dir)->SetAttribute("Round", std::to_string(round));
        if (hold_all && round == 0) held.push_back(m.storage->OpenFolder(dir));
        if (!hold_all) {
          EXPECT_LE(s->Context()->Cache().Count(), 2 * StorageContext::kLoadedFolders + 1);
        }
      }
    }
    if (!hold_all) {
      EXPECT_LT(s->Context()->Cache().Count(), static_cast<std::size_t>(folders));
    }
    open->WriteBuffer("still here", 10);
    open.reset();
    return m.Close();
  };
  MemStorage trimmed, kept;
  std::string bytes = build(trimmed, false);
  EXPECT_EQ(bytes, build(kept, true));
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
  MemStorage reopened(bytes);
  EXPECT_EQ(ReadWhole(*reopened.storage, "/f0/open"), "still here");
  // A value of "1" means that the second round's change survived the dropping and reloading of the
  // folder.
  EXPECT_EQ(reopened.storage->FileInfo("/f5")->Attribute("Round"), "1");
}

TEST(TRvStructuredFolder, LoadingStopsAtTheFirstZeroLength) {
  std::string bytes;
  {
    MemStorage m;
    WriteWhole(*m.storage, "/a", "a");
    WriteWhole(*m.storage, "/b", "b");
    bytes = m.Close();
  }
  // Terminate the root list after entry a; entry b's bytes stay inside the root's size.
  bytes[2048 + 15] = 0;
  // With one-letter names an entry takes 15 bytes, so b's starts at offset 15 with its two-byte
  // name length. Zero there ends the list.
  bytes[2048 + 16] = 0;
  MemStorage m(bytes);
  std::vector<std::string> names;
  m.storage->FileNames("/", names);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  // The first change writes the list as a whole, so the stream ends at its terminator.
  WriteWhole(*m.storage, "/c", "c");
  // Entries a and c plus the terminator make 32 bytes. Had the hidden entry b been kept, it would
  // be 47.
  EXPECT_EQ(HeaderAt(m.stream.Bytes(), 5), 2u + 15 + 15);
}

// File sizes run from 100 to 2283 bytes, so chains of one, two and three blocks occur, mixed over
// three subfolders. /keep is written last and lies behind the others, so deleting /top leaves free
// blocks in the middle of the file, where closing cannot cut them off.
void BuildTree(RvStructuredStorage& s) {
  for (int i = 0; i < 60; ++i) {
    std::string dir = "/top/sub" + std::to_string(i % 3);
    std::string path = dir + "/file" + std::to_string(i);
    WriteWhole(s, path, std::string(100 + 37 * i, 'x'));
    s.FileInfo(path)->SetAttribute("Topic", "t" + std::to_string(i));
    s.FileInfo(dir)->SetAttribute("Topic", "s");
  }
  WriteWhole(s, "/keep", "k");
}

// TRvStructuredHeader and allocation table: what decides where every later block goes.
std::string TableBytes(const std::string& bytes) {
  // These are the header block and the first FAT block. The tree built above needs fewer than 256
  // blocks, so that one block holds its whole table; a larger tree would need more bytes compared.
  std::string out = bytes.substr(0, 2048);
  out += "|" + std::to_string(bytes.size());
  return out;
}

// Deleting a folder at once leaves the table exactly as deleting its entries one by
// one, first entry first, does.
TEST(TRvStructuredFolder, DeleteAllMatchesDeletingOneByOne) {
  MemStorage a, b;
  BuildTree(*a.storage);
  BuildTree(*b.storage);
  a.storage->Delete("/top");
  for (int sub = 0; sub < 3; ++sub) {
    std::string dir = "/top/sub" + std::to_string(sub);
    std::vector<std::string> names;
    b.storage->FileNames(dir, names);
    for (const std::string& name : names) b.storage->Delete(dir + "/" + name);
    b.storage->Delete(dir);
  }
  b.storage->Delete("/top");
  // The comparison is made before closing as well, because closing puts the free list in ascending
  // order and could hide a difference in it.
  EXPECT_EQ(TableBytes(a.stream.Bytes()), TableBytes(b.stream.Bytes()));
  EXPECT_EQ(TableBytes(a.Close()), TableBytes(b.Close()));
}

// Entry lists written piece by piece hold exactly what a whole rewrite writes.
TEST(TRvStructuredFolder, PartialWritesEqualWholeRewrites) {
  MemStorage m;
  BuildTree(*m.storage);
  // A removal from the middle of a list and a move between two folders leave lists that were
  // changed in place, not just appended to.
  m.storage->Delete("/top/sub1/file4");
  m.storage->Move("/top/sub2/file5", "/top/sub0/moved");
  std::string before = m.stream.Bytes();
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  StorageContext* c = s->Context();
  c->Root()->Save();
  for (const char* name : {"sub0", "sub1", "sub2"}) {
    // The pointer is fetched anew in each pass, since AccessFolder does not hold the folder and it
    // may be dropped from the cache.
    TRvStructuredFolder* top = c->AccessFolder(*c->Root(), "top", FolderAccess::kExisting);
    TRvStructuredFolder* sub = c->AccessFolder(*top, name, FolderAccess::kExisting);
    sub->Save();
    top->Save();
  }
  // Save writes the whole list, so unchanged bytes mean that the piecewise writes had already left
  // the same ones.
  EXPECT_EQ(m.stream.Bytes(), before);
}

// Names are found without regard to letter case (an accented letter too, in code page
// 1252) however the folder's index grew, and after deletions and renames.
TEST(TRvStructuredFolder, NamesAreFoundWithoutRegardToCase) {
  MemStorage m;
  for (int i = 0; i < 700; ++i) WriteWhole(*m.storage, "/d/File" + std::to_string(i), "x");
  WriteWhole(*m.storage, "/d/\xC4rger", "a");  // "Ärger"
  m.storage->CreateFolder("/d/Sub");
  for (int i = 0; i < 700; i += 3) m.storage->Delete("/d/file" + std::to_string(i));
  m.storage->Move("/d/FILE1", "/d/renamed");
  EXPECT_TRUE(m.storage->FileExists("/d/\xE4RGER"));
  EXPECT_TRUE(m.storage->FolderExists("/D/sub"));
  EXPECT_TRUE(m.storage->FileExists("/d/RENAMED"));
  EXPECT_FALSE(m.storage->FileExists("/d/file1"));
  // The loop starts at 2 because file 0 was deleted and file 1 renamed.
  for (int i = 2; i < 700; ++i)
    EXPECT_EQ(m.storage->FileExists("/d/fILE" + std::to_string(i)), i % 3 != 0) << i;
  std::unique_ptr<Stream> again = m.storage->OpenFile("/d/\xE4rger", kCreate);
  // A size of 1 shows that the existing file was found under the other case and that opening it
  // with kCreate did not empty it.
  EXPECT_EQ(again->Size(), 1);
  again.reset();
  std::vector<std::string> names;
  m.storage->FileNames("/d", names);
  // The loop deleted 0, 3, up to 699, which is 234 files. The renamed file still counts, the
  // accented name adds one, and Sub is a folder and does not count.
  EXPECT_EQ(names.size(), 700u - 234u + 1u);
}

TEST(Attributes, PlacesRemovalAndCase) {
  MemStorage m;
  WriteWhole(*m.storage, "/f", "data");
  auto info = m.storage->FileInfo("/f");
  info->SetAttribute("Topic", "T");
  info->SetAttribute("Language", "SQL");
  info->SetAttribute("Topic", "Longer");
  // Attribute names do depend on letter case, unlike entry names, so this adds a third attribute.
  // The change of Topic before it kept its place at the front.
  info->SetAttribute("topic", "lower");
  std::vector<std::string> names;
  info->AttributeNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Topic", "Language", "topic"}));
  EXPECT_EQ(info->Attribute("Topic"), "Longer");
  EXPECT_EQ(info->Attribute("topic"), "lower");
  EXPECT_EQ(info->Attribute("Missing"), "");
  // An empty value removes the attribute.
  info->SetAttribute("Topic", "");
  info->SetAttribute("Language", "");
  info->SetAttribute("topic", "");
  info->AttributeNames(names);
  EXPECT_TRUE(names.empty());
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  TRvStructuredFolder* root = s->Context()->Root();
  int a = root->FindEntry("f", kKindAttributes);
  ASSERT_GE(a, 0);
  EXPECT_EQ(root->Entry(a).size, 4);  // the end marker stays, and so does the entry
  // This is the size of the file's own data, "data", and equals the marker's 4 only by chance.
  // SetSize below cuts that data, not the attributes.
  EXPECT_EQ(info->Size(), 4);
  info->SetSize(2);
  EXPECT_EQ(ReadWhole(*m.storage, "/f"), "da");
}

TEST(Attributes, EmptyValueOnAbsentAttributeMakesTheFile) {
  MemStorage m;
  WriteWhole(*m.storage, "/f", "data");
  // Although there is nothing to remove, the call creates the attribute file, with just its
  // four-byte end marker. Reading an absent attribute, as the next test shows, creates nothing.
  m.storage->FileInfo("/f")->SetAttribute("Topic", "");
  auto* s = static_cast<TRvStructuredStorage*>(m.storage.get());
  int a = s->Context()->Root()->FindEntry("f", kKindAttributes);
  ASSERT_GE(a, 0);
  EXPECT_EQ(s->Context()->Root()->Entry(a).size, 4);
}

TEST(Attributes, ReadingWritesNothing) {
  MemStorage m;
  WriteWhole(*m.storage, "/f", "data");
  m.storage->CreateFolder("/d");
  std::string before = m.stream.Bytes();
  std::vector<std::string> names;
  m.storage->FileInfo("/f")->AttributeNames(names);
  EXPECT_EQ(m.storage->FileInfo("/d")->Attribute("Topic"), "");
  // The empty path stands for the root, which can have attributes like any folder.
  EXPECT_EQ(m.storage->FileInfo("")->Attribute("Topic"), "");
  EXPECT_EQ(m.stream.Bytes(), before);
}

TEST(Attributes, SizeOfNoFile) {
  MemStorage m;
  m.storage->CreateFolder("/d");
  try {
    m.storage->FileInfo("/d")->Size();
    FAIL();
  } catch (const ERvStructuredStorage& e) {
    EXPECT_EQ(e.Message(), "File 'd' does not exist.");
  }
  try {
    m.storage->FileInfo("")->Size();
    FAIL();
  } catch (const ERvStructuredStorage& e) {
    EXPECT_EQ(e.Message(), "File '' does not exist.");
  }
  m.storage->FileInfo("")->SetAttribute("Root", "r");
  // The new attribute file takes a length and the name "Root", 4 + 4, a length and the value "r",
  // 4 + 1, and the end marker, 4, which makes 17 bytes.
  EXPECT_EQ(HeaderAt(m.stream.Bytes(), 1), 4u + 4 + 4 + 1 + 4);  // RootAttrSize
}

}  // namespace
}  // namespace hv::storage::test
