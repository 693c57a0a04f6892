// Writes the fuzzers' seed files (fuzz/seeds/fuzz_cds_binary, fuzz/seeds/fuzz_cds_xml)
// from the test tables. Disabled: run by hand with
//   HV_SEED_DIR=fuzz/seeds build/tests/cds/cds_test --gtest_also_run_disabled_tests
//     --gtest_filter='CdsSeeds.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cds_test_tables.h"
#include "support/fixtures.h"

namespace hv::cds::testing {
namespace {

// Encodes five table specs, three as their helpers build them and two altered here, each as
// binary, ANSI XML and UTF-8 XML. A run writes 5 files to one folder and 10 to the other, under
// fixed names, so a second run writes to the same paths.
TEST(CdsSeeds, DISABLED_Write) {
  const char* dir = std::getenv("HV_SEED_DIR");
  // Ends the test here when the variable is unset, before a null pointer is made into a string.
  ASSERT_TRUE(dir) << "set HV_SEED_DIR";
  std::string binary = std::string(dir) + "/fuzz_cds_binary", xml = std::string(dir) + "/fuzz_cds_xml";
  std::filesystem::create_directories(binary);
  std::filesystem::create_directories(xml);
  CdsTableSpec memo_log = CodeDbTable();
  // The log mixes two edits with the same first argument, an insert and a delete. The insert gives
  // its values by position and leaves the last two unset.
  memo_log.changes = {CdsChange::Modify(1, {{"Code", CdsValue::Str("new\r\ncode")}}),
                      CdsChange::Modify(1, {{"Topic", CdsValue::Str("Boyer-Moore")}}),
                      CdsChange::Insert({CdsValue::Int(7), CdsValue::Int(1), CdsValue::Str("C"), CdsValue::Str("Caf\xE9"),
                                         CdsValue::Unset(), CdsValue::Unset()}),
                      CdsChange::Delete(6)};
  memo_log.default_order = {2};
  CdsTableSpec empty = DictionaryTable();
  empty.rows.clear();
  struct {
    const char* name;
    CdsTableSpec table_spec;
  } seeds[] = {{"worked_example", WorkedExample()}, {"codedb", CodeDbTable()}, {"dictionary", DictionaryTable()},
               {"codedb_log", memo_log},           {"empty", empty}};
  for (const auto& s : seeds) {
    hv::test::WriteFileBytes(binary + "/" + s.name + ".cds", Write(s.table_spec, Form::kBinary));
    hv::test::WriteFileBytes(xml + "/" + s.name + ".xml", Write(s.table_spec, Form::kXmlAnsi));
    hv::test::WriteFileBytes(xml + "/" + s.name + "_utf8.xml", Write(s.table_spec, Form::kXmlUtf8));
  }
}

}  // namespace
}  // namespace hv::cds::testing
