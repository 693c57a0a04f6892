/*
 * Builds small table descriptions, turns them into datapacket bytes and reads loaded tables back
 * as plain strings. A test takes one of the specs, changes it if needed, passes it through Write
 * in the wanted form and hands the bytes to Load. The specs are returned by value, so a test can
 * alter its own without touching another's.
 */
#include "cds_test_tables.h"

#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv::cds::testing {

CdsTableSpec WorkedExample() {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Id", CdsField::kInteger}, {"Word", CdsField::kString, 10}, {"Note", CdsField::kMemo}};
  table_spec.rows = {{CdsValue::Int(1), CdsValue::Str("ab"), CdsValue::Str("m1")},
               {CdsValue::Int(2), CdsValue::Str("cd"), CdsValue::Null()}};
  // Modify and Delete name records by position counted from 1, not by the Id field, though the two
  // agree in this table.
  table_spec.changes = {CdsChange::Modify(1, {{"Word", CdsValue::Str("AB")}}),
                  CdsChange::Insert({CdsValue::Int(3), CdsValue::Str(""), CdsValue::Unset()}),
                  CdsChange::Delete(2)};
  return table_spec;
}

CdsTableSpec CodeDbTable() {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger},       {"Parent", CdsField::kInteger},
                 {"Type", CdsField::kString, 1},     {"Topic", CdsField::kString, 60},
                 {"Language", CdsField::kString, 20}, {"Code", CdsField::kMemo}};
  auto row = [](int key, int parent, const char* type, const char* topic, const char* language, const char* code) {
    return std::vector<CdsValue>{CdsValue::Int(key),       CdsValue::Int(parent),     CdsValue::Str(type),
                                 CdsValue::Str(topic),     CdsValue::Str(language),   CdsValue::Str(code)};
  };
  // Rows are deliberately out of key order: 5 stands before its parent 2, whose parent is 1, whose
  // parent is 0, the top. Key 4 has a lower-case type, and one topic contains a backslash itself.
  table_spec.rows = {row(5, 2, "C", "Boyer\\Moore", "Pascal", "code 5"), row(1, 0, "F", "Strings", "", ""),
               row(2, 1, "F", "Search", "", ""),                  row(3, 0, "C", "Pos/Len", "Pascal", "code 3"),
               row(4, 2, "c", "KMP", "C++", "code 4"),            row(6, 0, "F", "Empty", "", "")};
  return table_spec;
}

CdsTableSpec DictionaryTable() {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 50}};
  const char* words[] = {"begin", "#include", "end", "SELECT", "mov", "class", "#define", "FROM"};
  int languages[] = {0, 2, 0, 3, 4, 1, 2, 3};
  // The two arrays run in parallel, so the bound 8 must change with both. Languages 0, 2 and 3
  // have two words each, never side by side, which lets filter tests check the order.
  for (int i = 0; i < 8; ++i) table_spec.rows.push_back({CdsValue::Int(languages[i]), CdsValue::Str(words[i])});
  return table_spec;
}

std::string Write(const CdsTableSpec& table_spec, Form form) {
  switch (form) {
    case Form::kBinary: return hv::test::WriteBinaryDatapacket(table_spec);
    case Form::kXmlAnsi: return hv::test::WriteXmlDatapacket(table_spec, false);
    case Form::kXmlUtf8: return hv::test::WriteXmlDatapacket(table_spec, true);
  }
  return "";
}

const char* FormName(Form form) {
  switch (form) {
    case Form::kBinary: return "binary";
    case Form::kXmlAnsi: return "XML (ANSI)";
    case Form::kXmlUtf8: return "XML (UTF-8)";
  }
  return "";
}

TestTable::TestTable(int code_page) : TClientDataSet(RealFileSystem(), CodePage::Get(code_page)) {}

void Load(TClientDataSet& table, const std::string& bytes) { table.LoadFromBytes(bytes, "test.cds"); }

// Visits the records in the table's current order and filter, and leaves the cursor at the end.
// NULL is asked for first because the string alone would not tell it from an empty text.
Records ReadAll(TClientDataSet& table) {
  Records out;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::optional<std::string>> record;
    for (const FieldDef& f : table.Fields()) {
      if (table.FieldIsNull(f.name))
        record.push_back(std::nullopt);
      else
        record.push_back(table.FieldAsString(f.name));
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace hv::cds::testing
