// Each program state's tree comes from a memory of its own: the root and what the
// reader makes under it, never another state's; a component made outside a state,
// with `new` or on the stack, uses the general heap. A construction that fails gives
// its block back (the sanitizer build, where pools hand every block to the allocator,
// sees a leak otherwise).
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/stream.h"
#include "support/fav_writer.h"

namespace hv::favorites {
namespace {

TEST(ComponentMemory, EachStatesTreeComesFromItsOwnMemory) {
  FavoritesState first;
  FavoritesState second;
  ComponentMemory* memory = first.Root()->Memory();
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(second.Root()->Memory(), memory);

  // A tree written elsewhere and read into the first state's root.
  std::string bytes;
  {
    NameCounter counter;
    THVFiles source(nullptr, counter);
    auto* sub = new THVFiles(&source, counter);
    sub->SetFolder("Sub");
    (new THVFile(sub, counter))->SetFileName("C:\\a.pas");
    (new THVFile(&source, counter))->SetDescription("top");
    EXPECT_EQ(sub->Memory(), nullptr);  // made with new: the general heap
    bytes = test::WriteFavoritesStream(source);
  }
  MemoryStream stream(bytes);
  ReadFavoritesStream(stream, *first.Root(), first, CodePage::Get(1252));
  ASSERT_EQ(first.Root()->Children().size(), 2u);
  const Component& sub = *first.Root()->Children()[0];
  EXPECT_EQ(sub.Memory(), memory);
  ASSERT_EQ(sub.Children().size(), 1u);
  const auto& file = static_cast<const THVFile&>(*sub.Children()[0]);
  EXPECT_EQ(file.Memory(), memory);
  EXPECT_EQ(file.FileName(), "C:\\a.pas");

  // A construction that fails in the state's memory leaves nothing behind.
  first.Counter().Set(2147483647);
  EXPECT_THROW(memory->Make<THVFile>(first.Root(), first.Counter()), EIntOverflow);
  EXPECT_EQ(first.Root()->Children().size(), 2u);
  first.Counter().Set(10);
  first.ReplaceRoot();  // the old tree goes back to the memory, the new root comes from it
  EXPECT_EQ(first.Root()->Memory(), memory);
}

}  // namespace
}  // namespace hv::favorites
