/*
 * Generates a snippet table of a chosen size whose content depends only on the arguments, so a
 * test can work out what any row must hold.
 */
#include "support/snippet_table.h"

#include "support/cds_writer.h"

namespace hv::test {

std::string SnippetTable(int count, const std::string& prefix) {
  CdsTableSpec table;
  table.fields = {{"Key", CdsField::kInteger},         {"Parent", CdsField::kInteger},
                  {"Type", CdsField::kString, 2},      {"Topic", CdsField::kString, 100},
                  {"Language", CdsField::kString, 30}, {"Code", CdsField::kMemo}};
  for (int t = 1; t <= 3; ++t)
    table.rows.push_back({CdsValue::Int(t), CdsValue::Int(0), CdsValue::Str("T"),
                          CdsValue::Str(prefix + "Topic" + std::to_string(t)), CdsValue::Str(""), CdsValue::Null()});
  // Keys start at 100, clear of the topics' 1 to 3. Snippet 4 gets key 104, parent 2 and 300 + 997
  // = 1297 letters "e".
  for (int i = 0; i < count; ++i)
    table.rows.push_back({CdsValue::Int(100 + i), CdsValue::Int(1 + i % 3), CdsValue::Str("C"),
                          CdsValue::Str(prefix + "Snippet" + std::to_string(i)), CdsValue::Str("Pascal"),
                          CdsValue::Str(std::string(300 + 997 * (i % 3), static_cast<char>('a' + i % 26)))});
  return WriteBinaryDatapacket(table);
}

}  // namespace hv::test
