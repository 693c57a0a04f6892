#include <gtest/gtest.h>

#include "favorites/favorites_model.h"
#include "support/fixtures.h"
#include "support/samples.h"

namespace hv {
namespace {

// The bundled samples are what the writers make; regenerate them with
// build/tests/make_samples samples/halvorne-1.1 after changing either.
TEST(Samples, BundledFilesMatchTheWriters) {
  for (const auto& [name, bytes] : test::SampleFiles())
    EXPECT_TRUE(test::ReadFileBytes(std::string(HV_SOURCE_DIR) + "/samples/halvorne-1.1/" + name) == bytes) << name;
}

}  // namespace
}  // namespace hv
