/*
 * Translates a field's declared type, size and length form into the value kind and type name that
 * readers work with, and into the layout of its bytes. ClassifyField has to succeed first, because
 * BinaryLayout chooses by the kind it sets. DescribeType depends only on the declared type, size
 * and length form, so it can also put into words a field that ClassifyField refused.
 */
#include "cds/field_def.h"

#include "core/ascii.h"

namespace hv::cds {
namespace {

bool OneOf(int v, std::initializer_list<int> list) {
  for (int x : list)
    if (v == x) return true;
  return false;
}

}  // namespace

// Returns false for a type or size that is not supported. Each case checks before it writes, so a
// refused field is left unchanged.
bool ClassifyField(FieldDef& f) {
  const int s = f.size;
  // A field with a length prefix fails here even when the number fits, since its size then counts
  // the bytes of the prefix, not of the value.
  auto fixed = [&](std::initializer_list<int> sizes) { return !f.varying && OneOf(s, sizes); };
  switch (f.type) {
    case FieldType::kInteger:
    case FieldType::kUnsigned: {
      if (!fixed({1, 2, 4, 8})) return false;
      bool u = f.type == FieldType::kUnsigned;
      // An unsigned field of size 4 becomes "ui4", a signed one of size 8 "i8".
      f.type_name = std::string(u ? "ui" : "i") + std::to_string(s);
      f.kind = u ? ValueKind::kUnsigned : ValueKind::kSigned;
      return true;
    }
    case FieldType::kBoolean:
      if (!fixed({1, 2, 4})) return false;
      f.type_name = "boolean";
      f.kind = ValueKind::kBoolean;
      return true;
    case FieldType::kFloat:
      if (!fixed({8, 10})) return false;
      f.type_name = s == 8 ? "r8" : "r10";
      f.kind = s == 8 ? ValueKind::kDouble : ValueKind::kExtended;
      return true;
    case FieldType::kSingle:
      if (!fixed({4})) return false;
      f.type_name = "r4";
      f.kind = ValueKind::kSingle;
      return true;
    case FieldType::kBcd:
    case FieldType::kFmtBcd:
      // The declared size is not checked, because BinaryLayout gives this kind a width of its own.
      // The same holds for the two SQL timestamp kinds.
      if (f.varying) return false;
      f.type_name = f.type == FieldType::kBcd ? "fixed" : "fixedFMT";
      f.kind = ValueKind::kBcd;
      return true;
    case FieldType::kDate:
    case FieldType::kTime:
      if (!fixed({4})) return false;
      f.type_name = f.type == FieldType::kDate ? "date" : "time";
      f.kind = f.type == FieldType::kDate ? ValueKind::kDate : ValueKind::kTime;
      return true;
    case FieldType::kDateTime:
      if (!fixed({8})) return false;
      f.type_name = "dateTime";
      f.kind = ValueKind::kDateTime;
      return true;
    case FieldType::kSqlTimeStamp:
      if (f.varying) return false;
      f.type_name = "SQLdateTime";
      f.kind = ValueKind::kSqlTimeStamp;
      return true;
    case FieldType::kSqlTimeStampOffset:
      if (f.varying) return false;
      f.type_name = "SQLdateTimeOffset";
      f.kind = ValueKind::kSqlTimeStampOffset;
      return true;
    case FieldType::kString:
    case FieldType::kWideString:
      // Text must carry a length prefix, and size is the width of that prefix: 1, 2 or 4 bytes.
      if (!f.varying || !OneOf(s, {1, 2, 4})) return false;
      f.type_name = f.type == FieldType::kString ? "string" : "string.uni";
      f.kind = f.type == FieldType::kString ? ValueKind::kString : ValueKind::kWideString;
      return true;
    case FieldType::kBytes:
      // Bytes come in both forms, with a prefix of 1, 2 or 4 bytes or with a fixed length of at
      // least 1.
      if (f.varying ? !OneOf(s, {1, 2, 4}) : s < 1) return false;
      f.type_name = "bin.hex";
      // The subtype alone tells memos from raw bytes, without regard to ASCII case. Any other
      // subtype, or none, stays raw bytes.
      if (SameTextAscii(f.subtype, "Text"))
        f.kind = ValueKind::kTextMemo;
      else if (SameTextAscii(f.subtype, "WideText"))
        f.kind = ValueKind::kWideMemo;
      else
        f.kind = ValueKind::kBytes;
      return true;
    case FieldType::kAdt:
      f.type_name = "ADT";
      f.kind = ValueKind::kAdt;
      // For this type the size is the number of child fields, not a count of bytes.
      f.child_count = s;
      return true;
    default:
      return false;
  }
}

std::string DescribeType(const FieldDef& f) {
  const char* name = nullptr;
  switch (f.type) {
    case FieldType::kArray: return "array";
    case FieldType::kNested: return "nested table";
    case FieldType::kReference: return "reference";
    case FieldType::kBigDecimal: return "big decimal";
    case FieldType::kUnknown: return "unknown (0)";
    case FieldType::kInteger: name = "signed integer"; break;
    case FieldType::kUnsigned: name = "unsigned integer"; break;
    case FieldType::kBoolean: name = "boolean"; break;
    case FieldType::kFloat: name = "float"; break;
    case FieldType::kBcd: name = "BCD"; break;
    case FieldType::kDate: name = "date"; break;
    case FieldType::kTime: name = "time"; break;
    case FieldType::kDateTime: name = "date-time"; break;
    case FieldType::kString: name = "string"; break;
    case FieldType::kWideString: name = "Unicode string"; break;
    case FieldType::kBytes: name = "bytes"; break;
    case FieldType::kAdt: name = "ADT"; break;
    case FieldType::kSqlTimeStamp: name = "SQL timestamp"; break;
    case FieldType::kFmtBcd: name = "formatted BCD"; break;
    case FieldType::kSingle: name = "single float"; break;
    case FieldType::kSqlTimeStampOffset: name = "SQL timestamp with offset"; break;
  }
  // A value outside the enumeration reaches this line with no name and is shown by number, such as
  // "number 99 of size 4". A string with a two-byte prefix reads "string with a length prefix of
  // 2".
  std::string text = name ? name : "number " + std::to_string(static_cast<int>(f.type));
  return text + (f.varying ? " with a length prefix of " : " of size ") + std::to_string(f.size);
}

// Sets one of three things: none for an ADT, which has no bytes of its own, a fixed width, or the
// width of the length prefix. The kinds named here have widths that do not follow from f.size.
CellLayout BinaryLayout(const FieldDef& f) {
  CellLayout l;
  switch (f.kind) {
    case ValueKind::kAdt: l.none = true; break;
    case ValueKind::kBcd: l.fixed = 18; break;
    case ValueKind::kSqlTimeStamp: l.fixed = 16; break;
    case ValueKind::kSqlTimeStampOffset: l.fixed = 20; break;
    default:
      if (f.varying)
        l.prefix = f.size;
      else
        l.fixed = f.size;
  }
  return l;
}

}  // namespace hv::cds
