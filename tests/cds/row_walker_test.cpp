// The row walker against a plain reading of the row layout: every field of rows of
// every kind of layout, where the fixed-place shortcut applies and where it must not
// (a NULL or unchanged field before, a varying one before, beyond the 32nd field).
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cds/row_walker.h"
#include "core/little_endian.h"

namespace hv::cds::testing {
namespace {

// Builds random rows, decodes them with a slow and direct reader, and demands the same cells from
// RowWalker. MakeRows turns a list of Column into a Rows, whose fields and layouts also construct
// the walker, so both readers work from one description. Offsets count from the start of the whole
// byte string, not of the row. A second test patches or cuts one handwritten row and looks at the
// fault Check reports.
struct Column {
  CellLayout layout;
  ValueKind kind;
  std::optional<int> width;
};

struct Rows {
  std::vector<FieldDef> fields;
  std::vector<CellLayout> layouts;
  std::string bytes;
  std::vector<std::size_t> starts;
};

// 123.45
const std::string kBcdValue = std::string("\x05\x02\x12\x34\x50", 5) + std::string(13, '\0');

// A valid value of the column's layout, of a random length when it varies.
std::string Value(const Column& c, std::mt19937& random) {
  // Random letters can hold a half-byte above 9, which Check refuses in a BCD, so this kind gets
  // one constant value.
  if (c.kind == ValueKind::kBcd) return kBcdValue;
  std::string v(c.layout.fixed ? c.layout.fixed : random() % 8, 'x');
  for (char& ch : v) ch = static_cast<char>(random() % 3 == 0 ? '\0' : 'a' + random() % 26);
  if (!c.layout.fixed) {
    std::string prefixed;
    AppendLE(prefixed, v.size(), c.layout.prefix);
    return prefixed + v;
  }
  return v;
}

Rows MakeRows(const std::vector<Column>& columns, int count, unsigned seed) {
  Rows rows;
  for (const Column& c : columns) {
    FieldDef f;
    f.kind = c.kind;
    f.width = c.width;
    rows.fields.push_back(f);
    rows.layouts.push_back(c.layout);
  }
  std::mt19937 random(seed);
  const std::size_t state_bytes = (columns.size() + 3) / 4;
  for (int r = 0; r < count; ++r) {
    rows.starts.push_back(rows.bytes.size());
    std::string states(state_bytes, '\0'), values;
    // Every other row holds values but in one field, so that the far fixed places are
    // reached too, and a field there is found NULL or unchanged; the others mostly values.
    const bool all_but_one = r % 2 == 0;
    const std::size_t odd_one = random() % columns.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // Even rows give 6 or 7 to the odd field and 0 to the others; in odd rows six picks of eight
      // mean a value, 6 means NULL and 7 unchanged.
      const unsigned pick = all_but_one ? (i == odd_one ? 6 + random() % 2 : 0) : random() % 8;
      const int state = pick < 6 ? kStateValue : pick == 6 ? kStateNull : kStateUnchanged;
      // The first field has the lowest bits of its byte: field 5 is in byte 1, shifted left by 2.
      states[i / 4] = static_cast<char>(states[i / 4] | state << (2 * (i % 4)));
      if (state == kStateValue && !columns[i].layout.none) values += Value(columns[i], random);
    }
    rows.bytes += '\0' + states + values;
  }
  return rows;
}

// The documented layout read field by field, with nothing skipped.
std::vector<FieldCell> PlainReading(const Rows& rows, std::size_t pos) {
  std::vector<FieldCell> out;
  const std::size_t count = rows.fields.size();
  std::size_t p = pos + 1 + (count + 3) / 4;
  for (std::size_t i = 0; i < count; ++i) {
    int state = (static_cast<unsigned char>(rows.bytes[pos + 1 + i / 4]) >> (2 * (i % 4))) & 3;
    const CellLayout& l = rows.layouts[i];
    FieldCell cell;
    // A field whose layout is none keeps the default state of FieldCell, whatever its state bits
    // say, and takes no room.
    if (!l.none) cell.state = state;
    if (state == kStateValue && !l.none) {
      std::uint32_t length = static_cast<std::uint32_t>(l.fixed);
      if (!l.fixed) {
        length = 0;
        // Little-endian, so the highest byte goes in first. The cast keeps a byte of 0x80 or more
        // from setting the upper bits where char is signed.
        for (int b = l.prefix - 1; b >= 0; --b) length = length << 8 | static_cast<unsigned char>(rows.bytes[p + b]);
        p += static_cast<std::size_t>(l.prefix);
      }
      cell.cell = Cell{static_cast<std::uint32_t>(p), length};
      // Moves on by the stored length before the string is shortened below, since the next field
      // starts after all the stored bytes.
      p += length;
      if (rows.fields[i].kind == ValueKind::kString) {
        // The search may run into later fields or rows, or return npos; the comparison accepts
        // only a NUL inside this cell. With width 4, six stored bytes give length 2 if the third
        // is a NUL, and 4 if none is.
        std::size_t nul = rows.bytes.find('\0', cell.cell.offset);
        if (nul < cell.cell.offset + cell.cell.length) cell.cell.length = static_cast<std::uint32_t>(nul - cell.cell.offset);
        if (rows.fields[i].width && cell.cell.length > static_cast<std::uint32_t>(*rows.fields[i].width))
          cell.cell.length = static_cast<std::uint32_t>(*rows.fields[i].width);
      }
    }
    out.push_back(cell);
  }
  return out;
}

// The layouts list the bytes of a fixed value, the bytes of a length prefix, and whether the field
// stores nothing at all.
const Column kInt4{{4, 0, false}, ValueKind::kSigned, {}};
const Column kInt2{{2, 0, false}, ValueKind::kSigned, {}};
const Column kBcd{{18, 0, false}, ValueKind::kBcd, {}};
const Column kAdt{{0, 0, true}, ValueKind::kAdt, {}};
const Column kString1{{0, 1, false}, ValueKind::kString, 5};
const Column kString2{{0, 2, false}, ValueKind::kString, {}};
const Column kMemo{{0, 4, false}, ValueKind::kTextMemo, {}};
const Column kFixedString{{6, 0, false}, ValueKind::kString, 4};

TEST(RowWalker, FindsEveryFieldAsAPlainReadingDoes) {
  std::vector<Column> long_fixed;  // fixed places up to the 32nd field, none after it
  // The first matching test wins: ADTs at 3, 8, 13 and so on, fixed strings at 1, 22 and 29. The
  // string added below is field 36.
  for (int i = 0; i < 36; ++i) long_fixed.push_back(i % 5 == 3 ? kAdt : i % 3 == 0 ? kInt2 : i % 7 == 1 ? kFixedString : kInt4);
  long_fixed.push_back(kString1);
  const struct {
    const char* what;
    std::vector<Column> columns;
  } layouts[] = {
      {"fixed fields, then varying ones", {kInt4, kInt2, kBcd, kString1, kMemo, kInt4, kString2}},
      {"a varying field first", {kString2, kInt4, kInt4}},
      {"fixed strings and an ADT between fixed fields", {kInt4, kAdt, kFixedString, kInt2, kAdt, kString1}},
      {"more fields than the state mask holds", long_fixed},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    Rows rows = MakeRows(layout.columns, 200, 7);
    RowWalker walker(rows.fields, rows.layouts);
    for (std::size_t r = 0; r < rows.starts.size(); ++r) {
      const std::size_t pos = rows.starts[r];
      std::vector<FieldCell> want = PlainReading(rows, pos);
      for (std::size_t f = 0; f < want.size(); ++f) {
        FieldCell got = walker.Find(rows.bytes.data(), pos, f);
        EXPECT_TRUE(got.state == want[f].state && got.cell.offset == want[f].cell.offset &&
                    got.cell.length == want[f].cell.length)
            << "row " << r << ", field " << f << ": state " << got.state << " at " << got.cell.offset << "+"
            << got.cell.length << ", expected state " << want[f].state << " at " << want[f].cell.offset << "+"
            << want[f].cell.length;
      }
      RowFault fault;
      // Check gets the size of all the rows together, so it has to find this row's end by walking
      // the fields.
      const std::size_t end = r + 1 < rows.starts.size() ? rows.starts[r + 1] : rows.bytes.size();
      EXPECT_EQ(walker.Check(rows.bytes.data(), rows.bytes.size(), pos, &fault), end) << "row " << r;
    }
  }
}

// Check reports the first fault in field order, whatever comes after it.
TEST(RowWalker, CheckNamesTheFirstFault) {
  Rows rows = MakeRows({kInt4, kBcd, kMemo, kString1}, 0, 1);
  // One row of 32 bytes: header, one state byte that makes all four fields values, then 4, 18, 4 +
  // 2 and 1 + 1 bytes. The explicit lengths keep the zero bytes in the strings.
  rows.bytes = std::string("\0\0", 2) + "abcd" + kBcdValue +
               std::string("\x02\0\0\0mm", 6) + "\x01s";
  RowWalker walker(rows.fields, rows.layouts);
  RowFault fault;
  ASSERT_EQ(walker.Check(rows.bytes.data(), rows.bytes.size(), 0, &fault), rows.bytes.size());
  const std::size_t bcd_at = 2 + 4, memo_at = bcd_at + 18;
  struct Patch {
    std::size_t at;
    std::string bytes;
  };
  // State 3 of field 3 is 0xC0 in byte 1; 0xA0 makes the first BCD digit 10; scale 6 exceeds
  // precision 5. In the case with two patches the state byte lies earlier in the row, yet field 1
  // is reported because it comes before field 3.
  const struct {
    const char* what;
    std::vector<Patch> patches;
    RowFault::Kind kind;
    std::size_t field;
  } cases[] = {
      {"state 3 of the last field", {{1, "\xC0"}}, RowFault::kInvalidState, 3},
      {"a BCD digit above 9", {{bcd_at + 2, "\xA0"}}, RowFault::kUnreadableBcd, 1},
      {"a BCD scale above its precision", {{bcd_at + 1, "\x06"}}, RowFault::kUnreadableBcd, 1},
      {"a bad BCD before a state 3", {{bcd_at + 2, "\xA0"}, {1, "\xC0"}}, RowFault::kUnreadableBcd, 1},
      {"a memo never fetched", {{memo_at, std::string("\x02\0\0\x80", 4)}}, RowFault::kUnfetchedBlob, 2},
      {"a memo longer than the row", {{memo_at, std::string("\xFF\0\0\0", 4)}}, RowFault::kTruncated, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = rows.bytes;
    // Overwrites as many bytes as the patch has, so the row keeps its length and the later offsets
    // hold.
    for (const Patch& patch : c.patches) bytes.replace(patch.at, patch.bytes.size(), patch.bytes);
    EXPECT_EQ(walker.Check(bytes.data(), bytes.size(), 0, &fault), RowWalker::kBadRow);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.field, c.field);
  }
  // Every cut of the row ends inside it.
  for (std::size_t size = 0; size < rows.bytes.size(); ++size) {
    // The buffer still holds the full row, so only the size passed in tells Check where to stop;
    // size 0 lacks even the header byte.
    EXPECT_EQ(walker.Check(rows.bytes.data(), size, 0, &fault), RowWalker::kBadRow) << size;
    EXPECT_EQ(fault.kind, RowFault::kTruncated) << size;
  }
}

}  // namespace
}  // namespace hv::cds::testing
