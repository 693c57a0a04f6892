// `hvconvert dump Fave.fav`: the tree the favorites reader builds, as JSON.
#include <memory>
#include <ostream>
#include <string>

#include "cli/commands.h"
#include "cli/file_failure.h"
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

// The tree as JSON, its 8-bit text decoded with the dump's code page.
class Printer {
 public:
  // Both arguments are held by reference, so the stream and the code page must outlive the
  // printer.
  Printer(std::ostream& out, const CodePage& code_page) : out_(out), code_page_(code_page) {}
  void Print(const Component& c, const std::string& indent);

 private:
  // A JSON string of 8-bit (ANSI) text; JSON has escapes of its own.
  std::string Quoted(std::string_view ansi) const {
    // JsonString takes UTF-8, so text beyond ASCII goes through UTF-16 first; ASCII bytes are
    // already valid UTF-8 and skip the decoding.
    if (!IsAscii(ansi)) return JsonString(Utf16ToUtf8(code_page_.Decode(ansi)));
    return JsonString(ansi);
  }
  // The member name, or the bare ordinal when the stream left none.
  std::string Member(std::span<const std::string_view> members, std::uint8_t ordinal) const {
    // An ordinal past the end of the list comes out as a number without quotes, so it can't be
    // mistaken for a name.
    return ordinal < members.size() ? Quoted(members[ordinal]) : std::to_string(ordinal);
  }

  std::ostream& out_;
  const CodePage& code_page_;
};

// Recurses over the children. The caller has already indented the opening brace, and no line end
// follows the closing one, so the caller can put a comma there.
void Printer::Print(const Component& c, const std::string& indent) {
  std::ostream& out = out_;
  const std::string in = indent + "  ";
  out << "{\n" << in << "\"class\": " << Quoted(c.ClassName()) << ",\n";
  out << in << "\"name\": " << Quoted(c.Name()) << ",\n";
  out << in << "\"properties\": {\"Tag\": " << c.Tag();
  if (const auto* folder = dynamic_cast<const THVFiles*>(&c)) {
    out << ", \"Folder\": " << Quoted(folder->Folder()) << ", \"FolderType\": "
        << Member(favorites::FolderTypeMembers(), static_cast<std::uint8_t>(folder->FolderType()));
  } else if (const auto* file = dynamic_cast<const THVFile*>(&c)) {
    // DesignInfo packs two signed 16-bit numbers, Left in the low half and Top in the high:
    // 0x0014000A gives Left 10 and Top 20, and a low half of 0xFFFF gives Left -1.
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
    // The separator goes before each child, so none trails the last; without children the list
    // stays "[]".
    out << (i == 0 ? "\n" : ",\n") << in << "  ";
    Print(*children[i], in + "  ");
  }
  if (!children.empty()) out << "\n" << in;
  out << "]\n" << indent << "}";
}

}  // namespace

int DumpFavorites(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const CodePage& code_page = CodePage::Get(options.code_page);
    std::unique_ptr<Stream> file = RealFileSystem().OpenFile(options.file, kOpenRead | kShareDenyWrite);
    favorites::FavoritesState state;
    // The root takes its counter from `state`, so `state` is declared first and destroyed last.
    THVFiles root(nullptr, state.Counter());
    // Reading finishes before the printer starts, so a stream that fails to load leaves `out`
    // untouched.
    favorites::ReadFavoritesStream(*file, root, state, code_page);
    Printer(out, code_page).Print(root, "");
    out << "\n";
  } catch (const std::exception& e) {
    return ReportFileFailure(err, options.file, e.what());
  }
  return 0;
}

}  // namespace hv::cli
