// TClientDataSet: a client-dataset table loaded whole from a .cds file (binary or XML
// datapacket, recognised by content), read record by record the way the conversions use
// the platform's table: fields by name as text or integer, a Language=n filter, indexes,
// locate by key and bookmarks.
//
// What a loaded table shows is what the platform shows after loading: the current
// versions of the records of an unmerged change log, deleted records and superseded
// versions hidden, in the table's default order. 8-bit strings and memos arrive as the
// bytes the writer stored (its ANSI code page); Unicode fields are converted to the
// table's code page. Not for concurrent use (reads keep scratch state).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cds/field_def.h"
#include "cds/value_positions.h"

namespace hv {
class CodePage;
class FileMapping;
class FileSystem;
}  // namespace hv

namespace hv::cds {

class TableData;

class TClientDataSet {
 public:
  // A record position that survives index and filter changes (the record itself).
  struct Bookmark {
    std::uint32_t record = 0xFFFFFFFFu;
    bool operator==(const Bookmark&) const = default;
  };

  // An empty table that loads its files through `fs`. `code_page` is that of the
  // tables' 8-bit text: an ANSI XML file is decoded with it, UTF-8 strings and Unicode
  // fields are converted to it, and names from a file reach messages through it.
  TClientDataSet(FileSystem& fs, const CodePage& code_page);
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // Loads the whole table, replacing the one held (kept when the load fails). Opens
  // with FileSystem::OpenFile(path, kOpenRead | kShareDenyWrite): a missing or
  // unreadable file raises EFOpenError "Cannot open file %s" (full path). A file that is
  // no datapacket, is truncated or damaged, or holds a field type this reader cannot
  // read raises EDatabaseError naming the file and the fault. Goes to the first record.
  // The bytes then come through FileSystem::MapFile in the same mode; a binary table
  // is read in place, so its file stays open, and closed to writers, while it is held.
  void LoadFromFile(const std::string& path);
  // The same from bytes in memory; `label` names the data in messages.
  void LoadFromBytes(std::string bytes, const std::string& label);

  // Filter: "Field=n" (blanks around "=" allowed; n a decimal integer, one sign at
  // most). Only records whose field equals n are visited while filtering is on; NULL
  // never matches. A text field matches when its text is n as written. Raises
  // EDatabaseError "Field '%s' not found" for an unknown field, or for another form of
  // expression. Goes to the first record.
  void SetFilter(const std::string& expression);
  void SetFiltered(bool on);

  // Navigation. Next on the last record sets Eof and stays there; an empty table is Eof.
  void First();
  void Next();
  bool Eof() const { return eof_; }

  // Fields of the current record by name (ASCII letters without regard to case).
  // Unknown name: EDatabaseError "Field '%s' not found". NULL reads as "" and 0; so does
  // every field of an empty table.
  // As text: 8-bit strings and memos as stored; integers in decimal; Unicode converted
  // to the table's code page; other types in the dump's text form; bytes as they are.
  std::string FieldAsString(const std::string& name) const;
  // The same text without a copy where the bytes are stored as they read (8-bit
  // strings, memos, bytes); valid until the next load, or for other types until the
  // next FieldAsView.
  std::string_view FieldAsView(std::string_view name) const;
  // Whether FieldAsView of the field gives the stored bytes, valid until the next load.
  bool FieldViewLasts(std::string_view name) const;
  // As a 32-bit integer: integer fields (range-checked: EConvertError "'%s' is not a
  // valid integer value"); text parsed like StrToInt (EConvertError "'%s' is not a valid
  // integer value"); other types raise EDatabaseError.
  std::int32_t FieldAsInteger(const std::string& name) const;
  bool FieldIsNull(const std::string& name) const;

  // Index definitions: ascending on one field, no options. SetIndexName selects the
  // visiting order, stable (records of equal key keep the default order); "" is the
  // default order. Unknown index name: EDatabaseError "Index '%s' not found"; unknown
  // field: "Field '%s' not found". Goes to the first record.
  void ClearIndexDefs();
  void AddIndexDef(const std::string& index_name, const std::string& field_name);
  void SetIndexName(const std::string& index_name);

  // Makes the first record of the current view whose field equals `value` current and
  // returns true; returns false (position unchanged) when there is none. Integer fields
  // compare by value, text fields by their integer reading.
  bool LocateInteger(const std::string& field_name, std::int32_t value);

  Bookmark GetBookmark() const;
  // Returns to the bookmarked record; EDatabaseError "Record not found" when it is not
  // in the current view. An empty bookmark (of an empty table) does nothing.
  void GotoBookmark(const Bookmark& bookmark);

  // For the dump: field definitions, and the visible records in the default order
  // regardless of filter and index. Raw values are in the row layout (see DumpValue);
  // nullopt for NULL.
  const std::vector<FieldDef>& Fields() const;
  std::size_t VisibleRecordCount() const;
  std::optional<std::string_view> RecordValue(std::size_t record, std::size_t field) const;

 private:
  // Reads the packet in `bytes` (kept while the table lives when the rows are read in place).
  void Load(std::unique_ptr<FileMapping> bytes, const std::string& label);

  struct IntColumn {
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> nulls;
  };
  // The records of each value of a filter field with few distinct values, so that
  // switching the filter from one language to the next costs only the matches.
  struct FilterBuckets {
    bool usable = false;
    std::vector<std::int64_t> values;
    std::vector<std::vector<std::uint32_t>> records;  // per value, in default order
  };
  struct IndexDef {
    std::string name;
    std::string field;
  };

  // The index of the field, or -1. The conversions read the same few names for every
  // record: the names asked for lately are kept as the caller spelled them.
  int FieldIndex(std::string_view name) const {
    if (last_hit_ && last_hit_->first == name) return last_hit_->second;
    return RecentField(name);
  }
  int RequireField(std::string_view name) const {
    int index = FieldIndex(name);
    if (index < 0) FieldNotFound(name);
    return index;
  }
  [[noreturn]] static void FieldNotFound(std::string_view name);
  int RecentField(std::string_view name) const;  // from recent_names_, else through field_index_
  int IndexField(const std::string& index_name) const;  // -1 for ""
  std::size_t CurrentRecord() const;  // record number in default order; requires a non-empty view
  std::size_t ViewSize() const { return identity_view_ ? RecordCountDefault() : view_.size(); }
  std::size_t ViewRecord(std::size_t pos) const { return identity_view_ ? pos : view_[pos]; }
  std::size_t RecordCountDefault() const;
  const IntColumn& IntegerColumn(std::size_t field) const;
  const FilterBuckets& Buckets(std::size_t field) const;
  void RebuildView();
  // Orders `order` (record numbers, rising) by the column's values, NULLs first,
  // records of equal value in their order.
  static void SortByInteger(std::vector<std::uint32_t>& order, const IntColumn& col, bool is_unsigned);
  bool RecordMatchesFilter(std::size_t record) const;
  std::string TextOf(const FieldDef& field, std::string_view bytes) const;  // FieldAsString of a value
  std::optional<std::int64_t> IntegerReading(std::size_t record, std::size_t field) const;

  FileSystem& fs_;
  const CodePage& code_page_;
  std::unique_ptr<TableData> table_;

  std::string filter_text_;
  bool filtered_ = false;
  int filter_field_ = -1;
  std::int64_t filter_value_ = 0;
  std::string filter_literal_;

  std::vector<IndexDef> index_defs_;
  std::string index_name_;
  int index_field_ = -1;

  bool identity_view_ = true;
  std::vector<std::uint32_t> view_;  // record numbers in visiting order, unless identity
  std::size_t pos_ = 0;
  bool eof_ = true;

  std::unordered_map<std::string, int> field_index_;  // lower-case name -> index
  static constexpr std::size_t kRecentNames = 8;
  mutable std::vector<std::pair<std::string, int>> recent_names_;  // name as asked -> index, or -1
  mutable const std::pair<std::string, int>* last_hit_ = nullptr;  // the entry found last, tried first
  mutable std::string view_text_;      // FieldAsView's text of a converted value
  mutable std::unordered_map<std::size_t, IntColumn> int_columns_;
  mutable std::unordered_map<std::size_t, FilterBuckets> filter_buckets_;
  mutable std::unordered_map<std::size_t, ValuePositions> locate_maps_;
  mutable std::vector<std::uint32_t> view_pos_of_record_;
};

}  // namespace hv::cds
