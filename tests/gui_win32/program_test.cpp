// The real HVConverter.exe and hvconvert.exe, from outside: the directory the window
// opens with (the registry's default from keys written here, the command line in each
// of its forms), and what both executables carry (subsystem, icon, manifest, version).
#include <windows.h>
#undef DeleteFile

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/config_path.h"
#include "core/format.h"
#include "gui_win32/control_ids.h"
#include "gui_win32/converter_process.h"
#include "platform/code_page.h"
#include "platform/message_boxes.h"
#include "support/fixtures.h"
#include "support/xml_check.h"

namespace hv {
namespace {

constexpr DWORD kTimeoutMs = 60000;

// Turns a UTF-8 path into the UTF-16 form the Win32 calls take, with every forward slash made a
// backslash: C:/out/a.exe becomes C:\out\a.exe.
std::wstring HostPath(const char* path) {
  std::wstring wide = Utf8ToWide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

// Tries the real thing: a popup of one pixel, created without WS_VISIBLE and destroyed at once. If
// even that fails, the program could not open its window either.
bool CanShowWindows() {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (probe != nullptr) DestroyWindow(probe);
  return probe != nullptr;
}

// The keys are the real ones the program reads, so this runs only in a registry of the
// test run's own.
class ConverterStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("HVCONVERT_TEST_OWNS_REGISTRY") == nullptr)
      GTEST_SKIP() << "set HVCONVERT_TEST_OWNS_REGISTRY=1 in a registry of the test run's own (a fresh Wine prefix)";
    if (!CanShowWindows()) GTEST_SKIP() << "no display to show windows on";
    // Keys left behind by an earlier run would supply a default directory, which the test without
    // a key expects to be missing.
    RemoveKeys();
    std::filesystem::create_directory(std::filesystem::path(Utf8ToWide(data_dir_)));
  }
  void TearDown() override { RemoveKeys(); }

  static void RemoveKeys() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Borland"); }

  // Writes the config path value under the key for one IDE version. The ASSERT returns from this
  // helper alone, so a failed key creation marks the test failed while the caller goes on.
  static void WriteConfigPath(int ide_version, const std::string& value) {
    HKEY key;
    std::wstring path = Utf8ToWide(Format(kHalvorneMiscKey, ide_version));
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::wstring text = Utf8ToWide(value);
    // The size is in bytes and counts the terminating null that REG_SZ data carries: a path of 7
    // characters is stored as (7 + 1) * 2 = 16 bytes.
    EXPECT_EQ(RegSetValueExW(key, Utf8ToWide(kConfigPathValue).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  struct Opening {
    std::wstring directory;
    bool ok_enabled = false;
  };

  // What the window shows once it is up; then Cancel closes it.
  static std::optional<Opening> Open(const std::vector<std::wstring>& arguments) {
    test::ConverterProcess converter(HostPath(HV_CONVERTER_EXE), arguments);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the empty optional makes the caller stop.
    EXPECT_NE(converter.Window(), nullptr) << converter.Failure();
    if (converter.Window() == nullptr) return std::nullopt;
    // Both controls are read before Cancel is pressed, because their handles go with the window.
    Opening opening{converter.ControlText(win32::kIdDirectory), converter.ControlEnabled(win32::kIdOk)};
    converter.Press(win32::kIdCancel);
    EXPECT_EQ(converter.WaitForExit(kTimeoutMs), std::optional<DWORD>(0)) << "Cancel ends the program";
    return opening;
  }

  // Declared before data_dir_, whose initializer calls it; members are initialised in the order of
  // declaration.
  test::ScratchDir scratch_;
  // A name beyond any 8-bit code page: the path goes through the registry, the command
  // line and the edit box as UTF-16.
  std::string data_dir_ = scratch_.File("Donn\xC3\xA9" "es \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1");
};

TEST_F(ConverterStart, NoKeyAndNoArgumentLeaveTheBoxEmptyAndOkDisabled) {
  std::optional<Opening> opening = Open({});
  ASSERT_TRUE(opening);
  EXPECT_EQ(opening->directory, L"");
  EXPECT_FALSE(opening->ok_enabled);
}

TEST_F(ConverterStart, TheRegistryDefaultGivesWayToOneArgumentOnly) {
  WriteConfigPath(7, data_dir_);
  std::wstring data_dir = Utf8ToWide(data_dir_);
  struct Case {
    const char* what;
    std::vector<std::wstring> arguments;
    std::wstring shown;
    bool ok_enabled;
  };
  // The registry's directory is shown as stored, without a backslash, whereas a single argument
  // gets one unless it already ends in one. The last case passes the same directory as an argument
  // and shows that difference. Two arguments fall back to the registry, but blanks count as an
  // argument given, so they do not.
  const Case cases[] = {
      {"no argument: the registry's", {}, data_dir, true},
      {"a directory gets its backslash", {L"C:\\Data"}, L"C:\\Data\\", true},
      {"one already there stays alone", {L"C:\\Data\\"}, L"C:\\Data\\", true},
      {"blanks only empty the box", {L"   "}, L"", false},
      {"two arguments are ignored", {L"C:\\a", L"C:\\b"}, data_dir, true},
      {"the argument's own characters", {data_dir}, data_dir + L"\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Opening> opening = Open(c.arguments);
    ASSERT_TRUE(opening);
    EXPECT_EQ(WideToUtf8(opening->directory), WideToUtf8(c.shown));
    EXPECT_EQ(opening->ok_enabled, c.ok_enabled);
  }
}

// The subsystem field of an executable's PE header.
WORD Subsystem(const std::wstring& path) {
  std::string bytes = test::ReadFileBytes(WideToUtf8(path));
  // The DOS header takes 0x40 bytes and its last four, at 0x3C, hold the offset of the PE header.
  // A shorter file gives 0, which matches neither expected subsystem.
  if (bytes.size() < 0x40) return 0;
  // Reads a little-endian number byte by byte, without regard to alignment: the bytes 02 00 give
  // 2. Bytes past the end of the file count as zero instead of being read.
  auto at = [&bytes](std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size && offset + i < bytes.size(); ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
  };
  // With the PE header at 0x80 the subsystem is read at 128 + 4 + 20 + 68 = 220. The offset 68
  // holds for 32-bit and 64-bit executables alike.
  std::size_t header = at(0x3C, 4);
  // "PE\0\0", the 20-byte file header, then the optional header with the subsystem at 68.
  return static_cast<WORD>(at(header + 4 + 20 + 68, 2));
}

// Reads one named string from the version resource, and returns empty text when the 040904B0
// string table or the name is not there. The length VerQueryValueW reports counts the terminating
// null, hence the one taken off.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
    return L"";
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

// A program with a window has no console: --help and --version answer in a box of
// their own, and no window opens.
TEST(ConverterHelp, HelpAndVersionShowABoxAndNoWindow) {
  for (const auto& [argument, text_start] : {std::pair<std::wstring, std::wstring>{L"--help", L"Usage: HVConverter"},
                                             {L"--version", L"HVConverter "}}) {
    // With false the constructor does not look for the main window, so Window() stays null and
    // WaitForBox accepts a box whatever its owner.
    test::ConverterProcess converter(HostPath(HV_CONVERTER_EXE), {argument}, false);
    std::optional<test::ConverterBox> box = converter.WaitForBox(kTimeoutMs);
    ASSERT_TRUE(box) << "no box for " << WideToUtf8(argument);
    EXPECT_EQ(box->caption, Utf8ToWide(kApplicationTitle));
    EXPECT_EQ(box->text.substr(0, text_start.size()), text_start) << WideToUtf8(box->text);
    test::ConverterProcess::Answer(*box, IDOK);
    EXPECT_EQ(converter.WaitForExit(kTimeoutMs), std::optional<DWORD>(0));
  }
}

TEST(Executables, CarryTheirSubsystemIconManifestAndVersion) {
  struct Case {
    const char* path;
    WORD subsystem;
    const char* description;
    const char* file_name;
  };
  const Case cases[] = {
      {HV_CONVERTER_EXE, IMAGE_SUBSYSTEM_WINDOWS_GUI, "Halvorne 1.1 to 1.2 Converter", "HVConverter.exe"},
      {HV_HVCONVERT_EXE, IMAGE_SUBSYSTEM_WINDOWS_CUI, "Halvorne 1.1 to 1.2 Converter, command line", "hvconvert.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    std::wstring path = HostPath(c.path);
    EXPECT_EQ(Subsystem(path), c.subsystem);

    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    // MAKELONG takes the low word first, so a version 1.2 is expected as 0x00010002 here; the
    // patch number goes in the high word of the other half.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(HV_VERSION_MINOR, HV_VERSION_MAJOR)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, HV_VERSION_PATCH)));
    EXPECT_EQ(WideToUtf8(VersionString(info, L"ProductName")), "Halvorne 1.1 to 1.2 Converter");
    EXPECT_EQ(WideToUtf8(VersionString(info, L"ProductVersion")), HV_VERSION);
    EXPECT_EQ(WideToUtf8(VersionString(info, L"FileVersion")), HV_VERSION);
    EXPECT_EQ(WideToUtf8(VersionString(info, L"FileDescription")), c.description);
    EXPECT_EQ(WideToUtf8(VersionString(info, L"OriginalFilename")), c.file_name);

    // Mapped as data, so that the resources can be read without running any of the executable's
    // code.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(win32::kIconResource), RT_GROUP_ICON), nullptr);
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(win32::kIconResource), IMAGE_ICON, 32, 32, 0);
    EXPECT_NE(icon, nullptr);
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // A resource need not end in a null, so the length of the text comes from SizeofResource.
    std::string xml(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                    SizeofResource(module, manifest));
    test::ExpectWellFormedXml(xml);
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "true/pm",
                             "PerMonitorV2", "level=\"asInvoker\""})
      EXPECT_NE(xml.find(part), std::string::npos) << part;
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace hv
