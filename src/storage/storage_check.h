// A full check of a storage file, read only: signature and version, every FAT block,
// every chain in range and acyclic, chains and free list together covering every data
// block exactly once, entry lists that parse, sizes that fit their chains, attribute
// files that parse. Reads the bytes itself, so one damage does not hide the others.
#pragma once

#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/stream.h"

namespace hv::storage {

// One line per problem; empty when the storage is sound. Names are compared, and
// quoted in the problems, under `code_page`.
std::vector<std::string> CheckStorageStream(Stream& stream, const CodePage& code_page = AnsiCodePage());
// Opens the file read only (a file that cannot be opened is one problem).
std::vector<std::string> CheckStorageFile(const std::string& path, FileSystem& fs,
                                          const CodePage& code_page = AnsiCodePage());

}  // namespace hv::storage
