// The manual page must keep up with the program: whatever the usage text offers (its
// options, tools and environment variables) and every conversion key is described.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "convert/conversion.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace hv {
namespace {

// The page's text with roff's escaped minus signs made plain.
std::string ManualPageText() {
  std::string page = test::ReadFileBytes(std::string(HV_SOURCE_DIR) + "/docs/man/hvconvert.1.in");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

TEST(ManualPage, DescribesEverythingTheUsageTextOffers) {
  test::ProcessResult help = test::RunProcess(HVCONVERT_EXE, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::set<std::string> offered;
  std::regex words(R"((^|[\s\[|])(--?[a-z][a-z-]*|[A-Z][A-Z0-9]*_[A-Z0-9_]+|dump|check)\b)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), words), end; it != end; ++it)
    offered.insert((*it)[2]);
  for (const ConversionEntry& entry : StandardConversions()) offered.insert(entry.key);
  ASSERT_TRUE(offered.count("--only") && offered.count("HVCONVERT_CODEPAGE"))
      << "the usage text's layout changed: update this test";

  std::string page = ManualPageText();
  for (const std::string& word : offered) {
    // A whole word of the page: "--only" must not be found inside "--only-x".
    std::regex described("(^|[^A-Za-z0-9_-])" + word + "($|[^A-Za-z0-9_-])");
    EXPECT_TRUE(std::regex_search(page, described)) << word << " is offered by --help but not in the manual page";
  }
}

}  // namespace
}  // namespace hv
