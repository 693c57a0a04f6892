// The bytes of a storage file: the fresh storage and the worked example.
#include <gtest/gtest.h>

#include "storage/storage_errors.h"
#include "core/errors.h"
#include "storage/storage_check.h"
#include "storage_test_util.h"

namespace hv::storage::test {
namespace {

// Two uppercase digits per byte with a blank between, so 0xDC gives "DC". The loop variable is
// unsigned because a negative char would index before the start of digits.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ExpectedHeaderBlock(std::uint32_t first_free, std::uint32_t root_size) {
  // Spaces fill what neither the signature nor the fields overwrite. The explicit length 28 keeps
  // the signature's closing NUL, which a plain C string would lose.
  std::string block(1024, ' ');
  block.replace(0, 28, std::string("RvStructuredStorage file\r\n\x1A\0", 28));
  // Seven little-endian values take the last 28 bytes, 996 to 1023. The version comes last, at
  // 1020.
  std::uint32_t fields[7] = {3, 0, 1, first_free, 2, root_size, 0x01000200};
  for (int i = 0; i < 7; ++i) WriteLE<std::uint32_t>(&block[996 + 4 * i], fields[i]);
  return block;
}

TEST(StorageFormat, FreshStorageIs2050Bytes) {
  MemStorage m;
  const std::string& bytes = m.Close();
  // Header block, one FAT block and the two-byte empty root list: 1024 + 1024 + 2.
  ASSERT_EQ(bytes.size(), 2050u);
  EXPECT_EQ(bytes.substr(0, 1024), ExpectedHeaderBlock(4, 2));
  EXPECT_EQ(FatEntry(bytes, 2), 0u);
  EXPECT_EQ(FatEntry(bytes, 3), 0u);
  // The free list starts at block 4, and each entry names the next block. The entry of 257, the
  // last one this FAT block covers, ends it with 0.
  for (std::uint32_t b = 4; b <= 256; ++b) ASSERT_EQ(FatEntry(bytes, b), b + 1) << b;
  EXPECT_EQ(FatEntry(bytes, 257), 0u);
  EXPECT_EQ(bytes.substr(2048), std::string(2, '\0'));
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

TEST(StorageFormat, WorkedExampleBytes) {
  std::string bytes = BuildWorkedExample();
  // Block n starts at n * 1024. The last block, 8, holds the final 476 of the 1500 content bytes:
  // 8192 + 476 = 8668.
  ASSERT_EQ(bytes.size(), 8668u);
  EXPECT_EQ(bytes.substr(0, 1024), ExpectedHeaderBlock(9, 32));
  const std::uint32_t chain_entries[] = {0, 0, 0, 0, 8, 0, 0};
  // Block 6 is the one that continues, in block 8, since 1500 bytes need two blocks. The other
  // entries are 0.
  for (std::uint32_t b = 2; b <= 8; ++b) EXPECT_EQ(FatEntry(bytes, b), chain_entries[b - 2]) << b;
  for (std::uint32_t b = 9; b <= 256; ++b) ASSERT_EQ(FatEntry(bytes, b), b + 1) << b;
  EXPECT_EQ(FatEntry(bytes, 257), 0u);
  EXPECT_EQ(U32At(bytes, 1040), 8u);
  // Two entries of 15 bytes and a two-byte zero end make 32. Each has a name length, the name, a
  // kind, a first block and a size: A's list is in block 4 with 0x20 bytes, its attributes in
  // block 5 with 0x12.
  EXPECT_EQ(Hex(bytes.substr(2048, 32)),
            "01 00 41 01 00 00 00 04 00 00 00 20 00 00 00 01 00 41 02 00 00 00 05 00 00 00 12 00 00 00 00 00");
  EXPECT_EQ(Hex(bytes.substr(4096, 32)),
            "01 00 53 00 00 00 00 06 00 00 00 DC 05 00 00 01 00 53 02 00 00 00 07 00 00 00 25 00 00 00 00 00");
  EXPECT_EQ(Hex(bytes.substr(5120, 18)), "05 00 00 00 54 6F 70 69 63 01 00 00 00 41 00 00 00 00");
  // Names and values each follow a four-byte length, and a zero length ends the list: 14 + 19 + 4
  // = 37 bytes.
  EXPECT_EQ(bytes.substr(7168, 37), std::string("\x05\0\0\0Topic\x01\0\0\0S\x08\0\0\0Language\x03\0\0\0SQL\0\0\0\0", 37));
  std::string code(1500, '\0');
  for (int i = 0; i < 1500; ++i) code[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(bytes.substr(6144, 1024), code.substr(0, 1024));
  EXPECT_EQ(bytes.substr(8192, 476), code.substr(1024));
  MemoryStream copy(bytes);
  EXPECT_TRUE(CheckStorageStream(copy).empty());
}

TEST(StorageFormat, SignatureIsExactButPaddingIsFree) {
  std::string bytes = BuildWorkedExample();
  // These offsets lie between the signature, which ends at 27, and the fields, which start at 996.
  for (std::size_t at : {28u, 500u, 995u}) bytes[at] = 'x';
  {
    MemStorage m(bytes);
    EXPECT_TRUE(m.storage->FileExists("/A/S"));
  }
  for (std::size_t at : {0u, 25u, 26u, 27u}) {
    std::string damaged = bytes;
    // The lower-case r shows that the signature is compared with case. The other offsets hit the
    // line feed, the 0x1A and the NUL.
    damaged[at] = at == 0 ? 'r' : static_cast<char>(damaged[at] + 1);
    MemoryStream stream(damaged);
    auto s = CreateStructuredStorage(RealFileSystem());
    EXPECT_THROW(s->InitializeFromStream(&stream), ERvStructuredStorage) << at;
  }
}

// The same calls through a real file and the write-back cache give the same bytes.
TEST(StorageFormat, WorkedExampleThroughFileMatches) {
  std::string expected = BuildWorkedExample();
  std::string path = RealFileSystem().MakeTempFile("hvt");
  {
    // The inner scope releases the storage before the file is read back, so that cached writes
    // have reached it.
    auto s = CreateStructuredStorage(RealFileSystem());
    s->Initialize(path, 0xFFFF);
    s->CreateFolder("/A");
    s->FileInfo("/A")->SetAttribute("Topic", "A");
    s->OpenFile("/A/S", 0xFFFF).reset();
    auto info = s->FileInfo("/A/S");
    info->SetAttribute("Topic", "S");
    info->SetAttribute("Language", "SQL");
    info.reset();
    std::string code(1500, '\0');
    for (int i = 0; i < 1500; ++i) code[i] = static_cast<char>('a' + i % 26);
    WriteWhole(*s, "/A/S", code);
  }
  auto file = RealFileSystem().OpenFile(path, 0);
  std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
  file->ReadBuffer(bytes.data(), file->Size());
  file.reset();
  RealFileSystem().DeleteFile(path);
  ASSERT_EQ(bytes.size(), expected.size());
  // Block 3 is a gap (never written); everything else is defined.
  EXPECT_EQ(bytes.substr(0, 3072), expected.substr(0, 3072));
  EXPECT_EQ(bytes.substr(4096), expected.substr(4096));
}

}  // namespace
}  // namespace hv::storage::test
