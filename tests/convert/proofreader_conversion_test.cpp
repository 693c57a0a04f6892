/*
 * Writes a dictionary table and a replacement table into a scratch directory, converts them on the
 * real file system and compares the resulting XML byte for byte. Small builders turn lists of
 * words and rules into table specs, the fixture writes those as files and runs the conversion, and
 * the expected document is spelled out as indented lines. The failure cases check the error's
 * message, and that an existing output keeps its bytes and that no unfinished file stays behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cds/cds_errors.h"
#include "convert/proofreader_conversion.h"
#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "support/cds_writer.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "support/xml_check.h"

namespace hv {
namespace {

using test::CdsField;
using test::CdsTableSpec;
using test::CdsValue;

// The position in this array is the Language number in both tables, and the order here is the
// order of the Rules elements in the output. So 0 is Pascal, 3 is SQL and 6 is Comments.
constexpr const char* kLanguages[] = {"Pascal", "C++", "CPreProcessor", "SQL", "Assembler", "Strings", "Comments"};

// Rows keep the order of the list, which the output must keep too within a language. The language
// is not checked here, so a test can pass 7 or -1 to see such a row dropped.
CdsTableSpec DictionaryTable(std::vector<std::pair<int, std::string>> words) {
  CdsTableSpec table_spec;
  table_spec.fields = {{"Language", CdsField::kInteger}, {"Word", CdsField::kString, 50}};
  for (auto& [language, word] : words) table_spec.rows.push_back({CdsValue::Int(language), CdsValue::Str(word)});
  return table_spec;
}

struct Rule {
  int language;
  int where;
  std::string typed, replace;
};

CdsTableSpec ReplacementTable(std::vector<Rule> rules) {
  CdsTableSpec table_spec;
  // The values of each row below must follow this field order. WhereReplace has to stay at index
  // 1, because the missing-field test renames the field by that index.
  table_spec.fields = {{"Language", CdsField::kInteger},
                 {"WhereReplace", CdsField::kInteger},
                 {"Typed", CdsField::kString, 30},
                 {"Replace", CdsField::kString, 300}};
  for (Rule& r : rules)
    table_spec.rows.push_back({CdsValue::Int(r.language), CdsValue::Int(r.where), CdsValue::Str(r.typed), CdsValue::Str(r.replace)});
  return table_spec;
}

// The expected document, line by line: (indent level, text).
std::string Lines(const std::vector<std::pair<int, std::string>>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The break goes between lines, never after the last, so the expected document ends right
    // after its closing tag.
    if (i) out += "\r\n";
    // Two spaces for each level: a rule at level 3 starts after six spaces.
    out += std::string(2 * lines[i].first, ' ') + lines[i].second;
  }
  return out;
}

class ProofreaderTest : public ::testing::Test {
 protected:

  // Both tables take the same form, binary unless xml is set. Files from an earlier call are
  // replaced, so one test can write and convert several times in the same directory.
  void Write(const CdsTableSpec& dictionary, const CdsTableSpec& replacement, bool xml = false) {
    test::WriteFileBytes(dir.File("Dictionary.cds"),
                         xml ? test::WriteXmlDatapacket(dictionary) : test::WriteBinaryDatapacket(dictionary));
    test::WriteFileBytes(dir.File("Replacement.cds"),
                         xml ? test::WriteXmlDatapacket(replacement) : test::WriteBinaryDatapacket(replacement));
  }
  // Exceptions from the conversion pass through to the test, which checks their type and message.
  void Convert() { ConvertProofreader(dir.WithSeparator(), services); }
  std::string Output() { return test::ReadFileBytes(dir.File("CodeProofreader.xml")); }

  test::ScratchDir dir;
  test::RecordingBoxes boxes;
  ProgramState state{CodePage::Get(1252)};
  // Must stay below boxes and state: members are initialised in the order of declaration, and this
  // one is built from both.
  ConversionServices services{RealFileSystem(), boxes, state};
};

TEST_F(ProofreaderTest, EmptyTablesGiveSevenEmptyRuleSets) {
  Write(DictionaryTable({}), ReplacementTable({}));
  Convert();
  std::vector<std::pair<int, std::string>> lines = {{0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
                                                     {0, "<CodeProofreader>"}};
  // A language without rules or words still gets its Rules element, with both lists as
  // self-closing tags.
  for (const char* language : kLanguages) {
    lines.push_back({1, std::string("<Rules Language=\"") + language + "\">"});
    lines.push_back({2, "<AutoCorrectRules />"});
    lines.push_back({2, "<DictionaryEntries />"});
    lines.push_back({1, "</Rules>"});
  }
  lines.push_back({0, "</CodeProofreader>"});
  EXPECT_EQ(Output(), Lines(lines));
  test::ExpectWellFormedXml(Output());
  EXPECT_TRUE(boxes.shown.empty());
}

// Rules and words per language in table order; languages outside 0 to 6 dropped; empty
// texts without content; markup escaped and ANSI text UTF-8 encoded. Both table forms.
TEST_F(ProofreaderTest, BuildsTheTreeLanguageByLanguage) {
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "XML datapackets" : "binary datapackets");
    // Languages 7 and -1 lie just outside 0 to 6 and must vanish, as must the rule for language 9,
    // though its WhereReplace of 2 is in range. SQL keeps SELECT, the empty word and the markup
    // text in that order. The Pascal rules have WhereReplace 1, 3 and 2, so sorting by that value
    // would show up as a difference. In code page 1252 the byte E9 becomes C3 A9 in UTF-8, 80
    // becomes E2 82 AC and 85 becomes E2 80 A6.
    Write(DictionaryTable({{3, "SELECT"}, {7, "dropped"}, {0, "caf\xE9"}, {3, ""}, {-1, "gone"}, {3, "a<b&\"c'>"}}),
          ReplacementTable({{0, 1, "teh", "the"},
                            {0, 3, "", ""},
                            {6, 0, "\x80", "euro"},
                            {9, 2, "x", "y"},
                            {0, 2, "ing", "ing\x85"}}),
          xml);
    Convert();
    std::vector<std::pair<int, std::string>> lines = {{0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
                                                       {0, "<CodeProofreader>"},
                                                       {1, "<Rules Language=\"Pascal\">"},
                                                       {2, "<AutoCorrectRules>"},
                                                       {3, "<AutoCorrectRule Where=\"At the begining of a word\">"},
                                                       {4, "<ReplaceWhat>teh</ReplaceWhat>"},
                                                       {4, "<ReplaceWith>the</ReplaceWith>"},
                                                       {3, "</AutoCorrectRule>"},
                                                       {3, "<AutoCorrectRule Where=\"Whole word only\">"},
                                                       {4, "<ReplaceWhat />"},
                                                       {4, "<ReplaceWith />"},
                                                       {3, "</AutoCorrectRule>"},
                                                       {3, "<AutoCorrectRule Where=\"At the end of a word\">"},
                                                       {4, "<ReplaceWhat>ing</ReplaceWhat>"},
                                                       {4, "<ReplaceWith>ing\xE2\x80\xA6</ReplaceWith>"},
                                                       {3, "</AutoCorrectRule>"},
                                                       {2, "</AutoCorrectRules>"},
                                                       {2, "<DictionaryEntries>"},
                                                       {3, "<DictionaryEntry>caf\xC3\xA9</DictionaryEntry>"},
                                                       {2, "</DictionaryEntries>"},
                                                       {1, "</Rules>"}};
    // Pascal is written out above, being the one language here with both rules and words. The
    // other six differ in just two places: Comments (6) has a rule and SQL (3) has words.
    for (int n = 1; n <= 6; ++n) {
      lines.push_back({1, std::string("<Rules Language=\"") + kLanguages[n] + "\">"});
      if (n == 6) {
        lines.push_back({2, "<AutoCorrectRules>"});
        // WhereReplace 0 gives Anywhere; with 1, 2 and 3 in the Pascal rules, the whole valid
        // range is covered.
        lines.push_back({3, "<AutoCorrectRule Where=\"Anywhere\">"});
        lines.push_back({4, "<ReplaceWhat>\xE2\x82\xAC</ReplaceWhat>"});
        lines.push_back({4, "<ReplaceWith>euro</ReplaceWith>"});
        lines.push_back({3, "</AutoCorrectRule>"});
        lines.push_back({2, "</AutoCorrectRules>"});
      } else {
        lines.push_back({2, "<AutoCorrectRules />"});
      }
      if (n == 3) {
        lines.push_back({2, "<DictionaryEntries>"});
        lines.push_back({3, "<DictionaryEntry>SELECT</DictionaryEntry>"});
        // An empty word is kept as an empty element, unlike a word of an unknown language, which
        // leaves nothing.
        lines.push_back({3, "<DictionaryEntry />"});
        lines.push_back({3, "<DictionaryEntry>a&lt;b&amp;&quot;c&apos;&gt;</DictionaryEntry>"});
        lines.push_back({2, "</DictionaryEntries>"});
      } else {
        lines.push_back({2, "<DictionaryEntries />"});
      }
      lines.push_back({1, "</Rules>"});
    }
    lines.push_back({0, "</CodeProofreader>"});
    EXPECT_EQ(Output(), Lines(lines));
    test::ExpectWellFormedXml(Output());
  }
}

// The bad rule comes after the first languages' elements were written to the new file:
// it must go with the failure.
TEST_F(ProofreaderTest, WhereReplaceOutOfRangeWritesNothing) {
  // The nearest values on either side of the valid range 0 to 3.
  for (int where : {4, -1}) {
    // Written anew for each value, so that the comparison below proves that the failed conversion
    // left the existing output alone.
    test::WriteFileBytes(dir.File("CodeProofreader.xml"), "old contents");
    Write(DictionaryTable({{0, "w"}, {5, "v"}}), ReplacementTable({{1, 0, "x", "y"}, {6, where, "a", "b"}}));
    try {
      Convert();
      FAIL() << "no range error for " << where;
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.Message(), "Range check error");
    }
    EXPECT_EQ(Output(), "old contents");
    // The new version is built under a replacement name beside the output; after the failure no
    // such name may remain in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
  }
}

// Each step supplies what the step before lacked, so the conversion gets further each time: no
// tables at all, then a dictionary alone, then both tables with one field misnamed. The first two
// messages also fix the order in which the tables are opened.
TEST_F(ProofreaderTest, MissingTablesAndFieldsFailWithTheirMessages) {
  try {
    Convert();
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("Dictionary.cds"));
  }
  test::WriteFileBytes(dir.File("Dictionary.cds"), test::WriteBinaryDatapacket(DictionaryTable({})));
  try {
    Convert();
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + dir.File("Replacement.cds"));
  }
  CdsTableSpec no_where = ReplacementTable({});
  // Changes the name and leaves type and position as they were, so the lookup by name is what
  // fails. The message gives the name that was looked for, not the one found in the table.
  no_where.fields[1].name = "Where";
  no_where.rows.push_back({CdsValue::Int(2), CdsValue::Int(0), CdsValue::Str("a"), CdsValue::Str("b")});
  Write(DictionaryTable({}), no_where);
  try {
    Convert();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'WhereReplace' not found");
  }
  // No step wrote an output beforehand, so a file here could come only from one of the three
  // failed conversions.
  EXPECT_FALSE(RealFileSystem().FileExists(dir.File("CodeProofreader.xml")));
}

}  // namespace
}  // namespace hv
