/*
 * Turns the raw rows of a table into records that can be read, compared and put in order. ScanRows
 * checks rows that lie one after the other and notes where each starts; Finish then validates the
 * keys, links modified rows to their previous versions, leaves out hidden rows and applies the
 * default order. ResolveField follows those links to find a value, so it relies on Finish having
 * rejected cycles. The row bytes stay where they are: cells are offsets into them, and the order
 * is a list of row numbers, left empty when it would be plain file order.
 */
#include "cds/table_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "cds/cds_errors.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv::cds {
namespace {

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders by UTF-16 code units, not by a language's collation. The strings are taken by value
// because folding the case replaces them.
int CompareText(std::u16string a, std::u16string b, bool case_insensitive) {
  if (case_insensitive) {
    a = LowerCaseText(std::move(a));
    b = LowerCaseText(std::move(b));
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Reads the digits as one whole number, high nibble first, and then divides by the scale.
// Precision 5, sign/scale 0x82 and digits 12345 give 12345 / 100, negated by the top bit: -123.45.
long double BcdValue(std::string_view v) {
  if (v.size() < 18) return 0;
  unsigned precision = static_cast<unsigned char>(v[0]);
  unsigned sign_scale = static_cast<unsigned char>(v[1]);
  long double x = 0;
  for (unsigned i = 0; i < precision && i < 32; ++i) {
    unsigned char b = static_cast<unsigned char>(v[2 + i / 2]);
    x = x * 10 + (i % 2 == 0 ? b >> 4 : b & 0x0F);
  }
  x /= std::pow(10.0L, static_cast<long double>(sign_scale & 0x3F));
  return (sign_scale & 0x80) ? -x : x;
}

// Year, then month to second, then the fraction, part by part: packed into one number
// they would overflow.
int CompareSqlStamps(std::string_view a, std::string_view b) {
  if (a.size() < 16 || b.size() < 16) return Cmp(a.size(), b.size());
  int c = Cmp(ReadLE<std::int16_t>(a.data()), ReadLE<std::int16_t>(b.data()));
  // The five 16-bit parts lie at offsets 2 to 10, and the first that differs decides.
  for (int i = 0; i < 5 && c == 0; ++i)
    c = Cmp(ReadLE<std::uint16_t>(a.data() + 2 + 2 * i), ReadLE<std::uint16_t>(b.data() + 2 + 2 * i));
  return c != 0 ? c : Cmp(ReadLE<std::uint32_t>(a.data() + 12), ReadLE<std::uint32_t>(b.data() + 12));
}

}  // namespace

// The number of bytes in `b` selects the width to read, and a width not listed gives 0, as does
// the empty view of a value that is absent.
std::int64_t IntegerValue(const FieldDef& f, std::string_view b) {
  const char* p = b.data();
  switch (f.kind) {
    case ValueKind::kSigned:
      switch (b.size()) {
        case 1: return static_cast<std::int8_t>(p[0]);
        case 2: return ReadLE<std::int16_t>(p);
        case 4: return ReadLE<std::int32_t>(p);
        case 8: return ReadLE<std::int64_t>(p);
      }
      return 0;
    case ValueKind::kUnsigned:
    case ValueKind::kBoolean:
      switch (b.size()) {
        case 1: return static_cast<unsigned char>(p[0]);
        case 2: return ReadLE<std::uint16_t>(p);
        case 4: return ReadLE<std::uint32_t>(p);
        // Keeps the 64 bits as they are, so values from 2^63 up come out negative; CompareValues
        // casts back to unsigned before it compares.
        case 8: return static_cast<std::int64_t>(ReadLE<std::uint64_t>(p));
      }
      return 0;
    case ValueKind::kDate:
    case ValueKind::kTime:
      return b.size() >= 4 ? ReadLE<std::int32_t>(p) : 0;
    default:
      return 0;
  }
}

double FloatValue(const FieldDef& f, std::string_view b) {
  const char* p = b.data();
  switch (f.kind) {
    case ValueKind::kDouble:
    case ValueKind::kDateTime:
      return b.size() >= 8 ? std::bit_cast<double>(ReadLE<std::uint64_t>(p)) : 0;
    case ValueKind::kSingle:
      return b.size() >= 4 ? static_cast<double>(std::bit_cast<float>(ReadLE<std::uint32_t>(p))) : 0;
    // The 64-bit mantissa carries its integer bit explicitly, hence the extra 63 in the scaling.
    // For 1.0 the mantissa is 2^63 and the exponent 16383, giving 2^63 * 2^-63. Exponent 0 scales
    // like 1, as denormals require, and the shift drops the integer bit so that only the fraction
    // tells infinity from NaN.
    case ValueKind::kExtended: {
      if (b.size() < 10) return 0;
      std::uint64_t mantissa = ReadLE<std::uint64_t>(p);
      std::uint16_t top = ReadLE<std::uint16_t>(p + 8);
      int exponent = top & 0x7FFF;
      bool negative = (top & 0x8000) != 0;
      double x;
      if (exponent == 0x7FFF)
        x = (mantissa << 1) == 0 ? INFINITY : NAN;
      else
        x = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
      return negative ? -x : x;
    }
    default:
      // Kinds without a floating form go through the integer reading, which yields 0 for text and
      // raw bytes.
      return static_cast<double>(IntegerValue(f, b));
  }
}

// Returns -1, 0 or 1. NULL comes before every value and equals another NULL, so the views of NULL
// cells are never read.
int CompareValues(const FieldDef& f, std::string_view a, bool a_null, std::string_view b, bool b_null,
                  bool case_insensitive, const CodePage& code_page) {
  if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
  switch (f.kind) {
    case ValueKind::kSigned:
    case ValueKind::kBoolean:
    case ValueKind::kDate:
    case ValueKind::kTime:
      return Cmp(IntegerValue(f, a), IntegerValue(f, b));
    case ValueKind::kUnsigned:
      return Cmp(static_cast<std::uint64_t>(IntegerValue(f, a)), static_cast<std::uint64_t>(IntegerValue(f, b)));
    case ValueKind::kDouble:
    case ValueKind::kSingle:
    case ValueKind::kExtended:
    case ValueKind::kDateTime:
      return Cmp(FloatValue(f, a), FloatValue(f, b));
    case ValueKind::kBcd:
      return Cmp(BcdValue(a), BcdValue(b));
    case ValueKind::kSqlTimeStamp:
    case ValueKind::kSqlTimeStampOffset:
      return CompareSqlStamps(a, b);
    case ValueKind::kString:
    case ValueKind::kTextMemo:
      // Pure ASCII text orders the same by bytes as by UTF-16 units, so the common case avoids
      // decoding both sides.
      if (!case_insensitive && IsAscii(a) && IsAscii(b)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
      return CompareText(code_page.Decode(a), code_page.Decode(b), case_insensitive);
    case ValueKind::kWideString:
    case ValueKind::kWideMemo:
      return CompareText(DecodeUtf16Le(a), DecodeUtf16Le(b), case_insensitive);
    case ValueKind::kBytes:
      return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    case ValueKind::kAdt:
      return 0;
  }
  return 0;
}

// The result is the spelling listed here, not the caller's, or nullptr for another name. Finish
// looks for DEFAULT_ORDER in exactly this spelling.
const char* KeyParameterName(std::string_view name) {
  for (const char* key : {"DEFAULT_ORDER", "PRIMARY_KEY", "UNIQUE_KEY"})
    if (SameTextAscii(name, key)) return key;
  return nullptr;
}

// Does not return. RowDamaged and the checks in Finish depend on that, since nothing after the
// call stops them from going on.
void TableData::Damaged(const std::string& what) const { throw EDatabaseError(Format(kDamaged, label, what)); }

std::string TableData::Quoted(std::string_view ansi) const { return AnsiForMessage(ansi, code_page); }

// Needs `fields` and `layouts` complete, as the walker is built from them. Appends `count` row
// starts to row_offsets and returns the position just after the last row.
std::size_t TableData::ScanRows(std::size_t pos, std::size_t count) {
  walker_ = RowWalker(fields, layouts);
  const std::size_t n = bytes.size();
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t first = row_offsets.size();
  row_offsets.resize(first + count);
  std::uint32_t* starts = row_offsets.data() + first;
  unsigned all_status = 0;
  RowFault fault;
  std::size_t previous = pos;
  for (std::size_t r = 0; r < count; ++r) {
    // Rows lie one after the other, each starting far from the last line read: the
    // start of one a few rows ahead is fetched early, guessed from the last row's size.
    const std::size_t ahead = pos + 4 * (pos - previous);
    // If the last row ran from 900 to 1000, the guess is 1400, four rows ahead. The test keeps
    // both fetched addresses within the bytes.
    if (ahead + 64 < n) {
      __builtin_prefetch(b + ahead);
      __builtin_prefetch(b + ahead + 64);
    }
    previous = pos;
    starts[r] = static_cast<std::uint32_t>(pos);
    // The status is read before Check has tested the row's bounds, so a row starting at the very
    // end needs this guard.
    if (pos < n) all_status |= b[pos];
    pos = walker_.Check(bytes.data(), n, pos, &fault);
    // RowDamaged throws, so kBadRow is never used as the start of another row.
    if (pos == RowWalker::kBadRow) RowDamaged(r, fault);
  }
  status_union = static_cast<std::uint8_t>(all_status);
  return pos;
}

// Messages count rows from 1. The Damaged calls leave the switch by throwing; only a truncated row
// reaches the last line, whose message names no field. The field name stays empty when the table
// has no such field, as for a truncated row in a table without fields.
void TableData::RowDamaged(std::size_t row_number, const RowFault& fault) const {
  const std::int64_t row = static_cast<std::int64_t>(row_number + 1);
  const std::string field = fault.field < fields.size() ? Quoted(fields[fault.field].name) : std::string();
  switch (fault.kind) {
    case RowFault::kInvalidState:
      Damaged(Format("row %d gives field '%s' an invalid state", row, field));
    case RowFault::kUnreadableBcd:
      Damaged(Format("row %d holds a BCD value in field '%s' that is not a number", row, field));
    case RowFault::kUnfetchedBlob:
      Damaged(Format("row %d holds a blob in field '%s' that was never fetched from its server", row, field));
    case RowFault::kTruncated:
      break;
  }
  throw EDatabaseError(Format(kTruncated, label, Format("row %d", row)));
}

// Starts at `row` and goes back through older versions until one holds a value or NULL. If row 5
// leaves the field unchanged and replaced row 2, the cell comes from row 2. An empty previous_
// means that no row has an older version, so the search ends after one step.
Cell TableData::ResolveField(std::uint32_t row, std::size_t field) const {
  for (std::uint32_t r = row; r != kNoRow; r = previous_.empty() ? kNoRow : previous_[r]) {
    FieldCell found = walker_.Find(bytes.data(), row_offsets[r], field);
    if (found.state != kStateUnchanged) return found.cell;
  }
  return Cell();  // never assigned since the record was inserted
}

// Verifies that each element names an existing field, counted from 1, because the sort later
// indexes `fields` with that number less one and does not check again. The flags for descending
// and case-insensitive order stay in the returned elements.
std::vector<std::uint16_t> TableData::CheckedKey(const KeyParameter& key) const {
  std::vector<std::uint16_t> checked;
  checked.reserve(key.elements.size());
  for (std::uint32_t e : key.elements) {
    // Where a 32-bit element keeps the flags of a 16-bit one is not known.
    if (key.wide && (e & ~std::uint32_t{kKeyFieldMask}))
      throw EDatabaseError(Format(kKeyUnknownBits, label, key.name, e, e));
    std::size_t f = e & kKeyFieldMask;
    if (f < 1 || f > fields.size())
      Damaged(Format(kKeyNoField, key.name, e, static_cast<std::int64_t>(f), static_cast<std::int64_t>(fields.size())));
    checked.push_back(static_cast<std::uint16_t>(e));
  }
  return checked;
}

// Runs once rows, keys and change log are filled in. All keys are validated, though only
// DEFAULT_ORDER affects the records.
void TableData::Finish() {
  std::vector<std::uint16_t> default_order;
  for (const KeyParameter& key : keys) {
    std::vector<std::uint16_t> checked = CheckedKey(key);
    if (std::string_view(key.name) == "DEFAULT_ORDER") default_order = std::move(checked);
  }
  // Built here too, so that finding fields does not depend on ScanRows having run.
  walker_ = RowWalker(fields, layouts);
  const std::size_t rows = row_offsets.size();
  std::vector<std::uint8_t> replaced;
  // The log is a flat list of triples: row, previous row, kind. Row numbers count from 1, so (5,
  // 2, kLogModified) sets previous_[4] to 1 and marks replaced[1].
  for (std::size_t t = 0; t + 2 < change_log.size(); t += 3) {
    if (change_log[t + 2] != kLogModified) continue;
    std::uint32_t n = change_log[t], p = change_log[t + 1];
    if (n == 0 || n > rows || p == 0 || p > rows)
      Damaged(Format("the change log names row %d after row %d, but the file holds %d rows",
                     static_cast<std::int64_t>(n), static_cast<std::int64_t>(p), static_cast<std::int64_t>(rows)));
    if (n == p) Damaged(Format("the change log makes row %d its own previous version", static_cast<std::int64_t>(n)));
    // Allocated at the first modification only; ResolveField takes an empty vector to mean that
    // there are no links.
    if (previous_.empty()) {
      previous_.assign(rows, kNoRow);
      replaced.assign(rows, 0);
    }
    // Holds each row to one older and one newer version, which the cycle search below depends on.
    if (previous_[n - 1] != kNoRow || replaced[p - 1])
      Damaged(Format("the change log links row %d or row %d to two versions", static_cast<std::int64_t>(n),
                     static_cast<std::int64_t>(p)));
    previous_[n - 1] = p - 1;
    replaced[p - 1] = 1;
  }
  if (!previous_.empty()) {
    // Each row has at most one previous and one next version, so the links form
    // disjoint chains; walking down from every newest version visits each chain once,
    // and a row left unvisited that still has a previous version lies on a cycle.
    std::vector<std::uint8_t> seen(rows, 0);
    for (std::size_t r = 0; r < rows; ++r) {
      if (replaced[r]) continue;
      for (std::uint32_t x = static_cast<std::uint32_t>(r); x != kNoRow && !seen[x]; x = previous_[x]) seen[x] = 1;
    }
    // If rows 1 and 2 each name the other as previous, both count as replaced, no walk starts at
    // either, and they are found here still unseen.
    for (std::size_t r = 0; r < rows; ++r)
      if (previous_[r] != kNoRow && !seen[r]) Damaged("the change log links versions in a cycle");
  }
  visible_.clear();
  // A clear bit in the union spares the pass over all the rows.
  const bool any_hidden = (status_union & kStatusHidden) != 0 &&
                          std::any_of(row_offsets.begin(), row_offsets.end(), [&](std::uint32_t at) {
                            return (static_cast<unsigned char>(bytes[at]) & kStatusHidden) != 0;
                          });
  if (!any_hidden && default_order.empty()) {
    record_count_ = rows;  // every row, in file order
    return;
  }
  for (std::size_t r = 0; r < rows; ++r)
    if ((static_cast<unsigned char>(bytes[row_offsets[r]]) & kStatusHidden) == 0)
      visible_.push_back(static_cast<std::uint32_t>(r));
  // The count has to be kept apart from the list: an empty visible_ stands for every row in file
  // order, but also results when all rows are hidden, and only record_count_ tells the two cases
  // apart.
  record_count_ = visible_.size();
  if (!default_order.empty()) SortByDefaultOrder(default_order);
  // With no row left out, an ascending list is just 0, 1, 2 and so on. Assigning a new vector
  // releases the memory, which clear() would keep.
  if (record_count_ == rows && std::is_sorted(visible_.begin(), visible_.end()))
    visible_ = std::vector<std::uint32_t>();  // every row, in file order
  else
    visible_.shrink_to_fit();
}

// Rearranges visible_ by the key elements in turn. The elements must come from CheckedKey.
void TableData::SortByDefaultOrder(const std::vector<std::uint16_t>& default_order) {
  // A field named again later in the key can never decide an order: keep the first.
  std::vector<std::uint16_t> key;
  // One entry more than there are fields, since field numbers start at 1. A key on fields 2, 1, 2
  // shrinks to 2, 1.
  std::vector<std::uint8_t> seen(fields.size() + 1, 0);
  for (std::uint16_t e : default_order) {
    std::size_t f = e & kKeyFieldMask;
    if (!seen[f]) key.push_back(e);
    seen[f] = 1;
  }
  const std::size_t k = key.size();
  const std::size_t records = visible_.size();
  if (records < 2) return;
  // The key cells are gathered first when they fit beside the rows; otherwise they are
  // found again for every comparison.
  const bool gather = records * k * sizeof(Cell) <= 2 * bytes.size() + (1u << 20);
  std::vector<Cell> keys(gather ? records * k : 0);
  if (gather) {
    for (std::size_t r = 0; r < records; ++r)
      for (std::size_t j = 0; j < k; ++j) keys[r * k + j] = DecodeField(r, (key[j] & kKeyFieldMask) - 1);
  }
  auto cell = [&](std::size_t record, std::size_t j) {
    return gather ? keys[record * k + j] : DecodeField(record, (key[j] & kKeyFieldMask) - 1);
  };
  auto compare = [&](std::size_t a, std::size_t b) {
    for (std::size_t j = 0; j < k; ++j) {
      std::uint16_t e = key[j];
      const FieldDef& f = fields[(e & kKeyFieldMask) - 1];
      Cell ca = cell(a, j), cb = cell(b, j);
      int c = CompareValues(f, Bytes(ca), ca.IsNull(), Bytes(cb), cb.IsNull(), (e & kKeyCaseInsensitive) != 0,
                            code_page);
      // Negating the result also turns the place of NULLs round: first in ascending order, last in
      // descending.
      if (c != 0) return (e & kKeyDescending) ? -c : c;
    }
    return 0;
  };
  // One pass over neighbouring records finds data already in order and saves the sort.
  bool sorted = true;
  for (std::size_t r = 1; r < records && sorted; ++r) sorted = compare(r - 1, r) <= 0;
  if (sorted) return;
  // Sorts record numbers rather than rows, because `cell` looks values up by record; visible_ must
  // therefore stay unchanged until the sort is done.
  std::vector<std::uint32_t> order(records);
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps records with equal keys in file order.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
  std::vector<std::uint32_t> sorted_rows(records);
  // With visible_ {0, 2, 5} and order {2, 0, 1} the result is {5, 0, 2}.
  for (std::size_t r = 0; r < records; ++r) sorted_rows[r] = visible_[order[r]];
  visible_.swap(sorted_rows);
}

}  // namespace hv::cds
