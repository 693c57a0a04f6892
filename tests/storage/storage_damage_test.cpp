// Damaged and hostile storage files: each gives a clear error, never a crash, a hang or
// an allocation beyond what the file holds; the checker names the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/errors.h"
#include "storage/storage_check.h"
#include "storage/storage_walk.h"
#include "storage_test_util.h"

namespace hv::storage::test {
namespace {

// Patches a sound storage image and compares the error that walking or deleting then gives with
// the exact text expected. Each case works on its own copy of the bytes from BuildWorkedExample,
// changed through Set and FatOf; Exercise runs the storage on them, and CheckStorageStream must
// find a problem in the same bytes. The offsets fit only the layout of that example, so a change
// to it moves them all. A block has 1024 bytes: 2048, 4096 and 5120 are the starts of blocks 2, 4
// and 5.
constexpr std::size_t kRootList = 2048, kFolderA = 4096, kAttrA = 5120;
// An entry is a two-byte name length, the name, then kind, first block and size of four bytes
// each. With a one-letter name the kind stands at 3, the first block at 7 and the size at 11, and
// the next entry starts at 15; that gives 15 + 7 = 22 and 15 + 11 = 26 for the attribute entry
// behind it.
constexpr std::size_t kFirst = 7, kSize = 11, kAttrFirst = 22, kAttrSize = 26;  // offsets in a list of one-letter names
void Set(std::string& b, std::size_t offset, std::uint32_t v) { WriteLE<std::uint32_t>(&b[offset], v); }
// Holds for the first FAT block only, whose 256 entries cover blocks 2 to 257.
std::size_t FatOf(std::uint32_t block) { return 1024 + 4 * (block - 2); }

// Opens and walks (reading every file and attribute), or deletes /A; the first
// error's text.
std::string Exercise(const std::string& bytes, bool delete_instead) {
  // Declared outside the try block so that it outlives the storage, which still uses it while
  // closing.
  MemoryStream stream(bytes);
  try {
    auto storage = CreateStructuredStorage(RealFileSystem());
    storage->InitializeFromStream(&stream);
    if (delete_instead) {
      storage->Delete("/A");
      return "(no error)";
    }
    // Reading in pieces of 4096 bytes keeps this side's memory fixed whatever size a damaged entry
    // claims.
    WalkStorage(*storage, [](const WalkItem&, Stream* contents) {
      char buffer[4096];
      if (contents)
        while (contents->Read(buffer, sizeof buffer) > 0) {
        }
    });
  } catch (const Exception& e) {
    // Only the library's own exceptions become text; another kind leaves the function and fails
    // the test.
    return e.Message();
  }
  return "(no error)";
}

struct DamageCase {
  const char* name;
  // Changes the image in place; it may also shorten it.
  std::function<void(std::string&)> damage;
  std::string error;
  // Passed to Exercise as delete_instead, so a case with true deletes /A and is not walked.
  bool delete_too = false;
};

TEST(Damage, EachDamageGivesItsError) {
  const std::vector<DamageCase> cases = {
      {"truncated inside the FAT", [](std::string& b) { b.resize(1500); }, "Stream read error"},
      {"truncated inside a file", [](std::string& b) { b.resize(6500); }, "Stream read error"},
      {"wrong version", [](std::string& b) { Set(b, 1020, 0x02000000); }, "Invalid version (2000000, expected 1000200)."},
      {"foreign header", [](std::string& b) { b[0] = 'r'; }, "Failed to load header."},
      {"cyclic chain",
       [](std::string& b) {
         Set(b, FatOf(6), 6);
         // The size has to exceed 256 * 1024 = 262144 bytes, or reading would end before the chain
         // has outrun the 256 data blocks. 300000 bytes ask for 293 blocks.
         Set(b, kFolderA + kSize, 300000);
       },
       "Chain 6 is longer than the storage's 256 data blocks: it runs in a cycle."},
      {"entry list running off its stream", [](std::string& b) { Set(b, 1016, 20); },
       "Entry list of folder '/' runs past the end of its stream."},
      {"chain starting at block 0", [](std::string& b) { Set(b, kFolderA + kFirst, 0); },
       "Chain 0 runs through block 0, which is no data block of the storage."},
      {"chain starting at a FAT block", [](std::string& b) { Set(b, kFolderA + kFirst, 1); },
       "Chain 1 runs through block 1, which is no data block of the storage."},
      {"chain starting beyond the FAT", [](std::string& b) { Set(b, kFolderA + kFirst, 300); },
       "Chain 300 runs through block 300, which is no data block of the storage."},
      {"chain running through a FAT block", [](std::string& b) { Set(b, FatOf(6), 1); },
       "Chain 6 runs through block 1, which is no data block of the storage."},
      {"chain running through the header", [](std::string& b) { Set(b, FatOf(6), 0x80000000u); },
       "Chain 6 runs through block 2147483648, which is no data block of the storage."},
      {"attribute length beyond its stream", [](std::string& b) { Set(b, kAttrA, 500); },
       "Attribute file of 'A' holds a length of 500 that runs past its end."},
      {"attribute stream claiming more than the file holds",
       [](std::string& b) {
         Set(b, kRootList + kAttrSize, 0x20000000);
         // The length lies just below the claimed size of 0x20000000, so it passes the check
         // against the stream's end. The error comes only when the read leaves the single block of
         // chain 5, at offset 1025.
         Set(b, kAttrA, 0x1FFFFFF0);
       },
       "TRvStructuredStorage: Failed to resolve offset 1025 inside chain 5."},
      {"name with a separator", [](std::string& b) { b[kFolderA + 2] = '/'; },
       "Folder '/A/' holds the entry '/', whose name contains a path separator."},
      {"negative entry size", [](std::string& b) { Set(b, kFolderA + kSize, 0xFFFFFFF0u); },
       "Entry 'S' has the invalid size -16."},
      {"negative size of an entry whose name is a control byte",
       [](std::string& b) {
         b[kFolderA + 2] = '\x1B';
         Set(b, kFolderA + kSize, 0xFFFFFFF0u);
       },
       "Entry '\\x1B' has the invalid size -16."},
      {"folder containing itself",
       [](std::string& b) {
         Set(b, kFolderA + 3, 1);  // S becomes a folder ...
         Set(b, kFolderA + kFirst, 4);  // ... whose list is /A's own
         // 32 bytes are /A's real list: two entries of 15 bytes and the two-byte end.
         Set(b, kFolderA + kSize, 32);
       },
       "Folder '/A/S/' contains itself."},
      {"folder containing itself, deleted",
       [](std::string& b) {
         Set(b, kFolderA + 3, 1);
         Set(b, kFolderA + kFirst, 4);
         Set(b, kFolderA + kSize, 32);
       },
       "Folder 'S' contains itself.", true},
  };
  // The undamaged image must pass the checker, the walk and the deletion first; otherwise an error
  // below would prove nothing about the damage.
  const std::string sound = BuildWorkedExample();
  {
    MemoryStream copy(sound);
    ASSERT_TRUE(CheckStorageStream(copy).empty());
    ASSERT_EQ(Exercise(sound, false), "(no error)");
    ASSERT_EQ(Exercise(sound, true), "(no error)");
  }
  for (const DamageCase& c : cases) {
    std::string bytes = sound;
    c.damage(bytes);
    std::string error = Exercise(bytes, c.delete_too);
    EXPECT_EQ(error, c.error) << c.name;
    MemoryStream copy(bytes);
    EXPECT_FALSE(CheckStorageStream(copy).empty()) << c.name;
  }
}

TEST(Damage, CheckerNamesTheProblems) {
  std::string bytes = BuildWorkedExample();
  Set(bytes, FatOf(9), 9);  // the free list runs in a cycle
  Set(bytes, kFolderA + kFirst, 7);  // /A/S shares its chain with its attribute file
  MemoryStream copy(bytes);
  std::vector<std::string> problems = CheckStorageStream(copy);
  std::string all;
  // Joined into one text, so the test depends neither on the order of the problems nor on further
  // ones being reported.
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_NE(all.find("The free list runs in a cycle at block 9."), std::string::npos) << all;
  EXPECT_NE(all.find("Block 7 is in the chain of the attributes of /A/S and in file /A/S."), std::string::npos) << all;
  EXPECT_NE(all.find("Block 6 is neither free nor in any chain."), std::string::npos) << all;
}

TEST(Damage, TwoAttributeFilesOfOneNameAreReported) {
  std::string bytes = BuildWorkedExample();
  Set(bytes, kFolderA + 3, 2);  // the file /A/S becomes a second attribute file of S
  MemoryStream copy(bytes);
  std::vector<std::string> problems = CheckStorageStream(copy);
  EXPECT_NE(std::find(problems.begin(), problems.end(), "Folder /A/ holds two attribute files named S."),
            problems.end());
}

TEST(Damage, CyclicFreeListNeitherHangsNorIsTidied) {
  std::string bytes = BuildWorkedExample();
  Set(bytes, FatOf(9), 9);
  MemoryStream stream(bytes);
  {
    auto storage = CreateStructuredStorage(RealFileSystem());
    storage->InitializeFromStream(&stream);
    storage->CreateFolder("/B");  // takes block 9, whose successor is itself
  }  // the close finds the free list damaged and leaves it as it is
  // The free list is as the damage made it, not rebuilt: block 9 went to /B and is
  // still listed free; the close's tidying would have thrown before any change.
  MemoryStream after(stream.Bytes());
  std::vector<std::string> problems = CheckStorageStream(after);
  EXPECT_NE(std::find(problems.begin(), problems.end(), "Block 9 is in the chain of folder /B/ and in the free list."),
            problems.end());
  // Nor are the free blocks at its end cut off.
  EXPECT_GE(stream.Bytes().size(), bytes.size());
}

}  // namespace
}  // namespace hv::storage::test
