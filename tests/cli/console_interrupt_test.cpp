// hvconvert.exe stopped from its console (Ctrl-Break, sent by GenerateConsoleCtrlEvent)
// while it extends a snippet library: it drops the new library, says which outputs were
// written and ends with status 130. Ctrl-C cannot be sent this way: a process started
// in a group of its own (the only group one can send an event to) ignores Ctrl-C, so
// the test sends Ctrl-Break, which the converter takes the same way.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/code_page.h"
#include "platform/replacement_file.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/snippet_table.h"

namespace hv {
namespace {

bool HoldsNewFileOf(const std::string& dir, const std::string& output) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (IsReplacementName(name) && name.rfind(output, 0) == 0) return true;
  }
  return false;
}

TEST(ConsoleInterrupt, CtrlBreakDropsTheLibraryBeingWrittenAndEndsWith130) {
  test::ScratchDir dir;
  std::filesystem::copy(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1", dir.Path());
  ASSERT_EQ(test::RunProcess(HVCONVERT_EXE, {dir.Path()}).status, 0);
  test::WriteFileBytes(dir.File("CodeDB.cds"), test::SnippetTable(20000, "New"));
  const std::string old_library = test::ReadFileBytes(dir.File("CodeLibrarian.fs"));

  test::ScratchDir scratch;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err = CreateFileW(Utf8ToWide(scratch.File("err")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = err;
  startup.hStdError = err;
  std::wstring command = test::QuoteWindowsArgument(Utf8ToWide(HVCONVERT_EXE)) + L" " +
                         test::QuoteWindowsArgument(Utf8ToWide(dir.Path()));
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(Utf8ToWide(HVCONVERT_EXE).c_str(), command.data(), nullptr, nullptr, TRUE,
                             CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process));
  CloseHandle(err);
  // Once the new library is being written, the other two outputs are in place.
  for (int i = 0; i < 60000 && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
                  !HoldsNewFileOf(dir.Path(), "CodeLibrarian.fs");
       ++i)
    Sleep(1);
  bool running = WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
  bool sent = running && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
  if (running && !sent) {
    DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine 8 refuses to send console events (ERROR_INVALID_HANDLE), with a console
    // made by AllocConsole too: the test runs on Windows only.
    GTEST_SKIP() << "this system cannot send Ctrl-Break to a process (GenerateConsoleCtrlEvent: error " << error
                 << ")";
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(sent) << "the run ended before it could be interrupted";
  EXPECT_EQ(code, 130u);
  EXPECT_EQ(test::ReadFileBytes(scratch.File("err")),
            "hvconvert: interrupted: favorites and proofreader written; codelib not converted\n");
  EXPECT_EQ(test::ReadFileBytes(dir.File("CodeLibrarian.fs")), old_library);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_FALSE(IsReplacementName(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace hv
