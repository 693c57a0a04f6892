// Test-data writer for client-dataset tables: writes binary and XML datapackets the way
// the engine does, for tables of integer (i4), string (with WIDTH) and memo (bin.hex,
// SUBTYPE Text) fields, optionally with an unmerged change log.
//
//   using namespace hv::test;
//   CdsTableSpec table_spec;
//   table_spec.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 50}};
//   table_spec.rows = {{CdsValue::Int(0), CdsValue::Str("begin")},
//                {CdsValue::Int(1), CdsValue::Str("class")}};
//   table_spec.changes = {CdsChange::Modify(1, {{"Word", CdsValue::Str("end")}}),
//                   CdsChange::Insert({CdsValue::Int(2), CdsValue::Str("#define")}),
//                   CdsChange::Delete(2)};
//   std::string cds = WriteBinaryDatapacket(table_spec);      // or WriteXmlDatapacket(table_spec)
//
// The engine's manner, as the reader expects it:
// - `rows` are merged records (status 0), stored in the order given. A change log
//   appends rows: an insert appends the new record (status 04); a modification appends
//   the new version (status 08, plus 04 when the record was an insert) and marks the
//   replaced version original (01); a delete marks the record's current version (02).
//   The CHANGE_LOG parameter lists (row, previous row, action) triples, oldest first.
// - Records are numbered from 1: the merged rows first, then the inserts in the order
//   they appear in `changes`. Modify and Delete name a record by that number.
// - A modified version stores every integer and string field in full and every memo
//   that the modification does not assign as "unchanged". A field left Unset() in an
//   insert is stored as "unchanged" in the insert and in every later version until it
//   is assigned; it reads as NULL.
// - Strings take a 1-byte length prefix when WIDTH is below 255, else 2 bytes; an empty
//   string is stored as length 1 and one NUL byte. Memos are stored whole without a
//   terminator; an empty memo is stored as NULL (the engine never writes an empty blob).
// - Text is bytes in `code_page` (the writer's ANSI code page). The XML form writes
//   those bytes raw, or converted to UTF-8 with `utf8` (then the declaration says so),
//   and escapes exactly the engine's characters (< > & " ' CR LF TAB and backslash);
//   other control characters are written raw, as the engine does. Field names that are
//   not XML names get an attrname with '_' and a fieldname with the real name.
// - DEFAULT_ORDER and PRIMARY_KEY are arrays of 16-bit elements, or of 32-bit ones with
//   key_element_size 4; the XML form writes the same numbers, its text knowing no sizes.
// - The XML form cannot hold a memo set to NULL by a modification (a missing memo of a
//   modified row means "unchanged"): WriteXmlDatapacket throws std::invalid_argument.
// Misuse (a value count that does not match the fields, an unknown record or field, a
// change to a deleted record) throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hv::test {

struct CdsField {
  enum Kind { kInteger, kString, kMemo };
  std::string name;
  Kind kind = kInteger;
  int width = 0;  // strings: WIDTH (1-65535); memos: WIDTH when > 0 (display size)
};

struct CdsValue {
  enum class State { kNull, kValue, kUnset };
  State state = State::kNull;
  std::string text;     // strings and memos: bytes in the writer's code page
  std::int32_t number = 0;

  static CdsValue Null() { return CdsValue(); }
  static CdsValue Unset() { return CdsValue{State::kUnset, "", 0}; }
  static CdsValue Int(std::int32_t n) { return CdsValue{State::kValue, "", n}; }
  static CdsValue Str(std::string s) { return CdsValue{State::kValue, std::move(s), 0}; }
};

struct CdsChange {
  enum Kind { kInsert, kModify, kDelete };
  Kind kind = kInsert;
  int record = 0;                                             // kModify, kDelete
  std::vector<CdsValue> values;                               // kInsert: one per field
  std::vector<std::pair<std::string, CdsValue>> assignments;  // kModify: field name, new value

  static CdsChange Insert(std::vector<CdsValue> values) { return CdsChange{kInsert, 0, std::move(values), {}}; }
  static CdsChange Modify(int record, std::vector<std::pair<std::string, CdsValue>> assignments) {
    return CdsChange{kModify, record, {}, std::move(assignments)};
  }
  static CdsChange Delete(int record) { return CdsChange{kDelete, record, {}, {}}; }
};

struct CdsTableSpec {
  std::vector<CdsField> fields;
  std::vector<std::vector<CdsValue>> rows;  // merged records, one value per field
  std::vector<CdsChange> changes;           // the change log, oldest first
  std::vector<int> default_order;           // DEFAULT_ORDER (1-based field numbers) when not empty
  std::vector<int> primary_key;             // PRIMARY_KEY, likewise
  int key_element_size = 2;                 // bytes per key element: 2, or 4 as later writers store them
  int lcid = 1033;
  int code_page = 1252;                     // of the text bytes; used for UTF-8 XML
};

std::string WriteBinaryDatapacket(const CdsTableSpec& table_spec);
std::string WriteXmlDatapacket(const CdsTableSpec& table_spec, bool utf8 = false);

}  // namespace hv::test
