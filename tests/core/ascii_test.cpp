// ASCII case folding must leave everything but A-Z alone: the neighbours that differ
// from a letter by the case bit (@ [ \ ] ^ _ and ` { | } ~), and non-ASCII letters.
#include <gtest/gtest.h>

#include <string>

#include "core/ascii.h"
#include "core/little_endian.h"

namespace hv {
namespace {

TEST(Ascii, SameTextFoldsOnlyAsciiLetters) {
  struct {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"WIDTH", "width", true},
      {"SubType", "SUBTYPE", true},
      {"", "", true},
      {"Word", "Words", false},
      {"@[\\]^_", "`{|}~\x7F", false},
      {"\xC9t\xC9", "\xE9t\xE9", false},  // cp1252 E and e with acute accent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(SameTextAscii(c.a, c.b), c.same);
    std::u16string a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
    EXPECT_EQ(SameTextAscii(a, b), c.same);
  }
  EXPECT_TRUE(SameTextAscii(u"UTF-8", u"utf-8"));
  EXPECT_FALSE(SameTextAscii(u"\u212A", u"k"));  // the Kelvin sign folds to k only in Unicode
  EXPECT_FALSE(SameTextAscii(u"\u0130", u"i"));
  EXPECT_EQ(LowerAscii("Word_\xC4Z@["), "word_\xC4z@[");
}

// Whole words are tested at a time: a high byte is found wherever it sits.
TEST(Ascii, IsAsciiFindsAHighByteAnywhere) {
  for (std::size_t length = 0; length <= 24; ++length) {
    std::string text(length, 'a');
    EXPECT_TRUE(IsAscii(text)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string high = text;
      high[at] = '\x80';
      EXPECT_FALSE(IsAscii(high)) << length << " " << at;
    }
  }
}

TEST(LittleEndian, DecodesUtf16LeUnitsAsStored) {
  EXPECT_EQ(DecodeUtf16Le(std::string_view("A\0\x3D\xD8\xAC\x20", 6)), u"A\xD83D\u20AC");  // a lone surrogate stays
  EXPECT_EQ(DecodeUtf16Le(std::string_view("B\0C", 3)), u"B");  // the odd byte is left out
  EXPECT_EQ(DecodeUtf16Le(""), u"");
}

}  // namespace
}  // namespace hv
