/*
 * Runs cli::DumpFavorites on small favorites streams written to a scratch directory and checks its
 * return value and both output streams. A readable stream gives 0 and JSON on out with err empty;
 * a cut one gives 1 and a message on err with out empty.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/commands.h"
#include "favorites/favorites_model.h"
#include "platform/code_page.h"
#include "support/fav_writer.h"
#include "support/fixtures.h"

namespace hv {
namespace {

TEST(DumpFavorites, PrintsTheTreeAsJson) {
  test::ScratchDir dir;
  test::FavStreamWriter w;
  w.Signature().Header("THVFiles", "Root").StringProperty("Folder", "Caf\xE9 \"x\"").PropertyName("List").Byte(1);
  // etUnknown names no member, so the dump shows ExecType as the number 255. The two Ends close
  // the entry's properties and its child section.
  w.Header("THVFile", "F").StringProperty("DName", "a\\b").IdentProperty("ExecType", "etUnknown")
      .IntegerProperty("Top", -3).End().End();
  w.End().End().End();
  test::WriteFileBytes(dir.File("Fave.fav"), w.Bytes());
  std::ostringstream out, err;
  EXPECT_EQ(cli::DumpFavorites({dir.File("Fave.fav")}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"class\": \"THVFiles\",\n"
            "  \"name\": \"Root\",\n"
            "  \"properties\": {\"Tag\": 0, \"Folder\": \"Caf\xC3\xA9 \\\"x\\\"\", \"FolderType\": \"ftNormal\"},\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"class\": \"THVFile\",\n"
            "      \"name\": \"F\",\n"
            "      \"properties\": {\"Tag\": 0, \"Description\": \"\", \"FileName\": \"\", \"DName\": \"a\\\\b\", "
            "\"ExecType\": 255, \"ExecProg\": \"\", \"Left\": 0, \"Top\": -3},\n"
            "      \"children\": []\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(DumpFavorites, PrintsTheReadersMessageNamingTheFileAndFails) {
  test::ScratchDir dir;
  // The data stops after the class name, where the root's own name is due, so the read fails
  // before there is a tree to print.
  test::WriteFileBytes(dir.File("Fave.fav"), "TPF0\x08THVFiles");
  std::ostringstream out, err;
  EXPECT_EQ(cli::DumpFavorites({dir.File("Fave.fav")}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "hvconvert: error: " + dir.File("Fave.fav") + ": Stream read error\n");
}

}  // namespace
}  // namespace hv
