// `hvconvert dump Fave.fav`: the tree the favorites reader builds, as JSON.
#include <memory>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/json.h"
#include "core/ascii.h"
#include "core/errors.h"
#include "core/format.h"
#include "favorites/favorites_model.h"
#include "favorites/favorites_stream_reader.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

namespace hv::cli {
namespace {

using favorites::Component;
using favorites::THVFile;
using favorites::THVFiles;

// A JSON string of 8-bit (ANSI) text; JSON has escapes of its own.
std::string Quoted(std::string_view ansi) {
  if (!IsAscii(ansi)) return JsonString(Utf16ToUtf8(AnsiToUtf16(ansi)));
  return JsonString(ansi);
}

// The member name, or the bare ordinal when the stream left none.
std::string Member(std::span<const std::string_view> members, std::uint8_t ordinal) {
  return ordinal < members.size() ? Quoted(members[ordinal]) : std::to_string(ordinal);
}

void Print(const Component& c, std::ostream& out, const std::string& indent) {
  const std::string in = indent + "  ";
  out << "{\n" << in << "\"class\": " << Quoted(c.ClassName()) << ",\n";
  out << in << "\"name\": " << Quoted(c.Name()) << ",\n";
  out << in << "\"properties\": {\"Tag\": " << c.Tag();
  if (const auto* folder = dynamic_cast<const THVFiles*>(&c)) {
    out << ", \"Folder\": " << Quoted(folder->Folder()) << ", \"FolderType\": "
        << Member(favorites::FolderTypeMembers(), static_cast<std::uint8_t>(folder->FolderType()));
  } else if (const auto* file = dynamic_cast<const THVFile*>(&c)) {
    out << ", \"Description\": " << Quoted(file->Description()) << ", \"FileName\": " << Quoted(file->FileName())
        << ", \"DName\": " << Quoted(file->DName()) << ", \"ExecType\": "
        << Member(favorites::ExecTypeMembers(), static_cast<std::uint8_t>(file->ExecType()))
        << ", \"ExecProg\": " << Quoted(file->ExecProg())
        << ", \"Left\": " << static_cast<std::int16_t>(file->DesignInfo() & 0xFFFF)
        << ", \"Top\": " << static_cast<std::int16_t>(file->DesignInfo() >> 16);
  }
  out << "},\n" << in << "\"children\": [";
  const auto& children = c.Children();
  for (size_t i = 0; i < children.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << in << "  ";
    Print(*children[i], out, in + "  ");
  }
  if (!children.empty()) out << "\n" << in;
  out << "]\n" << indent << "}";
}

}  // namespace

int DumpFavorites(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  favorites::RegisterFavoritesClasses();
  try {
    std::unique_ptr<Stream> file = RealFileSystem().OpenFile(options.file, kOpenRead | kShareDenyWrite);
    THVFiles root(nullptr);
    favorites::ReadFavoritesStream(*file, root);
    Print(root, out, "");
    out << "\n";
  } catch (const Exception& e) {
    err << "error: " << EscapeMessage(e.Message()) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace hv::cli
