/*
 * Turns a table description into one datapacket, binary or XML. Build first plays the change log
 * over the merged rows and yields a flat list of stored rows plus the log numbers. Both writers
 * serialize that same result, so they agree on row order, row status and log. The binary writer
 * collects its metadata in a separate buffer, because the header in front of it holds an offset
 * that depends on the metadata's size.
 */
#include "support/cds_writer.h"

#include <stdexcept>

#include "core/ascii.h"
#include "core/little_endian.h"
#include "platform/code_page.h"

namespace hv::test {
namespace {

// Row status bits, which combine: an inserted record that is modified leaves its old row at 05
// (inserted, original) and gets a new row at 0C (modified, inserted).
enum : std::uint8_t { kOriginal = 0x01, kDeleted = 0x02, kInserted = 0x04, kModified = 0x08 };
// Field states as the binary form packs them, two bits per field. Since kValue is 0, a zeroed
// state byte means that its fields all have a value.
enum : int { kValue = 0, kNull = 1, kUnchanged = 2 };

// `value` counts only while `state` is kValue; both writers test the state before they read it.
struct StoredField {
  int state = kNull;
  CdsValue value;
};
struct StoredRow {
  std::uint8_t status = 0;
  std::vector<StoredField> fields;
};
// `log` is flat, three numbers per change, and its row numbers are 1-based positions in `rows`.
struct Stored {
  std::vector<StoredRow> rows;
  std::vector<std::uint32_t> log;
};

// Settles the stored state of one given value. `in_merged_row` is also true for values assigned by
// a modification, so Unset() becomes NULL there and "unchanged" only in an insert. An empty memo
// becomes NULL, while an empty string stays a value.
StoredField Store(const CdsField& f, const CdsValue& v, bool in_merged_row) {
  StoredField s;
  s.value = v;
  switch (v.state) {
    case CdsValue::State::kNull: s.state = kNull; break;
    case CdsValue::State::kUnset: s.state = in_merged_row ? kNull : kUnchanged; break;
    case CdsValue::State::kValue:
      s.state = f.kind == CdsField::kMemo && v.text.empty() ? kNull : kValue;
      break;
  }
  return s;
}

// Applies the changes in order, with `current` mapping each record to the row of its latest
// version. Example: two merged rows, then Modify(1), an insert and Delete(2) give four rows with
// status 1, 2, 8 and 4, and the log 3 1 8, 4 0 4, 2 0 2.
Stored Build(const CdsTableSpec& table_spec) {
  const std::size_t n = table_spec.fields.size();
  Stored out;
  std::vector<std::size_t> current;  // record number - 1 -> row index
  std::vector<bool> deleted;
  auto check_count = [&](const std::vector<CdsValue>& values) {
    if (values.size() != n) throw std::invalid_argument("cds_writer: value count differs from field count");
  };
  for (const auto& values : table_spec.rows) {
    check_count(values);
    StoredRow row;
    for (std::size_t i = 0; i < n; ++i) row.fields.push_back(Store(table_spec.fields[i], values[i], true));
    out.rows.push_back(std::move(row));
    current.push_back(out.rows.size() - 1);
    deleted.push_back(false);
  }
  auto row_number = [](std::size_t index) { return static_cast<std::uint32_t>(index + 1); };
  for (const CdsChange& c : table_spec.changes) {
    if (c.kind == CdsChange::kInsert) {
      check_count(c.values);
      StoredRow row;
      row.status = kInserted;
      for (std::size_t i = 0; i < n; ++i) row.fields.push_back(Store(table_spec.fields[i], c.values[i], false));
      out.rows.push_back(std::move(row));
      current.push_back(out.rows.size() - 1);
      deleted.push_back(false);
      out.log.insert(out.log.end(), {row_number(out.rows.size() - 1), 0, 4});
      continue;
    }
    // The range test comes first because it guards the index into `deleted`. A deleted record
    // keeps its slot, so the numbers of later records don't shift.
    if (c.record < 1 || static_cast<std::size_t>(c.record) > current.size() || deleted[c.record - 1])
      throw std::invalid_argument("cds_writer: change names no live record");
    std::size_t old_index = current[c.record - 1];
    if (c.kind == CdsChange::kDelete) {
      // A delete adds no row. The bit is added to those already set, so deleting an inserted
      // record leaves status 06.
      out.rows[old_index].status |= kDeleted;
      deleted[c.record - 1] = true;
      out.log.insert(out.log.end(), {row_number(old_index), 0, 2});
      continue;
    }
    StoredRow row;
    // Of the old status only the inserted bit carries over: 04 gives 0C, and 00 or 08 gives 08.
    row.status = static_cast<std::uint8_t>(kModified | (out.rows[old_index].status & kInserted));
    for (std::size_t i = 0; i < n; ++i) {
      // This reference points into out.rows, so the new row may be appended only after the loop;
      // an earlier push_back could leave it dangling.
      const StoredField& old = out.rows[old_index].fields[i];
      StoredField s;
      if (table_spec.fields[i].kind == CdsField::kMemo) {
        s.state = kUnchanged;
      } else {
        s = old;  // written in full; a never-assigned field stays "unchanged"
      }
      row.fields.push_back(s);
    }
    // Assignments overwrite the copied fields in order, so the last one for a field wins. Names
    // are compared byte for byte, case included.
    for (const auto& [name, value] : c.assignments) {
      std::size_t i = 0;
      while (i < n && table_spec.fields[i].name != name) ++i;
      if (i == n) throw std::invalid_argument("cds_writer: no field " + name);
      row.fields[i] = Store(table_spec.fields[i], value, true);
    }
    out.rows[old_index].status |= kOriginal;
    out.rows.push_back(std::move(row));
    // The next change to this record must start from the new version. A second modification then
    // logs this row as its previous one, which chains the versions.
    current[c.record - 1] = out.rows.size() - 1;
    out.log.insert(out.log.end(), {row_number(out.rows.size() - 1), row_number(old_index), 8});
  }
  return out;
}

void PutU8(std::string& s, unsigned v) { s.push_back(static_cast<char>(v & 0xFF)); }
void PutU16(std::string& s, unsigned v) { AppendLE(s, v, 2); }
void PutU32(std::string& s, std::uint32_t v) { AppendLE(s, v, 4); }
// The length goes into a single byte, hence the limit of 255.
void PutName(std::string& s, const std::string& name) {
  if (name.size() > 255) throw std::invalid_argument("cds_writer: name longer than 255 bytes");
  PutU8(s, static_cast<unsigned>(name.size()));
  s += name;
}

// The low half of the two string types, 1 or 2, equals the size of the length prefix that their
// values get in the row data.
constexpr std::uint32_t kTypeI4 = 0x00010004;
constexpr std::uint32_t kTypeString1 = 0x00490001;
constexpr std::uint32_t kTypeString2 = 0x00490002;
constexpr std::uint32_t kTypeMemo = 0x004B0004;
constexpr std::uint32_t kTypeU16 = 0x00020002;
constexpr std::uint32_t kTypeU32Array = 0x00820004;
constexpr std::uint32_t kTypeU16Array = 0x00820002;

bool IsXmlNameChar(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_';
}

// Works byte by byte, so each byte of a multi-byte character becomes its own underscore. "2nd Key"
// becomes "_2nd_Key", and an empty name becomes "_".
std::string AttrName(const std::string& name) {
  std::string a = name;
  for (char& c : a)
    if (!IsXmlNameChar(c)) c = '_';
  if (a.empty() || (a[0] >= '0' && a[0] <= '9')) a = "_" + a;
  return a;
}

// Every text written through this ends up inside an attribute value, where an XML parser would
// turn a raw CR, LF or TAB into a space; the character references keep them.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#013;"; break;
      case '\n': out += "&#010;"; break;
      case '\t': out += "&#009;"; break;
      case '\\': out += "&#092;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Writes the header, the field descriptions, the parameters and then the rows. Each count in the
// metadata must match the entries that follow it, since nothing marks their end.
std::string WriteBinaryDatapacket(const CdsTableSpec& table_spec) {
  Stored stored = Build(table_spec);
  std::string meta;
  for (const CdsField& f : table_spec.fields) {
    PutName(meta, f.name);
    switch (f.kind) {
      case CdsField::kInteger:
        PutU32(meta, kTypeI4);
        PutU16(meta, 0);
        PutU16(meta, 0);
        break;
      case CdsField::kString:
        if (f.width < 1 || f.width > 0xFFFF) throw std::invalid_argument("cds_writer: string field needs a WIDTH");
        // The type chosen here must agree with the prefix size chosen in the row loop below, so
        // both compare with 255: WIDTH 254 takes one byte, 255 takes two.
        PutU32(meta, f.width < 255 ? kTypeString1 : kTypeString2);
        PutU16(meta, 0);
        PutU16(meta, 1);
        PutName(meta, "WIDTH");
        PutU32(meta, kTypeU16);
        PutU16(meta, static_cast<unsigned>(f.width));
        break;
      case CdsField::kMemo:
        PutU32(meta, kTypeMemo);
        PutU16(meta, 0);
        // The number of attributes that follow: SUBTYPE, and WIDTH only when it is positive.
        PutU16(meta, f.width > 0 ? 2 : 1);
        PutName(meta, "SUBTYPE");
        PutU32(meta, kTypeString2);
        PutU16(meta, 5);
        meta.append("Text", 5);  // with its NUL
        if (f.width > 0) {
          PutName(meta, "WIDTH");
          PutU32(meta, kTypeU16);
          PutU16(meta, static_cast<unsigned>(f.width));
        }
        break;
    }
  }
  // Starts at 1 for LCID, which is written unconditionally. A new parameter must be counted here
  // as well as written below.
  unsigned parameter_count = 1 + (stored.log.empty() ? 0 : 1) + (table_spec.default_order.empty() ? 0 : 1) +
                             (table_spec.primary_key.empty() ? 0 : 1);
  PutU16(meta, parameter_count);
  if (!stored.log.empty()) {
    PutName(meta, "CHANGE_LOG");
    PutU32(meta, kTypeU32Array);
    // Counts the numbers, not the triples: two changes give 6.
    PutU32(meta, static_cast<std::uint32_t>(stored.log.size()));
    for (std::uint32_t x : stored.log) PutU32(meta, x);
  }
  if (table_spec.key_element_size != 2 && table_spec.key_element_size != 4)
    throw std::invalid_argument("cds_writer: key elements have 2 or 4 bytes");
  for (auto [name, key] : {std::pair{"DEFAULT_ORDER", &table_spec.default_order},
                           std::pair{"PRIMARY_KEY", &table_spec.primary_key}}) {
    if (key->empty()) continue;
    PutName(meta, name);
    PutU32(meta, table_spec.key_element_size == 4 ? kTypeU32Array : kTypeU16Array);
    PutU32(meta, static_cast<std::uint32_t>(key->size()));
    for (int x : *key) {
      if (table_spec.key_element_size == 4)
        PutU32(meta, static_cast<std::uint32_t>(x));
      else
        PutU16(meta, static_cast<unsigned>(x));
    }
  }
  PutName(meta, "LCID");
  PutU32(meta, kTypeI4);
  PutU32(meta, static_cast<std::uint32_t>(table_spec.lcid));

  std::string out;
  // The header fields from here take 4+2+2+4+2+4+4+2 = 24 bytes, the size written as the fourth
  // field and added to the metadata's size below.
  PutU32(out, 0xBDE01996u);
  PutU16(out, 1);
  PutU16(out, 0);
  PutU32(out, 24);
  PutU16(out, static_cast<unsigned>(table_spec.fields.size()));
  PutU32(out, static_cast<std::uint32_t>(stored.rows.size()));
  std::size_t data_offset = 24 + meta.size();
  // The offset has only 16 bits. With 65,511 bytes of metadata it is 65,535 and still fits; one
  // byte more and 0 is written, with 1 instead of 3 in the number before it.
  bool offset_fits = data_offset <= 0xFFFF;
  PutU32(out, offset_fits ? 3 : 1);
  PutU16(out, offset_fits ? static_cast<unsigned>(data_offset) : 0);
  out += meta;

  const std::size_t n = table_spec.fields.size();
  for (const StoredRow& row : stored.rows) {
    PutU8(out, row.status);
    // One byte per four fields, rounded up: five fields take two bytes.
    std::string states((n + 3) / 4, '\0');
    // The first field sits in the lowest two bits. With field 2 NULL and field 3 unchanged, the
    // byte is 1<<2 | 2<<4 = 0x24.
    for (std::size_t i = 0; i < n; ++i)
      states[i / 4] = static_cast<char>(static_cast<unsigned char>(states[i / 4]) | (row.fields[i].state << (2 * (i % 4))));
    out += states;
    for (std::size_t i = 0; i < n; ++i) {
      // NULL and unchanged fields take up no bytes; only the state bits tell that they are absent.
      if (row.fields[i].state != kValue) continue;
      const CdsField& f = table_spec.fields[i];
      const CdsValue& v = row.fields[i].value;
      if (f.kind == CdsField::kInteger) {
        PutU32(out, static_cast<std::uint32_t>(v.number));
      } else if (f.kind == CdsField::kString) {
        std::string bytes = v.text.empty() ? std::string(1, '\0') : v.text;
        if (f.width < 255) {
          if (bytes.size() > 255) throw std::invalid_argument("cds_writer: string too long for a 1-byte length");
          PutU8(out, static_cast<unsigned>(bytes.size()));
        } else {
          if (bytes.size() > 0xFFFF) throw std::invalid_argument("cds_writer: string too long for a 2-byte length");
          PutU16(out, static_cast<unsigned>(bytes.size()));
        }
        out += bytes;
      } else {
        PutU32(out, static_cast<std::uint32_t>(v.text.size()));
        out += v.text;
      }
    }
  }
  return out;
}

std::string WriteXmlDatapacket(const CdsTableSpec& table_spec, bool utf8) {
  Stored stored = Build(table_spec);
  const CodePage& cp = CodePage::Get(table_spec.code_page);
  // With `utf8` off the bytes go through undecoded, and the code page has no effect on the output.
  auto text = [&](const std::string& bytes) { return Escape(utf8 ? Utf16ToUtf8(cp.Decode(bytes)) : bytes); };
  std::string out = utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                         : "<?xml version=\"1.0\" standalone=\"yes\"?>";
  out += "  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  // Kept in field order, so that the rows below use the same names as the field list.
  std::vector<std::string> attr_names;
  for (const CdsField& f : table_spec.fields) {
    attr_names.push_back(AttrName(f.name));
    out += "<FIELD attrname=\"" + text(attr_names.back()) + "\"";
    if (attr_names.back() != f.name) out += " fieldname=\"" + text(f.name) + "\"";
    switch (f.kind) {
      case CdsField::kInteger: out += " fieldtype=\"i4\""; break;
      case CdsField::kString: out += " fieldtype=\"string\" WIDTH=\"" + std::to_string(f.width) + "\""; break;
      case CdsField::kMemo:
        out += " fieldtype=\"bin.hex\" SUBTYPE=\"Text\"";
        if (f.width > 0) out += " WIDTH=\"" + std::to_string(f.width) + "\"";
        break;
    }
    out += "/>";
  }
  out += "</FIELDS><PARAMS";
  // Generic because the log holds unsigned numbers and the keys hold int. The numbers are
  // separated by single spaces, as in "3 1 8".
  auto list = [](const auto& numbers) {
    std::string s;
    for (auto x : numbers) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
  };
  if (!stored.log.empty()) out += " CHANGE_LOG=\"" + list(stored.log) + "\"";
  if (!table_spec.default_order.empty()) out += " DEFAULT_ORDER=\"" + list(table_spec.default_order) + "\"";
  if (!table_spec.primary_key.empty()) out += " PRIMARY_KEY=\"" + list(table_spec.primary_key) + "\"";
  out += " LCID=\"" + std::to_string(table_spec.lcid) + "\"/></METADATA><ROWDATA>";
  for (const StoredRow& row : stored.rows) {
    out += "<ROW";
    // Written in decimal, so status 0C appears as "12"; merged rows get no attribute.
    if (row.status) out += " RowState=\"" + std::to_string(row.status) + "\"";
    for (std::size_t i = 0; i < table_spec.fields.size(); ++i) {
      const StoredField& s = row.fields[i];
      const CdsField& f = table_spec.fields[i];
      if (s.state != kValue) {
        // Assigning an empty memo ends here too, because Store has already made it NULL. NULL
        // integers and strings are simply left out.
        if (f.kind == CdsField::kMemo && s.state == kNull && (row.status & kModified))
          throw std::invalid_argument("cds_writer: the XML form cannot hold a memo set to NULL by a modification");
        continue;
      }
      // The name needs no escaping: AttrName left only letters, digits and underscores.
      out += " " + attr_names[i] + "=\"";
      out += f.kind == CdsField::kInteger ? std::to_string(s.value.number) : text(s.value.text);
      out += "\"";
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";
  return out;
}

}  // namespace hv::test
