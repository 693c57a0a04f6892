// A loaded datapacket: field definitions and the bytes of every stored row, kept as they
// are (binary files) or as the XML reader rebuilt them in the same row layout. Values are
// never copied out per cell; a record's cells are found by walking its row.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cds/field_def.h"
#include "core/little_endian.h"

namespace hv {
class CodePage;
}

namespace hv::cds {

// The value of an integer-like field (signed, unsigned, boolean, date, time) as int64;
// unsigned 8-byte values above INT64_MAX wrap.
std::int64_t IntegerValue(const FieldDef& field, std::string_view bytes);

// Where a value sits in TableData::bytes; offset kNullCell marks NULL.
struct Cell {
  static constexpr std::uint32_t kNullCell = 0xFFFFFFFFu;
  std::uint32_t offset = kNullCell;
  std::uint32_t length = 0;
  bool IsNull() const { return offset == kNullCell; }
};

// Row status bits (the status byte of a stored row).
inline constexpr std::uint8_t kStatusOriginal = 0x01;
inline constexpr std::uint8_t kStatusDeleted = 0x02;
inline constexpr std::uint8_t kStatusUnused = 0x20;
inline constexpr std::uint8_t kStatusHidden = kStatusOriginal | kStatusDeleted | kStatusUnused;

// Field states (two bits per field).
inline constexpr int kStateValue = 0;
inline constexpr int kStateNull = 1;
inline constexpr int kStateUnchanged = 2;

// Change-log actions.
inline constexpr std::uint32_t kLogModified = 8;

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
  std::string bytes;                       // rows' storage
  std::vector<std::uint32_t> row_offsets;  // start of every stored row, in file order
  std::vector<std::uint32_t> change_log;   // (record, previous, action) triples
  std::vector<KeyParameter> keys;
  // The status bytes of all rows ORed together, when the reader gathered them.
  std::uint8_t status_union = 0xFF;

  // Checks the row at `pos` of `bytes` against the layouts and returns where it ends;
  // throws EDatabaseError naming the file when it does not fit.
  std::size_t ScanRow(std::size_t pos, std::size_t row_number) const;
  // The same for `count` rows from `pos`, appending their starts to row_offsets; returns
  // where the last one ends. Throws as ScanRow does for the first row that does not fit.
  std::size_t ScanRows(std::size_t pos, std::size_t count);

  // After the rows are in: checks the keys, links versions through the change log,
  // picks the visible rows and puts them in the default order (the last DEFAULT_ORDER).
  void Finish();

  // An 8-bit name of the file as a message quotes it.
  std::string Quoted(std::string_view ansi) const;

  std::size_t RecordCount() const { return record_count_; }
  std::size_t FieldCount() const { return fields.size(); }

  // The cells of visible record `record` (default order), `cells` sized FieldCount():
  // unchanged fields resolved through earlier versions, strings cut at their first NUL
  // and at WIDTH. Uses scratch space of the object: not for concurrent use.
  void DecodeRecord(std::size_t record, Cell* cells) const;
  // One field of a record (walks the row as far as needed).
  Cell DecodeField(std::size_t record, std::size_t field) const {
    if (field < fast_.size() && fast_[field].start >= 0) {
      const FastField& ff = fast_[field];
      const std::size_t pos = row_offsets[RowOf(record)];
      const unsigned char* states = reinterpret_cast<const unsigned char*>(bytes.data()) + pos + 1;
      std::uint64_t word = states[0];
      for (std::size_t i = 1; i < ff.state_bytes_read; ++i) word |= static_cast<std::uint64_t>(states[i]) << (8 * i);
      const unsigned state = static_cast<unsigned>(word >> ff.state_shift) & 3u;
      if ((word & ff.earlier) == 0 && state < 2) {
        if (state == static_cast<unsigned>(kStateNull)) return Cell();
        const std::size_t p = pos + ff.start;
        Cell c;
        if (ff.fixed) {
          c = Cell{static_cast<std::uint32_t>(p), ff.fixed};
        } else {
          const unsigned char* q = reinterpret_cast<const unsigned char*>(bytes.data()) + p;
          std::uint32_t length = ff.prefix == 1 ? q[0] : ff.prefix == 2 ? ReadLE<std::uint16_t>(bytes.data() + p)
                                                                       : ReadLE<std::uint32_t>(bytes.data() + p);
          c = Cell{static_cast<std::uint32_t>(p + ff.prefix), length};
        }
        if (ff.cut) CutString(c, ff.width);
        return c;
      }
    }
    return DecodeFieldSlow(record, field);
  }

  // Calls visit(record, value) for every record with a value of the integer-like field
  // (IntegerValue), in record order; NULLs are skipped.
  template <typename Visit>
  void ForEachInteger(std::size_t field, Visit&& visit) const {
    const FieldDef& f = fields[field];
    const std::size_t n = record_count_;
    if (visible_.empty() && field < fast_.size() && fast_[field].start >= 0 && f.kind == ValueKind::kSigned &&
        fast_[field].fixed == 4) {
      // The common key column, read without the general walk; copies kept in locals,
      // since the visitor's stores could otherwise alias every member.
      const FastField ff = fast_[field];
      const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
      const std::uint32_t* offsets = row_offsets.data();
      for (std::size_t r = 0; r < n; ++r) {
        const unsigned char* states = b + offsets[r] + 1;
        std::uint64_t word = states[0];
        for (std::size_t i = 1; i < ff.state_bytes_read; ++i) word |= static_cast<std::uint64_t>(states[i]) << (8 * i);
        const unsigned state = static_cast<unsigned>(word >> ff.state_shift) & 3u;
        if ((word & ff.earlier) == 0 && state == static_cast<unsigned>(kStateValue)) {
          visit(r, static_cast<std::int64_t>(
                       ReadLE<std::int32_t>(reinterpret_cast<const char*>(b) + offsets[r] + ff.start)));
        } else if ((word & ff.earlier) != 0 || state != static_cast<unsigned>(kStateNull)) {
          Cell c = DecodeFieldSlow(r, field);
          if (!c.IsNull()) visit(r, IntegerValue(f, Bytes(c)));
        }
      }
      return;
    }
    for (std::size_t r = 0; r < n; ++r) {
      Cell c = DecodeField(r, field);
      if (!c.IsNull()) visit(r, IntegerValue(f, Bytes(c)));
    }
  }

  std::string_view Bytes(Cell cell) const {
    return cell.IsNull() ? std::string_view() : std::string_view(bytes.data() + cell.offset, cell.length);
  }

 private:
  // Decodes the row's cells; sets pending[i] for fields in the "unchanged" state.
  void DecodeRow(std::uint32_t row, Cell* cells, std::uint8_t* pending) const;
  void Resolve(std::uint32_t row, Cell* cells, std::uint8_t* pending) const;
  void CutStrings(Cell* cells) const;
  // The key elements as 16-bit ones with their flags, each naming a field.
  std::vector<std::uint16_t> CheckedKey(const KeyParameter& key) const;
  void SortByDefaultOrder(const std::vector<std::uint16_t>& default_order);
  [[noreturn]] void Damaged(const std::string& what) const;
  // Fills fast_ from the layouts.
  void PrepareFieldLookups();
  // The cell of a present value of `field` whose bytes (or length prefix) start at `p`.
  Cell ValueCell(std::size_t field, std::size_t p) const;
  Cell DecodeFieldSlow(std::size_t record, std::size_t field) const;
  // A string ends at its first NUL and at WIDTH.
  void CutString(Cell& c, std::uint32_t width) const {
    const char* start = bytes.data() + c.offset;
    const void* nul = std::memchr(start, 0, c.length);
    if (nul) c.length = static_cast<std::uint32_t>(static_cast<const char*>(nul) - start);
    if (c.length > width) c.length = width;
  }

  // A field read for every record should not cost a walk over the fields before it:
  // when every earlier field that takes bytes has a fixed size, a row whose earlier
  // fields all hold values has the value at a fixed place.
  struct FastField {
    std::int32_t start = -1;        // from the row's start; -1: walk the row
    std::uint32_t fixed = 0;        // the layout of the field itself
    std::uint32_t prefix = 0;
    std::uint32_t width = 0xFFFFFFFFu;  // strings: the cut at WIDTH
    std::uint64_t earlier = 0;      // state bits of the earlier fields that take bytes
    std::uint8_t state_shift = 0;   // of the field's own state bits
    std::uint8_t state_bytes_read = 1;  // state bytes holding those bits
    bool cut = false;               // an 8-bit string, cut at NUL and WIDTH
  };
  std::vector<FastField> fast_;

  std::vector<std::uint32_t> previous_;  // per row (index), kNoRow when none; empty without modifications
  // Row indices of the visible records in default order; empty when that is every row
  // in file order (merged data), which saves an indirection per read.
  std::vector<std::uint32_t> visible_;
  std::size_t record_count_ = 0;
  std::uint32_t RowOf(std::size_t record) const {
    return visible_.empty() ? static_cast<std::uint32_t>(record) : visible_[record];
  }
  mutable std::vector<Cell> scratch_cells_;
  mutable std::vector<std::uint8_t> scratch_pending_;
  mutable std::vector<Cell> scratch_cells2_;
  mutable std::vector<std::uint8_t> scratch_pending2_;
};

inline constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

// Orders two values of the field: negative, zero or positive. NULL sorts before any
// value. Strings compare by code point of their decoded text, by lower case when
// `case_insensitive`.
int CompareValues(const FieldDef& field, std::string_view a, bool a_null, std::string_view b, bool b_null,
                  bool case_insensitive, const CodePage& code_page);

// The value of a float-like field (double, single, extended, dateTime) as double.
double FloatValue(const FieldDef& field, std::string_view bytes);

}  // namespace hv::cds
