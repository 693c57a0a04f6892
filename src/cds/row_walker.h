// The one walk over the cells of a stored row, which every reading of a row goes
// through: the check of a file's rows, and the finding of a field's value. A stored
// row, as a binary datapacket holds it and as the XML reader rebuilds it:
//
//   status  u8
//   states  ceil(F / 4) bytes, two bits per field, field 0 in the low bits of the first
//           byte: kStateValue, kStateNull or kStateUnchanged (3 never occurs)
//   values  one for each field in state kStateValue that takes bytes, in field order:
//           `fixed` bytes, or a little-endian length of `prefix` bytes and that many
//           bytes (CellLayout)
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "cds/field_def.h"
#include "core/little_endian.h"

namespace hv::cds {

// Where a value sits in the bytes of the rows; offset kNullCell marks NULL.
struct Cell {
  static constexpr std::uint32_t kNullCell = 0xFFFFFFFFu;
  std::uint32_t offset = kNullCell;
  std::uint32_t length = 0;
  bool IsNull() const { return offset == kNullCell; }
};

// Field states (two bits per field).
inline constexpr int kStateValue = 0;
inline constexpr int kStateNull = 1;
inline constexpr int kStateUnchanged = 2;  // the value of the version this row replaces

// One field of one row: its state, and for kStateValue its value (an 8-bit string cut
// at its first NUL and at WIDTH); the cell is NULL in the other states.
struct FieldCell {
  int state = kStateNull;
  Cell cell;
};

// Why a row cannot be read: the first fault in field order.
struct RowFault {
  enum Kind { kTruncated, kInvalidState, kUnreadableBcd, kUnfetchedBlob };
  Kind kind = kTruncated;
  std::size_t field = 0;
};

class RowWalker {
 public:
  static constexpr std::size_t kBadRow = std::numeric_limits<std::size_t>::max();

  RowWalker() = default;
  RowWalker(const std::vector<FieldDef>& fields, const std::vector<CellLayout>& layouts);

  // Checks the row at `pos` of `bytes[0, size)`: every value within the bytes, no state
  // 3, BCD values that are numbers, no blob left on its server. Returns where the row
  // ends, or kBadRow with `fault` set.
  std::size_t Check(const char* bytes, std::size_t size, std::size_t pos, RowFault* fault) const {
    return Walk<true>(bytes, size, pos, plan_.size(), fault);
  }

  // One field of the checked row at `pos`.
  FieldCell Find(const char* bytes, std::size_t pos, std::size_t field) const {
    FieldCell found;
    if (AtFixedPlace(plan_[field], bytes, pos, &found)) return found;
    return FindByWalking(bytes, pos, field);
  }

  // How one field is read. A field read for every record should not cost a walk over
  // the fields before it: when every earlier field that takes bytes has a fixed size,
  // a row whose earlier fields all hold values has the value at a fixed place.
  struct FieldPlan {
    std::uint64_t earlier = 0;          // state bits of the earlier fields that take bytes
    std::int32_t start = -1;            // the fixed place from the row's start; -1: none
    std::uint32_t fixed = 0;            // size of a fixed value
    std::uint32_t prefix = 0;           // size of the length of a varying one; 0 for a fixed one
    std::uint32_t width = 0xFFFFFFFFu;  // see `cut`
    std::uint8_t state_shift = 0;       // of the field's own state bits
    std::uint8_t state_bytes_read = 1;  // state bytes holding those bits
    bool none = false;                  // takes no bytes (ADT)
    bool bcd = false;                   // checked to hold a number
    bool cut = false;                   // an 8-bit string: cut at its first NUL and at `width`
  };
  const FieldPlan& Plan(std::size_t field) const { return plan_[field]; }

  // The field of the checked row at `pos` when it is at its fixed place: true with
  // `found` set for a value or NULL there; false when the row must be walked (or the
  // field's state is kStateUnchanged). Static, so that a loop over many rows can keep
  // a copy of the plan in registers.
  static bool AtFixedPlace(const FieldPlan& plan, const char* bytes, std::size_t pos, FieldCell* found) {
    if (plan.start < 0) return false;
    const int state = StateAtFixedPlace(plan, bytes, pos);
    if (state < 0) return false;
    found->state = state;
    found->cell = state == kStateNull ? Cell() : ValueAt(plan, bytes, pos + static_cast<std::size_t>(plan.start));
    return true;
  }
  // The same test alone, for a field that has a fixed place (plan.start >= 0):
  // kStateValue (the value starts `plan.start` bytes into the row) or kStateNull when
  // the field is there, -1 when not.
  static int StateAtFixedPlace(const FieldPlan& plan, const char* bytes, std::size_t pos) {
    const auto* states = reinterpret_cast<const unsigned char*>(bytes) + pos + 1;
    const std::uint64_t word = plan.state_bytes_read > 1 ? ReadLEBytes(states, plan.state_bytes_read) : states[0];
    const int state = static_cast<int>(word >> plan.state_shift) & 3;
    return (word & plan.earlier) != 0 || state > kStateNull ? -1 : state;
  }

 private:
  static std::uint32_t ReadLength(const char* p, std::uint32_t size) {
    switch (size) {
      case 1: return static_cast<unsigned char>(p[0]);
      case 2: return ReadLE<std::uint16_t>(p);
      default: return ReadLE<std::uint32_t>(p);
    }
  }
  // The value whose bytes, or length, start at `p`.
  static Cell ValueAt(const FieldPlan& plan, const char* bytes, std::size_t p) {
    Cell c;
    if (plan.prefix == 0)
      c = Cell{static_cast<std::uint32_t>(p), plan.fixed};
    else
      c = Cell{static_cast<std::uint32_t>(p + plan.prefix), ReadLength(bytes + p, plan.prefix)};
    if (plan.cut) {
      const char* start = bytes + c.offset;
      if (const void* nul = std::memchr(start, 0, c.length))
        c.length = static_cast<std::uint32_t>(static_cast<const char*>(nul) - start);
      if (c.length > plan.width) c.length = plan.width;
    }
    return c;
  }
  // The BCD layout: precision, sign/scale, 16 bytes of nibbles. Only values this reader
  // can print exactly pass.
  static bool IsReadableBcd(const char* p) {
    const unsigned precision = static_cast<unsigned char>(p[0]);
    const unsigned sign_scale = static_cast<unsigned char>(p[1]);
    if (precision > 32 || (sign_scale & 0x40) || (sign_scale & 0x3F) > precision) return false;
    for (unsigned i = 0; i < precision; ++i) {
      const unsigned char b = static_cast<unsigned char>(p[2 + i / 2]);
      if ((i % 2 == 0 ? b >> 4 : b & 0x0F) > 9) return false;
    }
    return true;
  }

  FieldCell FindByWalking(const char* bytes, std::size_t pos, std::size_t field) const;

  // Walks over the first `count` fields of the row at `pos` and returns where the next
  // value starts. kChecked: the row is checked against `size` and its faults reported;
  // otherwise it must be a row that passed the check.
  template <bool kChecked>
  std::size_t Walk(const char* bytes, std::size_t size, std::size_t pos, std::size_t count, RowFault* fault) const {
    auto fail = [fault](RowFault::Kind kind, std::size_t field) {
      *fault = RowFault{kind, field};
      return kBadRow;
    };
    if constexpr (kChecked)
      if (pos > size || size - pos < 1 + state_bytes_) return fail(RowFault::kTruncated, 0);
    const auto* states = reinterpret_cast<const unsigned char*>(bytes) + pos + 1;
    const FieldPlan* plan = plan_.data();
    std::size_t p = pos + 1 + state_bytes_;
    // A field that takes no bytes passes as a fixed one of size 0.
    for (std::size_t i = 0; i < count; ++i) {
      const int state = (states[i / 4] >> (2 * (i % 4))) & 3;
      if (state != kStateValue) {
        if constexpr (kChecked)
          if (state == 3) return fail(RowFault::kInvalidState, i);
        continue;
      }
      const FieldPlan& f = plan[i];
      if constexpr (kChecked) {
        if (size - p < (f.prefix == 0 ? f.fixed : f.prefix)) return fail(RowFault::kTruncated, i);
        if (f.bcd && !IsReadableBcd(bytes + p)) return fail(RowFault::kUnreadableBcd, i);
      }
      if (f.prefix == 0) {
        p += f.fixed;
        continue;
      }
      const std::uint32_t length = ReadLength(bytes + p, f.prefix);
      if constexpr (kChecked) {
        // A 4-byte length with the top bit set is a blob never fetched from its server.
        if (f.prefix == 4 && (length & 0x80000000u)) return fail(RowFault::kUnfetchedBlob, i);
        if (size - p - f.prefix < length) return fail(RowFault::kTruncated, i);
      }
      p += f.prefix + length;
    }
    return p;
  }

  std::size_t state_bytes_ = 0;
  std::vector<FieldPlan> plan_;
};

}  // namespace hv::cds
