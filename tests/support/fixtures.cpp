/*
 * Finds the shared fixtures folder, reads the switch that makes it mandatory, and gives tests
 * scratch directories and whole-file access.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sstream>

namespace hv::test {

std::string FixturesDir() {
#ifdef HV_FIXTURES_DIR
  std::string dir = HV_FIXTURES_DIR;
#else
  std::string dir;
#endif
  // A non-empty environment variable wins over the compiled-in folder; an empty one counts as
  // unset.
  if (const char* env = std::getenv("HV_FIXTURES_DIR"); env && *env) dir = env;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return "";
  return dir;
}

bool FixturesRequired() {
  const char* env = std::getenv("HV_REQUIRE_FIXTURES");
  // Unset, empty and "0" mean no; other text, even "false", means yes.
  return env != nullptr && *env != '\0' && std::string(env) != "0";
}

ScratchDir::ScratchDir() {
  // create_directory fails on a name that exists, so a taken name is simply passed over.
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("hvtest-" + std::to_string(random() % 100000000u));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory in " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Owner rights are restored first because a test may have removed them, which could stop the
  // deletion. The error_code overloads report failures without throwing from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives "", the same as an empty one.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace hv::test
