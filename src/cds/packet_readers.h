// The two readers of datapackets. Each fills a TableData from a whole file's bytes or
// throws EDatabaseError naming the file (`table.label`) and what is wrong with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cds/table_data.h"

namespace hv::cds {

enum class PacketForm { kBinary, kXml, kNone };

// Recognises the form by the first bytes: the binary signature, or "<?xml" or
// "<DATAPACKET" after an optional UTF-8 byte-order mark and white space.
PacketForm SniffPacket(std::string_view head);

// Binary datapacket. Takes the bytes: the rows are read in place.
void ReadBinaryPacket(std::unique_ptr<FileMapping> data, TableData& table);

// XML datapacket. 8-bit string and memo values arrive in the table's code page; an ANSI
// file is decoded with it before parsing.
void ReadXmlPacket(std::string_view data, TableData& table);

}  // namespace hv::cds
