/*
 * Builds a favorites component stream by appending to one byte string, where the small pieces
 * return the writer so that calls chain and the larger ones are composed from them. WriteComponent
 * writes one component and hands the writer itself to a folder's WriteList for the children, so
 * nested components land in the same string. Nothing is patched afterwards: bytes stand in call
 * order, which lets a test mix raw pieces with whole components.
 */
#include "support/fav_writer.h"

#include <limits>

#include "core/ascii.h"
#include "core/little_endian.h"
#include "platform/code_page.h"

namespace hv::test {
namespace {

// An ordinal past the end of the member list gives "?", so a component holding such a value is
// still written.
std::string_view MemberName(std::span<const std::string_view> members, std::uint8_t ordinal) {
  return ordinal < members.size() ? members[ordinal] : std::string_view("?");
}

}  // namespace

FavStreamWriter& FavStreamWriter::Signature() { return Raw("TPF0"); }

FavStreamWriter& FavStreamWriter::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

FavStreamWriter& FavStreamWriter::Byte(std::uint8_t b) {
  bytes_.push_back(static_cast<char>(b));
  return *this;
}

FavStreamWriter& FavStreamWriter::Int32(std::int32_t v) {
  AppendLE(bytes_, static_cast<std::uint32_t>(v), 4);
  return *this;
}

FavStreamWriter& FavStreamWriter::ShortString(std::string_view s) {
  Byte(static_cast<std::uint8_t>(s.size()));
  return Raw(s.substr(0, 255));
}

// Only the low four flag bits are kept. The position is a tagged integer, not a bare one: flags 2
// with position 3 give F2 02 03.
FavStreamWriter& FavStreamWriter::Prefix(std::uint8_t flags, std::int32_t position) {
  Byte(static_cast<std::uint8_t>(0xF0 | (flags & 0x0F)));
  if (flags & 0x02) Integer(position);
  return *this;
}

FavStreamWriter& FavStreamWriter::Header(std::string_view class_name, std::string_view name) {
  return ShortString(class_name).ShortString(name);
}

FavStreamWriter& FavStreamWriter::PropertyName(std::string_view name) { return ShortString(name); }

FavStreamWriter& FavStreamWriter::String(std::string_view ansi) {
  if (IsAscii(ansi)) {
    if (ansi.size() < 256) return Byte(0x06).ShortString(ansi);
    return Byte(0x0C).Int32(static_cast<std::int32_t>(ansi.size())).Raw(ansi);
  }
  std::u16string text = code_page_.Decode(ansi);
  std::string utf8 = Utf16ToUtf8(text);
  // UTF-8 is taken only when strictly shorter than UTF-16. In code page 1252 a lone E9 needs 2
  // bytes either way and gets tag 12, while E9 followed by "a" needs 3 against 4 and gets tag 14.
  if (utf8.size() < 2 * text.size()) return Byte(0x14).Int32(static_cast<std::int32_t>(utf8.size())).Raw(utf8);
  // This length counts 16-bit units, unlike tags 0C and 14, which count bytes.
  Byte(0x12).Int32(static_cast<std::int32_t>(text.size()));
  for (char16_t unit : text) Byte(static_cast<std::uint8_t>(unit)).Byte(static_cast<std::uint8_t>(unit >> 8));
  return *this;
}

FavStreamWriter& FavStreamWriter::Ident(std::string_view identifier) { return Byte(0x07).ShortString(identifier); }

// The ranges are signed, so 200 does not fit tag 02 and becomes 03 C8 00, while -1 becomes 02 FF.
FavStreamWriter& FavStreamWriter::Integer(std::int32_t v) {
  if (v >= std::numeric_limits<std::int8_t>::min() && v <= std::numeric_limits<std::int8_t>::max())
    return Byte(0x02).Byte(static_cast<std::uint8_t>(v));
  if (v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max())
    return Byte(0x03).Byte(static_cast<std::uint8_t>(v)).Byte(static_cast<std::uint8_t>(v >> 8));
  return Byte(0x04).Int32(v);
}

FavStreamWriter& FavStreamWriter::End() { return Byte(0x00); }

FavStreamWriter& FavStreamWriter::StringProperty(std::string_view name, std::string_view ansi) {
  return PropertyName(name).String(ansi);
}

FavStreamWriter& FavStreamWriter::IdentProperty(std::string_view name, std::string_view identifier) {
  return PropertyName(name).Ident(identifier);
}

FavStreamWriter& FavStreamWriter::IntegerProperty(std::string_view name, std::int32_t v) {
  return PropertyName(name).Integer(v);
}

void FavStreamWriter::WriteComponent(const favorites::Component& component) {
  using favorites::THVFile;
  using favorites::THVFiles;
  Header(component.ClassName(), component.Name());
  // A zero Tag and empty strings are left out, but FolderType and ExecType are written whatever
  // their value.
  if (component.Tag() != 0) IntegerProperty("Tag", component.Tag());
  if (const auto* folder = dynamic_cast<const THVFiles*>(&component)) {
    if (!folder->Folder().empty()) StringProperty("Folder", folder->Folder());
    IdentProperty("FolderType",
                  MemberName(favorites::FolderTypeMembers(), static_cast<std::uint8_t>(folder->FolderType())));
    if (!folder->Children().empty()) {
      PropertyName("List");
      folder->WriteList(*this);
    }
  } else if (const auto* file = dynamic_cast<const THVFile*>(&component)) {
    if (!file->Description().empty()) StringProperty("Description", file->Description());
    if (!file->FileName().empty()) StringProperty("FileName", file->FileName());
    if (!file->DName().empty()) StringProperty("DName", file->DName());
    IdentProperty("ExecType", MemberName(favorites::ExecTypeMembers(), static_cast<std::uint8_t>(file->ExecType())));
    if (!file->ExecProg().empty()) StringProperty("ExecProg", file->ExecProg());
  }
  // The first zero stands where the next property name's length would be and so ends the
  // properties.
  End();  // properties
  End();  // child section
}

std::string WriteFavoritesStream(const favorites::THVFiles& root, const CodePage& code_page) {
  FavStreamWriter writer(code_page);
  writer.Signature();
  writer.WriteComponent(root);
  return writer.Bytes();
}

}  // namespace hv::test
