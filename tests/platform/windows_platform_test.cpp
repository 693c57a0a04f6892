// What only Windows (or Wine) can show: the real registry, the system's code page and
// name comparison, and file sharing between programs.
#include <windows.h>
#undef DeleteFile

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "convert/config_path.h"
#include "convert/conversion.h"
#include "convert/favorites_conversion.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/replacement_file.h"
#include "platform/names.h"
#include "platform/registry.h"
#include "storage/structured_storage.h"
#include "support/fav_writer.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "support/registry_cases.h"

namespace hv {
namespace {

// Keys this test writes live below a key of its own, removed afterwards, so that a run
// on a real machine leaves the user's settings alone.
class RegistryCases : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = "Software\\hvconvert-tests\\run" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directory(data_dir_);
    std::filesystem::create_directory(other_dir_);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, Utf8ToWide(root_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\hvconvert-tests");  // only goes when empty
  }

  void WriteKey(const std::string& path, const std::vector<test::RegistryValueSpec>& values) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    for (const test::RegistryValueSpec& v : values) {
      LONG status;
      if (v.type == REG_DWORD) {
        DWORD number = static_cast<DWORD>(std::stoul(v.data));
        status = RegSetValueExW(key, Utf8ToWide(kConfigPathValue).c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
      } else {
        std::wstring text = Utf8ToWide(Resolve(v.data));
        status = RegSetValueExW(key, Utf8ToWide(kConfigPathValue).c_str(), 0, v.type, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      }
      EXPECT_EQ(status, ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  std::string Resolve(const std::string& data) const {
    return test::ResolveDirTokens(data, data_dir_, other_dir_, scratch_.File("Missing"));
  }

  test::ScratchDir scratch_;
  std::string data_dir_ = scratch_.File("Data");
  std::string other_dir_ = scratch_.File("Other");
  std::string root_;
};

TEST_F(RegistryCases, ConfigPathFromRealKeys) {
  const auto& cases = test::ConfigPathCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::string root = root_ + "\\case" + std::to_string(i);
    for (const test::RegistryKeySpec& k : cases[i].keys) WriteKey(test::CaseKeyPath(root, k.ide_version), k.config_path);
    test::SubtreeRegistry registry(OpenUserRegistry(), root);
    EXPECT_EQ(GetConfigPathFromRegistry(registry, RealFileSystem()), cases[i].finds_data_dir ? data_dir_ : "");
  }
}

// The lookup on the real key path. It writes the suite's own key, so it runs only where
// the run owns the registry (test-windows.sh makes a fresh Wine prefix for it).
TEST_F(RegistryCases, ConfigPathOfTheUser) {
  const char* owned = std::getenv("HVCONVERT_TEST_OWNS_REGISTRY");
  if (!owned || std::string(owned) != "1")
    GTEST_SKIP() << "set HVCONVERT_TEST_OWNS_REGISTRY=1 in a registry of the test run's own (a fresh Wine prefix)";
  const std::string key = Format(kHalvorneMiscKey, 6);
  WriteKey(key, {{REG_SZ, test::kDataDirToken}});
  EXPECT_EQ(GetConfigPathFromRegistry(), data_dir_);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Borland\\Delphi\\6.0\\Halvorne-1.1");
  EXPECT_EQ(GetConfigPathFromRegistry(), "");
}

TEST(WindowsCodePage, TheAnsiCodePageIsTheSystems) {
  EXPECT_EQ(AnsiCodePageNumber(), static_cast<int>(GetACP()));
  // test-windows.sh runs this test under other locales too and says what to expect.
  if (const char* expected = std::getenv("HVCONVERT_EXPECTED_ACP"); expected && *expected) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  }
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
  int n = MultiByteToWideChar(CP_ACP, 0, high.data(), 0x80, nullptr, 0);
  std::u16string system(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, high.data(), 0x80, reinterpret_cast<wchar_t*>(system.data()), n);
  EXPECT_EQ(AnsiCodePage().Decode(high), system);
}

TEST(WindowsCodePage, MissingCharactersBecomeQuestionMarksNotLookAlikes) {
  // Best fit would give "L" for L with stroke and "e" for e acute.
  EXPECT_EQ(CodePage::Get(1252).Encode(u"\u0141\u20AC"), "?\x80");
  EXPECT_EQ(CodePage::Get(1251).Encode(u"\u00E9\u0416"), "?\xC6");
  EXPECT_EQ(CodePage::Get(932).Encode(u"\u0141"), "?");
  EXPECT_THROW(CodePage::Get(12345), EConvertError);
}

// The favorites conversion turns the ANSI text of Fave.fav into UTF-8 by the system's
// code page, whichever it is.
TEST(WindowsCodePage, ConversionsDecodeByTheSystemCodePage) {
  test::ScratchDir dir;
  const std::string ansi = "\xC6\xE9";
  wchar_t wide[2];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi.data(), 2, wide, 2), 2);
  std::string utf8 = Utf16ToUtf8(std::u16string(wide, wide + 2));
  test::RecordingBoxes boxes;
  ProgramState state{AnsiCodePage()};
  {
    favorites::THVFiles root(nullptr, state.Favorites().Counter());
    root.SetFolder(ansi);
    test::WriteFileBytes(dir.File("Fave.fav"), test::WriteFavoritesStream(root, AnsiCodePage()));
  }
  ConversionServices services{RealFileSystem(), boxes, state};
  ConvertFavorites(dir.WithSeparator(), services);
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_NE(test::ReadFileBytes(dir.File("FavoriteFiles.xml")).find("Name=\"" + utf8 + "\""), std::string::npos);
}

// A capital and small letter pair of the system's code page, as ANSI bytes.
std::pair<std::string, std::string> LetterPair() {
  std::pair<std::u16string, std::u16string> pairs[] = {
      {u"\u00C9", u"\u00E9"},  // E acute: the Western and Central European pages
      {u"\u0416", u"\u0436"},  // ZHE: Cyrillic
      {u"\u03A3", u"\u03C3"},  // SIGMA: Greek
      {u"\uFF21", u"\uFF41"},  // full-width A: the East Asian double-byte pages
  };
  for (const auto& [upper, lower] : pairs) {
    const CodePage& system = AnsiCodePage();
    std::string u = system.Encode(upper), l = system.Encode(lower);
    if (system.Decode(u) == upper && system.Decode(l) == lower) return {u, l};
  }
  return {};
}

TEST(WindowsNames, CapitalAndSmallLettersAreOneName) {
  auto [upper, lower] = LetterPair();
  if (upper.empty()) GTEST_SKIP() << "no letter pair known for code page " << GetACP();
  const std::string a = upper + "t" + upper, b = lower + "T" + lower;
  const CodePage& system = AnsiCodePage();
  EXPECT_TRUE(SameName(a, b, system));
  EXPECT_EQ(FoldName(a, system), FoldName(b, system));
  EXPECT_FALSE(SameName(upper, "E", system));
  EXPECT_NE(FoldName(upper, system), FoldName("E", system));
  EXPECT_TRUE(SameName("Topic", "tOPIC", system));
  EXPECT_FALSE(SameName("Topic", "Topics", system));

  // The storage finds an entry under either case.
  test::ScratchDir dir;
  auto storage = storage::CreateStructuredStorage(RealFileSystem());
  storage->Initialize(dir.File("names.fs"), kCreate);
  storage->CreateFolder("/" + a);
  EXPECT_TRUE(storage->FolderExists("/" + b));
}

TEST(WindowsFiles, AFileAnotherProgramWritesCannotBeOpenedForReading) {
  test::ScratchDir dir;
  const std::string path = dir.File("Fave.fav");
  test::WriteFileBytes(path, "TPF0");
  {
    // Another program with the file open for writing, sharing it fully.
    HANDLE writer = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    try {
      RealFileSystem().OpenFile(path, kOpenRead | kShareDenyWrite);
      ADD_FAILURE() << "opened a file held for writing";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + path);
    }
    test::RecordingBoxes boxes;
    ProgramState state{CodePage::Get(1252)};
    ConversionServices services{RealFileSystem(), boxes, state};
    EXPECT_THROW(ConvertFavorites(dir.WithSeparator(), services), EFOpenError);
    CloseHandle(writer);
  }
  {
    // A reader does not keep it out.
    HANDLE reader = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_NO_THROW(RealFileSystem().OpenFile(path, kOpenRead | kShareDenyWrite));
    CloseHandle(reader);
  }
}

// The system's replacement keeps the old file as the backup; a target that another
// program holds open is refused before anything is written, or, when it is taken while
// the new file is written, the replacement fails and the old file stays.
TEST(WindowsFiles, ReplacementThroughTheSystemAndFilesHeldOpen) {
  test::ScratchDir dir;
  const std::string path = dir.File("CodeProofreader.xml");
  test::WriteFileBytes(path, "old");
  {
    ReplacementFile file(RealFileSystem(), path, ReplacementStart::kEmpty);
    file.Content().WriteString("new");
    EXPECT_EQ(file.Commit(), CommitOutcome::kReplaced);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  EXPECT_EQ(test::ReadFileBytes(path + ".~1~.bak"), "old");
  // The system ignores the case of names, and so does the numbering of backups.
  test::WriteFileBytes(dir.File("codeproofreader.XML.~4~.BAK"), "older");
  EXPECT_EQ(NextBackupName(RealFileSystem(), path), path + ".~5~.bak");

  auto hold = [&] {
    return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE other = hold();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  try {
    ReplacementFile file(RealFileSystem(), path, ReplacementStart::kEmpty);
    ADD_FAILURE() << "a file held open was taken for replacement";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path + ": " + SystemErrorText(ERROR_SHARING_VIOLATION));
  }
  CloseHandle(other);

  {
    ReplacementFile file(RealFileSystem(), path, ReplacementStart::kEmpty);
    file.Content().WriteString("newer");
    other = hold();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    try {
      file.Commit();
      ADD_FAILURE() << "replaced a file held open";
    } catch (const EFileStreamError& e) {
      EXPECT_EQ(e.Message().rfind("Cannot replace " + path + ": ", 0), 0u) << e.Message();
    }
    CloseHandle(other);
  }
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  for (const std::string& name : RealFileSystem().DirectoryEntries(dir.Path()))
    EXPECT_FALSE(IsReplacementName(name)) << name;

  // The run's lock is a file that goes with the run.
  {
    auto lock = RealFileSystem().LockDirectory(dir.Path());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(RealFileSystem().LockDirectory(dir.Path()), nullptr);
  }
  EXPECT_NE(RealFileSystem().LockDirectory(dir.Path()), nullptr);
  EXPECT_FALSE(RealFileSystem().FileExists(dir.File("hvconvert.lock")));
}

TEST(WindowsFiles, PathsUseTheBackslash) {
  EXPECT_EQ(kPathSeparator, '\\');
  std::string full = FullPath("relative.txt");
  EXPECT_EQ(full.find('/'), std::string::npos) << full;
  EXPECT_EQ(full.substr(full.size() - 13), "\\relative.txt");
  std::string temp = RealFileSystem().MakeTempFile("rvs");
  EXPECT_TRUE(RealFileSystem().FileExists(temp));
  EXPECT_TRUE(RealFileSystem().DeleteFile(temp));
}

}  // namespace
}  // namespace hv
