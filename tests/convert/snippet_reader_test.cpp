// The snippet walk on one thread applies the table's rules (which rows are snippets,
// the climb to the ancestors and its end at a loop, the renamed topics); read ahead on
// its own thread it gives the same: every snippet record in order across many
// handed-over batches, a failure of the walk after the records before it, and a code
// that cannot be read only where it is asked for.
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

TEST(SnippetSource, WalksTheSnippetsWithTheirAncestorsThenRaisesTheWalksFailure) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Key", CdsField::kInteger}, {"Parent", CdsField::kString, 10}, {"Type", CdsField::kString, 2},
                       {"Topic", CdsField::kString, 100}, {"Language", CdsField::kString, 30},
                       {"Code", CdsField::kMemo}};
  auto row = [](int key, const char* parent, const char* type, const char* topic, const char* code) {
    return std::vector<CdsValue>{CdsValue::Int(key), CdsValue::Str(parent), CdsValue::Str(type),
                                 CdsValue::Str(topic), CdsValue::Str("SQL"), CdsValue::Str(code)};
  };
  // In Parent order: 0 1 2 2 5 5 6 8 9 bad.
  table_spec.rows = {row(1, "0", "T", "A/x", ""),  row(2, "1", "T", "B", ""),    row(3, "2", "c", "s1", "one"),
                     row(4, "2", "C", "s\\2", "two"), row(5, "6", "T", "L1", ""),  row(6, "5", "T", "L2", ""),
                     row(7, "5", "C", "s3", "three"), row(8, "9", "T", "", ""),      row(10, "8", "C", "s4", "four"),
                     row(11, "bad", "C", "s5", "five")};
  test::MemoryFileSystem fs;
  cds::TClientDataSet table(fs, CodePage::Get(1252));
  table.LoadFromBytes(test::WriteBinaryDatapacket(table_spec), "CodeDB.cds");
  table.AddIndexDef("Parent", "Parent");
  table.AddIndexDef("Key", "Key");
  table.SetIndexName("Parent");

  struct Seen {
    std::string name;
    std::vector<std::string> ancestors;
    bool named;
    std::string code;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::vector<const SnippetAncestors*> ancestor_objects;
  SnippetSource source(table);
  try {
    for (source.SeekToFirst(); source.Valid(); source.Next()) {
      const SnippetRecord& r = source.record();
      seen.push_back({r.name, r.ancestors->names, r.ancestors->named, std::string(r.code.Get())});
      ancestor_objects.push_back(r.ancestors.get());
    }
    FAIL() << "the bad parent was not raised";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'bad' is not a valid integer value");
  }
  EXPECT_FALSE(source.Valid());
  const std::vector<Seen> want = {
      {"s1", {"A-x", "B"}, true, "one"},
      {"s-2", {"A-x", "B"}, true, "two"},
      {"s3", {"L2", "L1"}, true, "three"},  // the loop back to L1 ends the climb
      {"s4", {""}, false, "four"},          // a missing parent ends it
  };
  EXPECT_EQ(seen, want);
  ASSERT_EQ(ancestor_objects.size(), 4u);
  EXPECT_EQ(ancestor_objects[0], ancestor_objects[1]);  // climbed once for the topic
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
      EXPECT_EQ(record->code.Get(), "code " + i);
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
      record->code.Get();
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
