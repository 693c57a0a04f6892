// The table read ahead on its own thread gives what a walk on the caller's thread
// gives: every snippet record in order across many handed-over batches, a failure of
// the walk after the records before it, and a code that cannot be read only where it
// is asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cds/cds_errors.h"
#include "cds/client_dataset.h"
#include "convert/snippet_reader.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "support/cds_writer.h"
#include "support/memory_file_system.h"

namespace hv {
namespace {

using test::CdsField;
using test::CdsTableSpec;
using test::CdsValue;

// Records with a Parent of text, so that "bad" sorts after every number and fails the
// climb when it is read; `with_code` false leaves the Code field out.
cds::TClientDataSet& Load(cds::TClientDataSet& table, int count, bool bad_last, bool with_code) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger}, {"Parent", CdsField::kString, 10}, {"Type", CdsField::kString, 2},
                 {"Topic", CdsField::kString, 100}, {"Language", CdsField::kString, 30}};
  if (with_code) table_spec.fields.push_back({"Code", CdsField::kMemo});
  for (int i = 0; i < count; ++i) {
    char parent[8];
    std::snprintf(parent, sizeof parent, "%05d", 100000 + i / 10);  // ten snippets a parent
    std::vector<CdsValue> row = {CdsValue::Int(i + 1), CdsValue::Str(parent + 1), CdsValue::Str(i % 7 ? "C" : "T"),
                                 CdsValue::Str("a/b" + std::to_string(i)), CdsValue::Str("SQL")};
    if (with_code) row.push_back(CdsValue::Str("code " + std::to_string(i)));
    table_spec.rows.push_back(row);
  }
  if (bad_last) {
    std::vector<CdsValue> row = {CdsValue::Int(count + 1), CdsValue::Str("bad"), CdsValue::Str("C"),
                                 CdsValue::Str("Broken"), CdsValue::Str("SQL")};
    if (with_code) row.push_back(CdsValue::Str("x"));
    table_spec.rows.push_back(row);
  }
  table.LoadFromBytes(test::WriteBinaryDatapacket(table_spec), "CodeDB.cds");
  table.ClearIndexDefs();
  table.AddIndexDef("Parent", "Parent");
  table.AddIndexDef("Key", "Key");
  table.SetIndexName("Parent");
  return table;
}

TEST(SnippetReader, GivesEverySnippetInOrderThenTheWalksFailure) {
  test::MemoryFileSystem fs;
  cds::TClientDataSet table(fs, CodePage::Get(1252));
  Load(table, 3000, true, true);
  SnippetReader reader(table);
  std::vector<std::string> names;
  const SnippetAncestors* last_ancestors = nullptr;
  int ancestor_runs = 0;
  try {
    while (const SnippetRecord* record = reader.Next()) {
      names.push_back(record->name);
      EXPECT_EQ(record->language, "SQL");
      std::string i = record->name.substr(3);
      EXPECT_EQ(record->Code(), "code " + i);
      if (record->ancestors.get() != last_ancestors) ++ancestor_runs;
      last_ancestors = record->ancestors.get();
    }
    FAIL() << "the bad parent was not raised";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'bad' is not a valid integer value");
  }
  std::vector<std::string> want;
  for (int i = 0; i < 3000; ++i)
    if (i % 7 != 0) want.push_back("a-b" + std::to_string(i));
  EXPECT_EQ(names, want);
  EXPECT_EQ(ancestor_runs, 300);  // one climb for each parent's run of snippets
  EXPECT_EQ(reader.Next(), nullptr);
}

TEST(SnippetReader, ACodeThatCannotBeReadFailsOnlyWhereItIsAsked) {
  test::MemoryFileSystem fs;
  cds::TClientDataSet table(fs, CodePage::Get(1252));
  Load(table, 20, false, false);
  SnippetReader reader(table);
  int records = 0;
  while (const SnippetRecord* record = reader.Next()) {
    ++records;
    try {
      record->Code();
      ADD_FAILURE() << "a code without its field";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Field 'Code' not found");
    }
  }
  EXPECT_EQ(records, 17);
}

TEST(SnippetReader, StopsWhenLetGoEarly) {
  test::MemoryFileSystem fs;
  cds::TClientDataSet table(fs, CodePage::Get(1252));
  Load(table, 20000, false, true);
  SnippetReader reader(table);
  ASSERT_NE(reader.Next(), nullptr);
}  // the destructor stops the walk that is waiting for room

}  // namespace
}  // namespace hv
