// The peers of hvconvert.exe under Wine (scripts/measure-windows.sh), built by that
// script with the same mingw toolchain, outside the project's CMake build since it
// needs SQLite's amalgamation, which the script fetches:
//
//   windows_peers sqlite ROWS_FILE DB_FILE
//       reads rows.bin (bench_codelib --write-input) whole and stores its rows in a new
//       SQLite database in one transaction, with SQLite's defaults (rollback journal,
//       synchronous FULL), as bench_codelib's --sqlite-peer does natively;
//   windows_peers copy INPUT SIZED_LIKE OUTPUT
//       the plain I/O floor: reads INPUT whole once and writes as many bytes as
//       SIZED_LIKE holds to OUTPUT in 1 MiB writes, flushed to the disk once.
//
// Only the Win32 file calls, so the floor is what the system does with no library on top.
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_rows.h"

namespace {

std::wstring Wide(const char* path) {
  int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

[[noreturn]] void Fail(const char* what, const char* path) {
  throw std::runtime_error(std::string(what) + " " + path + ": error " + std::to_string(GetLastError()));
}

std::string ReadWhole(const char* path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("Cannot open", path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) Fail("Cannot size", path);
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    if (!ReadFile(file, bytes.data() + at, want, &got, nullptr) || got == 0) Fail("Cannot read", path);
    at += got;
  }
  CloseHandle(file);
  return bytes;
}

std::int64_t SizeOf(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) Fail("Cannot stat", path);
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int Copy(const char* input_path, const char* sized_like, const char* output_path) {
  const std::string input = ReadWhole(input_path);
  if (input.empty()) Fail("Empty input", input_path);
  HANDLE out = CreateFileW(Wide(output_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) Fail("Cannot create", output_path);
  for (std::int64_t left = SizeOf(sized_like); left > 0;) {
    DWORD n = static_cast<DWORD>(std::min<std::int64_t>({left, 1 << 20, static_cast<std::int64_t>(input.size())}));
    DWORD written = 0;
    if (!WriteFile(out, input.data(), n, &written, nullptr) || written != n) Fail("Cannot write", output_path);
    left -= n;
  }
  if (!FlushFileBuffers(out)) Fail("Cannot flush", output_path);
  CloseHandle(out);
  return 0;
}

int Sqlite(const char* rows_path, const char* db_path) {
  const std::string bytes = ReadWhole(rows_path);
  hv::bench::StoreRows(db_path, hv::bench::ParseRowsFile(bytes), true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string_view(argv[1]) == "sqlite") return Sqlite(argv[2], argv[3]);
    if (argc == 5 && std::string_view(argv[1]) == "copy") return Copy(argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "windows_peers: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: windows_peers sqlite ROWS_FILE DB_FILE | copy INPUT SIZED_LIKE OUTPUT\n");
  return 2;
}
