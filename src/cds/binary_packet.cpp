// The binary datapacket: a 24-byte header, field descriptors, dataset parameters, rows.
#include <cstdint>
#include <string>
#include <string_view>

#include "cds/cds_errors.h"
#include "cds/packet_readers.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"

namespace hv::cds {
namespace {

// Parses a binary datapacket held in memory into a TableData. ReadBinaryPacket validates the
// header, then a single Cursor runs through the field descriptors and dataset parameters in file
// order, and ScanRows takes the rows from where it stops. Counts from the file are compared with
// the bytes left before memory is reserved for them, and damage is reported by throwing
// EDatabaseError. SniffPacket stands apart and tells the binary and XML forms by their first
// bytes.
constexpr std::uint32_t kSignature = 0xBDE01996u;
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kOffsetHeaderSize = 8;
constexpr std::size_t kOffsetFieldCount = 12;
constexpr std::size_t kOffsetRowCount = 14;
constexpr std::size_t kOffsetProperties = 18;
constexpr std::size_t kOffsetDataOffset = 22;
constexpr std::uint32_t kPropMetadata = 0x1;
constexpr std::uint32_t kPropDataOffset = 0x2;

// Type word bits.
constexpr std::uint32_t kSizeMask = 0x0000FFFFu;
// For example, the type word 0x00490014 gives size 0x14 = 20, type 0x49 & 0x3F = 9, and has the
// kVarying bit set.
constexpr int kTypeShift = 16;
constexpr std::uint32_t kTypeMask = 0x3Fu;
constexpr std::uint32_t kVarying = 0x00400000u;
constexpr std::uint32_t kArray = 0x00800000u;
constexpr std::uint32_t kPseudo = 0x01000000u;
constexpr std::uint32_t kCompressedArray = 0x02000000u;
constexpr std::uint32_t kEmbeddedTable = 0x04000000u;

// Smallest possible descriptor: name length 0, type word, attributes, parameter count.
constexpr std::size_t kMinDescriptor = 1 + 4 + 2 + 2;
// Smallest possible parameter: name length 0 and the type word.
constexpr std::size_t kMinParameter = 1 + 4;

// Name and payload are views into the packet's bytes, so a Parameter must not outlive them.
struct Parameter {
  std::string_view name;
  std::uint32_t type = 0;
  std::string_view payload;  // for arrays: the elements, without the count
  std::uint32_t count = 0;   // array element count
};

// Bounds-checked reader whose reads all pass through Need. It keeps pos at or below the size of
// the bytes, and whoever sets pos directly must do the same. The label is held by reference and
// has to outlive the Cursor.
class Cursor {
 public:
  Cursor(std::string_view bytes, const std::string& label) : b_(bytes), label_(label) {}
  std::size_t pos = 0;

  void Need(std::size_t n, const char* what) const {
    // Subtracting works because pos never exceeds the size; pos + n could wrap around for a huge
    // n.
    if (b_.size() - pos < n) throw EDatabaseError(Format(kTruncated, label_, what));
  }
  std::size_t Remaining() const { return b_.size() - pos; }
  std::uint8_t U8(const char* what) {
    Need(1, what);
    return static_cast<std::uint8_t>(b_[pos++]);
  }
  std::uint16_t U16(const char* what) {
    Need(2, what);
    pos += 2;
    return ReadLE<std::uint16_t>(b_.data() + pos - 2);
  }
  std::uint32_t U32(const char* what) {
    Need(4, what);
    pos += 4;
    return ReadLE<std::uint32_t>(b_.data() + pos - 4);
  }
  std::string_view Take(std::size_t n, const char* what) {
    Need(n, what);
    pos += n;
    return std::string_view(b_.data() + pos - n, n);
  }

  Parameter ReadParameter(const char* what) {
    Parameter p;
    // U8 runs before Take, so the length byte is consumed first and the name starts right after
    // it.
    p.name = Take(U8(what), what);
    p.type = U32(what);
    std::uint32_t size = p.type & kSizeMask;
    if (p.type & kArray) {
      p.count = U32(what);
      // Dividing avoids overflow in count * size. With 10 bytes left and 4-byte elements, a count
      // of 3 is refused because 10 / 4 = 2. Size 0 skips the division and yields an empty payload.
      if (size != 0 && p.count > Remaining() / size) throw EDatabaseError(Format(kTruncated, label_, what));
      p.payload = Take(static_cast<std::size_t>(p.count) * size, what);
    } else if (p.type & kVarying) {
      std::uint32_t length;
      // For a varying parameter the size bits give the width of the length prefix, not of the
      // payload: size 2 means a 16-bit length followed by that many bytes.
      switch (size) {
        case 1: length = U8(what); break;
        case 2: length = U16(what); break;
        case 4: length = U32(what); break;
        default:
          throw EDatabaseError(Format(kDamaged, label_,
                                      Format("parameter '%s' has a length prefix of %d bytes", EscapeFileText(p.name),
                                             static_cast<std::int64_t>(size))));
      }
      p.payload = Take(length, what);
    } else {
      p.payload = Take(size, what);
    }
    return p;
  }

 private:
  std::string_view b_;
  const std::string& label_;
};

// An integer parameter payload (WIDTH, DECIMALS, LCID) of 1, 2 or 4 bytes.
bool IntegerPayload(const Parameter& p, int* out) {
  // On false, *out is left untouched. Payloads of 1 and 2 bytes are zero-extended and only 4 bytes
  // can give a negative number, so FF FF reads as 65535.
  if (p.type & (kArray | kVarying)) return false;
  switch (p.payload.size()) {
    case 1: *out = static_cast<unsigned char>(p.payload[0]); return true;
    case 2: *out = ReadLE<std::uint16_t>(p.payload.data()); return true;
    case 4: *out = ReadLE<std::int32_t>(p.payload.data()); return true;
    default: return false;
  }
}

// A string payload ends with a NUL counted in its length.
std::string StringPayload(const Parameter& p) {
  std::string_view s = p.payload;
  // Cuts at the first NUL, wherever it is; a payload without one is taken whole.
  std::size_t nul = s.find('\0');
  return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

// Consumes one descriptor and appends to layouts and fields together, so that both share the same
// index. The parameters are read before the type is judged, since ClassifyField gets the FieldDef
// with them filled in.
void ReadFieldDescriptor(Cursor& in, TableData& table) {
  const char* what = "a field descriptor";
  FieldDef f;
  f.name = std::string(in.Take(in.U8(what), what));
  std::uint32_t type_word = in.U32(what);
  f.attributes = in.U16(what);
  std::uint16_t parameter_count = in.U16(what);
  if (parameter_count > in.Remaining() / kMinParameter) throw EDatabaseError(Format(kTruncated, table.label, what));
  for (std::uint16_t i = 0; i < parameter_count; ++i) {
    // Reading comes before the name is looked at, so an unknown or unusable parameter is still
    // consumed and the next one starts at the right byte.
    Parameter p = in.ReadParameter("a field parameter");
    int number;
    if (SameTextAscii(p.name, "WIDTH") && IntegerPayload(p, &number))
      f.width = number;
    else if (SameTextAscii(p.name, "DECIMALS") && IntegerPayload(p, &number))
      f.decimals = number;
    else if (SameTextAscii(p.name, "SUBTYPE"))
      f.subtype = StringPayload(p);
  }
  f.type = static_cast<FieldType>((type_word >> kTypeShift) & kTypeMask);
  f.size = static_cast<int>(type_word & kSizeMask);
  f.varying = (type_word & kVarying) != 0;
  // Arrays, nested tables and references carry these bits; only an ADT may be a pseudo
  // field this reader reads.
  bool odd_bits = (type_word & (kArray | kCompressedArray | kEmbeddedTable)) != 0 ||
                  ((type_word & kPseudo) && f.type != FieldType::kAdt);
  if (odd_bits || !ClassifyField(f)) {
    f.type_name.clear();
    throw EDatabaseError(Format(kUnsupportedField, table.label, table.Quoted(f.name), DescribeType(f)));
  }
  // The layout has to be built first, because the next line moves f away.
  table.layouts.push_back(BinaryLayout(f));
  table.fields.push_back(std::move(f));
}

void ReadDatasetParameters(Cursor& in, TableData& table) {
  const char* what = "the dataset parameters";
  std::uint16_t count = in.U16(what);
  if (count > in.Remaining() / kMinParameter) throw EDatabaseError(Format(kTruncated, table.label, what));
  for (std::uint16_t i = 0; i < count; ++i) {
    Parameter p = in.ReadParameter("a dataset parameter");
    std::size_t element = p.type & kSizeMask;
    if (SameTextAscii(p.name, "CHANGE_LOG")) {
      if (!(p.type & kArray) || element != 4)
        throw EDatabaseError(Format(kDamaged, table.label, "the CHANGE_LOG parameter is not an array of 32-bit numbers"));
      // A count of 6 is two triples; 7 is refused.
      if (p.count % 3 != 0)
        throw EDatabaseError(Format(kDamaged, table.label, "the CHANGE_LOG parameter does not hold whole triples"));
      // A repeated CHANGE_LOG replaces the earlier one, while key parameters add up in table.keys.
      table.change_log.resize(p.count);
      for (std::uint32_t j = 0; j < p.count; ++j) table.change_log[j] = ReadLE<std::uint32_t>(p.payload.data() + 4 * j);
    } else if (const char* key_name = KeyParameterName(p.name)) {
      if (!(p.type & kArray) || (element != 2 && element != 4))
        throw EDatabaseError(Format(kDamaged, table.label, Format(kKeyNotArray, key_name)));
      // Elements are stored as 32-bit numbers whatever their width in the file; the flag records
      // whether they were 32-bit there.
      KeyParameter key{key_name, element == 4, std::vector<std::uint32_t>(p.count)};
      for (std::uint32_t j = 0; j < p.count; ++j)
        key.elements[j] = element == 4 ? ReadLE<std::uint32_t>(p.payload.data() + 4 * j)
                                       : ReadLE<std::uint16_t>(p.payload.data() + 2 * j);
      table.keys.push_back(std::move(key));
    }
  }
}

}  // namespace

// Takes ownership of the mapping and fills the table step by step, so a throw leaves it partly
// filled.
void ReadBinaryPacket(std::unique_ptr<FileMapping> data, TableData& table) {
  table.source = std::move(data);
  // The view points into the mapping, which the table must keep as long as the bytes are used.
  table.bytes = table.source->Bytes();
  const std::string_view b = table.bytes;
  // Keeps each byte offset in the file below kNullCell, so no offset can be mistaken for that
  // value.
  if (b.size() >= Cell::kNullCell) throw EDatabaseError(Format(kTooLarge, table.label));
  if (b.size() < kHeaderSize) throw EDatabaseError(Format(kTruncated, table.label, "the header"));
  if (ReadLE<std::uint32_t>(b.data()) != kSignature) throw EDatabaseError(Format(kNotADatapacket, table.label));
  std::uint32_t header_size = ReadLE<std::uint32_t>(b.data() + kOffsetHeaderSize);
  std::uint16_t field_count = ReadLE<std::uint16_t>(b.data() + kOffsetFieldCount);
  std::uint32_t row_count = ReadLE<std::uint32_t>(b.data() + kOffsetRowCount);
  std::uint32_t properties = ReadLE<std::uint32_t>(b.data() + kOffsetProperties);
  std::uint16_t data_offset = ReadLE<std::uint16_t>(b.data() + kOffsetDataOffset);
  if (!(properties & kPropMetadata)) throw EDatabaseError(Format(kNoMetadata, table.label));
  // The header may be longer than 24 bytes, and the descriptors start where it says it ends. The
  // upper limit also keeps the Cursor's starting position within the bytes.
  if (header_size < kHeaderSize || header_size > b.size())
    throw EDatabaseError(Format(kDamaged, table.label,
                                Format("the header gives its size as %d bytes", static_cast<std::int64_t>(header_size))));

  Cursor in(b, table.label);
  in.pos = header_size;
  if (field_count > in.Remaining() / kMinDescriptor)
    throw EDatabaseError(Format(kTruncated, table.label, "the field descriptors"));
  table.fields.reserve(field_count);
  table.layouts.reserve(field_count);
  for (std::size_t i = 0; i < field_count; ++i) ReadFieldDescriptor(in, table);
  // Needs the complete field list: of 5 fields, an ADT at index 3 can have at most 1 child.
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    const FieldDef& f = table.fields[i];
    if (f.kind == ValueKind::kAdt && static_cast<std::size_t>(f.child_count) > table.fields.size() - i - 1)
      throw EDatabaseError(Format(kDamaged, table.label,
                                  Format("ADT field '%s' has %d children, more than the fields after it",
                                         table.Quoted(f.name), static_cast<std::int64_t>(f.child_count))));
  }
  ReadDatasetParameters(in, table);

  // The stored offset has 16 bits, so it is compared only if the metadata ends at 0xFFFF or
  // earlier. Zero counts as not given.
  if ((properties & kPropDataOffset) && data_offset != 0 && in.pos <= 0xFFFF && data_offset != in.pos)
    throw EDatabaseError(Format(kDamaged, table.label,
                                Format("the rows should start at offset %d, but the metadata ends at %d",
                                       static_cast<std::int64_t>(data_offset), static_cast<std::int64_t>(in.pos))));
  // The least a row can take is one byte plus two bits per field, rounded up to whole bytes. Five
  // fields give 1 + 8 / 4 = 3, so 300 remaining bytes allow at most 100 rows. The result is at
  // least 1, which keeps the division below valid without fields.
  const std::size_t min_row = 1 + (table.fields.size() + 3) / 4;
  if (row_count > in.Remaining() / min_row)
    throw EDatabaseError(Format(kDamaged, table.label,
                                Format("the header counts %d rows, more than the %d bytes after the metadata can hold",
                                       static_cast<std::int64_t>(row_count),
                                       static_cast<std::int64_t>(in.Remaining()))));
  table.row_offsets.reserve(row_count);
  // ScanRows returns the position after the last row, which must be the exact end of the file.
  std::size_t pos = table.ScanRows(in.pos, row_count);
  if (pos != b.size())
    throw EDatabaseError(Format(kDamaged, table.label,
                                Format("%d bytes follow the last of the %d rows the header counts",
                                       static_cast<std::int64_t>(b.size() - pos), static_cast<std::int64_t>(row_count))));
}

PacketForm SniffPacket(std::string_view head) {
  // The signature counts only at byte 0, where the file holds 96 19 E0 BD; a byte order mark or
  // white space is skipped for XML alone.
  if (head.size() >= 4 && ReadLE<std::uint32_t>(head.data()) == kSignature) return PacketForm::kBinary;
  std::size_t i = 0;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  // The index never passes the end of head, so substr cannot throw, and a head that is too short
  // simply matches nothing.
  std::string_view rest = head.substr(i);
  if (rest.substr(0, 5) == "<?xml" || rest.substr(0, 11) == "<DATAPACKET") return PacketForm::kXml;
  return PacketForm::kNone;
}

}  // namespace hv::cds
