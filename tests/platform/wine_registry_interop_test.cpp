// The Wine registry reader on a user.reg that Wine itself wrote: the same cases as the
// Windows build's test against the real registry, written with Wine's own "reg add" in
// a fresh prefix, must give the same results here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "convert/config_path.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/registry_cases.h"

namespace hv {
namespace {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Wine shows the root of this system as drive Z:.
std::string WindowsForm(const std::string& posix_path) {
  std::string out = "Z:";
  for (char c : posix_path) out += c == '/' ? '\\' : c;
  return out;
}

TEST(WineRegistryInterop, ConfigPathFromAUserRegWineWrote) {
  const std::string wine = FindOnPath("wine");
  const std::string wineserver = FindOnPath("wineserver");
  if (wine.empty() || wineserver.empty()) GTEST_SKIP() << "Wine is not installed (wine and wineserver not on PATH)";
  test::ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  const std::string data_dir = scratch.File("Data"), other_dir = scratch.File("Other");
  std::filesystem::create_directory(data_dir);
  std::filesystem::create_directory(other_dir);
  // The prefix is this test's alone; Wine's first start makes it.
  ::setenv("WINEPREFIX", prefix.c_str(), 1);
  ::setenv("WINEDEBUG", "-all", 1);
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  const char* kTypes[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD"};
  const auto& cases = test::ConfigPathCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const test::RegistryKeySpec& k : cases[i].keys) {
      std::string key = "HKCU\\" + test::CaseKeyPath("case" + std::to_string(i), k.ide_version);
      std::vector<std::string> args = {"reg", "add", key, "/f"};
      for (const test::RegistryValueSpec& v : k.config_path) {
        std::string data =
            test::ResolveDirTokens(v.data, WindowsForm(data_dir), WindowsForm(other_dir), WindowsForm(scratch.File("Missing")));
        args.insert(args.end(), {"/v", kConfigPathValue, "/t", kTypes[v.type], "/d", data});
      }
      test::ProcessResult r = test::RunProcess(wine, args);
      ASSERT_EQ(r.status, 0) << "wine reg add failed: " << r.out << r.err;
    }
  }
  // The registry reaches user.reg when the server ends.
  test::ProcessResult done = test::RunProcess(wineserver, {"-w"});
  ASSERT_EQ(done.status, 0) << done.err;
  ::unsetenv("WINEPREFIX");
  ASSERT_TRUE(std::filesystem::exists(prefix + "/user.reg"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    test::SubtreeRegistry registry(OpenWineRegistry(prefix), "case" + std::to_string(i));
    EXPECT_EQ(GetConfigPathFromRegistry(registry, RealFileSystem()), cases[i].finds_data_dir ? data_dir : "");
  }
}

}  // namespace
}  // namespace hv
