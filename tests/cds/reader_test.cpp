// Reading tables: the worked example byte for byte, the writer's tables read back in
// every form, and the value forms of the types the writer does not write.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "cds/client_dataset.h"
#include "cds/value_format.h"
#include "cds_test_tables.h"
#include "cli/commands.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "support/fixtures.h"

namespace hv::cds::testing {
namespace {

// Turns pairs of hex digits into bytes, skipping every other character, so blanks may stand
// anywhere: "A2 00" gives 10 * 16 + 2 = 162, then 0. A single digit left at the end is dropped.
// Letters A to F count as digits in either case, so the text must not contain words.
std::string Hex(const char* text) {
  std::string out;
  unsigned value = 0;
  int digits = 0;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) continue;
    value = value * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<char>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

// The change-log example of the format notes, as the engine writes it.
const char* kWorkedExampleHex =
    "96 19 E0 BD 01 00 00 00 18 00 00 00 03 00 04 00 00 00 03 00 00 00 A2 00"
    // Id i4
    "02 49 64 04 00 01 00 00 00 00 00"
    // Word string(10): WIDTH 10
    "04 57 6F 72 64 01 00 49 00 00 00 01 00 05 57 49 44 54 48 02 00 02 00 0A 00"
    // Note memo: SUBTYPE "Text"
    "04 4E 6F 74 65 04 00 4B 00 00 00 01 00 07 53 55 42 54 59 50 45 02 00 49 00 05 00 54 65 78 74 00"
    // CHANGE_LOG (3,1,8) (4,0,4) (2,0,2), LCID 1033
    "02 00 0A 43 48 41 4E 47 45 5F 4C 4F 47 04 00 82 00 09 00 00 00"
    "03 00 00 00 01 00 00 00 08 00 00 00 04 00 00 00 00 00 00 00 04 00 00 00"
    "02 00 00 00 00 00 00 00 02 00 00 00 04 4C 43 49 44 04 00 01 00 09 04 00 00"
    // rows
    "01 00 01 00 00 00 02 61 62 02 00 00 00 6D 31"
    "02 10 02 00 00 00 02 63 64"
    "08 20 01 00 00 00 02 41 42"
    "04 20 03 00 00 00 01 00";

TEST(CdsWriter, WritesTheWorkedExampleByteForByte) {
  std::string expected = Hex(kWorkedExampleHex);
  // 0xA2 bytes of metadata, then the four rows. The size is checked first so that a slip in the
  // hex text is not mistaken for a fault of the writer. In the rows, the second byte holds two
  // state bits per field: 10 in row 2 makes Note null, and 20 in rows 3 and 4 marks it as not set.
  // Neither state is followed by any bytes for the field.
  ASSERT_EQ(expected.size(), 0xA2u + 15 + 9 + 9 + 8);
  EXPECT_EQ(hv::test::WriteBinaryDatapacket(WorkedExample()), expected);
}

TEST(CdsWriter, WritesTheEngineXmlLayout) {
  // Note is null in row 2 and not set in row 3, yet in XML both simply lack the attribute. The
  // binary form keeps the two apart.
  EXPECT_EQ(hv::test::WriteXmlDatapacket(WorkedExample()),
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
            "<FIELD attrname=\"Id\" fieldtype=\"i4\"/><FIELD attrname=\"Word\" fieldtype=\"string\" WIDTH=\"10\"/>"
            "<FIELD attrname=\"Note\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/></FIELDS>"
            "<PARAMS CHANGE_LOG=\"3 1 8 4 0 4 2 0 2\" LCID=\"1033\"/></METADATA><ROWDATA>"
            "<ROW RowState=\"1\" Id=\"1\" Word=\"ab\" Note=\"m1\"/><ROW RowState=\"2\" Id=\"2\" Word=\"cd\"/>"
            "<ROW RowState=\"8\" Id=\"1\" Word=\"AB\"/><ROW RowState=\"4\" Id=\"3\" Word=\"\"/>"
            "</ROWDATA></DATAPACKET>");
}

TEST(CdsWriter, RefusesAMemoSetToNullByAModificationInXml) {
  CdsTableSpec table_spec = WorkedExample();
  // In a modified row a missing Note means that the memo is unchanged and comes from the previous
  // version. Setting it to null would look the same in XML and bring the old memo back, so the
  // writer refuses. The binary form has a state of its own for null.
  table_spec.changes = {CdsChange::Modify(1, {{"Note", CdsValue::Null()}})};
  EXPECT_NO_THROW(hv::test::WriteBinaryDatapacket(table_spec));
  EXPECT_THROW(hv::test::WriteXmlDatapacket(table_spec), std::invalid_argument);
}

// Built from a C string, so the value ends at the first NUL; longer or unusual texts below are
// wrapped in std::optional directly.
std::optional<std::string> S(const char* s) { return std::string(s); }
// An empty optional stands for a null field and differs from S(""), which is a field holding an
// empty string.
const std::optional<std::string> kNull;

struct ReadCase {
  const char* name;
  CdsTableSpec table_spec;
  // The visible records in reading order, once the change log has been applied. The same list must
  // hold for every form of the file.
  Records expected;
};

std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  CdsTableSpec empty = DictionaryTable();
  empty.rows.clear();
  cases.push_back({"empty table", empty, {}});
  // Row 3 replaces row 1, so "AB" is shown, with the memo m1 still taken from row 1. Row 2 is
  // deleted, and row 4 is an insertion.
  cases.push_back({"worked example", WorkedExample(), {{S("1"), S("AB"), S("m1")}, {S("3"), S(""), kNull}}});

  CdsTableSpec chain = WorkedExample();
  // These replace the example's own changes. Record 1 is modified twice without touching its memo,
  // so the reader must go back two versions to find m1.
  chain.changes = {CdsChange::Modify(1, {{"Word", CdsValue::Str("x")}}),
                   CdsChange::Modify(1, {{"Id", CdsValue::Int(9)}}),
                   CdsChange::Modify(2, {{"Note", CdsValue::Str("n2")}})};
  cases.push_back({"memo resolved through two versions; a modified memo", chain,
                   {{S("9"), S("x"), S("m1")}, {S("2"), S("cd"), S("n2")}}});

  CdsTableSpec inserted = WorkedExample();
  // Changes name records by a fixed number: the two rows of the table are 1 and 2, and the
  // insertions become 3 and 4. Deleting record 1 does not renumber the others, so the last change
  // still reaches record 3. It ends as (4, null, "set"), and record 4 leaves no trace.
  inserted.changes = {CdsChange::Insert({CdsValue::Int(3), CdsValue::Unset(), CdsValue::Unset()}),
                      CdsChange::Modify(3, {{"Id", CdsValue::Int(4)}}),
                      CdsChange::Insert({CdsValue::Int(5), CdsValue::Str("gone"), CdsValue::Str("memo")}),
                      CdsChange::Delete(4), CdsChange::Delete(1),
                      CdsChange::Modify(3, {{"Note", CdsValue::Str("set")}})};
  cases.push_back({"never-set fields, insert then delete, delete of merged data", inserted,
                   {{S("2"), S("cd"), kNull}, {S("4"), kNull, S("set")}}});

  std::string long_memo;
  // Adds 0x20 + i % 0xE0, which runs through every byte from 0x20 to 0xFF again and again. The
  // line ends, tab and backslash are added separately, as the loop never produces the first three.
  for (int i = 0; i < 200000; ++i) long_memo.push_back(static_cast<char>(0x20 + i % 0xE0));
  long_memo += "\r\n\tend\\";
  CdsTableSpec memo;
  memo.fields = {{"Code", CdsField::kMemo, 30}};
  memo.rows = {{CdsValue::Str(long_memo)}, {CdsValue::Str("")}};
  cases.push_back({"long memo with every printable byte; empty memo is NULL", memo,
                   {{std::optional<std::string>(long_memo)}, {kNull}}});

  CdsTableSpec text;
  // Long is wider than 255, so its length needs a prefix of two bytes; the value below has 280 + 4
  // = 284 bytes and really uses it.
  text.fields = {{"Short", CdsField::kString, 10}, {"Long", CdsField::kString, 300}, {"Cut", CdsField::kString, 5}};
  std::string long_string(280, 'w');
  // 80 is the euro sign in code page 1252, while 81 has no character there; both must come back
  // unchanged from every form.
  long_string += "\xE7\xE3\x80\x81";
  // The first value is exactly 10 bytes, its full WIDTH, and must not be cut. The last has 8 and
  // keeps 5. In the second row an empty string stays distinct from null, unlike the empty memo in
  // the case above.
  text.rows = {{CdsValue::Str("Ma\xE7\xE3 <&>\"'"), CdsValue::Str(long_string), CdsValue::Str("abcdefgh")},
               {CdsValue::Str(""), CdsValue::Str(""), CdsValue::Null()}};
  cases.push_back({"1- and 2-byte lengths, cp1252 text, markup, cut to WIDTH", text,
                   {{S("Ma\xE7\xE3 <&>\"'"), std::optional<std::string>(long_string), S("abcde")},
                    {S(""), S(""), kNull}}});

  CdsTableSpec sorted = DictionaryTable();
  sorted.default_order = {1};
  // The first record moves from language 0 to 9 and so must end up last. The new record with
  // language 0 goes after "end", the other one with that value.
  sorted.changes = {CdsChange::Modify(1, {{"Language", CdsValue::Int(9)}}),
                    CdsChange::Insert({CdsValue::Int(0), CdsValue::Str("new")})};
  Records by_language;
  // Records of equal language keep the order of the file, which is not alphabetical: SELECT stays
  // ahead of FROM. An unstable sort, or one that also looked at the word, could show here.
  for (auto [language, word] : std::vector<std::pair<const char*, const char*>>{
           {"0", "end"}, {"0", "new"}, {"1", "class"}, {"2", "#include"}, {"2", "#define"}, {"3", "SELECT"},
           {"3", "FROM"}, {"4", "mov"}, {"9", "begin"}})
    by_language.push_back({S(language), S(word)});
  cases.push_back({"change log re-sorted stably by DEFAULT_ORDER", sorted, by_language});
  return cases;
}

TEST(CdsReader, ReadsTheWritersTablesInEveryForm) {
  for (const ReadCase& c : ReadCases()) {
    for (Form form : {Form::kBinary, Form::kXmlAnsi, Form::kXmlUtf8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + FormName(form));
      TestTable table;
      Load(table, Write(c.table_spec, form));
      EXPECT_EQ(table.Fields().size(), c.table_spec.fields.size());
      EXPECT_EQ(table.VisibleRecordCount(), c.expected.size());
      EXPECT_EQ(ReadAll(table), c.expected);
    }
  }
}

TEST(CdsReader, BinaryStringsStopAtTheirFirstNul) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Word", CdsField::kString, 20}, {"Code", CdsField::kMemo}};
  // The lengths are passed explicitly because a string made from the bare literal would already
  // end at the NUL. Only the binary form is tried, since XML cannot hold that character.
  table_spec.rows = {{CdsValue::Str(std::string("ab\0cd", 5)), CdsValue::Str(std::string("m\0m", 3))}};
  TestTable table;
  Load(table, Write(table_spec, Form::kBinary));
  EXPECT_EQ(table.FieldAsString("Word"), "ab");
  EXPECT_EQ(table.FieldAsString("Code"), std::string("m\0m", 3));  // memos arrive whole
}

TEST(CdsReader, UnicodeFieldsArriveInTheAnsiCodePage) {
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
      "<FIELDS><FIELD attrname=\"u\" fieldtype=\"string.uni\" WIDTH=\"10\"/>"
      "<FIELD attrname=\"w\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"/>"
      "<FIELD attrname=\"s\" fieldtype=\"string\" WIDTH=\"10\"/></FIELDS><PARAMS/></METADATA>"
      "<ROWDATA><ROW u=\"\xC3\xA7\xCE\xA9\" w=\"\xE2\x82\xAC\" s=\"\xC3\xA7\xCE\xA9\"/></ROWDATA></DATAPACKET>";
  TestTable table;
  Load(table, xml);
  // Code page 1252 has the c with cedilla at E7 but no omega, so the omega becomes a question
  // mark. The euro sign in the next field becomes 80.
  EXPECT_EQ(table.FieldAsString("u"), "\xE7?");
  EXPECT_EQ(table.FieldAsString("w"), "\x80");
  EXPECT_EQ(table.FieldAsString("s"), "\xE7?");
  auto u = table.RecordValue(0, 0);
  ASSERT_TRUE(u);
  // The dump starts from the stored value, not from the converted text, so the omega lost above is
  // still there.
  EXPECT_EQ(DumpValue(table.Fields()[0], *u, false, CodePage::Get(1252)), "\xC3\xA7\xCE\xA9");
}

TEST(CdsReader, AnsiXmlIsDecodedWithTheTablesCodePage) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Word", CdsField::kString, 10}};
  table_spec.rows = {{CdsValue::Str("\xC4\xE8")}};  // Cyrillic in 1251, Latin letters in 1252
  table_spec.code_page = 1251;
  // The table's code page has to match the one the file was written with, as the ANSI form is
  // decoded with it. The UTF-8 form must give the same 1251 bytes after conversion.
  TestTable cyrillic(1251);
  cyrillic.LoadFromBytes(Write(table_spec, Form::kXmlUtf8), "test.cds");
  EXPECT_EQ(cyrillic.FieldAsString("Word"), "\xC4\xE8");
  // The same table object is loaded again, so this also checks that a load replaces what was held.
  cyrillic.LoadFromBytes(Write(table_spec, Form::kXmlAnsi), "test.cds");
  EXPECT_EQ(cyrillic.FieldAsString("Word"), "\xC4\xE8");
  // A multi-byte code page (Shift-JIS: hiragana a, then a katakana half-width ka).
  table_spec.rows = {{CdsValue::Str("\x82\xA0\xB6")}};
  table_spec.code_page = 932;
  TestTable japanese(932);
  for (Form form : {Form::kXmlAnsi, Form::kXmlUtf8, Form::kBinary}) {
    japanese.LoadFromBytes(Write(table_spec, form), "test.cds");
    EXPECT_EQ(japanese.FieldAsString("Word"), "\x82\xA0\xB6") << FormName(form);
  }
}

// Later writers store the key parameters in 32-bit elements: the default order and the
// dump come out as with 16-bit ones, whose flags keep their meaning.
TEST(CdsReader, KeyArraysOf16And32BitElementsOrderAlike) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Id", CdsField::kInteger}, {"Word", CdsField::kString, 10}};
  // The stored order follows neither column, so a default order that is ignored cannot pass by
  // luck: sorting by Word must give the Ids 2, 3, 1.
  table_spec.rows = {{CdsValue::Int(3), CdsValue::Str("b")},
                     {CdsValue::Int(1), CdsValue::Str("c")},
                     {CdsValue::Int(2), CdsValue::Str("a")}};
  // The primary key on Id must not influence the order; sorting by it would give 1, 2, 3.
  table_spec.primary_key = {1};
  auto dump = [](const char* records) {
    return std::string("{\n  \"fields\": [\n    {\"name\": \"Id\", \"type\": \"i4\"},\n"
                       "    {\"name\": \"Word\", \"type\": \"string\", \"width\": 10}\n  ],\n"
                       "  \"records\": [\n") + records + "  ]\n}\n";
  };
  const std::string by_word = dump("    [\"2\", \"a\"],\n    [\"3\", \"b\"],\n    [\"1\", \"c\"]\n");
  const std::string descending = dump("    [\"1\", \"c\"],\n    [\"3\", \"b\"],\n    [\"2\", \"a\"]\n");
  struct {
    int element_size;
    int word_key;
    // A reference to one of the strings above, which must outlive the cases.
    const std::string& expected;
  } cases[] = {{4, 2, by_word}, {2, 2, by_word}, {2, 0x8002, descending}};  // 0x8000: descending
  hv::test::ScratchDir dir;
  for (const auto& c : cases) {
    table_spec.key_element_size = c.element_size;
    table_spec.default_order = {c.word_key};
    for (Form form : {Form::kBinary, Form::kXmlAnsi, Form::kXmlUtf8}) {
      SCOPED_TRACE(std::to_string(c.element_size) + "-byte elements, key " + std::to_string(c.word_key) + ", " +
                   FormName(form));
      cli::DumpOptions options;
      // The same file is overwritten on each pass, because the dump command reads from a path and
      // not from memory.
      options.file = dir.File("keys.cds");
      hv::test::WriteFileBytes(options.file, Write(table_spec, form));
      std::ostringstream out, err;
      ASSERT_EQ(cli::DumpTable(options, out, err), 0) << err.str();
      EXPECT_EQ(out.str(), c.expected);
    }
  }
}

// A declared UTF-8 file that is not valid UTF-8 is read as ANSI, as the engine does.
TEST(CdsReader, InvalidUtf8UnderAUtf8DeclarationIsReadAsAnsi) {
  std::string xml = Write(DictionaryTable(), Form::kXmlUtf8);
  std::size_t at = xml.find("begin");
  // E9 opens a sequence of three bytes in UTF-8, but a plain g follows, so the document is
  // invalid. The byte must come back as E9, its ANSI value.
  xml.replace(at, 5, "b\xE9gin");
  TestTable table;
  Load(table, xml);
  EXPECT_EQ(table.FieldAsString("Word"), "b\xE9gin");
}

// A single field of the given type with a single value. The dump text is a C string, so a result
// containing a NUL cannot be written here and is replaced in the loop.
struct ValueCase {
  const char* fieldtype;
  const char* extra;  // further FIELD attributes
  const char* text;   // as written in the XML row
  const char* dump;
};

// The types the writer does not write, through the XML form into the dump's strings.
TEST(CdsReader, ReadsEveryDescribedTypeFromXml) {
  // The integer rows include limits such as -128 and 18446744073709551615, the largest unsigned
  // 64-bit number. Times carry three digits of milliseconds straight after the seconds, so
  // 10:00:00123 is 10:00:00.123, and a dateTime without a time means midnight. Graphics memos
  // arrive as base64 and are dumped as hex: AQID/w== is 01 02 03 FF. Trailing zeros of fixed
  // numbers are dropped.
  const ValueCase cases[] = {
      {"i1", "", "-128", "-128"},
      {"i2", "", "-15", "-15"},
      {"i8", "", "-5000000000", "-5000000000"},
      {"ui2", "", "65535", "65535"},
      {"ui8", "", "18446744073709551615", "18446744073709551615"},
      {"boolean", "", "TRUE", "True"},
      {"boolean", "", "FALSE", "False"},
      {"r8", "", "19.6850393700787", "19.6850393700787"},
      {"r8", "", "1e20", "1e+20"},
      {"r4", "", "0.5", "0.5"},
      {"r10", "", "-2.25", "-2.25"},
      {"fixed", " DECIMALS=\"2\" WIDTH=\"10\"", "12.50", "12.5"},
      {"fixed", "", "-0.0300", "-0.03"},
      {"fixedFMT", "", "1234", "1234"},
      {"date", "", "19870913", "1987-09-13"},
      {"time", "", "10:00:00123", "10:00:00.123"},
      {"dateTime", "", "19950202T01:05:03000", "1995-02-02T01:05:03.000"},
      {"dateTime", "", "19881228", "1988-12-28T00:00:00.000"},
      {"SQLdateTime", "", "19950202T01:05:03000", "1995-02-02T01:05:03.000"},
      {"SQLdateTimeOffset", "", "20200101T10:00:00000+02:00", "2020-01-01T10:00:00.000+02:00"},
      {"string.uni", " WIDTH=\"8\"", "\xCE\xA9mega", "\xCE\xA9mega"},
      {"bin.hex", " SUBTYPE=\"WideText\"", "wide&#013;&#010;text", "wide\r\ntext"},
      {"bin.hex", " SUBTYPE=\"Text\"", "", ""},  // one NUL byte, see below
      {"bin.hex", " SUBTYPE=\"Graphics\"", "AQID/w==", "010203ff"},
      {"bin.hex", "", "", ""},
      {"i", "", "7", "7"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.fieldtype) + " " + c.text);
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">") +
                      "<METADATA><FIELDS><FIELD attrname=\"v\" fieldtype=\"" + c.fieldtype + "\"" + c.extra +
                      "/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW v=\"" + c.text + "\"/></ROWDATA></DATAPACKET>";
    TestTable table;
    Load(table, xml);
    auto raw = table.RecordValue(0, 0);
    ASSERT_TRUE(raw);
    std::string expected = c.dump;
    // An empty text memo is read as one NUL byte. The search includes the quotation marks, so
    // SUBTYPE="WideText" does not match.
    if (std::strcmp(c.fieldtype, "bin.hex") == 0 && std::strstr(c.extra, "\"Text\"")) expected = std::string(1, '\0');
    EXPECT_EQ(DumpValue(table.Fields()[0], *raw, false, CodePage::Get(1252)), expected);
  }
}

// Found by fuzz_cds_binary: SQL timestamp keys were packed into one 64-bit number to be
// compared, which overflows for every real date.
TEST(CdsReader, FuzzRegressionSqlTimestampKeysSortWithoutOverflow) {
  std::string xml =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"t\" fieldtype=\"SQLdateTime\"/></FIELDS><PARAMS DEFAULT_ORDER=\"1\"/></METADATA>"
      "<ROWDATA><ROW t=\"20200101T10:00:00000\"/><ROW t=\"19950202T01:05:03000\"/>"
      "<ROW t=\"20200101\"/><ROW/><ROW t=\"20011231T23:59:59999\"/><ROW t=\"20011231T23:59:59998\"/>"
      "</ROWDATA></DATAPACKET>";
  TestTable table;
  Load(table, xml);
  std::vector<std::string> order;
  for (table.First(); !table.Eof(); table.Next()) order.push_back(table.FieldAsString("t"));
  // The empty row sorts first and reads as an empty string. The bare date counts as midnight and
  // so comes before 10:00 on that day.
  EXPECT_EQ(order, (std::vector<std::string>{"", "1995-02-02T01:05:03.000", "2001-12-31T23:59:59.998",
                                              "2001-12-31T23:59:59.999", "2020-01-01T00:00:00.000",
                                              "2020-01-01T10:00:00.000"}));
}

TEST(CdsValues, DayNumbersAndTimestampsFollowTheEngine) {
  // Day 1 is the first of January of year 1, so there is no day 0 in this count.
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayNumber(1987, 9, 13), 725627);
  std::int64_t y;
  unsigned m, d;
  // CivilDate is the inverse of DayNumber. The check below folds its three results into one
  // number, 1987 * 10000 + 9 * 100 + 13.
  CivilDate(725627, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 19870913);
  FieldDef stamp;
  stamp.type = FieldType::kDateTime;
  stamp.size = 8;
  ASSERT_TRUE(ClassifyField(stamp));
  // The value counts milliseconds on the same day scale: 728326 days of 86400000 ms leave 3903000
  // ms, which is 01:05:03, and day 728326 is 1995-02-02.
  double v = 62927370303000.0;
  char bytes[8];
  std::memcpy(bytes, &v, 8);
  EXPECT_EQ(FormatScalar(stamp, std::string_view(bytes, 8)), "1995-02-02T01:05:03.000");
  FieldDef bcd;
  bcd.type = FieldType::kBcd;
  bcd.size = 10;
  ASSERT_TRUE(ClassifyField(bcd));
  // precision 5, scale 2, negative: -123.40
  EXPECT_EQ(FormatBcd(Hex("05 82 12 34 00 00 00 00 00 00 00 00 00 00 00 00 00 00")), "-123.4");
  // Precision 3 and scale 0 take the digits 0, 0 and 7, whose leading zeros are not printed.
  EXPECT_EQ(FormatBcd(Hex("03 00 00 70 00 00 00 00 00 00 00 00 00 00 00 00 00 00")), "7");
}

}  // namespace
}  // namespace hv::cds::testing
