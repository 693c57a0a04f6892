// Small tables shared by the client-dataset tests, built with the test-data writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cds/client_dataset.h"
#include "support/cds_writer.h"

namespace hv::cds::testing {

using hv::test::CdsChange;
using hv::test::CdsField;
using hv::test::CdsTableSpec;
using hv::test::CdsValue;

// The change-log example of the format notes: Id i4, Word string(10), Note memo;
// records (1, "ab", "m1") and (2, "cd", NULL); record 1 modified (Word = "AB"), a
// record (3, "", never-set memo) inserted, record 2 deleted.
CdsTableSpec WorkedExample();

// A CodeDB-shaped table: Key, Parent, Type, Topic, Language, Code.
CdsTableSpec CodeDbTable();

// A Dictionary-shaped table: Language, Word.
CdsTableSpec DictionaryTable();

// The forms a table_spec can be written in.
enum class Form { kBinary, kXmlAnsi, kXmlUtf8 };
std::string Write(const CdsTableSpec& table_spec, Form form);
const char* FormName(Form form);

// A table that reads through the real file system, its 8-bit text in `code_page`.
class TestTable : public TClientDataSet {
 public:
  explicit TestTable(int code_page = 1252);
};

// A table loaded from bytes, and its visible records as the raw strings the reader
// hands out (FieldAsString), nullopt for NULL, walked with First/Next.
void Load(TClientDataSet& table, const std::string& bytes);
using Records = std::vector<std::vector<std::optional<std::string>>>;
Records ReadAll(TClientDataSet& table);

}  // namespace hv::cds::testing
