/*
 * Checks placeholder filling, escaping of unprintable text and the message of a failed assertion.
 * The first two tests run tables of input and exact expected text. The assertion test depends on
 * where its own statements stand in the source, since the message carries file name and line.
 */
#include <gtest/gtest.h>

#include "core/assert.h"
#include "core/errors.h"
#include "core/format.h"

namespace hv {
namespace {

// Literal text matters as much as the values: %x gives upper-case digits without padding, so
// 0x01000200 becomes 1000200, and -1 shows as its 32-bit pattern. A placeholder with no argument
// left stays in the text instead of failing.
TEST(Format, FillsPlaceholdersInOrder) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {Format("Field '%s' not found", "Word"), "Field 'Word' not found"},
      {Format("Invalid version (%x, expected %x).", 0x2000100, 0x01000200), "Invalid version (2000100, expected 1000200)."},
      {Format("%x", -1), "FFFFFFFF"},
      {Format("Block %d is not last", -5), "Block -5 is not last"},
      {Format("Error reading %s%s%s: %s", "Folder1", ".", "List", "x"), "Error reading Folder1.List: x"},
      {Format("100%% of %s", "it"), "100% of it"},
      {Format("''%s'' is not a valid component name", "1a"), "''1a'' is not a valid component name"},
      {Format("missing %s and %d"), "missing %s and %d"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The two escapers differ only in line structure: EscapeFileText escapes CR, LF and tab, while
// EscapeMessage keeps tab, LF and CR LF but escapes a CR with no LF after it.
TEST(Format, EscapesWhatIsNotPrintableText) {
  struct Case {
    const char* what;
    std::string text, file_text, message;
  } cases[] = {
      {"plain text, backslashes kept", "C:\\Data\\x.cds", "C:\\Data\\x.cds", "C:\\Data\\x.cds"},
      {"UTF-8 kept", "Ma\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80", "Ma\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80",
       "Ma\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"NUL, ESC, DEL", std::string("a\0b\x1B[2J\x7F", 8), "a\\x00b\\x1B[2J\\x7F", "a\\x00b\\x1B[2J\\x7F"},
      {"C1 controls", "\xC2\x80\xC2\x9B\xC2\xA0", "\\u0080\\u009B\xC2\xA0", "\\u0080\\u009B\xC2\xA0"},
      {"bytes that are not UTF-8", "\xE9t\xC0\xAF\xED\xA0\x80\xE2\x82", "\\xE9t\\xC0\\xAF\\xED\\xA0\\x80\\xE2\\x82",
       "\\xE9t\\xC0\\xAF\\xED\\xA0\\x80\\xE2\\x82"},
      {"line structure", "a\r\nb\nc\td\re\r", "a\\x0D\\x0Ab\\x0Ac\\x09d\\x0De\\x0D", "a\r\nb\nc\td\\x0De\\x0D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeFileText(c.text), c.file_text) << c.what;
    EXPECT_EQ(EscapeMessage(c.text), c.message) << c.what;
    // Escaping again must change nothing, which holds because backslashes are left alone: \x1B
    // does not grow a second backslash.
    EXPECT_EQ(EscapeMessage(c.message), c.message) << c.what << ": escaped twice";
  }
}

TEST(Assertion, MessageNamesTextFileAndLine) {
  try {
    HV_ASSERT(1 + 1 == 3);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    // The 3 is the distance up to the HV_ASSERT line, so adding or removing a line between them
    // breaks the expectation.
    EXPECT_EQ(e.Message(), "Assertion failure (format_test.cpp, line " + std::to_string(__LINE__ - 3) + ")");
  }
  try {
    HV_ASSERT(false, std::string("Can not open file :") + "\\A\\S");
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can not open file :\\A\\S (format_test.cpp, line ", 0), 0u);
  }
}


}  // namespace
}  // namespace hv
