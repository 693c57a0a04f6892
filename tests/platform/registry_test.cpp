// The registry default: the Wine registry reader and the lookup over it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "convert/config_path.h"
#include "core/errors.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"
#include "support/fixtures.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Backslashes are escaped twice, once for C++ and once for Wine's format: four in the source are
// two in the file and one in the key name.
constexpr const char* kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0\n\n#arch=win32\n\n";
// Only this key carries a "#time=" line, which the scanner has to pass over without taking it for
// a broken value.
constexpr const char* kKey7 = "[Software\\\\Borland\\\\Delphi\\\\7.0\\\\Halvorne-1.1\\\\Misc] 1700000000\n#time=1d9a\n";
constexpr const char* kKey6 = "[Software\\\\Borland\\\\Delphi\\\\6.0\\\\Halvorne-1.1\\\\Misc] 1700000000\n";
constexpr const char* kKey5 = "[Software\\\\Borland\\\\Delphi\\\\5.0\\\\Halvorne-1.1\\\\Misc] 1700000000\n";

// Scans text held in memory. The key is given in plain form with single backslashes, while the
// text has them doubled as in a Wine file.
wine::KeyScan Scan(const std::string& text, const std::string& key, bool collect = true) {
  std::istringstream in(text);
  return wine::ScanKey(in, key, collect);
}

TEST(WineRegistryScan, DecodesStringEscapes) {
  std::string text = std::string(kHeader) + "[A\\\\B] 1\n" +
                     "\"Name\"=\"a\\\\b\\\"c\\n\\r\\t\\0d\\x263a\\x41g \\x00e4\xC3\xA9\"\n" + "@=\"default\"\n";
  // The section is written as A\\B and asked for in small letters, so this also relies on matching
  // without case.
  wine::KeyScan scan = Scan(text, "a\\b");
  ASSERT_TRUE(scan.readable);
  EXPECT_TRUE(scan.exists);
  ASSERT_EQ(scan.values.size(), 2u);
  // In the text below, \x41g stops after two digits because g is not a hex digit, giving "Ag"; \0
  // before d is a NUL inside the string, so the expected text is joined from parts.
  EXPECT_EQ(scan.values[0].name, u"Name");
  // \x takes at most four digits; raw bytes are UTF-8.
  EXPECT_EQ(scan.values[0].text, std::u16string(u"a\\b\"c\n\r\t") + u'\0' + u"d\u263aAg \u00e4\u00e9");
  EXPECT_EQ(scan.values[0].type, 1u);
  // The "@" line is the key's default value and arrives under an empty name.
  EXPECT_EQ(scan.values[1].name, u"");
  EXPECT_EQ(scan.values[1].text, u"default");
}

TEST(WineRegistryScan, ReadsTypedAndHexValues) {
  std::string text = std::string(kHeader) + "[K] 1\n" +
                     "\"D\"=dword:0000002a\n"
                     "\"E\"=str(2):\"%WINDIR%\\\\x\"\n"
                     "\"M\"=str(7):\"a\\0b\\0\"\n"
                     "\"B\"=hex:01,02,\\\n  03,04\n"
                     "\"S\"=hex(1):43,00,3a,00,5c,00,\\\n  78,00,00,00\n";
  wine::KeyScan scan = Scan(text, "K");
  ASSERT_TRUE(scan.readable);
  ASSERT_EQ(scan.values.size(), 5u);
  // These are the Windows type numbers: 1 string, 2 expandable string, 3 binary, 4 dword, 7
  // multi-string.
  EXPECT_EQ(scan.values[0].type, 4u);
  EXPECT_FALSE(scan.values[0].has_text);
  EXPECT_EQ(scan.values[1].type, 2u);
  // The variable stays as written; scanning expands nothing.
  EXPECT_EQ(scan.values[1].text, u"%WINDIR%\\x");
  EXPECT_EQ(scan.values[2].type, 7u);
  EXPECT_EQ(scan.values[3].type, 3u);
  EXPECT_EQ(scan.values[4].type, 1u);
  // Pairs of bytes are little-endian UTF-16: 43,00 is "C" and 3a,00 is ":". A backslash at the
  // line end continues the data on the next line. The closing 00,00 is kept as a character, so
  // whoever uses the text has to deal with it.
  EXPECT_EQ(scan.values[4].text, std::u16string(u"C:\\x") + u'\0');
}

TEST(WineRegistryScan, KeysMatchWithoutCaseAndThroughSubkeys) {
  std::string text = std::string(kHeader) + "[SOFTWARE\\\\Vendor\\\\App\\\\Sub] 1\n\"x\"=\"1\"\n";
  EXPECT_TRUE(Scan(text, "software\\vendor\\app\\sub").exists);
  EXPECT_TRUE(Scan(text, "Software\\Vendor\\App").exists);  // a parent exists through its child
  // The value x belongs to Sub and must not turn up under the parent.
  EXPECT_TRUE(Scan(text, "Software\\Vendor\\App").values.empty());
  // "Ap" is a prefix of "App" as text only; a parent has to match up to a whole path part.
  EXPECT_FALSE(Scan(text, "Software\\Vendor\\Ap").exists);
  EXPECT_FALSE(Scan(text, "Software\\Vendor\\App\\Sub\\More").exists);
}

TEST(WineRegistryScan, RejectsWhatItCannotRead) {
  std::string good_key = "[K] 1\n\"x\"=\"1\"\n";
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  // Trouble in the header or in the wanted key makes the scan unreadable. Trouble in another
  // section is skipped, overlong lines included, and the wanted key after it is still found.
  const Case cases[] = {
      {"empty file", "", false},
      {"wrong header", "REGEDIT4\n" + good_key, false},
      {"old version", "WINE REGISTRY Version 1\n" + good_key, false},
      {"unterminated string in the key", std::string(kHeader) + "[K] 1\n\"x\"=\"1\n", false},
      {"unknown data form in the key", std::string(kHeader) + "[K] 1\n\"x\"=qword:1\n", false},
      {"stray line in the key", std::string(kHeader) + "[K] 1\nnonsense\n", false},
      {"bad hex bytes in the key", std::string(kHeader) + "[K] 1\n\"x\"=hex:0g\n", false},
      {"garbage in another key", std::string(kHeader) + "[Other] 1\nnonsense\n\"y\"=zzz\n[bad\n" + good_key, true},
      {"overlong line in another key",
       std::string(kHeader) + "[Other] 1\n\"y\"=\"" + std::string(wine::kMaxLineBytes + 10, 'a') + "\"\n" + good_key,
       true},
      {"overlong line in the key",
       std::string(kHeader) + "[K] 1\n\"y\"=\"" + std::string(wine::kMaxLineBytes + 10, 'a') + "\"\n", false},
      {"CR LF line ends", "WINE REGISTRY Version 2\r\n[K] 1\r\n\"x\"=\"1\"\r\n", true},
  };
  for (const Case& c : cases) {
    wine::KeyScan scan = Scan(c.text, "K");
    EXPECT_EQ(scan.readable, c.readable) << c.what;
    // A readable row must also deliver the value, which shows that the scanner picked up again
    // after the garbage before it.
    if (c.readable) {
      ASSERT_EQ(scan.values.size(), 1u) << c.what;
      EXPECT_EQ(scan.values[0].text, u"1") << c.what;
    }
  }
}

// A Wine prefix with drive C: as a relative link to drive_c and Z: as the root.
class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Prefix() + "/drive_c/Halvorne/Data");
    fs::create_directories(Prefix() + "/drive_c/Dat\xC3\xA4");
    fs::create_directories(Prefix() + "/dosdevices");
    test::WriteFileBytes(Prefix() + "/drive_c/file.txt", "x");
    // A relative link resolves from the folder that holds it, so "../drive_c" leads from
    // dosdevices to the prefix's own drive_c.
    fs::create_symlink("../drive_c", Prefix() + "/dosdevices/c:");
    fs::create_symlink("/", Prefix() + "/dosdevices/z:");
  }
  std::string Prefix() const { return scratch_.Path() + "/prefix"; }
  std::string DataDir() const { return Prefix() + "/drive_c/Halvorne/Data"; }
  void WriteUserReg(const std::string& body) { test::WriteFileBytes(Prefix() + "/user.reg", kHeader + body); }
  std::string Lookup() {
    // The registry is opened afresh on each call, so a lookup sees the user.reg written last.
    std::unique_ptr<Registry> registry = OpenWineRegistry(Prefix());
    return GetConfigPathFromRegistry(*registry, RealFileSystem());
  }

  // gtest builds a new fixture object for each test, so each one starts with a prefix of its own.
  test::ScratchDir scratch_;
};

TEST_F(WinePrefixTest, ConfigPathCombinations) {
  const std::string config = "\"ConfigPath\"=\"C:\\\\Halvorne\\\\Data\"\n";
  struct Case {
    const char* what;
    std::string body;
    std::string expected;  // "DATA" stands for the data directory
  };
  // The first version key that exists, asked in the order 7, 6, 5, decides alone. If its value is
  // missing, of the wrong type, broken or names no existing folder, the answer is empty and older
  // versions are not tried. The hex(1) row spells C:\Halvorne\Data with a closing NUL, which the
  // scan keeps, so the lookup must drop it before it tests the folder.
  const Case cases[] = {
      {"no key at all", "[Software\\\\Other] 1\n" + config, ""},
      {"version 7", kKey7 + config, "DATA"},
      {"version 5 when 7 and 6 are missing", kKey5 + config, "DATA"},
      {"version 7 without the value hides version 6", std::string(kKey7) + "\"Other\"=\"x\"\n" + kKey6 + config, ""},
      {"version 7 made by a subkey only hides version 6",
       "[Software\\\\Borland\\\\Delphi\\\\7.0\\\\Halvorne-1.1\\\\Misc\\\\Sub] 1\n" + std::string(kKey6) + config, ""},
      {"a directory that is gone", kKey7 + std::string("\"ConfigPath\"=\"C:\\\\Halvorne\\\\Gone\"\n"), ""},
      {"a file, not a directory", kKey7 + std::string("\"ConfigPath\"=\"C:\\\\file.txt\"\n"), ""},
      {"a number", kKey7 + std::string("\"ConfigPath\"=dword:00000007\n"), ""},
      {"binary data", kKey7 + std::string("\"ConfigPath\"=hex:43,3a\n"), ""},
      {"a multi-string", kKey7 + std::string("\"ConfigPath\"=str(7):\"C:\\\\Halvorne\\\\Data\\0\"\n"), ""},
      {"an expandable string, read as it stands", kKey7 + std::string("\"ConfigPath\"=str(2):\"C:\\\\Halvorne\\\\Data\"\n"),
       "DATA"},
      {"a string stored as hex(1)",
       kKey7 + std::string("\"ConfigPath\"=hex(1):43,00,3a,00,5c,00,48,00,61,00,6c,00,76,00,6f,00,72,00,6e,00,\\\n"
                           "  65,00,5c,00,44,00,61,00,74,00,61,00,00,00\n"),
       "DATA"},
      {"names without regard to case",
       "[software\\\\BORLAND\\\\delphi\\\\7.0\\\\halvorne-1.1\\\\MISC] 1\n\"configpath\"=\"C:\\\\Halvorne\\\\Data\"\n",
       "DATA"},
      {"path parts without regard to case", kKey7 + std::string("\"ConfigPath\"=\"c:\\\\HALVORNE\\\\data\"\n"), "DATA"},
      {"dot-dot parts", kKey7 + std::string("\"ConfigPath\"=\"C:\\\\Halvorne\\\\x\\\\..\\\\Data\"\n"), "DATA"},
      {"a trailing backslash is kept", kKey7 + std::string("\"ConfigPath\"=\"C:\\\\Halvorne\\\\Data\\\\\"\n"), "DATA/"},
      {"the last of two values wins", kKey7 + std::string("\"ConfigPath\"=\"C:\\\\Gone\"\n") + config, "DATA"},
      {"a broken line in the key", kKey7 + config + "\"Broken\"=\"\n", ""},
      {"a broken version 7 still hides version 6", kKey7 + std::string("\"Broken\n") + kKey6 + config, ""},
      {"an overlong line in version 7 still hides version 6",
       kKey7 + std::string("\"x\"=\"") + std::string(wine::kMaxLineBytes, 'a') + "\"\n" + kKey6 + config, ""},
      {"an overlong line elsewhere", "[Other] 1\n\"x\"=\"" + std::string(wine::kMaxLineBytes, 'a') + "\"\n" + kKey7 + config,
       "DATA"},
      {"a drive with no link", kKey7 + std::string("\"ConfigPath\"=\"Q:\\\\Halvorne\\\\Data\"\n"), ""},
  };
  for (const Case& c : cases) {
    WriteUserReg(c.body);
    std::string expected = c.expected;
    // rfind with position 0 tests only the start of the string. "DATA/" thus becomes the data
    // directory plus "/", the local form of the trailing backslash.
    if (expected.rfind("DATA", 0) == 0) expected = DataDir() + expected.substr(4);
    EXPECT_EQ(Lookup(), expected) << c.what;
  }
}

TEST_F(WinePrefixTest, EscapedNamesAndTheRootDrive) {
  // The file holds the escape \x00e4, which becomes U+00E4 and then the UTF-8 bytes C3 A4,
  // matching the folder made in SetUp.
  WriteUserReg(kKey7 + std::string("\"ConfigPath\"=\"C:\\\\Dat\\x00e4\"\n"));
  EXPECT_EQ(Lookup(), Prefix() + "/drive_c/Dat\xC3\xA4");

  // Z: is the root; the stored path is the absolute local one in Windows form.
  std::string windows_form = "Z:";
  // Each slash becomes the doubled backslash of the file format: /tmp/a would be stored as
  // Z:\\tmp\\a and read back as Z:\tmp\a.
  for (char c : DataDir()) windows_form += c == '/' ? std::string("\\\\") : std::string(1, c);
  WriteUserReg(kKey7 + std::string("\"ConfigPath\"=\"") + windows_form + "\"\n");
  EXPECT_EQ(Lookup(), DataDir());
}

TEST_F(WinePrefixTest, NoFileOrNoPrefixGivesNothing) {
  EXPECT_EQ(Lookup(), "");  // no user.reg
  // A folder takes the file's name here, so the path exists but has no registry text to read.
  fs::create_directory(Prefix() + "/user.reg");
  EXPECT_EQ(Lookup(), "");  // not a file
  // Without a prefix there is still a registry object, just one with no keys, so callers need no
  // null check.
  std::unique_ptr<Registry> none = OpenWineRegistry("");
  EXPECT_FALSE(none->KeyExists("Software"));
  EXPECT_EQ(GetConfigPathFromRegistry(*none, RealFileSystem()), "");
}

TEST_F(WinePrefixTest, ReadStringRefusesOtherTypes) {
  WriteUserReg(kKey7 + std::string("\"N\"=dword:00000001\n\"S\"=\"text\"\n"));
  std::unique_ptr<Registry> registry = OpenWineRegistry(Prefix());
  std::unique_ptr<RegistryKey> key = registry->OpenKeyReadOnly("Software\\Borland\\Delphi\\7.0\\Halvorne-1.1\\Misc");
  ASSERT_NE(key, nullptr);
  // The value is stored as "S"; value names match without case, as key names do.
  EXPECT_EQ(key->ReadString("s"), "text");
  EXPECT_EQ(key->ValueType("N"), 4u);
  try {
    key->ReadString("N");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message quotes the name of the refused value. A wrong type throws, while a missing key,
    // below, is a null pointer.
    EXPECT_STREQ(e.what(), "Invalid data type for 'N'");
  }
  EXPECT_EQ(registry->OpenKeyReadOnly("Software\\Missing"), nullptr);
}

TEST(WinePrefix, ComesFromTheEnvironment) {
  // Copied into a string because setenv may change or free what getenv returned.
  std::string saved_prefix = getenv("WINEPREFIX") ? getenv("WINEPREFIX") : "";
  setenv("WINEPREFIX", "/opt/prefix", 1);
  EXPECT_EQ(WinePrefixFromEnvironment(), "/opt/prefix");
  setenv("WINEPREFIX", "", 1);
  // A variable that is set but empty gives the default folder under HOME, not an empty prefix.
  EXPECT_EQ(WinePrefixFromEnvironment(), std::string(getenv("HOME")) + "/.wine");
  if (saved_prefix.empty())
    unsetenv("WINEPREFIX");
  else
    setenv("WINEPREFIX", saved_prefix.c_str(), 1);
}

// A registry whose keys can be listed as existing but refuse to open.
class FakeRegistry : public Registry {
 public:
  bool KeyExists(const std::string& path) override {
    // Recorded before the answer is given, so asked holds the misses as well, in the order of the
    // calls.
    asked.push_back(path);
    // Being in the map is what counts; the bool stored there is not looked at.
    return existing.count(path) > 0;
  }
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(const std::string&) override { return nullptr; }
  std::map<std::string, bool> existing;
  std::vector<std::string> asked;
};

TEST(ConfigPath, AsksVersionsInOrderAndStopsAtTheFirstKey) {
  FakeRegistry registry;
  EXPECT_EQ(GetConfigPathFromRegistry(registry, RealFileSystem()), "");
  EXPECT_EQ(registry.asked, (std::vector<std::string>{"Software\\Borland\\Delphi\\7.0\\Halvorne-1.1\\Misc",
                                                      "Software\\Borland\\Delphi\\6.0\\Halvorne-1.1\\Misc",
                                                      "Software\\Borland\\Delphi\\5.0\\Halvorne-1.1\\Misc"}));
  // Forgets the first lookup, so the count at the end covers the second one alone.
  registry.asked.clear();
  registry.existing["Software\\Borland\\Delphi\\6.0\\Halvorne-1.1\\Misc"] = true;
  registry.existing["Software\\Borland\\Delphi\\5.0\\Halvorne-1.1\\Misc"] = true;
  EXPECT_EQ(GetConfigPathFromRegistry(registry, RealFileSystem()), "");  // 6 exists but cannot be opened
  // 7 was missing and 6 was found, which makes two questions. 5 exists too but is not asked for,
  // even though 6 could not be opened.
  EXPECT_EQ(registry.asked.size(), 2u);
}

}  // namespace
}  // namespace hv
