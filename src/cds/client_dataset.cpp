/*
 * Holds one loaded client-dataset table and moves a cursor over a filtered, ordered view of it.
 * Loading parses a packet into a TableData, swaps it in and rebuilds the view; a change of the
 * active filter or of the index rebuilds it too, and each rebuild puts the cursor back on the
 * first row. The cursor is a position in the view, which ViewRecord turns into a record number for
 * the field getters and LocateInteger. Integer columns and filter buckets are cached until the
 * next load, position maps only until the next rebuild.
 */
#include "cds/client_dataset.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include "cds/cds_errors.h"
#include "cds/packet_readers.h"
#include "cds/table_data.h"
#include "cds/value_format.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/little_endian.h"
#include "core/parse_integer.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv::cds {
namespace {

// Marks a record the current view leaves out, in the record-to-position table that GotoBookmark
// builds.
constexpr std::uint32_t kNotInView = 0xFFFFFFFFu;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Starts with an empty table without a label, so the getters can use table_ before the first load
// without a null check.
TClientDataSet::TClientDataSet(FileSystem& fs, const CodePage& code_page)
    : fs_(fs), code_page_(code_page), table_(std::make_unique<TableData>("", code_page)) {}

TClientDataSet::~TClientDataSet() = default;

// Stream errors come out as EFOpenError with the full path, except for messages that already
// explain themselves. A file that is too large raises EDatabaseError, which neither handler below
// catches.
void TClientDataSet::LoadFromFile(const std::string& path) {
  const std::string full = FullPath(path);
  std::unique_ptr<FileMapping> bytes;
  try {
    {
      // The size is checked before the bytes are asked for, so a file too large to
      // read is named as such rather than failing to map or read.
      std::unique_ptr<Stream> stream = fs_.OpenFile(path, kOpenRead | kShareDenyWrite);
      if (!stream) throw EFOpenError(Format(kCannotOpenFile, full));
      std::int64_t size = stream->Size();
      if (size < 0) throw EFOpenError(Format(kCannotOpenFile, full));
      if (static_cast<std::uint64_t>(size) >= Cell::kNullCell) throw EDatabaseError(Format(kTooLarge, full));
    }
    // The rows are read in place from the file's bytes.
    bytes = fs_.MapFile(path, kOpenRead | kShareDenyWrite);
  } catch (const EReadError& e) {
    // The file system's own failures name the file and say what went wrong.
    if (e.Message() != kStreamReadError) throw;
    // Only the bare kStreamReadError text gets this far, and it is swapped for a message that
    // carries the path.
    throw EFOpenError(Format(kCannotOpenFile, full));
  } catch (const EStreamError& e) {
    // A refusal that says why (no regular file) keeps its words.
    if (e.what() == Format(kCannotOpenFileBecause, full, kNotARegularFile)) throw;
    throw EFOpenError(Format(kCannotOpenFile, full));
  }
  if (!bytes) throw EFOpenError(Format(kCannotOpenFile, full));
  Load(std::move(bytes), full);
}

void TClientDataSet::LoadFromBytes(std::string bytes, const std::string& label) { Load(HoldBytes(std::move(bytes)), label); }

// Builds the new table aside and swaps it in only after Finish returns, so a packet that cannot be
// read leaves the old table and view as they were. `label` is what the error messages call the
// source.
void TClientDataSet::Load(std::unique_ptr<FileMapping> bytes, const std::string& label) {
  auto table = std::make_unique<TableData>(label, code_page_);
  const std::string_view view = bytes->Bytes();
  switch (SniffPacket(view.substr(0, 64))) {
    case PacketForm::kBinary:
      // The reader takes over the mapping, because binary rows are read in place from its bytes;
      // `view` must not be relied on after this call.
      ReadBinaryPacket(std::move(bytes), *table);
      break;
    case PacketForm::kXml:
      ReadXmlPacket(view, *table);
      // The mapping goes before Finish runs, so ReadXmlPacket must leave nothing in the table that
      // points into these bytes.
      bytes.reset();
      break;
    case PacketForm::kNone:
      throw EDatabaseError(Format(kNotADatapacket, label));
  }
  table->Finish();

  // emplace keeps the first entry: when two fields differ only in ASCII case, such as ID and Id,
  // both spellings find the earlier field.
  std::unordered_map<std::string, int> names;
  for (std::size_t i = 0; i < table->fields.size(); ++i)
    names.emplace(LowerAscii(table->fields[i].name), static_cast<int>(i));
  table_ = std::move(table);
  field_index_ = std::move(names);
  recent_names_.clear();
  // last_hit_ points into recent_names_, so the two are dropped together. The caches below go as
  // well, since they are filled from the old table's records.
  last_hit_ = nullptr;
  int_columns_.clear();
  filter_buckets_.clear();
  // A filter or index chosen before the load applies to the new table.
  filter_field_ = -1;
  index_field_ = -1;
  // SetFilter looks the field up again, since its number may differ in the new table. Turning
  // filtered_ off for the call keeps it from rebuilding the view too early; RebuildView does that
  // once, below, when the index field is known.
  if (!filter_text_.empty()) {
    const bool on = filtered_;
    filtered_ = false;
    std::string text = filter_text_;
    SetFilter(text);
    filtered_ = on;
  }
  if (!index_name_.empty()) index_field_ = IndexField(index_name_);
  RebuildView();
}

// Tries a short list of recent spellings before lowering the name for the map. The list is
// compared exactly, so ID and id take an entry each, and unknown names are remembered as -1. A
// full list drops its oldest entry. last_hit_ is set after the erase and append, which can
// invalidate pointers to entries.
int TClientDataSet::RecentField(std::string_view name) const {
  for (const auto& entry : recent_names_) {
    if (entry.first == name) {
      last_hit_ = &entry;
      return entry.second;
    }
  }
  auto it = field_index_.find(LowerAscii(name));
  int index = it == field_index_.end() ? -1 : it->second;
  if (recent_names_.size() >= kRecentNames) recent_names_.erase(recent_names_.begin());
  last_hit_ = &recent_names_.emplace_back(std::string(name), index);
  return index;
}

void TClientDataSet::FieldNotFound(std::string_view name) {
  throw EDatabaseError(Format(kFieldNotFound, std::string(name)));
}

const std::vector<FieldDef>& TClientDataSet::Fields() const { return table_->fields; }
std::size_t TClientDataSet::VisibleRecordCount() const { return table_->RecordCount(); }
std::size_t TClientDataSet::RecordCountDefault() const { return table_->RecordCount(); }

// Gives the stored bytes without converting them; nullopt tells NULL apart from an empty value.
std::optional<std::string_view> TClientDataSet::RecordValue(std::size_t record, std::size_t field) const {
  Cell c = table_->DecodeField(record, field);
  if (c.IsNull()) return std::nullopt;
  return table_->Bytes(c);
}

// ---- filter ---------------------------------------------------------------------------

void TClientDataSet::SetFilter(const std::string& expression) {
  // Everything is parsed into locals first, so a bad expression or unknown field throws with the
  // old filter still whole. For " Language = 3 " the value becomes 3 and the literal "3": numeric
  // fields compare the value, text fields the literal. Blank text leaves the field at -1, which
  // RebuildView takes as no filter.
  std::string_view text = Trim(expression);
  int field = -1;
  std::int64_t value = 0;
  std::string literal;
  if (!text.empty()) {
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) throw EDatabaseError(Format(kBadFilter, expression));
    std::string_view name = Trim(text.substr(0, eq));
    std::string_view number = Trim(text.substr(eq + 1));
    std::optional<std::int64_t> parsed = ParseInteger<std::int64_t>(number);
    if (name.empty() || !parsed) throw EDatabaseError(Format(kBadFilter, expression));
    value = *parsed;
    field = RequireField(name);
    literal = std::string(number);
  }
  filter_text_ = expression;
  filter_field_ = field;
  filter_value_ = value;
  filter_literal_ = literal;
  if (filtered_) RebuildView();
}

void TClientDataSet::SetFiltered(bool on) {
  if (on == filtered_) return;  // as the platform's Filtered property: no change, no refresh
  filtered_ = on;
  RebuildView();
}

// The number LocateInteger compares when it has to scan. 8-bit text counts if StrToInt accepts it;
// NULL, other text and the remaining kinds give nullopt and so match nothing.
std::optional<std::int64_t> TClientDataSet::IntegerReading(std::size_t record, std::size_t field) const {
  const FieldDef& f = table_->fields[field];
  Cell c = table_->DecodeField(record, field);
  if (c.IsNull()) return std::nullopt;
  if (IsIntegerKind(f.kind)) return IntegerValue(f, table_->Bytes(c));
  if (f.kind == ValueKind::kString || f.kind == ValueKind::kTextMemo) {
    if (auto v = StrToInt(table_->Bytes(c))) return *v;
  }
  return std::nullopt;
}

// Needs filter_field_ to be 0 or more, which RebuildView checks first. NULL matches no filter, not
// even one for 0. Text must equal the literal byte for byte, so a stored "3 " fails Language=3,
// while a floating-point 3.0 passes.
bool TClientDataSet::RecordMatchesFilter(std::size_t record) const {
  const FieldDef& f = table_->fields[static_cast<std::size_t>(filter_field_)];
  Cell c = table_->DecodeField(record, static_cast<std::size_t>(filter_field_));
  if (c.IsNull()) return false;
  std::string_view bytes = table_->Bytes(c);
  switch (f.kind) {
    case ValueKind::kString:
    case ValueKind::kTextMemo:
      return bytes == filter_literal_;
    case ValueKind::kWideString:
    case ValueKind::kWideMemo:
      return TextOf(f, bytes) == filter_literal_;
    case ValueKind::kDouble:
    case ValueKind::kSingle:
    case ValueKind::kExtended:
      return FloatValue(f, bytes) == static_cast<double>(filter_value_);
    case ValueKind::kSigned:
    case ValueKind::kUnsigned:
      return IntegerValue(f, bytes) == filter_value_;
    default:
      return FormatScalar(f, bytes) == filter_literal_;
  }
}

// Decodes a whole integer column once per loaded table, for sorting, filtering and locating. A
// NULL is stored as 0 with its flag set, so callers must look at `nulls` before using a value.
const TClientDataSet::IntColumn& TClientDataSet::IntegerColumn(std::size_t field) const {
  auto it = int_columns_.find(field);
  if (it != int_columns_.end()) return it->second;
  IntColumn column;
  const std::size_t n = table_->RecordCount();
  const FieldDef& f = table_->fields[field];
  column.values.resize(n);
  column.nulls.resize(n);
  for (std::size_t r = 0; r < n; ++r) {
    Cell c = table_->DecodeField(r, field);
    column.nulls[r] = c.IsNull();
    column.values[r] = c.IsNull() ? 0 : IntegerValue(f, table_->Bytes(c));
  }
  return int_columns_.emplace(field, std::move(column)).first->second;
}

// Groups record numbers by value, so that moving an integer filter from one value to the next
// copies a ready list instead of scanning the table. It holds at most 64 distinct values;
// RebuildView scans a column that has more.
const TClientDataSet::FilterBuckets& TClientDataSet::Buckets(std::size_t field) const {
  constexpr std::size_t kMaxBuckets = 64;
  constexpr std::uint8_t kNoBucket = 0xFF;
  auto it = filter_buckets_.find(field);
  if (it != filter_buckets_.end()) return it->second;
  FilterBuckets b;
  b.usable = true;
  const std::size_t n = table_->RecordCount();
  // Small non-negative values (languages) find their bucket directly. The records'
  // buckets are noted first, so that every list is allocated once at its final size.
  constexpr std::int64_t kDense = 256;
  // dense[v] is the bucket of value v, or -1 until v is met: with 5 met first and 2 next, dense[5]
  // is 0 and dense[2] is 1. Values outside 0 to 255 are searched for in b.values.
  std::array<std::int16_t, kDense> dense;
  dense.fill(-1);
  std::array<std::uint32_t, kMaxBuckets> sizes{};
  std::vector<std::uint8_t> bucket_of(n, kNoBucket);
  std::uint8_t* buckets = bucket_of.data();
  bool overflow = false;
  // A value met for the first time: its bucket, or false when there are too many.
  auto add_value = [&](std::int64_t v, std::size_t* last) {
    *last = static_cast<std::size_t>(std::find(b.values.begin(), b.values.end(), v) - b.values.begin());
    // For a new value the search ended at the end of the list, so *last is already the index that
    // push_back gives it.
    if (*last < b.values.size()) return true;
    if (b.values.size() == kMaxBuckets) return false;
    b.values.push_back(v);
    if (v >= 0 && v < kDense) dense[static_cast<std::size_t>(v)] = static_cast<std::int16_t>(*last);
    return true;
  };
  table_->ForEachInteger(field, [&](std::size_t r, std::int64_t v) __attribute__((always_inline)) {
    std::size_t last;
    // The unsigned cast turns a negative value into a huge one, so a single comparison guards both
    // ends of `dense`.
    if (static_cast<std::uint64_t>(v) < static_cast<std::uint64_t>(kDense) && dense[static_cast<std::size_t>(v)] >= 0) {
      last = static_cast<std::size_t>(dense[static_cast<std::size_t>(v)]);
    } else if (overflow || !add_value(v, &last)) {
      overflow = true;  // too many values: the filter scans instead
      return;
    }
    buckets[r] = static_cast<std::uint8_t>(last);
    ++sizes[last];
  });
  // Partial buckets would lack records, so they are thrown away. The empty result is still cached
  // below, which spares later filters a second count.
  if (overflow) b = FilterBuckets();
  if (b.usable) {
    b.records.resize(b.values.size());
    std::vector<std::uint32_t*> next(b.values.size());
    for (std::size_t i = 0; i < b.values.size(); ++i) {
      b.records[i].resize(sizes[i]);
      next[i] = b.records[i].data();
    }
    // Records are handed out in ascending order, so each list keeps the table's default order and
    // can serve as a view without sorting. Each `next` pointer walks a list sized exactly by the
    // count above.
    for (std::size_t r = 0; r < n; ++r)
      if (bucket_of[r] != kNoBucket) *next[bucket_of[r]]++ = static_cast<std::uint32_t>(r);
  }
  return filter_buckets_.emplace(field, std::move(b)).first->second;
}

// ---- indexes and the view -------------------------------------------------------------

void TClientDataSet::ClearIndexDefs() { index_defs_.clear(); }

// A name already defined, in any ASCII case, gets the new field instead of a second entry. The
// current view keeps its order until SetIndexName or a load resolves the index again.
void TClientDataSet::AddIndexDef(const std::string& index_name, const std::string& field_name) {
  for (IndexDef& d : index_defs_) {
    if (SameTextAscii(d.name, index_name)) {
      d.field = field_name;
      return;
    }
  }
  index_defs_.push_back({index_name, field_name});
}

// Returns -1 for an empty name, meaning the default record order. A definition's field name is
// checked here, not when it is added.
int TClientDataSet::IndexField(const std::string& index_name) const {
  if (index_name.empty()) return -1;
  auto it = std::find_if(index_defs_.begin(), index_defs_.end(),
                         [&](const IndexDef& d) { return SameTextAscii(d.name, index_name); });
  if (it == index_defs_.end()) throw EDatabaseError(Format(kIndexNotFound, index_name));
  return RequireField(it->field);
}

void TClientDataSet::SetIndexName(const std::string& index_name) {
  // Resolved before either member changes, so an unknown index leaves the present order standing.
  int field = IndexField(index_name);
  index_name_ = index_name;
  index_field_ = field;
  RebuildView();
}

// Counted out where the values lie close together, as keys and parent keys do, and
// otherwise sorted by (value, record).
void TClientDataSet::SortByInteger(std::vector<std::uint32_t>& order, const IntColumn& col, bool is_unsigned) {
  // The values as unsigned numbers in the order they sort in.
  auto rank = [is_unsigned](std::int64_t v) {
    // Flipping the sign bit makes unsigned comparison follow signed order: -1 becomes
    // 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
    return is_unsigned ? static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
  };
  const std::size_t n = order.size();
  std::uint64_t low = ~std::uint64_t{0}, high = 0;
  for (std::uint32_t r : order)
    if (!col.nulls[r]) {
      low = std::min(low, rank(col.values[r]));
      high = std::max(high, rank(col.values[r]));
    }
  if (low > high) return;  // all NULL: the order stands
  // Keeps the counting array in proportion to the rows: ten records allow a spread below 104, and
  // anything wider goes to std::sort. Both ways put NULL first; counting leaves ties in their
  // incoming order, so `order` must arrive ascending for the two to agree.
  if (high - low < 4 * static_cast<std::uint64_t>(n) + 64) {
    // Slot 0 holds the NULLs, slot 1 + (rank - low) each value.
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(high - low) + 3, 0);
    auto slot = [&](std::uint32_t r) {
      return col.nulls[r] ? std::size_t{0} : static_cast<std::size_t>(rank(col.values[r]) - low) + 1;
    };
    // Counting one slot ahead lets the running sum turn starts[s] into the first position of slot
    // s. For records 0 to 3 holding 5, NULL, 3, 5 the sums are 0, 1, 2, 2, 4 and the order becomes
    // 1, 2, 0, 3.
    for (std::uint32_t r : order) ++starts[slot(r) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    std::vector<std::uint32_t> sorted(n);
    for (std::uint32_t r : order) sorted[starts[slot(r)]++] = r;
    order = std::move(sorted);
    return;
  }
  struct Key {
    bool value;  // false for NULL, which sorts first
    std::uint64_t rank;
    std::uint32_t record;
    bool operator<(const Key& other) const {
      if (value != other.value) return value < other.value;
      if (rank != other.rank) return rank < other.rank;
      return record < other.record;
    }
  };
  std::vector<Key> keys;
  keys.reserve(n);
  for (std::uint32_t r : order)
    keys.push_back({!col.nulls[r], col.nulls[r] ? 0 : rank(col.values[r]), r});
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < n; ++i) order[i] = keys[i].record;
}

// locate_maps_ and view_pos_of_record_ hold positions in the old view, so they are emptied first
// and refilled on demand. With neither filter nor index, view_ stays empty and a position is the
// record number itself.
void TClientDataSet::RebuildView() {
  const std::size_t n = table_->RecordCount();
  locate_maps_.clear();
  view_pos_of_record_.clear();
  const bool filtering = filtered_ && filter_field_ >= 0;
  identity_view_ = !filtering && index_field_ < 0;
  view_.clear();
  if (identity_view_) {
    First();
    return;
  }
  std::vector<std::uint32_t> order;
  auto matches = [&](std::uint32_t r) { return RecordMatchesFilter(r); };
  const bool integer_filter =
      filtering && IsIntegerKind(table_->fields[static_cast<std::size_t>(filter_field_)].kind);
  if (integer_filter && index_field_ < 0) {
    const FilterBuckets& buckets = Buckets(static_cast<std::size_t>(filter_field_));
    if (buckets.usable) {
      auto at = std::find(buckets.values.begin(), buckets.values.end(), filter_value_);
      // A value that no record holds leaves view_ empty, as cleared above. The list is copied, so
      // the buckets stay ready for the next filter.
      if (at != buckets.values.end()) view_ = buckets.records[static_cast<std::size_t>(at - buckets.values.begin())];
      First();
      return;
    }
  }
  const IntColumn* filter_column = integer_filter ? &IntegerColumn(static_cast<std::size_t>(filter_field_)) : nullptr;
  auto keep = [&](std::uint32_t r) {
    if (!filtering) return true;
    if (filter_column) return !filter_column->nulls[r] && filter_column->values[r] == filter_value_;
    return matches(r);
  };
  if (index_field_ < 0) {
    // The filter alone: one pass over the column, in the default order.
    for (std::uint32_t r = 0; r < n; ++r)
      if (keep(r)) order.push_back(r);
  } else {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    const std::size_t field = static_cast<std::size_t>(index_field_);
    const FieldDef& f = table_->fields[field];
    if (IsIntegerKind(f.kind) || f.kind == ValueKind::kBoolean || f.kind == ValueKind::kDate ||
        f.kind == ValueKind::kTime) {
      // Unsigned columns rank by their plain bits; taken as signed, 8-byte values with the top bit
      // set would sort ahead of the small ones.
      SortByInteger(order, IntegerColumn(field), f.kind == ValueKind::kUnsigned);
    } else {
      // Cells are decoded once up front because the sort compares a record many times. A stable
      // sort over ascending record numbers keeps equal keys in record order.
      std::vector<Cell> keys(n);
      for (std::size_t r = 0; r < n; ++r) keys[r] = table_->DecodeField(r, field);
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareValues(f, table_->Bytes(keys[a]), keys[a].IsNull(), table_->Bytes(keys[b]), keys[b].IsNull(),
                             false, code_page_) < 0;
      });
    }
    // erase_if preserves the sequence of the rows that stay, so the sorted order survives the
    // filter.
    if (filtering) std::erase_if(order, [&](std::uint32_t r) { return !keep(r); });
  }
  order.shrink_to_fit();
  view_ = std::move(order);
  First();
}

// ---- navigation and fields ------------------------------------------------------------

void TClientDataSet::First() {
  pos_ = 0;
  eof_ = ViewSize() == 0;
}

// Moving past the last row changes only eof_; pos_ stays, so the getters go on reading the last
// record. In a view of three rows, the third Next sets eof_ with pos_ still at 2.
void TClientDataSet::Next() {
  constexpr std::size_t kAhead = 4;  // records in flight while the current one is read
  if (pos_ + 1 < ViewSize()) {
    ++pos_;
    if (pos_ + kAhead < ViewSize()) table_->Prefetch(ViewRecord(pos_ + kAhead));
  } else {
    eof_ = true;
  }
}

// Needs a view with at least one row; the methods here check ViewSize() before calling it.
std::size_t TClientDataSet::CurrentRecord() const { return ViewRecord(pos_); }

std::string TClientDataSet::FieldAsString(const std::string& name) const {
  // The name is resolved before the row count is checked, so an unknown field is reported even
  // when the view is empty.
  std::size_t field = static_cast<std::size_t>(RequireField(name));
  if (ViewSize() == 0) return std::string();
  const FieldDef& f = table_->fields[field];
  Cell c = table_->DecodeField(CurrentRecord(), field);
  if (c.IsNull()) return std::string();
  if (f.kind == ValueKind::kString || f.kind == ValueKind::kTextMemo || f.kind == ValueKind::kBytes)
    return std::string(table_->Bytes(c));
  return TextOf(f, table_->Bytes(c));
}

std::string_view TClientDataSet::FieldAsView(std::string_view name) const {
  std::size_t field = static_cast<std::size_t>(RequireField(name));
  if (ViewSize() == 0) return std::string_view();
  const FieldDef& f = table_->fields[field];
  Cell c = table_->DecodeField(CurrentRecord(), field);
  if (c.IsNull()) return std::string_view();
  if (f.kind == ValueKind::kString || f.kind == ValueKind::kTextMemo || f.kind == ValueKind::kBytes)
    return table_->Bytes(c);
  // Converted text shares the single view_text_ buffer, so the next converted field overwrites it.
  // A caller that needs two such values at once must copy the first.
  view_text_ = TextOf(f, table_->Bytes(c));
  return view_text_;
}

// True for the kinds whose view points at the table's own bytes; the list must stay in step with
// the one in FieldAsView. Even those views end when a load replaces the table.
bool TClientDataSet::FieldViewLasts(std::string_view name) const {
  ValueKind kind = table_->fields[static_cast<std::size_t>(RequireField(name))].kind;
  return kind == ValueKind::kString || kind == ValueKind::kTextMemo || kind == ValueKind::kBytes;
}

std::string TClientDataSet::TextOf(const FieldDef& f, std::string_view bytes) const {
  switch (f.kind) {
    case ValueKind::kString:
    case ValueKind::kTextMemo:
    case ValueKind::kBytes:
      return std::string(bytes);
    case ValueKind::kWideString:
    case ValueKind::kWideMemo:
      return code_page_.Encode(DecodeUtf16Le(bytes));
    default:
      return FormatScalar(f, bytes);
  }
}

std::int32_t TClientDataSet::FieldAsInteger(const std::string& name) const {
  std::size_t field = static_cast<std::size_t>(RequireField(name));
  if (ViewSize() == 0) return 0;
  const FieldDef& f = table_->fields[field];
  if (IsIntegerKind(f.kind)) {
    Cell c = table_->DecodeField(CurrentRecord(), field);
    if (c.IsNull()) return 0;
    std::int64_t v = IntegerValue(f, table_->Bytes(c));
    // An 8-byte unsigned value with its top bit set arrives here negative. The largest one reads
    // as -1 and would pass the signed test, so it is compared as unsigned and refused.
    bool fits = f.kind == ValueKind::kUnsigned && f.size == 8
                    ? static_cast<std::uint64_t>(v) <= 0x7FFFFFFFull
                    : v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    if (!fits) throw EConvertError(Format(kInvalidInteger, FormatScalar(f, table_->Bytes(c))));
    return static_cast<std::int32_t>(v);
  }
  if (!IsTextKind(f.kind)) throw EDatabaseError(Format(kNotAnInteger, table_->Quoted(f.name), f.type_name));
  // NULL text reads as 0, like a NULL integer; text that is present must convert, or EConvertError
  // is raised.
  if (FieldIsNull(name)) return 0;
  std::string text = FieldAsString(name);
  auto v = StrToInt(text);
  if (!v) throw EConvertError(Format(kInvalidInteger, AnsiForMessage(text, code_page_)));
  return *v;
}

bool TClientDataSet::FieldIsNull(const std::string& name) const {
  std::size_t field = static_cast<std::size_t>(RequireField(name));
  if (ViewSize() == 0) return true;
  return table_->DecodeField(CurrentRecord(), field).IsNull();
}

// ---- locate and bookmarks -------------------------------------------------------------

bool TClientDataSet::LocateInteger(const std::string& field_name, std::int32_t value) {
  std::size_t field = static_cast<std::size_t>(RequireField(field_name));
  const std::size_t size = ViewSize();
  const FieldDef& f = table_->fields[field];
  if (IsIntegerKind(f.kind)) {
    auto it = locate_maps_.find(field);
    if (it == locate_maps_.end()) {
      // Built once per view: the snippet walk locates the parent of every snippet.
      const IntColumn& col = IntegerColumn(field);
      it = locate_maps_.emplace(field, ValuePositions()).first;
      // The map is built over view positions, not record numbers, which is why RebuildView has to
      // clear it. NULLs are passed as nullopt, since their stored 0 would otherwise look like a
      // real key.
      it->second.Build(size, [&](std::size_t p) -> std::optional<std::int64_t> {
        std::size_t r = ViewRecord(p);
        if (col.nulls[r]) return std::nullopt;
        return col.values[r];
      });
    }
    std::optional<std::uint32_t> hit = it->second.Find(value);
    // A miss returns before the cursor or eof_ is touched, here and in the scan below.
    if (!hit) return false;
    pos_ = *hit;
  } else {
    std::size_t p = 0;
    for (; p < size; ++p) {
      auto v = IntegerReading(ViewRecord(p), field);
      if (v && *v == value) break;
    }
    if (p == size) return false;
    pos_ = p;
  }
  // A hit also clears an end state left by Next, so a loop can continue from the found row.
  eof_ = false;
  return true;
}

// Keeps the record number, not the position, so a bookmark still fits after the filter or index
// changes. An empty view gives the default bookmark, which GotoBookmark ignores.
TClientDataSet::Bookmark TClientDataSet::GetBookmark() const {
  Bookmark b;
  if (ViewSize() > 0) b.record = static_cast<std::uint32_t>(CurrentRecord());
  return b;
}

void TClientDataSet::GotoBookmark(const Bookmark& bookmark) {
  if (bookmark.record == Bookmark().record) return;
  std::size_t pos;
  if (identity_view_) {
    if (bookmark.record >= ViewSize()) throw EDatabaseError(kBookmarkNotFound);
    pos = bookmark.record;
  } else {
    // The reverse of view_ is built at the first jump after a rebuild and then reused. With view_
    // holding 4, 1, record 4 gets position 0 and record 1 position 1; the others stay kNotInView.
    if (view_pos_of_record_.empty()) {
      view_pos_of_record_.assign(table_->RecordCount(), kNotInView);
      for (std::size_t p = 0; p < view_.size(); ++p) view_pos_of_record_[view_[p]] = static_cast<std::uint32_t>(p);
    }
    // The size check covers a bookmark taken from an earlier table with more records.
    if (bookmark.record >= view_pos_of_record_.size() || view_pos_of_record_[bookmark.record] == kNotInView)
      throw EDatabaseError(kBookmarkNotFound);
    pos = view_pos_of_record_[bookmark.record];
  }
  pos_ = pos;
  eof_ = false;
}

}  // namespace hv::cds
