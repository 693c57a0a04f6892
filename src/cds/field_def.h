// Field definitions of a client-dataset table, as the datapacket declares them, and how
// a present value of each field is laid out in a stored row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hv::cds {

// The engine's field type numbers (bits 16-21 of the type word).
enum class FieldType : int {
  kUnknown = 0,
  kInteger = 1,
  kUnsigned = 2,
  kBoolean = 3,
  kFloat = 4,  // 8 bytes (r8) or 10 bytes (r10)
  kBcd = 5,
  kDate = 6,
  kTime = 7,
  kDateTime = 8,
  kString = 9,
  kWideString = 10,
  kBytes = 11,  // fixed bytes, var-bytes, blobs and memos
  kAdt = 12,
  kArray = 13,
  kNested = 14,
  kReference = 15,
  kBigDecimal = 16,
  kSqlTimeStamp = 17,
  kFmtBcd = 18,
  kSingle = 27,
  kSqlTimeStampOffset = 36,
};

// What a value means, derived from the type, size and subtype; the accessors and the
// dump switch on it.
enum class ValueKind {
  kSigned,       // two's complement, 1/2/4/8 bytes
  kUnsigned,     // 1/2/4/8 bytes
  kBoolean,      // 1/2/4 bytes, nonzero = true
  kDouble,       // IEEE double
  kExtended,     // 80-bit extended
  kSingle,       // IEEE float
  kBcd,          // 18 bytes: precision, sign/scale, 16 bytes of packed digits
  kDate,         // i32 day number, 1 = 0001-01-01
  kTime,         // i32 milliseconds of the day
  kDateTime,     // double: day number * 86400000 + milliseconds
  kSqlTimeStamp, // i16 year, u16 month..second, u32 milliseconds (16 bytes)
  kSqlTimeStampOffset,  // the above, then i16 hour and i16 minute of the offset (20 bytes)
  kString,       // 8-bit text in the writer's ANSI code page
  kWideString,   // UTF-16LE
  kTextMemo,     // 8-bit text, whole
  kWideMemo,     // UTF-16LE, whole
  kBytes,        // raw bytes (fixed, var-bytes, blobs)
  kAdt,          // no value of its own
};

// One field descriptor.
struct FieldDef {
  std::string name;       // the real field name (XML: fieldname, else attrname)
  std::string attr_name;  // XML only: the attribute name used in the rows
  std::string type_name;  // the XML fieldtype name: "i4", "string", "bin.hex", ...
  FieldType type = FieldType::kUnknown;
  int size = 0;           // value size, or length-prefix size for varying types
  bool varying = false;
  std::string subtype;    // SUBTYPE, "" when the file gives none
  std::optional<int> width;
  std::optional<int> decimals;
  std::uint16_t attributes = 0;  // 1 hidden, 2 read-only, 4 required, 8 link
  int child_count = 0;           // ADT: number of child fields that follow
  ValueKind kind = ValueKind::kBytes;
};

// How a present value sits in a stored row: `fixed` bytes, or a little-endian length
// prefix of `prefix` bytes followed by that many bytes; ADT fields take no bytes.
struct CellLayout {
  int fixed = 0;
  int prefix = 0;
  bool none = false;
};

// Fills type_name and kind from type, size, varying and subtype. Returns false when the
// combination is not one this reader can read (the caller names the field in its error).
bool ClassifyField(FieldDef& field);

// A readable name of the field's type for messages ("nested table", "array", ...).
std::string DescribeType(const FieldDef& field);

// The layout of the field's values in a binary datapacket.
CellLayout BinaryLayout(const FieldDef& field);

// True for the integer-like kinds that FieldAsInteger reads directly.
inline bool IsIntegerKind(ValueKind k) { return k == ValueKind::kSigned || k == ValueKind::kUnsigned; }
inline bool IsTextKind(ValueKind k) {
  return k == ValueKind::kString || k == ValueKind::kWideString || k == ValueKind::kTextMemo ||
         k == ValueKind::kWideMemo;
}

}  // namespace hv::cds
