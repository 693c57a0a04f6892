// The favorites streams of an independent writer (../shared/fixtures/fav, see its
// SOURCES.md): each reads back to the tree it was written from, and converts byte for
// byte to the XML a separate exporter computed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/conversion.h"
#include "convert/favorites_conversion.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/recording_boxes.h"
#include "support/xml_check.h"

namespace hv {
namespace {

using favorites::THVFile;
using favorites::THVFiles;

// A string as the trees write it: Pascal literal form, the code page's bytes outside
// printable ASCII as #$XX.
std::string PascalLiteral(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  bool quoted = false;
  for (unsigned char c : text) {
    bool plain = c >= 0x20 && c < 0x7F;
    if (plain != quoted) {
      out += '\'';
      quoted = plain;
    }
    if (plain) {
      out += static_cast<char>(c);
      if (c == '\'') out += '\'';
    } else {
      out += "#$";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (quoted || text.empty()) out += '\'';
  return out;
}

// The tree in the fixtures' tree.txt form: a component a line, nesting by two spaces,
// the properties the stream holds in their stored order.
void WriteTree(const favorites::Component& component, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += std::string(component.ClassName()) + " Name=" + component.Name();
  if (const auto* folder = dynamic_cast<const THVFiles*>(&component)) {
    out += " Folder=" + PascalLiteral(folder->Folder());
    out += " FolderType=" + std::string(favorites::FolderTypeMembers()[static_cast<int>(folder->FolderType())]);
  } else if (const auto* file = dynamic_cast<const THVFile*>(&component)) {
    if (!file->Description().empty()) out += " Description=" + PascalLiteral(file->Description());
    out += " FileName=" + PascalLiteral(file->FileName());
    out += " DName=" + PascalLiteral(file->DName());
    out += " ExecType=" + std::string(favorites::ExecTypeMembers()[static_cast<int>(file->ExecType())]);
    if (!file->ExecProg().empty()) out += " ExecProg=" + PascalLiteral(file->ExecProg());
  }
  out += '\n';
  for (const favorites::Component* child : component.Children()) WriteTree(*child, depth + 1, out);
}

class FavoritesFixtures : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    HV_REQUIRE_FIXTURES();
    folder_ = test::FixturesDir() + "/fav/" + GetParam();
    ASSERT_TRUE(std::filesystem::is_directory(folder_)) << folder_;
  }

  std::string folder_;
};

TEST_P(FavoritesFixtures, ReadBackToTheirTree) {
  favorites::FavoritesState state;
  THVFiles& root = state.ReplaceRoot();
  MemoryStream stream(test::ReadFileBytes(folder_ + "/Fave.fav"));
  ReadFavoritesStream(stream, root, state, CodePage::Get(1252));
  std::string tree;
  WriteTree(root, 0, tree);
  EXPECT_EQ(tree, test::ReadFileBytes(folder_ + "/tree.txt"));
}

TEST_P(FavoritesFixtures, ConvertToTheExpectedXml) {
  test::ScratchDir dir;
  std::filesystem::copy_file(folder_ + "/Fave.fav", dir.File("Fave.fav"));
  test::RecordingBoxes boxes;
  ProgramState state{CodePage::Get(1252)};
  ConversionServices services{RealFileSystem(), boxes, state};
  ConvertFavorites(dir.WithSeparator(), services);
  EXPECT_TRUE(boxes.shown.empty());
  std::string xml = test::ReadFileBytes(dir.File("FavoriteFiles.xml"));
  EXPECT_EQ(xml, test::ReadFileBytes(folder_ + "/FavoriteFiles.xml.expected"));
  test::ExpectWellFormedXml(xml);
}

INSTANTIATE_TEST_SUITE_P(IndependentWriter, FavoritesFixtures,
                         ::testing::Values("team", "team-wide", "team-utf8", "siblings"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace hv
