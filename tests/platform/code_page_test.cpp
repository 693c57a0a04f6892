#include <gtest/gtest.h>

#include <utility>

#include "core/errors.h"
#include "platform/code_page.h"
#include "platform/names.h"

namespace hv {
namespace {

TEST(CodePageForLocale, FollowsWindowsChoiceForLanguageAndTerritory) {
  struct {
    const char* locale;
    int page;
  } cases[] = {
      {"ru_RU.UTF-8", 1251}, {"pl_PL", 1250},      {"ja_JP.eucJP", 932}, {"el_GR.UTF-8", 1253},
      {"tr_TR", 1254},       {"he_IL", 1255},      {"ar_EG", 1256},      {"lt_LT", 1257},
      {"lv_LV", 1257},       {"et_EE", 1257},      {"vi_VN", 1258},      {"zh_CN.GB18030", 936},
      {"ko_KR.UTF-8", 949},  {"zh_TW.Big5", 950},  {"th_TH", 874},       {"de_DE.UTF-8", 1252},
      {"en_US", 1252},       {"C", 1252},          {"POSIX", 1252},      {"", 1252},
      {"sr_RS", 1251},       {"sr_RS@latin", 1250}, {"uk_UA.UTF-8", 1251},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageForLocale(c.locale), c.page) << c.locale;
}

#ifndef _WIN32
// Windows decides the code page itself; elsewhere the environment stands in for it.
TEST(CodePage, EnvironmentOverrideWins) {
  setenv("HVCONVERT_CODEPAGE", "1251", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(AnsiCodePageNumber(), 1251);
  unsetenv("HVCONVERT_CODEPAGE");
  EXPECT_EQ(AnsiCodePageNumber(), 1252);
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(AnsiCodePageNumber(), 932);
  unsetenv("LC_ALL");
}
#endif

TEST(CodePage, SingleByteRoundTripAndUndefinedBytes) {
  const CodePage& cp = CodePage::Get(1252);
  EXPECT_EQ(cp.Decode("Ma\xE7\x80"), u"Ma\u00E7\u20AC");
  // Bytes 1252 leaves undefined map to the code points of the same number.
  EXPECT_EQ(cp.Decode("\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(cp.Encode(u"\u0081\u00E9\u20AC"), "\x81\xE9\x80");
  // Characters the code page lacks become "?".
  EXPECT_EQ(cp.Encode(u"a\u0416b\U0001F600"), "a?b??");
  EXPECT_EQ(CodePage::Get(1251).Decode("\xC6"), u"\u0416");
}

// A message quotes 8-bit text as the text it stands for, controls escaped.
TEST(CodePage, AnsiTextForMessages) {
  EXPECT_EQ(AnsiForMessage("Ma\xE7\x01\x81", CodePage::Get(1252)), "Ma\xC3\xA7\\x01\\u0081");
  EXPECT_EQ(AnsiForMessage("\xC6\x1B[0m", CodePage::Get(1251)), "\xD0\x96\\x1B[0m");
}

TEST(CodePage, DoubleByteCodePagesRoundTrip) {
  const CodePage& cp = CodePage::Get(932);
  std::u16string text = u"\u65E5\u672C";
  EXPECT_EQ(cp.Decode(cp.Encode(text)), text);
  EXPECT_EQ(cp.Encode(u"\u0416x"), cp.Encode(u"\u0416") + "x");
  EXPECT_THROW(CodePage::Get(12345), EConvertError);
}

TEST(Names, CaseInsensitiveUnderTheAnsiCodePage) {
  // Windows compares by the user's locale whatever code page is given, so there only
  // the system's own code page can be tried.
#ifdef _WIN32
  const int system = AnsiCodePageNumber();
  auto under = [system](int page) { return page == system; };
#else
  auto under = [](int) { return true; };
#endif
  const CodePage& cp1252 = CodePage::Get(1252);
  EXPECT_TRUE(SameName("Topic", "tOPIC", cp1252));
  EXPECT_FALSE(SameName("Topic", "Topics", cp1252));
  EXPECT_EQ(FoldName("ABC", cp1252), FoldName("abc", cp1252));
  EXPECT_NE(FoldName("a-b", cp1252), FoldName("a_b", cp1252));
  // Names that compare equal hash alike, across the eight-byte steps of the hash too.
  for (auto [a, b] : {std::pair{"Topic", "tOPIC"}, {"Snippet 12345 in-out", "SNIPPET 12345 IN-OUT"},
                      {"@[`{AZaz", "@[`{azAZ"}, {"", ""}})
    EXPECT_EQ(NameHash(a, cp1252), NameHash(b, cp1252)) << a;
  EXPECT_NE(NameHash("@", cp1252), NameHash("`", cp1252));  // beside the letters, nothing changes case
  if (under(1252)) {
    EXPECT_TRUE(SameName("\xC9t\xE9", "\xE9T\xC9", cp1252));  // Été and éTÉ
    EXPECT_EQ(NameHash("\xC9t\xE9 long name", cp1252), NameHash("\xE9T\xC9 LONG NAME", cp1252));
    if (SameName("Stra\xDF" "e", "STRASSE", cp1252)) {
      EXPECT_EQ(NameHash("Stra\xDF" "e", cp1252), NameHash("strasse", cp1252));
    }
  }
  if (under(1251)) {
    const CodePage& cp1251 = CodePage::Get(1251);
    EXPECT_TRUE(SameName("\xC6", "\xE6", cp1251));  // Ж and ж
#ifndef _WIN32
    // The same bytes are other characters under another code page: Ё and ё, ¨ and ¸.
    EXPECT_TRUE(SameName("\xA8", "\xB8", cp1251));
    EXPECT_FALSE(SameName("\xA8", "\xB8", cp1252));
#endif
  }
}

}  // namespace
}  // namespace hv
