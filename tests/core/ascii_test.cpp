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
  EXPECT_EQ(DecodeUtf16Le(std::string_view()), u"");
}

// Short reads take the bytes given, the first the lowest, and nothing past them.
TEST(LittleEndian, ReadsAnyNumberOfLowBytes) {
  const char bytes[] = "\x01\x82\x03\x84\x05\x86\x07\x88\xFF";
  EXPECT_EQ(ReadLEBytes(bytes, 0), 0u);
  EXPECT_EQ(ReadLEBytes(bytes, 1), 0x01u);
  EXPECT_EQ(ReadLEBytes(bytes, 3), 0x038201u);
  EXPECT_EQ(ReadLEBytes(bytes, 8), 0x8807860584038201ull);
  EXPECT_EQ(ReadLEBytes(bytes, 8), ReadLE<std::uint64_t>(bytes));
  char written[2];
  WriteLE<std::uint16_t>(written, 0x8203);
  EXPECT_EQ(ReadLE<std::uint16_t>(written), 0x8203);
  EXPECT_EQ(static_cast<unsigned char>(written[0]), 0x03);
}

}  // namespace
}  // namespace hv
