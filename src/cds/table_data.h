// A loaded datapacket: field definitions and the bytes of every stored row, kept as they
// are (binary files) or as the XML reader rebuilt them in the same row layout. Values are
// never copied out per cell: a record's value is found in its row by the row walker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cds/field_def.h"
#include "cds/row_walker.h"
#include "core/little_endian.h"
#include "platform/file_system.h"

namespace hv {
class CodePage;
}

namespace hv::cds {

// The value of an integer-like field (signed, unsigned, boolean, date, time) as int64;
// unsigned 8-byte values above INT64_MAX wrap.
std::int64_t IntegerValue(const FieldDef& field, std::string_view bytes);

// Row status bits (the status byte of a stored row).
inline constexpr std::uint8_t kStatusOriginal = 0x01;
inline constexpr std::uint8_t kStatusDeleted = 0x02;
inline constexpr std::uint8_t kStatusUnused = 0x20;
inline constexpr std::uint8_t kStatusHidden = kStatusOriginal | kStatusDeleted | kStatusUnused;

// Change-log actions.
inline constexpr std::uint32_t kLogModified = 8;

// "No row": the previous version of a row that has none.
inline constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

// DEFAULT_ORDER element flags (of 16-bit elements; 32-bit ones are plain field numbers).
inline constexpr std::uint16_t kKeyDescending = 0x8000;
inline constexpr std::uint16_t kKeyCaseInsensitive = 0x4000;
inline constexpr std::uint16_t kKeyFieldMask = 0x3FFF;

// DEFAULT_ORDER, PRIMARY_KEY or UNIQUE_KEY as the file gives it: field numbers from 1,
// in 16-bit elements (with the flags above) or in 32-bit ones.
struct KeyParameter {
  const char* name = "";
  bool wide = false;
  std::vector<std::uint32_t> elements;
};
// The name of the key parameter `name` stands for (without regard to case), or null.
const char* KeyParameterName(std::string_view name);

class TableData {
 public:
  // An empty table of the file `label` (its full path, for messages), whose 8-bit text
  // (string keys, names in messages) is in `code_page`.
  TableData(std::string label, const CodePage& code_page) : label(std::move(label)), code_page(code_page) {}

  const std::string label;
  const CodePage& code_page;
  // Filled by the packet readers.
  std::vector<FieldDef> fields;
  std::vector<CellLayout> layouts;
  // The rows' storage: the file's own bytes (binary packets, held by `source`) or the
  // rows the XML reader rebuilt (held by `built`).
  std::string_view bytes;
  std::unique_ptr<FileMapping> source;
  std::string built;
  std::vector<std::uint32_t> row_offsets;  // start of every stored row, in file order
  std::vector<std::uint32_t> change_log;   // (record, previous, action) triples
  std::vector<KeyParameter> keys;
  // The status bytes of all rows ORed together, when the reader gathered them.
  std::uint8_t status_union = 0xFF;

  // Checks `count` rows from `pos` of `bytes`, appending their starts to row_offsets;
  // returns where the last one ends. Throws EDatabaseError naming the file and the
  // first row that does not fit.
  std::size_t ScanRows(std::size_t pos, std::size_t count);

  // After the rows are in: checks the keys, links versions through the change log,
  // picks the visible rows and puts them in the default order (the last DEFAULT_ORDER).
  void Finish();

  // An 8-bit name of the file as a message quotes it.
  std::string Quoted(std::string_view ansi) const;

  std::size_t RecordCount() const { return record_count_; }

  // One field of visible record `record` (default order): an unchanged field resolved
  // through earlier versions, a string cut at its first NUL and at WIDTH.
  Cell DecodeField(std::size_t record, std::size_t field) const {
    const std::uint32_t row = RowOf(record);
    FieldCell found;
    if (RowWalker::AtFixedPlace(walker_.Plan(field), bytes.data(), row_offsets[row], &found)) return found.cell;
    return ResolveField(row, field);
  }

  // Calls visit(record, value) for every record with a value of the integer-like field
  // (IntegerValue), in record order; NULLs are skipped.
  template <typename Visit>
  void ForEachInteger(std::size_t field, Visit&& visit) const {
    const FieldDef& f = fields[field];
    const RowWalker::FieldPlan& plan = walker_.Plan(field);
    auto int32 = [](const char* p, std::uint32_t) { return std::int64_t{ReadLE<std::int32_t>(p)}; };
    auto any = [&f](const char* p, std::uint32_t n) { return IntegerValue(f, std::string_view(p, n)); };
    if (plan.start < 0) {
      for (std::size_t r = 0; r < record_count_; ++r)
        if (Cell c = DecodeField(r, field); !c.IsNull()) visit(r, any(bytes.data() + c.offset, c.length));
    } else if (f.kind == ValueKind::kSigned && plan.fixed == 4) {  // the common key column
      if (visible_.empty())
        EachAtFixedPlace(plan, field, Rows(), int32, visit);
      else
        EachAtFixedPlace(plan, field, Visible{visible_.data()}, int32, visit);
    } else {
      if (visible_.empty())
        EachAtFixedPlace(plan, field, Rows(), any, visit);
      else
        EachAtFixedPlace(plan, field, Visible{visible_.data()}, any, visit);
    }
  }

  // Asks the processor to fetch the start of the record's row: the walk in an index's
  // order visits rows all over the file, and each would otherwise wait for memory.
  void Prefetch(std::size_t record) const { __builtin_prefetch(bytes.data() + row_offsets[RowOf(record)]); }

  std::string_view Bytes(Cell cell) const {
    return cell.IsNull() ? std::string_view() : std::string_view(bytes.data() + cell.offset, cell.length);
  }

 private:
  // Record numbers to row indices: every row in file order, or the visible ones.
  struct Rows {
    std::uint32_t operator()(std::size_t record) const { return static_cast<std::uint32_t>(record); }
  };
  struct Visible {
    const std::uint32_t* rows;
    std::uint32_t operator()(std::size_t record) const { return rows[record]; }
  };
  // ForEachInteger for a field of a fixed size that has a fixed place. Everything the
  // loop reads is a parameter or a local: the visitor's stores could otherwise alias
  // every member.
  template <typename RowOf, typename Read, typename Visit>
  void EachAtFixedPlace(const RowWalker::FieldPlan plan, std::size_t field, RowOf row_of, Read read,
                        Visit& visit) const {
    const char* b = bytes.data();
    const std::uint32_t* offsets = row_offsets.data();
    const std::size_t n = record_count_;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint32_t row = row_of(r);
      const std::size_t pos = offsets[row];
      const int state = RowWalker::StateAtFixedPlace(plan, b, pos);
      if (state == kStateValue) {
        visit(r, read(b + pos + static_cast<std::size_t>(plan.start), plan.fixed));
      } else if (state < 0) {
        const Cell c = ResolveField(row, field);
        if (!c.IsNull()) visit(r, read(b + c.offset, c.length));
      }
    }
  }
  // The field of row `row` by walking it, and through earlier versions while unchanged.
  Cell ResolveField(std::uint32_t row, std::size_t field) const;
  // The key elements as 16-bit ones with their flags, each naming a field.
  std::vector<std::uint16_t> CheckedKey(const KeyParameter& key) const;
  void SortByDefaultOrder(const std::vector<std::uint16_t>& default_order);
  [[noreturn]] void Damaged(const std::string& what) const;
  [[noreturn]] void RowDamaged(std::size_t row_number, const RowFault& fault) const;

  RowWalker walker_;
  std::vector<std::uint32_t> previous_;  // per row (index), kNoRow when none; empty without modifications
  // Row indices of the visible records in default order; empty when that is every row
  // in file order (merged data), which saves an indirection per read.
  std::vector<std::uint32_t> visible_;
  std::size_t record_count_ = 0;
  std::uint32_t RowOf(std::size_t record) const {
    return visible_.empty() ? static_cast<std::uint32_t>(record) : visible_[record];
  }
};

// Orders two values of the field: negative, zero or positive. NULL sorts before any
// value. Strings compare by code point of their decoded text, by lower case when
// `case_insensitive`.
int CompareValues(const FieldDef& field, std::string_view a, bool a_null, std::string_view b, bool b_null,
                  bool case_insensitive, const CodePage& code_page);

// The value of a float-like field (double, single, extended, dateTime) as double.
double FloatValue(const FieldDef& field, std::string_view bytes);

}  // namespace hv::cds
