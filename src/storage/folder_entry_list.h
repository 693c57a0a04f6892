// The entry list a folder's stream holds, in memory and in its written form:
//
// folder_stream := entry* 0x0000
// entry         := name_length[fixed16 > 0] name attributes[fixed32] first_block[fixed32]
//                  size[fixed32]
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace hv::storage {

struct TRvStructuredFolderEntry {
  std::string name;
  std::uint32_t attributes = 0;  // bit 0 folder, bit 1 attribute file
  std::uint32_t first_block = 0;
  std::int32_t size = 0;
  std::int32_t offset = 0;  // of the entry in the folder stream
  std::uint32_t hash = 0;   // of the name, as the folder's index files it
};

inline constexpr std::size_t kMaxNameLength = 65535;
inline constexpr std::uint32_t kAttributeBits = 3;  // the bits of the attribute word an entry keeps

// The bytes of an entry whose name has `name_length` bytes.
inline std::int32_t EntryBytes(std::size_t name_length) { return static_cast<std::int32_t>(2 + name_length + 12); }
inline std::int32_t EntryBytes(const TRvStructuredFolderEntry& e) { return EntryBytes(e.name.size()); }

// Appends the written form of `e` (its name no longer than kMaxNameLength).
void AppendEntryBytes(const TRvStructuredFolderEntry& e, std::string& out);

// What a folder stream of `size` bytes holds, read front to back from its position 0.
struct EntryListRead {
  std::vector<TRvStructuredFolderEntry> entries;  // each with its offset; no hashes
  // The stream holds exactly the written form of `entries`: no missing terminator, no
  // bytes after it, no attribute bits beyond kAttributeBits.
  bool written_form = true;
  // An entry runs past the end of the stream: `entries` are those before it.
  bool overrun = false;
  std::int64_t end = 0;  // where reading entry by entry stops
};
EntryListRead ReadEntryList(Stream& stream, std::int64_t size);

}  // namespace hv::storage
