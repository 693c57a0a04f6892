// The table operations the conversions use: filter, first/next/end, indexes, locate by
// key and bookmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "cds/cds_errors.h"
#include "cds/client_dataset.h"
#include "cds_test_tables.h"
#include "core/errors.h"

namespace hv::cds::testing {
namespace {

// Rewinds first and leaves the table at its end, so a test that cares about the position must move
// the cursor again afterwards. The result follows the active filter and index.
std::vector<std::string> Column(TClientDataSet& table, const std::string& field) {
  std::vector<std::string> out;
  for (table.First(); !table.Eof(); table.Next()) out.push_back(table.FieldAsString(field));
  return out;
}

// Only EDatabaseError is turned into text; another exception type escapes and fails the test. An
// action that does not throw gives "no error", which matches none of the expected messages.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "no error";
}

using Words = std::vector<std::string>;

TEST(CdsCursor, FilterOnLanguageKeepsTableOrder) {
  for (Form form : {Form::kBinary, Form::kXmlAnsi}) {
    SCOPED_TRACE(FormName(form));
    TestTable table;
    Load(table, Write(DictionaryTable(), form));
    // The filter text is set while filtering is still off. The later SetFilter calls replace it
    // while filtering is on, and must take effect without switching it off and on.
    table.SetFilter("Language=0");
    table.SetFiltered(true);
    EXPECT_EQ(Column(table, "Word"), (Words{"begin", "end"}));
    table.SetFilter("Language = 2");
    EXPECT_EQ(Column(table, "Word"), (Words{"#include", "#define"}));
    table.SetFilter("Language=7");
    // With no matching record the table is at its end right after First, and field reads give the
    // empty and zero values instead of throwing.
    table.First();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.FieldAsString("Word"), "");
    EXPECT_EQ(table.FieldAsInteger("Language"), 0);
    table.SetFiltered(false);
    EXPECT_EQ(Column(table, "Word").size(), 8u);
  }
}

TEST(CdsCursor, FilterSeesTheCurrentVersions) {
  CdsTableSpec table_spec = DictionaryTable();
  // Record 1, "begin", moves from language 0 to 4. The two inserted records have a language never
  // set and a negative one.
  table_spec.changes = {CdsChange::Modify(1, {{"Language", CdsValue::Int(4)}}),
                  CdsChange::Insert({CdsValue::Unset(), CdsValue::Str("nolang")}),
                  CdsChange::Insert({CdsValue::Int(-1), CdsValue::Str("minus")})};
  TestTable table;
  Load(table, Write(table_spec, Form::kBinary));
  table.SetFiltered(true);
  table.SetFilter("Language=4");
  // "mov" is the fifth row and "begin" was the first, yet "begin" comes second: a modified record
  // is met after the untouched rows.
  EXPECT_EQ(Column(table, "Word"), (Words{"mov", "begin"}));  // the new version sits where its row is
  table.SetFilter("Language=0");
  // "begin" has left language 0 through its change. "nolang" must stay out as well, although
  // FieldAsInteger reads a NULL as 0.
  EXPECT_EQ(Column(table, "Word"), (Words{"end"}));  // NULL never matches
  table.SetFilter("Language=-1");
  EXPECT_EQ(Column(table, "Word"), (Words{"minus"}));
}

// The filter field found at its fixed place, after a NULL before it, and after a field
// of varying size.
TEST(CdsCursor, FilterFindsItsFieldWhereverItSits) {
  // The added first field shifts Language away from the start of the record, once with an integer
  // and once with a string in front.
  for (CdsField first : {CdsField{"Id", CdsField::kInteger}, CdsField{"Note", CdsField::kString, 10}}) {
    CdsTableSpec table_spec = DictionaryTable();
    table_spec.fields.insert(table_spec.fields.begin(), first);
    for (std::size_t r = 0; r < table_spec.rows.size(); ++r) {
      // Rows 0, 3 and 6 get a NULL in front, the others a value. So each filter below must find
      // one record of either sort: "SELECT" (row 3) and "begin" (row 0) follow a NULL, "FROM" (row
      // 7) and "end" (row 2) a value.
      CdsValue lead = r % 3 == 0 ? CdsValue::Null() : first.kind == CdsField::kInteger ? CdsValue::Int(7) : CdsValue::Str("n");
      table_spec.rows[r].insert(table_spec.rows[r].begin(), lead);
    }
    for (Form form : {Form::kBinary, Form::kXmlAnsi}) {
      SCOPED_TRACE(first.name + ", " + FormName(form));
      TestTable table;
      Load(table, Write(table_spec, form));
      table.SetFilter("Language=3");
      table.SetFiltered(true);
      EXPECT_EQ(Column(table, "Word"), (Words{"SELECT", "FROM"}));
      table.SetFilter("Language=0");
      EXPECT_EQ(Column(table, "Word"), (Words{"begin", "end"}));
    }
  }
}

// On a text field the number must stand exactly as the text.
TEST(CdsCursor, FilterOnATextFieldComparesTheText) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Language", CdsField::kString, 5}, {"Word", CdsField::kString, 10}};
  // "07" equals 7 as a number but not as text, so it must not match. "x" is no number at all and
  // must simply be passed over.
  table_spec.rows = {{CdsValue::Str("7"), CdsValue::Str("a")}, {CdsValue::Str("07"), CdsValue::Str("b")},
               {CdsValue::Str("x"), CdsValue::Str("c")}, {CdsValue::Str("7"), CdsValue::Str("d")}};
  TestTable table;
  Load(table, Write(table_spec, Form::kXmlAnsi));
  table.SetFilter("Language=7");
  table.SetFiltered(true);
  EXPECT_EQ(Column(table, "Word"), (Words{"a", "d"}));
}

TEST(CdsCursor, BadFilters) {
  TestTable table;
  Load(table, Write(DictionaryTable(), Form::kBinary));
  // An unknown field is reported by SetFilter itself, before filtering is switched on or a record
  // is read.
  EXPECT_EQ(ErrorOf([&] { table.SetFilter("Lang=1"); }), "Field 'Lang' not found");
  // In turn: another operator, a value that is no number, no field name, two conditions, and two
  // kinds of doubled sign. A single minus is accepted, as the Language=-1 filter above shows.
  for (const char* text : {"Language>1", "Language=x", "=1", "Language=1 or Language=2", "Language=--5", "Language=+-5"})
    EXPECT_EQ(ErrorOf([&] { table.SetFilter(text); }),
              std::string("Filter expression '") + text + "' is not supported (expected Field=number)");
}

TEST(CdsCursor, NavigationStopsAtTheEnd) {
  TestTable table;
  Load(table, Write(DictionaryTable(), Form::kBinary));
  table.First();
  // Seven steps lead from the first of the eight rows to the last. Standing on the last record is
  // not yet the end; only the next step past it sets Eof.
  for (int i = 0; i < 7; ++i) table.Next();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.FieldAsString("Word"), "FROM");
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.FieldAsString("Word"), "FROM");  // stays on the last record
  // Loading into the same object replaces the table. With no rows, First is at the end at once,
  // and a bookmark taken there can still be passed back without an error.
  CdsTableSpec empty = DictionaryTable();
  empty.rows.clear();
  Load(table, Write(empty, Form::kBinary));
  table.First();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.FieldAsString("Word"), "");
  TClientDataSet::Bookmark mark = table.GetBookmark();
  EXPECT_NO_THROW(table.GotoBookmark(mark));
}

TEST(CdsCursor, ParentIndexOrdersStablyAndKeyIndexSorts) {
  TestTable table;
  Load(table, Write(CodeDbTable(), Form::kBinary));
  EXPECT_EQ(Column(table, "Key"), (Words{"5", "1", "2", "3", "4", "6"}));
  table.ClearIndexDefs();
  table.AddIndexDef("Parent", "Parent");
  table.AddIndexDef("Key", "Key");
  table.SetIndexName("Parent");
  // Parent 0 has keys 1, 3, 6, parent 1 has key 2, and parent 2 has keys 5, 4. That 5 stays before
  // 4 shows that ties keep the table order and are not sorted by key.
  EXPECT_EQ(Column(table, "Key"), (Words{"1", "3", "6", "2", "5", "4"}));
  table.SetIndexName("Key");
  EXPECT_EQ(Column(table, "Key"), (Words{"1", "2", "3", "4", "5", "6"}));
  table.SetIndexName("");
  EXPECT_EQ(Column(table, "Key"), (Words{"5", "1", "2", "3", "4", "6"}));
  EXPECT_EQ(ErrorOf([&] { table.SetIndexName("Topic"); }), "Index 'Topic' not found");
  // Defining an index on an unknown field passes without complaint; the error comes when the index
  // is selected.
  table.AddIndexDef("Bad", "NoSuchField");
  EXPECT_EQ(ErrorOf([&] { table.SetIndexName("Bad"); }), "Field 'NoSuchField' not found");
  // A string index orders by text, NULL first.
  table.AddIndexDef("Topic", "Topic");
  table.SetIndexName("Topic");
  EXPECT_EQ(Column(table, "Topic"), (Words{"Boyer\\Moore", "Empty", "KMP", "Pos/Len", "Search", "Strings"}));
}

// An integer index puts NULLs first and keeps records of one value in table order,
// whether the values lie close together or far apart.
TEST(CdsCursor, IntegerIndexOrdersNullsFirstAndKeepsTies) {
  // With -kFar - 1 these are the two ends of the 32-bit range. Their difference does not fit an
  // int, so an index that compared by subtraction would order them wrongly.
  const int kFar = 2147483647;
  struct Case {
    const char* name;
    std::vector<std::optional<int>> values;
  } cases[] = {
      {"close together", {3, std::nullopt, -2, 3, 0, std::nullopt, -2, 7, 3, 1}},
      {"far apart", {kFar, -kFar - 1, std::nullopt, 5, kFar, 0, -kFar - 1, std::nullopt, 5, -7}},
      {"all NULL", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CdsTableSpec table_spec;
    // Row holds each record's place in the table, which makes the order among equal values of N
    // visible.
    table_spec.fields = {{"N", CdsField::kInteger}, {"Row", CdsField::kInteger}};
    for (std::size_t i = 0; i < c.values.size(); ++i)
      table_spec.rows.push_back({c.values[i] ? CdsValue::Int(*c.values[i]) : CdsValue::Null(), CdsValue::Int(static_cast<int>(i))});
    TestTable table;
    Load(table, Write(table_spec, Form::kBinary));
    table.AddIndexDef("N", "N");
    table.SetIndexName("N");
    std::vector<std::size_t> want(c.values.size());
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
    // The expected order comes from a stable sort of the row numbers. Two NULLs compare as equal,
    // so they keep their order. For "close together" this gives 1, 5 (NULL), 2, 6 (-2), 4 (0), 9
    // (1), 0, 3, 8 (3), 7 (7).
    std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) {
      if (!c.values[a] || !c.values[b]) return !c.values[a] && c.values[b];
      return *c.values[a] < *c.values[b];
    });
    Words rows;
    for (std::size_t i : want) rows.push_back(std::to_string(i));
    EXPECT_EQ(Column(table, "Row"), rows);
  }
}

// The climb of the snippet conversion: at each snippet, remember the position, locate the
// ancestors by Key, and come back.
TEST(CdsCursor, LocateByKeyAndReturnToTheBookmark) {
  for (Form form : {Form::kBinary, Form::kXmlUtf8}) {
    SCOPED_TRACE(FormName(form));
    TestTable table;
    Load(table, Write(CodeDbTable(), form));
    table.AddIndexDef("Parent", "Parent");
    table.AddIndexDef("Key", "Key");
    table.SetIndexName("Parent");
    std::vector<std::string> paths;
    for (table.First(); !table.Eof(); table.Next()) {
      // Both letter cases count as snippets, since key 4 is stored with the lower-case type. Under
      // the Parent index the snippets come in the order 3, 5, 4.
      if (table.FieldAsString("Type") != "C" && table.FieldAsString("Type") != "c") continue;
      std::string path = table.FieldAsString("Topic");
      // Must be taken before the climb, because each successful LocateInteger moves the cursor to
      // the ancestor.
      TClientDataSet::Bookmark mark = table.GetBookmark();
      std::int32_t parent = table.FieldAsInteger("Parent");
      // The climb ends at parent 0 or at a key that is not found, and guard bounds it if parents
      // ever form a ring. For key 5 it puts "Search" (key 2) and then "Strings" (key 1) in front
      // of the topic. The search is by Key although the Parent index is active.
      for (int guard = 0; parent != 0 && guard < 10 && table.LocateInteger("Key", parent); ++guard) {
        path = table.FieldAsString("Topic") + "\\" + path;
        parent = table.FieldAsInteger("Parent");
      }
      // Without the return, the Key read below would be an ancestor's, and the loop's Next would
      // go on from there.
      table.GotoBookmark(mark);
      paths.push_back(path + " @" + table.FieldAsString("Key"));
    }
    EXPECT_EQ(paths, (Words{"Pos/Len @3", "Strings\\Search\\Boyer\\Moore @5", "Strings\\Search\\KMP @4"}));
    // A key that is not there leaves the position where it was.
    table.First();
    // In Parent order the second record is key 3, the position the failed search must leave alone.
    table.Next();
    EXPECT_FALSE(table.LocateInteger("Key", 42));
    EXPECT_EQ(table.FieldAsString("Key"), "3");
    EXPECT_FALSE(table.Eof());
  }
}

TEST(CdsCursor, BookmarksOutsideTheFilter) {
  TestTable table;
  Load(table, Write(DictionaryTable(), Form::kBinary));
  table.First();
  table.Next();
  TClientDataSet::Bookmark include = table.GetBookmark();  // "#include", language 2
  table.SetFilter("Language=0");
  table.SetFiltered(true);
  // Going to a record that the filter hides is an error. The bookmark itself stays good, and works
  // again once the filter is off.
  EXPECT_EQ(ErrorOf([&] { table.GotoBookmark(include); }), "Record not found");
  table.SetFiltered(false);
  table.GotoBookmark(include);
  EXPECT_EQ(table.FieldAsString("Word"), "#include");
  // Locate honours the filter too.
  table.SetFilter("Language=3");
  table.SetFiltered(true);
  // Of the two records with language 3, the first in table order is found.
  EXPECT_TRUE(table.LocateInteger("Language", 3));
  EXPECT_EQ(table.FieldAsString("Word"), "SELECT");
  // Language 0 exists in the table, but the filter hides its records from the search.
  EXPECT_FALSE(table.LocateInteger("Language", 0));
}

TEST(CdsCursor, NullReadsAsEmptyAndZero) {
  CdsTableSpec table_spec = CodeDbTable();
  table_spec.rows = {{CdsValue::Null(), CdsValue::Null(), CdsValue::Null(), CdsValue::Null(), CdsValue::Null(),
                CdsValue::Null()}};
  TestTable table;
  Load(table, Write(table_spec, Form::kBinary));
  // Read straight after Load, with no call to First.
  EXPECT_EQ(table.FieldAsInteger("Key"), 0);
  EXPECT_EQ(table.FieldAsInteger("Topic"), 0);
  EXPECT_EQ(table.FieldAsString("Key"), "");
  EXPECT_EQ(table.FieldAsString("Code"), "");
  EXPECT_TRUE(table.FieldIsNull("Code"));
  // Key reads as 0 here only because it is NULL; a search for 0 must not take it for a match.
  EXPECT_FALSE(table.LocateInteger("Key", 0));
}

// The view reads what FieldAsString reads, through versions, NULLs and the fixed-place
// shortcut (a NULL integer before a string moves the string).
TEST(CdsCursor, FieldAsViewReadsAsFieldAsString) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 5}, {"Note", CdsField::kMemo}};
  // The rows mix a full record, a NULL integer before a string, a NULL string and an empty string.
  // The change to record 2 adds a new version that keeps its NULL language and note.
  table_spec.rows = {{CdsValue::Int(1), CdsValue::Str("alpha"), CdsValue::Str("m1")},
               {CdsValue::Null(), CdsValue::Str("beta"), CdsValue::Null()},
               {CdsValue::Int(-7), CdsValue::Null(), CdsValue::Str("m3")},
               {CdsValue::Int(2), CdsValue::Str(""), CdsValue::Str("m4")}};
  table_spec.changes = {CdsChange::Modify(2, {{"Word", CdsValue::Str("gamma")}})};
  for (Form form : {Form::kBinary, Form::kXmlAnsi}) {
    TestTable table;
    Load(table, Write(table_spec, form));
    std::vector<std::string> seen;
    for (table.First(); !table.Eof(); table.Next()) {
      for (const char* field : {"Language", "Word", "Note"}) {
        EXPECT_EQ(table.FieldAsView(field), table.FieldAsString(field)) << field;
        // Copied into a string at once, because a view does not own its characters and the cursor
        // moves on.
        seen.push_back(std::string(table.FieldAsView(field)));
      }
    }
    // Record 2 comes last, as "gamma" between two empty reads for its NULL fields. The NULL word
    // of the -7 record and the empty word of the next read alike.
    EXPECT_EQ(seen, Words({"1", "alpha", "m1", "-7", "", "m3", "2", "", "m4", "", "gamma", ""}));
    EXPECT_EQ(ErrorOf([&] { table.FieldAsView("Other"); }), "Field 'Other' not found");
  }
}

// Field names are remembered as callers spell them; a new table brings its own fields.
TEST(CdsCursor, FieldNamesFollowTheLoadedTable) {
  CdsTableSpec first;
  first.fields = {{"Word", CdsField::kString, 20}, {"Note", CdsField::kString, 20}};
  first.rows = {{CdsValue::Str("w1"), CdsValue::Str("n1")}};
  CdsTableSpec second;
  // Note moves from second place to first. A position remembered from the first table would make
  // the reads below return "o2" instead of "n2".
  second.fields = {{"Note", CdsField::kString, 20}, {"Other", CdsField::kString, 20}};
  second.rows = {{CdsValue::Str("n2"), CdsValue::Str("o2")}};
  TestTable table;
  Load(table, Write(first, Form::kBinary));
  EXPECT_EQ(table.FieldAsString("Note"), "n1");
  // Field names match without regard to case, and each spelling must lead to the same field.
  EXPECT_EQ(table.FieldAsString("NOTE"), "n1");
  EXPECT_EQ(table.FieldAsString("Word"), "w1");
  Load(table, Write(second, Form::kBinary));
  EXPECT_EQ(table.FieldAsString("Note"), "n2");
  EXPECT_EQ(table.FieldAsString("note"), "n2");
  // Word was looked up successfully in the first table; that remembered answer must not outlive
  // the load.
  EXPECT_EQ(ErrorOf([&] { table.FieldAsString("Word"); }), "Field 'Word' not found");
  // More spellings than are kept at once, each asked for again after others pushed it out.
  CdsTableSpec wide;
  for (int i = 0; i < 12; ++i) wide.fields.push_back({"F" + std::to_string(i), CdsField::kInteger});
  wide.rows.emplace_back();
  // The value i * 10 identifies its field, so a name resolved to the wrong place shows up as a
  // wrong number.
  for (int i = 0; i < 12; ++i) wide.rows[0].push_back(CdsValue::Int(i * 10));
  Load(table, Write(wide, Form::kBinary));
  // Twelve fields in two spellings make 24 names. The second round asks for each again after the
  // 23 others have been used.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 12; ++i)
      for (const char* prefix : {"F", "f"}) EXPECT_EQ(table.FieldAsInteger(prefix + std::to_string(i)), i * 10);
}

}  // namespace
}  // namespace hv::cds::testing
