#include "cds/table_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "cds/cds_errors.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv::cds {
namespace {

int StateOf(const char* states, std::size_t field) {
  return (static_cast<unsigned char>(states[field / 4]) >> (2 * (field % 4))) & 3;
}

std::uint32_t ReadPrefix(const char* p, int size) {
  switch (size) {
    case 1: return static_cast<unsigned char>(p[0]);
    case 2: return ReadLE<std::uint16_t>(p);
    default: return ReadLE<std::uint32_t>(p);
  }
}

// The BCD layout: precision, sign/scale, 16 bytes of nibbles. Only values this reader
// can print exactly pass.
bool IsReadableBcd(const char* p) {
  unsigned precision = static_cast<unsigned char>(p[0]);
  unsigned sign_scale = static_cast<unsigned char>(p[1]);
  if (precision > 32 || (sign_scale & 0x40) || (sign_scale & 0x3F) > precision) return false;
  for (unsigned i = 0; i < precision; ++i) {
    unsigned char b = static_cast<unsigned char>(p[2 + i / 2]);
    unsigned digit = i % 2 == 0 ? b >> 4 : b & 0x0F;
    if (digit > 9) return false;
  }
  return true;
}

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareText(std::u16string a, std::u16string b, bool case_insensitive) {
  if (case_insensitive) {
    a = LowerCaseText(std::move(a));
    b = LowerCaseText(std::move(b));
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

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
  for (int i = 0; i < 5 && c == 0; ++i)
    c = Cmp(ReadLE<std::uint16_t>(a.data() + 2 + 2 * i), ReadLE<std::uint16_t>(b.data() + 2 + 2 * i));
  return c != 0 ? c : Cmp(ReadLE<std::uint32_t>(a.data() + 12), ReadLE<std::uint32_t>(b.data() + 12));
}

}  // namespace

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
      return static_cast<double>(IntegerValue(f, b));
  }
}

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

const char* KeyParameterName(std::string_view name) {
  for (const char* key : {"DEFAULT_ORDER", "PRIMARY_KEY", "UNIQUE_KEY"})
    if (SameTextAscii(name, key)) return key;
  return nullptr;
}

void TableData::Damaged(const std::string& what) const { throw EDatabaseError(Format(kDamaged, label, what)); }

std::string TableData::Quoted(std::string_view ansi) const { return AnsiForMessage(ansi, code_page); }

std::size_t TableData::ScanRow(std::size_t pos, std::size_t row_number) const {
  const std::size_t n = bytes.size();
  const std::size_t field_count = fields.size();
  const std::size_t state_bytes = (field_count + 3) / 4;
  auto truncated = [&]() {
    throw EDatabaseError(Format(kTruncated, label, Format("row %d", static_cast<std::int64_t>(row_number + 1))));
  };
  if (pos > n || n - pos < 1 + state_bytes) truncated();
  const char* states = bytes.data() + pos + 1;
  std::size_t p = pos + 1 + state_bytes;
  for (std::size_t i = 0; i < field_count; ++i) {
    int state = StateOf(states, i);
    if (state == 3)
      Damaged(Format("row %d gives field '%s' an invalid state", static_cast<std::int64_t>(row_number + 1),
                     Quoted(fields[i].name)));
    if (state != kStateValue) continue;
    const CellLayout& l = layouts[i];
    if (l.none) continue;
    if (l.fixed) {
      if (n - p < static_cast<std::size_t>(l.fixed)) truncated();
      if (fields[i].kind == ValueKind::kBcd && !IsReadableBcd(bytes.data() + p))
        Damaged(Format("row %d holds a BCD value in field '%s' that is not a number",
                       static_cast<std::int64_t>(row_number + 1), Quoted(fields[i].name)));
      p += static_cast<std::size_t>(l.fixed);
      continue;
    }
    if (n - p < static_cast<std::size_t>(l.prefix)) truncated();
    std::uint32_t length = ReadPrefix(bytes.data() + p, l.prefix);
    p += static_cast<std::size_t>(l.prefix);
    if (l.prefix == 4 && (length & 0x80000000u))
      Damaged(Format("row %d holds a blob in field '%s' that was never fetched from its server",
                     static_cast<std::int64_t>(row_number + 1), Quoted(fields[i].name)));
    if (n - p < length) truncated();
    p += length;
  }
  return p;
}

std::size_t TableData::ScanRows(std::size_t pos, std::size_t count) {
  // One pass over every row of the file: the checks of ScanRow on a compact copy of the
  // layouts; a row that fails any of them goes to ScanRow for its error.
  struct Step {
    std::uint32_t fixed;
    std::uint32_t prefix;  // 0 for a fixed or no value
    bool check;            // BCD values need ScanRow's closer look
  };
  const std::size_t field_count = fields.size();
  const std::size_t state_bytes = (field_count + 3) / 4;
  std::vector<Step> steps(field_count);
  for (std::size_t i = 0; i < field_count; ++i) {
    const CellLayout& l = layouts[i];
    steps[i].fixed = l.none ? 0 : static_cast<std::uint32_t>(l.fixed);
    steps[i].prefix = l.none || l.fixed ? 0 : static_cast<std::uint32_t>(l.prefix);
    steps[i].check = !l.none && l.fixed && fields[i].kind == ValueKind::kBcd;
  }
  const std::size_t n = bytes.size();
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const Step* plan = steps.data();
  const std::size_t first = row_offsets.size();
  row_offsets.resize(first + count);
  std::uint32_t* starts = row_offsets.data() + first;
  unsigned all_status = 0;
  for (std::size_t r = 0; r < count; ++r) {
    starts[r] = static_cast<std::uint32_t>(pos);
    if (pos < n) all_status |= b[pos];
    bool fine = pos <= n && n - pos >= 1 + state_bytes;
    std::size_t p = pos + 1 + state_bytes;
    for (std::size_t i = 0; i < field_count && fine; ++i) {
      const unsigned state = (b[pos + 1 + i / 4] >> (2 * (i % 4))) & 3u;
      if (state != static_cast<unsigned>(kStateValue)) {
        fine = state != 3;
        continue;
      }
      const Step& step = plan[i];
      if (step.check) {
        fine = false;
      } else if (step.prefix == 0) {
        fine = n - p >= step.fixed;
        p += step.fixed;
      } else {
        if (n - p < step.prefix) {
          fine = false;
          break;
        }
        std::uint32_t length = ReadPrefix(bytes.data() + p, static_cast<int>(step.prefix));
        p += step.prefix;
        // A 4-byte length with the top bit set is a blob never fetched from its server.
        fine = n - p >= length && !(step.prefix == 4 && (length & 0x80000000u));
        p += length;
      }
    }
    pos = fine ? p : ScanRow(pos, r);
  }
  status_union = static_cast<std::uint8_t>(all_status);
  return pos;
}

void TableData::DecodeRow(std::uint32_t row, Cell* cells, std::uint8_t* pending) const {
  const char* base = bytes.data();
  std::size_t pos = row_offsets[row];
  const char* states = base + pos + 1;
  std::size_t p = pos + 1 + (fields.size() + 3) / 4;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    int state = StateOf(states, i);
    const CellLayout& l = layouts[i];
    cells[i] = Cell();
    pending[i] = 0;
    if (l.none) continue;
    if (state == kStateUnchanged) pending[i] = 1;
    if (state != kStateValue) continue;
    if (l.fixed) {
      cells[i] = Cell{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(l.fixed)};
      p += static_cast<std::size_t>(l.fixed);
    } else {
      std::uint32_t length = ReadPrefix(base + p, l.prefix);
      p += static_cast<std::size_t>(l.prefix);
      cells[i] = Cell{static_cast<std::uint32_t>(p), length};
      p += length;
    }
  }
}

void TableData::Resolve(std::uint32_t row, Cell* cells, std::uint8_t* pending) const {
  const std::size_t count = fields.size();
  bool open = std::any_of(pending, pending + count, [](std::uint8_t x) { return x != 0; });
  std::uint32_t p = previous_.empty() ? kNoRow : previous_[row];
  if (open && p != kNoRow) {
    scratch_cells2_.resize(count);
    scratch_pending2_.resize(count);
  }
  while (open && p != kNoRow) {
    DecodeRow(p, scratch_cells2_.data(), scratch_pending2_.data());
    open = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!pending[i]) continue;
      if (scratch_pending2_[i]) {
        open = true;
      } else {
        cells[i] = scratch_cells2_[i];
        pending[i] = 0;
      }
    }
    p = previous_[p];
  }
  // A field never assigned since the record was inserted reads as NULL.
  for (std::size_t i = 0; i < count; ++i)
    if (pending[i]) cells[i] = Cell();
}

void TableData::CutStrings(Cell* cells) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind != ValueKind::kString || cells[i].IsNull()) continue;
    const char* start = bytes.data() + cells[i].offset;
    const void* nul = std::memchr(start, 0, cells[i].length);
    if (nul) cells[i].length = static_cast<std::uint32_t>(static_cast<const char*>(nul) - start);
    if (fields[i].width && *fields[i].width >= 0 && cells[i].length > static_cast<std::uint32_t>(*fields[i].width))
      cells[i].length = static_cast<std::uint32_t>(*fields[i].width);
  }
}

void TableData::DecodeRecord(std::size_t record, Cell* cells) const {
  scratch_pending_.resize(fields.size());
  std::uint32_t row = RowOf(record);
  DecodeRow(row, cells, scratch_pending_.data());
  Resolve(row, cells, scratch_pending_.data());
  CutStrings(cells);
}

Cell TableData::ValueCell(std::size_t field, std::size_t p) const {
  const char* base = bytes.data();
  const CellLayout& target = layouts[field];
  Cell c;
  if (target.fixed) {
    c = Cell{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(target.fixed)};
  } else {
    c = Cell{static_cast<std::uint32_t>(p + static_cast<std::size_t>(target.prefix)), ReadPrefix(base + p, target.prefix)};
  }
  if (fields[field].kind == ValueKind::kString) {
    const auto& w = fields[field].width;
    CutString(c, w && *w >= 0 ? static_cast<std::uint32_t>(*w) : 0xFFFFFFFFu);
  }
  return c;
}

void TableData::PrepareFieldLookups() {
  constexpr std::size_t kMaskedFields = 32;  // two state bits each in 64 bits
  const std::size_t count = std::min(fields.size(), kMaskedFields);
  const std::size_t state_bytes = (fields.size() + 3) / 4;
  fast_.assign(count, FastField());
  std::int64_t start = 0;
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < count && start >= 0; ++i) {
    const CellLayout& l = layouts[i];
    FastField& ff = fast_[i];
    if (!l.none) {
      ff.start = static_cast<std::int32_t>(1 + state_bytes + static_cast<std::size_t>(start));
      ff.fixed = static_cast<std::uint32_t>(l.fixed);
      ff.prefix = static_cast<std::uint32_t>(l.prefix);
      ff.earlier = mask;
      ff.state_shift = static_cast<std::uint8_t>(2 * i);
      ff.state_bytes_read = static_cast<std::uint8_t>(i / 4 + 1);
      ff.cut = fields[i].kind == ValueKind::kString;
      const auto& w = fields[i].width;
      if (ff.cut && w && *w >= 0) ff.width = static_cast<std::uint32_t>(*w);
    }
    if (l.none) continue;
    if (!l.fixed || start + l.fixed > 0x7FFFFFF) {
      start = -1;
    } else {
      start += l.fixed;
      mask |= std::uint64_t{3} << (2 * i);
    }
  }
}

Cell TableData::DecodeFieldSlow(std::size_t record, std::size_t field) const {
  std::uint32_t row = RowOf(record);
  const std::size_t state_bytes = (fields.size() + 3) / 4;
  if (layouts[field].none) return Cell();
  while (row != kNoRow) {
    const char* base = bytes.data();
    std::size_t pos = row_offsets[row];
    const char* states = base + pos + 1;
    std::size_t p = pos + 1 + state_bytes;
    for (std::size_t i = 0; i < field; ++i) {
      const CellLayout& l = layouts[i];
      if (l.none || StateOf(states, i) != kStateValue) continue;
      if (l.fixed)
        p += static_cast<std::size_t>(l.fixed);
      else
        p += static_cast<std::size_t>(l.prefix) + ReadPrefix(base + p, l.prefix);
    }
    int state = StateOf(states, field);
    if (state == kStateNull) return Cell();
    if (state == kStateValue) return ValueCell(field, p);
    row = previous_.empty() ? kNoRow : previous_[row];
  }
  return Cell();
}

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

void TableData::Finish() {
  std::vector<std::uint16_t> default_order;
  for (const KeyParameter& key : keys) {
    std::vector<std::uint16_t> checked = CheckedKey(key);
    if (std::string_view(key.name) == "DEFAULT_ORDER") default_order = std::move(checked);
  }
  PrepareFieldLookups();
  const std::size_t rows = row_offsets.size();
  std::vector<std::uint8_t> replaced;
  for (std::size_t t = 0; t + 2 < change_log.size(); t += 3) {
    if (change_log[t + 2] != kLogModified) continue;
    std::uint32_t n = change_log[t], p = change_log[t + 1];
    if (n == 0 || n > rows || p == 0 || p > rows)
      Damaged(Format("the change log names row %d after row %d, but the file holds %d rows",
                     static_cast<std::int64_t>(n), static_cast<std::int64_t>(p), static_cast<std::int64_t>(rows)));
    if (n == p) Damaged(Format("the change log makes row %d its own previous version", static_cast<std::int64_t>(n)));
    if (previous_.empty()) {
      previous_.assign(rows, kNoRow);
      replaced.assign(rows, 0);
    }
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
    for (std::size_t r = 0; r < rows; ++r)
      if (previous_[r] != kNoRow && !seen[r]) Damaged("the change log links versions in a cycle");
  }
  visible_.clear();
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
  record_count_ = visible_.size();
  if (!default_order.empty()) SortByDefaultOrder(default_order);
  if (record_count_ == rows && std::is_sorted(visible_.begin(), visible_.end()))
    visible_ = std::vector<std::uint32_t>();  // every row, in file order
  else
    visible_.shrink_to_fit();
}

void TableData::SortByDefaultOrder(const std::vector<std::uint16_t>& default_order) {
  // A field named again later in the key can never decide an order: keep the first.
  std::vector<std::uint16_t> key;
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
    std::vector<Cell> cells(fields.size());
    for (std::size_t r = 0; r < records; ++r) {
      DecodeRecord(r, cells.data());
      for (std::size_t j = 0; j < k; ++j) keys[r * k + j] = cells[(key[j] & kKeyFieldMask) - 1];
    }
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
      if (c != 0) return (e & kKeyDescending) ? -c : c;
    }
    return 0;
  };
  bool sorted = true;
  for (std::size_t r = 1; r < records && sorted; ++r) sorted = compare(r - 1, r) <= 0;
  if (sorted) return;
  std::vector<std::uint32_t> order(records);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
  std::vector<std::uint32_t> sorted_rows(records);
  for (std::size_t r = 0; r < records; ++r) sorted_rows[r] = visible_[order[r]];
  visible_.swap(sorted_rows);
}

}  // namespace hv::cds
