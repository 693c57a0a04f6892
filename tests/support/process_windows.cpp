/*
 * Starts a program from a test, waits for it to end and hands back its exit code and everything it
 * wrote to its two output streams. The arguments are quoted and joined into one command line,
 * because Windows passes a program a single string. Output goes to scratch files rather than
 * pipes, so a child that writes a lot cannot block on a full pipe while the caller waits for it.
 */
#include <windows.h>

#include "platform/code_page.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace hv::test {

std::wstring QuoteWindowsArgument(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: one becomes three, which reads back as one
    // backslash and a literal quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

namespace {

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args) {
  ScratchDir scratch;
  std::string out_path = scratch.File("out");
  std::string err_path = scratch.File("err");
  ProcessResult result;
  std::wstring command = QuoteWindowsArgument(Utf8ToWide(program));
  for (const std::string& a : args) command += L" " + QuoteWindowsArgument(Utf8ToWide(a));
  HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Inheritable(Utf8ToWide(out_path), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = Inheritable(Utf8ToWide(err_path), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::wstring program_wide = Utf8ToWide(program);
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (CreateProcessW(program_wide.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // The status is set only if the program started and its code could be read.
    if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  return result;
}

}  // namespace hv::test
