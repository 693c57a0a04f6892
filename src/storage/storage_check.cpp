/*
 * Checks a storage by walking it as raw blocks and collects each fault as a line of text. The
 * header and the allocation tables are loaded first, and a fault there ends the check, since every
 * later step indexes them. The free list, then the root's attributes and the folder tree, claim
 * the blocks they run through in one shared owner table. That table exposes cycles and blocks
 * claimed twice. Coverage must come last, because it reports the blocks that none of the earlier
 * walks claimed.
 */
#include "storage/storage_check.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "core/format.h"
#include "core/little_endian.h"
#include "platform/code_page.h"
#include "platform/names.h"
#include "storage/block_stream.h"
#include "storage/chain_stream.h"
#include "storage/fat.h"

namespace hv::storage {
namespace {

constexpr std::size_t kMaxListedBlocks = 20;

// Good for one run: the tables, the claims and the problems pile up in the members and are not
// reset.
class Checker {
 public:
  Checker(Stream& stream, const CodePage& code_page) : stream_(stream), code_page_(code_page) {}

  std::vector<std::string> Run() {
    // An exception, such as a short read, ends the check but becomes the last problem, so those
    // found before it are still returned.
    try {
      if (LoadHeaderAndFat()) {
        WalkFreeList();
        WalkTree();
        CheckCoverage();
      }
    } catch (const std::exception& e) {
      problems_.push_back(e.what());
    }
    return problems_;
  }

 private:
  // `sound` is set only when the walk reached the end of the chain; otherwise `blocks` holds just
  // the part before the fault.
  struct Chain {
    std::vector<std::uint32_t> blocks;
    bool sound = false;
  };

  void Problem(std::string text) { problems_.push_back(std::move(text)); }
  // Names and paths of the file as a message shows them.
  std::string Q(const std::string& name) const { return AnsiForMessage(name, code_page_); }

  bool LoadHeaderAndFat() {
    file_size_ = stream_.Size();
    if (file_size_ < kBlockSize) {
      Problem(Format("The file holds %d bytes, less than the header block.", file_size_));
      return false;
    }
    char header[kBlockSize];
    Read(0, header, kBlockSize);
    if (std::memcmp(header, kSignature.data(), kSignature.size()) != 0) {
      Problem("The header's signature is not that of a structured storage.");
      return false;
    }
    for (int i = 0; i < 7; ++i) fields_[i] = ReadLE<std::uint32_t>(header + kHeaderFieldsOffset + 4 * i);
    if (fields_[6] != kStorageVersion) {
      Problem(Format("Invalid version (%x, expected %x).", fields_[6], kStorageVersion));
      return false;
    }
    std::int64_t count = file_size_ / kBlockSize;
    std::int64_t number = 1;
    // The test sits inside the loop so that a file of the header block alone is reported: count is
    // 1, number starts at 1, and the first pass fails. Later tables follow at steps of
    // kBlocksPerFat.
    do {
      if (number >= count) {
        Problem(Format("FAT block at block %d is not complete in the file.", number));
        return false;
      }
      char raw[kBlockSize];
      Read(number * kBlockSize, raw, kBlockSize);
      std::array<std::uint32_t, kFatEntries> entries;
      for (std::uint32_t i = 0; i < kFatEntries; ++i) entries[i] = ReadLE<std::uint32_t>(raw + 4 * i);
      fat_.push_back(entries);
      number += kBlocksPerFat;
    } while (number < count);
    // One slot per block number. Numbering within the tables starts at block 1, so the highest
    // number is fat_.size() * kBlocksPerFat and the vector needs one slot more for block 0.
    owner_.assign(static_cast<std::size_t>(fat_.size()) * kBlocksPerFat + 1, 0);
    // These two fix the ids 0 and 1, which the free list walk and the coverage check use as plain
    // numbers; the first chain walked gets id 2.
    owner_names_.push_back("");  // 0: no owner
    owner_names_.push_back("the free list");
    return true;
  }

  void Read(std::int64_t offset, void* buffer, std::int64_t count) {
    stream_.Seek(offset, SeekOrigin::kBeginning);
    if (stream_.Read(buffer, count) != count) throw std::runtime_error("Stream read error");
  }

  // Block 0 is the header and block 1 the first table; after it every kBlocksPerFat-th block is a
  // table again, where the remainder is 0. The bound is what the tables cover, not the file's
  // size, so a block that passes may still lie past the end of the file.
  bool IsDataBlock(std::uint32_t b) const {
    if (b < 2) return false;
    std::uint32_t k = (b - 1) / kBlocksPerFat;
    return k < fat_.size() && (b - 1) % kBlocksPerFat != 0;
  }
  // Only for a block that passed IsDataBlock: for a table block the index would be -1. Block 2
  // reads entry 0 of table 0.
  std::uint32_t Next(std::uint32_t b) const { return fat_[(b - 1) / kBlocksPerFat][(b - 1) % kBlocksPerFat - 1]; }

  // Walks a chain, claiming its blocks for `owner`; stops at the first fault.
  Chain Walk(std::uint32_t first, const std::string& what) {
    Chain chain;
    std::uint32_t id = static_cast<std::uint32_t>(owner_names_.size());
    owner_names_.push_back(what);
    std::uint32_t b = first;
    while (true) {
      // Tested before owner_ and Next are indexed with a number taken from the file. A first block
      // of 0 fails here too, so a sound chain has at least one block.
      if (!IsDataBlock(b)) {
        Problem(Format("The chain of %s runs through block %d, which is no data block.", what, b));
        return chain;
      }
      // Each step claims a fresh block or stops, so even a damaged chain ends. The chain's own id
      // means a cycle; any other nonzero id means the block already belongs to the free list or to
      // a chain walked earlier, which keeps it.
      if (owner_[b] == id) {
        Problem(Format("The chain of %s runs in a cycle at block %d.", what, b));
        return chain;
      }
      if (owner_[b] != 0) {
        Problem(Format("Block %d is in the chain of %s and in %s.", b, what, owner_names_[owner_[b]]));
        return chain;
      }
      owner_[b] = id;
      chain.blocks.push_back(b);
      b = Next(b);
      // 0 marks the last block of a chain; it cannot be a link, as block 0 is the header.
      if (b == 0) break;
    }
    chain.sound = true;
    return chain;
  }

  void WalkFreeList() {
    std::uint32_t b = fields_[3];
    while (b != 0) {
      if (!IsDataBlock(b)) {
        Problem(Format("The free list runs through block %d, which is no data block.", b));
        return;
      }
      if (owner_[b] == 1) {
        Problem(Format("The free list runs in a cycle at block %d.", b));
        return;
      }
      owner_[b] = 1;
      b = Next(b);
    }
  }

  // The chain with a size check; the contents when `want` and they lie in the file.
  bool CheckStream(std::uint32_t first, std::uint32_t size, const std::string& what, bool want, std::string* bytes) {
    // Walked before the size is judged, so that the blocks are claimed even when the size is
    // invalid and do not turn up again as lost.
    Chain chain = Walk(first, what);
    if (!chain.sound) return false;
    if (size > 0x7FFFFFFFu) {
      Problem(Format("%s has the invalid size %d.", what, static_cast<std::int32_t>(size)));
      return false;
    }
    std::uint32_t needed = BlocksOfSize(size);
    if (chain.blocks.size() != needed) {
      Problem(Format("The chain of %s has %d blocks; its size %d needs %d.", what, chain.blocks.size(), size, needed));
      // A chain that is too long is reported but can still be read; one that is too short would
      // run the loop below past the end of `blocks`.
      if (chain.blocks.size() < needed) return false;
    }
    if (!want) return true;
    bytes->clear();
    // Copies whole blocks and, from the last one, only the bytes that the size still covers. With
    // size 0 nothing is read and `bytes` ends up empty.
    for (std::size_t n = 0; n * kBlockSize < size; ++n) {
      std::int64_t start = static_cast<std::int64_t>(chain.blocks[n]) * kBlockSize;
      std::int64_t count = std::min<std::int64_t>(kBlockSize, size - n * kBlockSize);
      if (start + count > file_size_) {
        Problem(Format("The contents of %s run past the end of the file.", what));
        return false;
      }
      std::size_t at = bytes->size();
      bytes->resize(at + static_cast<std::size_t>(count));
      Read(start, bytes->data() + at, count);
    }
    return true;
  }

  // The layout is a name length, the name, a value length and the value, repeated, then a length
  // of 0. A name of 2 bytes with a value of 3 takes `at` through 4, 6, 10 and 13, and the end
  // marker brings it to 17, which must be the size.
  void CheckAttributes(const std::string& bytes, const std::string& what) {
    std::size_t at = 0;
    std::vector<std::string> names;
    while (true) {
      if (at + 4 > bytes.size()) {
        Problem(Format("The attribute file of %s has no end marker.", what));
        return;
      }
      std::int32_t length = static_cast<std::int32_t>(ReadLE<std::uint32_t>(bytes.data() + at));
      at += 4;
      if (length == 0) break;
      // Compared with the bytes left rather than by adding to `at`; `at` is within the size here,
      // so the subtraction cannot wrap. Negative lengths are caught before the cast.
      if (length < 0 || static_cast<std::size_t>(length) > bytes.size() - at) {
        Problem(Format("The attribute file of %s holds a length of %d that runs past its end.", what, length));
        return;
      }
      std::string name = bytes.substr(at, static_cast<std::size_t>(length));
      at += static_cast<std::size_t>(length);
      // Attribute names are compared byte for byte, unlike entry names, which are folded first.
      if (std::find(names.begin(), names.end(), name) != names.end())
        Problem(Format("The attribute file of %s holds the name %s twice.", what, Q(name)));
      names.push_back(name);
      if (at + 4 > bytes.size()) {
        Problem(Format("The attribute file of %s ends inside the value of %s.", what, Q(name)));
        return;
      }
      length = static_cast<std::int32_t>(ReadLE<std::uint32_t>(bytes.data() + at));
      at += 4;
      // A value length of 0 is refused as well, whereas a name length of 0 ends the list.
      if (length <= 0 || static_cast<std::size_t>(length) > bytes.size() - at) {
        Problem(Format("The attribute file of %s holds a value length of %d that does not fit.", what, length));
        return;
      }
      at += static_cast<std::size_t>(length);
    }
    if (at != bytes.size()) Problem(Format("The attribute file of %s holds bytes after its end marker.", what));
  }

  struct PendingFolder {
    std::string path;
    std::uint32_t first;
    std::uint32_t size;
  };

  // Uses a list of folders still to visit instead of recursion, so deep nesting costs no call
  // stack. A folder that contains itself ends the descent: its first block is already claimed,
  // CheckStream fails and its entries are not parsed again.
  void WalkTree() {
    std::string root_attr;
    if (CheckStream(fields_[0], fields_[1], "the root's attributes", true, &root_attr) && fields_[1] > 0)
      CheckAttributes(root_attr, "/");
    std::vector<PendingFolder> pending{{"/", fields_[4], fields_[5]}};
    while (!pending.empty()) {
      // A copy, as the element is popped and ParseFolder then pushes to the same vector.
      PendingFolder folder = pending.back();
      pending.pop_back();
      std::string list;
      if (!CheckStream(folder.first, folder.size, "folder " + Q(folder.path), true, &list)) continue;
      ParseFolder(folder.path, list, pending);
    }
  }

  // Parses the whole list before it follows any chain. An entry is a 2-byte name length, the name
  // and three 4-byte words, so the name "abc" takes 17 bytes; a length of 0 ends the list.
  void ParseFolder(const std::string& path, const std::string& list, std::vector<PendingFolder>& pending) {
    struct Entry {
      std::uint32_t attributes;
      std::string name;
      std::uint32_t first;
      std::uint32_t size;
    };
    std::vector<Entry> entries;
    std::size_t at = 0;
    bool ended = false;
    while (at + 2 <= list.size()) {
      std::size_t length = ReadLE<std::uint16_t>(list.data() + at);
      at += 2;
      if (length == 0) {
        ended = true;
        break;
      }
      // Gives up the whole folder, including entries already parsed. Blocks that only those
      // entries lead to are then reported by the coverage check.
      if (at + length + 12 > list.size()) {
        Problem(Format("The entry list of folder %s runs past the end of its stream.", Q(path)));
        return;
      }
      Entry e;
      e.name = list.substr(at, length);
      at += length;
      e.attributes = ReadLE<std::uint32_t>(list.data() + at);
      e.first = ReadLE<std::uint32_t>(list.data() + at + 4);
      e.size = ReadLE<std::uint32_t>(list.data() + at + 8);
      at += 12;
      if (e.name.find_first_of("/\\") != std::string::npos)
        Problem(Format("Entry %s of folder %s has a path separator in its name.", Q(e.name), Q(path)));
      if (e.attributes > 2)
        Problem(Format("Entry %s of folder %s has the attribute word %d.", Q(e.name), Q(path), e.attributes));
      entries.push_back(std::move(e));
    }
    // A missing terminator does not stop the work: the entries read so far are still checked
    // below.
    if (!ended) Problem(Format("The entry list of folder %s has no terminator.", Q(path)));
    else if (at != list.size()) Problem(Format("Folder %s is longer than its entry list.", Q(path)));

    // Kept apart because an attribute file bears the name of its owner, so the same name once in
    // each list is no duplicate.
    std::vector<std::string> owners;            // folded names of files and folders
    std::vector<std::string> attribute_files;  // and of attribute files
    for (const Entry& e : entries) {
      std::string key = FoldName(e.name, code_page_);
      if ((e.attributes & kKindAttributes) == 0) {
        if (std::find(owners.begin(), owners.end(), key) != owners.end())
          Problem(Format("Folder %s holds the name %s twice.", Q(path), Q(e.name)));
        owners.push_back(key);
      } else {
        // The engine reads the first of two and never the second, whose attributes are
        // lost to it.
        if (std::find(attribute_files.begin(), attribute_files.end(), key) != attribute_files.end())
          Problem(Format("Folder %s holds two attribute files named %s.", path, e.name));
        attribute_files.push_back(key);
      }
    }
    // The binary search below needs the order. Gathering the owners in a pass of their own lets an
    // attribute file stand before its owner in the list.
    std::sort(owners.begin(), owners.end());
    for (const Entry& e : entries) {
      std::string full = path + e.name;
      if (e.attributes & kKindAttributes) {
        if (!std::binary_search(owners.begin(), owners.end(), FoldName(e.name, code_page_)))
          Problem(Format("The attribute file %s has no owner.", Q(full)));
        std::string bytes;
        if (CheckStream(e.first, e.size, "the attributes of " + Q(full), true, &bytes) && e.size > 0)
          CheckAttributes(bytes, Q(full));
      } else if (e.attributes & kKindFolder) {
        // The trailing "/" lets the path of a child be formed by appending its name.
        pending.push_back({full + "/", e.first, e.size});
      } else {
        // For a file only the chain and the size are checked; the contents are not read, so no
        // buffer is passed.
        CheckStream(e.first, e.size, "file " + Q(full), false, nullptr);
      }
    }
  }

  // With 25 lost blocks it writes 20 lines and then one for the 5 others. Blocks behind a fault in
  // a chain also count as lost unless something else claimed them.
  void CheckCoverage() {
    std::vector<std::uint32_t> lost;
    for (std::uint32_t b = 2; b < owner_.size(); ++b)
      if (IsDataBlock(b) && owner_[b] == 0) lost.push_back(b);
    for (std::size_t n = 0; n < lost.size() && n < kMaxListedBlocks; ++n)
      Problem(Format("Block %d is neither free nor in any chain.", lost[n]));
    if (lost.size() > kMaxListedBlocks)
      Problem(Format("... and %d more blocks that are neither free nor in any chain.", lost.size() - kMaxListedBlocks));
  }

  hv::Stream& stream_;
  const CodePage& code_page_;
  std::int64_t file_size_ = 0;
  // As used here: 0 and 1 are the first block and size of the root's attributes, 3 the head of the
  // free list, 4 and 5 the first block and size of the root folder, 6 the version.
  std::uint32_t fields_[7] = {};
  std::vector<std::array<std::uint32_t, kFatEntries>> fat_;
  // For each block an index into owner_names_, so that a clash can name the earlier claimant.
  std::vector<std::uint32_t> owner_;
  std::vector<std::string> owner_names_;
  std::vector<std::string> problems_;
};

}  // namespace

// Moves the stream's position and does not restore it.
std::vector<std::string> CheckStorageStream(hv::Stream& stream, const CodePage& code_page) {
  return Checker(stream, code_page).Run();
}

std::vector<std::string> CheckStorageFile(const std::string& path, FileSystem& fs, const CodePage& code_page) {
  std::unique_ptr<hv::Stream> stream;
  try {
    stream = fs.OpenFile(path, kOpenRead);
  } catch (const std::exception& e) {
    return {e.what()};
  }
  return CheckStorageStream(*stream, code_page);
}

}  // namespace hv::storage
