// A writer of the favorites component stream, for tests and benchmarks: the layout a
// writer of these classes produces (no prefixes, properties in declaration order,
// strings as tag 06, 0C, 14 or 12 by their content), plus the pieces to build damaged
// or unusual streams by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "favorites/favorites_model.h"
#include "platform/code_page.h"

namespace hv::test {

class FavStreamWriter : public favorites::ComponentWriter {
 public:
  // 8-bit strings are text in `code_page` (the test data's is 1252).
  explicit FavStreamWriter(const CodePage& code_page = CodePage::Get(1252)) : code_page_(code_page) {}
  // Pieces, appended in call order.
  FavStreamWriter& Signature();
  FavStreamWriter& Raw(std::string_view bytes);
  FavStreamWriter& Byte(std::uint8_t b);
  FavStreamWriter& Int32(std::int32_t v);  // 4 bytes little-endian, no tag
  FavStreamWriter& ShortString(std::string_view s);
  // A prefix byte F0 | flags; with the child-position flag, `position` follows.
  FavStreamWriter& Prefix(std::uint8_t flags, std::int32_t position = 0);
  FavStreamWriter& Header(std::string_view class_name, std::string_view name);
  FavStreamWriter& PropertyName(std::string_view name);
  // An 8-bit (ANSI) string value, tagged as the writer chooses.
  FavStreamWriter& String(std::string_view ansi);
  FavStreamWriter& Ident(std::string_view identifier);  // tag 07
  FavStreamWriter& Integer(std::int32_t v);              // tag 02, 03 or 04, the smallest
  FavStreamWriter& End();                                 // 00
  // Property name and value together.
  FavStreamWriter& StringProperty(std::string_view name, std::string_view ansi);
  FavStreamWriter& IdentProperty(std::string_view name, std::string_view identifier);
  FavStreamWriter& IntegerProperty(std::string_view name, std::int32_t v);

  // A whole component in the writer's layout: header, Tag when not 0, the class's
  // properties, "List" for a folder with children, end marker, empty child section.
  void WriteComponent(const favorites::Component& component) override;
  void WriteListBegin() override { Byte(0x01); }
  void WriteListEnd() override { End(); }

  const std::string& Bytes() const { return bytes_; }

 private:
  const CodePage& code_page_;
  std::string bytes_;
};

// Signature and root component of `root`, as a writer stores a favorites file.
std::string WriteFavoritesStream(const favorites::THVFiles& root, const CodePage& code_page = CodePage::Get(1252));

}  // namespace hv::test
